#include "velmora_lightning/glm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "hollin/typed.hpp"
#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"

namespace fs = std::filesystem;

namespace velmora_lightning {
namespace {

using detail::LightningMessage;
using detail::message_error;
using velmora_core::UtcTime;
namespace text = velmora_core::text;

std::string as_text(const fs::path& path) { return path.native(); }

// The file name, or "" when it is not valid UTF-8.
std::string utf8_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

bool has_nc_extension(const fs::path& path) {
  const std::string ext = path.extension().native();  // ".nc"; empty for a name like ".nc"
  return ext.size() == 3 && text::is_valid_utf8(ext) && text::equals_ignore_ascii_case(ext, ".nc");
}

// The start from the first name piece of at least 14 bytes beginning with "s":
// sYYYYJJJHHMMSS..., whole seconds (later characters such as the tenths are ignored).
std::optional<UtcTime> start_from_name(std::string_view name) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = std::min(name.find('_', pos), name.size());
    const std::string_view piece = name.substr(pos, end - pos);
    if (piece.size() >= 14 && piece.front() == 's') {
      const auto year = text::parse_i64(piece.substr(1, 4));
      const auto day = text::parse_u32(piece.substr(5, 3));
      const auto hour = text::parse_u32(piece.substr(8, 2));
      const auto minute = text::parse_u32(piece.substr(10, 2));
      const auto second = text::parse_u32(piece.substr(12, 2));
      if (!year || !day || !hour || !minute || !second) return std::nullopt;
      return UtcTime::from_ordinal(*year, *day, *hour, *minute, *second);
    }
    if (end >= name.size()) return std::nullopt;
    pos = end + 1;
  }
}

std::optional<UtcTime> start_from_attribute(const hollin::File& file) {
  const auto attribute = file.attribute("time_coverage_start");
  if (!attribute) return std::nullopt;
  const auto value = attribute->as_string();
  if (!value) return std::nullopt;
  auto parsed = velmora_core::parse_rfc3339(text::trim(*value));
  if (!parsed) return std::nullopt;
  return *parsed;
}

// Offset seconds after `start`, rounded half away from zero to the nanosecond; a non-finite
// offset gives the start itself.
UtcTime flash_time(UtcTime start, double offset_seconds) {
  const double ns = std::round(offset_seconds * 1e9);
  if (!std::isfinite(ns)) return start;
  constexpr double kLimit = 9.223372036854776e18;  // 2^63
  const double clamped = std::clamp(ns, -kLimit, kLimit);
  const std::int64_t whole =
      clamped >= kLimit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(clamped);
  return start.plus_nanos(whole);
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

// The flashes of one file (none when its core arrays are empty). A failure of the netCDF
// facade names the file: "{path}: variable not found: flash_lat".
tl::expected<std::vector<GlmFlash>, LightningError> read_file_flashes(const fs::path& path) {
  auto opened = hollin::File::open_with_options(path, hollin::OpenOptions::standard());
  if (!opened) return tl::unexpected(LightningError::netcdf(std::move(opened.error())));
  const hollin::File& file = *opened;
  auto lat = read_scaled_f64(file, "flash_lat");
  if (!lat) return tl::unexpected(lat.error());
  auto lon = read_scaled_f64(file, "flash_lon");
  if (!lon) return tl::unexpected(lon.error());
  auto offset = read_scaled_f64(file, "flash_frame_time_offset_of_first_event");
  if (!offset) return tl::unexpected(offset.error());
  const std::size_t n = std::min({lat->size(), lon->size(), offset->size()});
  std::vector<GlmFlash> out;
  if (n == 0) return out;
  auto energy = read_optional_f64(file, "flash_energy", n);
  if (!energy) return tl::unexpected(energy.error());
  auto area = read_optional_f64(file, "flash_area", n);
  if (!area) return tl::unexpected(area.error());

  const std::string name = utf8_file_name(path);
  std::optional<UtcTime> start = start_from_name(name);
  if (!start) start = start_from_attribute(file);
  if (!start) return message_error<LightningMessage::NoStartTime>(as_text(path));

  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite((*lat)[i]) || !std::isfinite((*lon)[i])) continue;
    out.push_back(GlmFlash{(*lat)[i], velmora_core::wrap_longitude_shifted((*lon)[i]), finite((*energy)[i]),
                           finite((*area)[i]), flash_time(*start, (*offset)[i]), name});
  }
  return out;
}

