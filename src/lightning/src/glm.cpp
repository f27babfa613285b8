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

constexpr const char* kOffsetVariable = "flash_frame_time_offset_of_first_event";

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

std::optional<std::string> text_attribute(const hollin::File& file, std::string_view name) {
  const auto attribute = file.attribute(name);
  if (!attribute) return std::nullopt;
  const auto value = attribute->as_string();
  if (!value) return std::nullopt;
  return std::string(text::trim(*value));
}

std::optional<UtcTime> time_attribute(const hollin::File& file, std::string_view name) {
  const auto value = text_attribute(file, name);
  if (!value) return std::nullopt;
  auto parsed = velmora_core::parse_rfc3339(*value);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// The epoch of a units text "seconds since 2025-04-07 13:00:20.000" (UTC when it names no
// offset).
std::optional<UtcTime> epoch_of_units(std::string_view units) {
  constexpr std::string_view kSince = "seconds since ";
  units = text::trim(units);
  if (units.substr(0, kSince.size()) != kSince) return std::nullopt;
  const std::string epoch(text::trim(units.substr(kSince.size())));
  if (auto parsed = velmora_core::parse_rfc3339(epoch)) return *parsed;
  if (auto parsed = velmora_core::parse_rfc3339(epoch + "Z")) return *parsed;
  return std::nullopt;
}

// The file's start from its own contents: time_coverage_start, else the epoch of the offsets'
// units.
std::optional<UtcTime> start_of_file(const hollin::File& file) {
  if (auto start = time_attribute(file, "time_coverage_start")) return start;
  const auto variable = file.variable(kOffsetVariable);
  if (!variable) return std::nullopt;
  const hollin::Attribute* units = variable->attribute("units");
  if (!units) return std::nullopt;
  const auto value = units->as_string();
  if (!value) return std::nullopt;
  return epoch_of_units(*value);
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

// What identifies a file's scan: the platform and the time the file covers, as the file itself
// states them.
struct ScanIdentity {
  std::string platform;  // platform_ID, "" when the file names none
  UtcTime start;
  std::optional<UtcTime> end;  // time_coverage_end
  bool operator==(const ScanIdentity&) const = default;
};

struct FileFlashes {
  std::vector<GlmFlash> flashes;
  ScanIdentity scan;
};

// The flashes of one file (none when its core arrays are empty) and its scan. A failure is the
// reader's text: "variable not found: flash_lat", "could not resolve GLM file start time from
// {path}".
tl::expected<FileFlashes, std::string> read_file_flashes(const fs::path& path) {
  auto opened = hollin::File::open_with_options(path, hollin::OpenOptions::standard());
  if (!opened) return tl::unexpected(opened.error().to_string());
  const hollin::File& file = *opened;
  auto lat = read_scaled_f64(file, "flash_lat");
  if (!lat) return tl::unexpected(to_string(lat.error()));
  auto lon = read_scaled_f64(file, "flash_lon");
  if (!lon) return tl::unexpected(to_string(lon.error()));
  auto offset = read_scaled_f64(file, kOffsetVariable);
  if (!offset) return tl::unexpected(to_string(offset.error()));
  const std::size_t n = std::min({lat->size(), lon->size(), offset->size()});
  FileFlashes out;
  if (n == 0) return out;
  auto energy = read_optional_f64(file, "flash_energy", n);
  if (!energy) return tl::unexpected(to_string(energy.error()));
  auto area = read_optional_f64(file, "flash_area", n);
  if (!area) return tl::unexpected(to_string(area.error()));

  const std::optional<UtcTime> start = start_of_file(file);
  if (!start)
    return tl::unexpected(velmora_core::messages::format_message<LightningMessage::NoStartTime>(as_text(path)));
  out.scan =
      ScanIdentity{text_attribute(file, "platform_ID").value_or(""), *start, time_attribute(file, "time_coverage_end")};

  const std::string name = utf8_file_name(path);
  out.flashes.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite((*lat)[i]) || !std::isfinite((*lon)[i])) continue;
    out.flashes.push_back(GlmFlash{(*lat)[i], velmora_core::wrap_longitude_shifted((*lon)[i]), finite((*energy)[i]),
                                   finite((*area)[i]), flash_time(*start, (*offset)[i]), name});
  }
  return out;
}

// The name a skipped file is reported by: its file name, or its path when that is not UTF-8.
std::string reported_name(const fs::path& path) {
  const std::string name = utf8_file_name(path);
  return name.empty() ? as_text(path) : name;
}

std::string scan_end_text(const ScanIdentity& scan) {
  return scan.end ? velmora_core::format_rfc3339(*scan.end) : std::string("an unstated end");
}

}  // namespace

std::optional<std::string> default_glm_data_dir_setting() {
  for (const char* name : {"VELMORA_GLM_DIR", "ZJQ_GLM_DIR"}) {
    if (std::getenv(name)) return std::string(name);
  }
  return std::nullopt;
}

fs::path default_glm_data_dir() {
  if (const auto setting = default_glm_data_dir_setting()) return fs::path(std::getenv(setting->c_str()));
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
  if (ec) return message_error<LightningMessage::ListFolder>(as_text(folder), velmora_io::os_error_text(ec));
  std::vector<fs::path> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // an entry that cannot be read ends the listing of the rest
    if (has_nc_extension(it->path())) files.push_back(it->path());
  }
  if (files.empty()) return message_error<LightningMessage::NoNcFiles>(as_text(folder));
  std::sort(files.begin(), files.end());

  CollectedGlmFlashes out;
  std::vector<std::pair<ScanIdentity, std::string>> scans;  // each scan read, and its file
  std::size_t unreadable = 0;
  for (const fs::path& path : files) {
    auto read = read_file_flashes(path);
    if (!read) {
      ++unreadable;
      out.skipped.push_back(GlmSkippedFile{reported_name(path), std::move(read.error())});
      continue;
    }
    if (read->flashes.empty()) continue;
    const auto same = std::find_if(scans.begin(), scans.end(), [&](const auto& s) { return s.first == read->scan; });
    if (same != scans.end()) {
      const ScanIdentity& scan = same->first;
      out.skipped.push_back(
          GlmSkippedFile{reported_name(path),
                         velmora_core::messages::format_message<LightningMessage::SameScan>(
                             same->second, scan.platform.empty() ? std::string("unnamed platform") : scan.platform,
                             velmora_core::format_rfc3339(scan.start), scan_end_text(scan))});
      continue;
    }
    scans.emplace_back(read->scan, reported_name(path));
    ++out.n_files;
    for (GlmFlash& flash : read->flashes) {
      if (!out.first_time || flash.time_utc < *out.first_time) out.first_time = flash.time_utc;
      if (!out.last_time || flash.time_utc > *out.last_time) out.last_time = flash.time_utc;
      out.flashes.push_back(std::move(flash));
    }
  }
  if (unreadable == files.size()) {
    std::string reasons;
    for (const GlmSkippedFile& skipped : out.skipped) {
      if (!reasons.empty()) reasons += "; ";
      reasons += skipped.file + ": " + skipped.reason;
    }
    return message_error<LightningMessage::NoReadableFile>(as_text(folder), reasons);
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