tl::expected<std::vector<GlmFlash>, LightningError> read_file(const fs::path& path) {
  auto flashes = read_file_flashes(path);
  if (!flashes && flashes.error().kind() == LightningErrorKind::Netcdf)
    return message_error<LightningMessage::InFile>(as_text(path), to_string(flashes.error()));
  return flashes;
}

}  // namespace

fs::path default_glm_data_dir() {
  for (const char* name : {"VELMORA_GLM_DIR", "ZJQ_GLM_DIR"}) {
    if (const char* value = std::getenv(name)) return fs::path(value);
  }
  const char* home = std::getenv("USERPROFILE");
  if (!home) home = std::getenv("HOME");
  if (home) return fs::path(home) / "lightning-test" / "data" / "glm";
  return fs::path("glm");
}

tl::expected<std::vector<double>, LightningError> read_scaled_f64(const hollin::File& file, const std::string& name) {
  const auto variable = file.variable(name);
  if (!variable) return tl::unexpected(LightningError::netcdf(hollin::Error::variable_not_found(name)));
  const hollin::Packing packing = hollin::packing_of(variable->attributes);
  auto raw = variable->values_typed();
  if (!raw) return tl::unexpected(LightningError::netcdf(std::move(raw.error())));
  std::vector<double> out(raw->size());
  raw->for_each_f64(packing.is_unsigned, [&](std::size_t i, double packed) {
    const bool missing = packing.fill && std::fabs(packed - *packing.fill) < 0.5;
    out[i] = missing ? std::numeric_limits<double>::quiet_NaN() : packed * packing.scale + packing.offset;
  });
  return out;
}

tl::expected<std::vector<double>, LightningError> read_optional_f64(const hollin::File& file, const std::string& name,
                                                                    std::size_t count) {
  auto values = read_scaled_f64(file, name);
  if (!values) {
    if (to_string(values.error()).find("variable not found") != std::string::npos) {
      return std::vector<double>(count, std::numeric_limits<double>::quiet_NaN());
    }
    return tl::unexpected(values.error());
  }
  if (values->size() < count) values->resize(count, std::numeric_limits<double>::quiet_NaN());
  return std::move(*values);
}

tl::expected<CollectedGlmFlashes, LightningError> collect_glm_flashes(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return tl::unexpected(LightningError::io(velmora_io::os_error_text(ec)));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends the listing of the rest
    if (has_nc_extension(it->path())) files.push_back(it->path());
  }
  if (files.empty()) return message_error<LightningMessage::NoNcFiles>(as_text(folder));
  std::sort(files.begin(), files.end());

  CollectedGlmFlashes out;
  for (const fs::path& path : files) {
    auto flashes = read_file(path);
    if (!flashes) return tl::unexpected(flashes.error());
    if (flashes->empty()) continue;
    ++out.n_files;
    for (GlmFlash& flash : *flashes) {
      if (!out.first_time || flash.time_utc < *out.first_time) out.first_time = flash.time_utc;
      if (!out.last_time || flash.time_utc > *out.last_time) out.last_time = flash.time_utc;
      out.flashes.push_back(std::move(flash));
    }
  }
  if (out.flashes.empty()) return message_error<LightningMessage::NoFlashes>(as_text(folder));
  return out;
}

tl::expected<CollectedGlmFlashes, LightningError> collect_glm_lightning_flashes(const fs::path& folder) {
  return collect_glm_flashes(folder);
}

tl::expected<std::array<double, 4>, LightningError> normalized_bounds(double west, double east, double south,
                                                                      double north) {
  const bool ok = std::isfinite(west) && std::isfinite(east) && std::isfinite(south) && std::isfinite(north) &&
                  south >= -90.0 && south <= 90.0 && north >= -90.0 && north <= 90.0 && south < north;
  if (!ok) return message_error<LightningMessage::InvalidBounds>();
  return std::array<double, 4>{velmora_core::wrap_longitude_shifted(west), velmora_core::wrap_longitude_shifted(east),
                               south, north};
}

}  // namespace velmora_lightning
