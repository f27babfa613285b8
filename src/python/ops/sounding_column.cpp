#include "sounding_column.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "sondrel/profile.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/physics.hpp"
#include "velmora_core/text.hpp"
#include "velmora_sounding/column_json.hpp"
#include "velmora_sounding/units.hpp"

namespace velmora_python {
namespace {

namespace bridge = velmora_sounding::bridge;
using velmora_sounding::error::SoundingBridgeError;

ModuleError runtime(const SoundingBridgeError& error) {
  return ModuleError::runtime_error(velmora_sounding::error::to_string(error));
}

// The parent folder of the output (everything before its last component), with its missing
// ancestors; a bare file name has none.
tl::expected<void, ModuleError> create_parent_folders(const std::string& output_path) {
  const std::filesystem::path parent = std::filesystem::path(output_path).parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec)
    return tl::unexpected(ModuleError::runtime_error(
        ops_message<OpsMessage::CannotCreateFolder>(parent.native(), velmora_io::os_error_text(ec))));
  return {};
}

// The coldest and warmest temperature or dewpoint a column may hold, in degrees Celsius: a
// column in kelvin (around 300) is refused instead of drawn with absurd indices.
constexpr double kColdestCelsius = -150.0;
constexpr double kWarmestCelsius = 80.0;

// The column's arrays in the order of the bridge's checks. A level may hold the missing marker
// (-9999) in the members that take it, which the profile reads as missing; pressure and height
// place a level in the column, so a level without either has no place on any panel.
struct ColumnArray {
  std::string_view key;
  const std::vector<double>* values;
  bool takes_marker;
};

constexpr std::string_view kPressureKey = "pressure_hpa";
constexpr std::string_view kHeightKey = "height_m_msl";

bool takes_marker(std::string_view key) { return key != kPressureKey && key != kHeightKey; }

ModuleError not_finite_refusal(std::string_view key, const std::string& place, double value) {
  const std::string text = velmora_core::text::format_float(value);
  if (!takes_marker(key))
    return ModuleError::value_error(ops_message<OpsMessage::SoundingLevelNeedsValue>(place, text));
  return ModuleError::value_error(ops_message<OpsMessage::SoundingValueNotFinite>(place, text));
}

std::string indexed(std::string_view key, std::size_t index) {
  return std::string(key) + "[" + std::to_string(index) + "]";
}

// The first value that is not finite, array by array, and the first missing pressure or height.
tl::expected<void, ModuleError> check_values(const SoundingColumn& column) {
  const ColumnArray arrays[] = {
      {kPressureKey, &column.pressure_hpa, false},
      {kHeightKey, &column.height_m_msl, false},
      {"temperature_c", &column.temperature_c, true},
      {"dewpoint_c", &column.dewpoint_c, true},
      {"u_ms", &column.u_ms, true},
      {"v_ms", &column.v_ms, true},
      {"omega_pa_s", &column.omega_pa_s, true},
  };
  for (const auto& [key, values, marker] : arrays) {
    for (std::size_t i = 0; i < values->size(); ++i) {
      const double v = (*values)[i];
      if (!std::isfinite(v)) return tl::unexpected(not_finite_refusal(key, indexed(key, i), v));
      if (!marker && !sondrel::profile::is_present(v))
        return tl::unexpected(
            ModuleError::value_error(ops_message<OpsMessage::SoundingLevelNeedsValue>(indexed(key, i), "missing")));
    }
  }
  return {};
}

// The first temperature or dewpoint outside the Celsius range, temperature_c first. The missing
// marker (-9999) is no value and passes.
tl::expected<void, ModuleError> check_celsius_range(const SoundingColumn& column) {
  const std::pair<std::string_view, const std::vector<double>*> fields[] = {
      {"temperature_c", &column.temperature_c},
      {"dewpoint_c", &column.dewpoint_c},
  };
  for (const auto& [field, values] : fields) {
    for (std::size_t i = 0; i < values->size(); ++i) {
      const double v = (*values)[i];
      if (!std::isfinite(v) || !sondrel::profile::is_present(v)) continue;
      if (v < kColdestCelsius || v > kWarmestCelsius)
        return tl::unexpected(ModuleError::value_error(
            ops_message<OpsMessage::SoundingCelsiusRange>(field, i, velmora_core::text::format_float(v))));
    }
  }
  return {};
}

// The hypsometric check of the heights: the thickness the pressures and virtual temperatures
// give from the lowest to the highest level, against the heights' rise. A factor of 2 either
// way is far beyond any real column's error and well short of a unit slip (km is a factor of
// 1000, feet 3.28). Columns thinner than kThinnestCheckedM are not judged (rounded heights
// weigh too much there).
constexpr double kHeightFactor = 2.0;
constexpr double kThinnestCheckedM = 100.0;
// The temperature of a layer with no temperature at either end or below (K); any real one
// changes the thickness by less than the factor above.
constexpr double kFallbackKelvin = 255.0;

// Virtual temperature (K) of a level, or NaN without a temperature.
double virtual_kelvin(double p_hpa, double t_c, double td_c) {
  namespace physics = velmora_core::physics;
  if (!sondrel::profile::is_present(t_c)) return std::nan("");
  const double t_k = t_c + physics::kZeroCelsiusK;
  if (!sondrel::profile::is_present(td_c)) return t_k;
  const double e = physics::magnus_saturation_vapour_pressure_hpa(td_c);
  if (!(e < p_hpa)) return t_k;
  const double w = physics::mixing_ratio_from_vapour_pressure(e, p_hpa, physics::kEpsilonRounded);
  return t_k * (1.0 + w / physics::kEpsilonRounded) / (1.0 + w);
}

// The column's thickness (m) from its pressures and temperatures, or none when the pressures
// cannot give one (not positive, rising or deeper than any sounding: the bridge names those).
std::optional<double> hypsometric_thickness_m(const SoundingColumn& column) {
  namespace physics = velmora_core::physics;
  const auto& p = column.pressure_hpa;
  const std::size_t n = p.size();
  std::vector<double> tv(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(p[i] > 0.0) || p[i] > velmora_sounding::units::kDeepestPressureHpa || (i > 0 && p[i] > p[i - 1]))
      return std::nullopt;
    tv[i] = virtual_kelvin(p[i], column.temperature_c[i], column.dewpoint_c[i]);
  }
  // A level without a temperature takes the nearest one below it; the levels below the lowest
  // temperature take that one.
  double below = std::nan("");
  for (double& t : tv) {
    if (std::isnan(t))
      t = below;
    else
      below = t;
  }
  const auto first = std::find_if(tv.begin(), tv.end(), [](double t) { return !std::isnan(t); });
  const double lowest = first == tv.end() ? kFallbackKelvin : *first;
  for (double& t : tv)
    if (std::isnan(t)) t = lowest;
  double thickness = 0.0;
  for (std::size_t i = 1; i < n; ++i)
    thickness += physics::kRd / physics::kStandardGravity * 0.5 * (tv[i - 1] + tv[i]) * std::log(p[i - 1] / p[i]);
  return thickness;
}

tl::expected<void, ModuleError> check_heights_are_metres(const SoundingColumn& column) {
  const std::size_t n = column.pressure_hpa.size();
  // Columns the bridge refuses for their form are left to it.
  if (n < 2 || column.height_m_msl.size() != n || column.temperature_c.size() != n || column.dewpoint_c.size() != n)
    return {};
  const double rise = column.height_m_msl.back() - column.height_m_msl.front();
  const auto thickness = hypsometric_thickness_m(column);
  if (!thickness || *thickness < kThinnestCheckedM || rise < 0.0) return {};
  if (rise * kHeightFactor >= *thickness && rise <= *thickness * kHeightFactor) return {};
  using velmora_core::text::format_float;
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::SoundingHeightsNotMetres>(
      format_float(column.height_m_msl.front()), format_float(column.pressure_hpa.front()),
      format_float(column.height_m_msl.back()), format_float(column.pressure_hpa.back()),
      format_float(std::round(*thickness / 10.0) * 10.0))));
}

// The checks of the values before anything is made: values that are not finite and missing
// pressures or heights, temperatures outside the Celsius range, heights that are not metres.
tl::expected<void, ModuleError> check_column_values(const SoundingColumn& column) {
  if (auto ok = check_values(column); !ok) return ok;
  if (auto ok = check_celsius_range(column); !ok) return ok;
  return check_heights_are_metres(column);
}

// The name of a member of `fields` given by name or by position in the array form; empty for a
// position past the last member.
template <class Fields>
std::string member_name(const Fields& fields, const SoundingValueStep& step) {
  if (!step.position) return step.member;
  return *step.position < fields.size() ? std::string(fields[*step.position].name) : std::string();
}

template <class Fields>
bool declared(const Fields& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.name == name; });
}

// The metadata's members that are numbers (its texts are no numbers at all, and the reader says
// so).
bool metadata_number(std::string_view name) {
  const auto& fields = velmora_core::json::Codec<velmora_sounding::bridge::SoundingMetadata>::spec().fields;
  return declared(fields, name) && name != "station_id" && name != "valid_time" && name != "sample_method";
}

}  // namespace

ModuleError sounding_value_not_finite(std::span<const SoundingValueStep> path, double value) {
  const auto& columns = velmora_core::json::Codec<SoundingColumn>::spec().fields;
  const auto& metadata = velmora_core::json::Codec<velmora_sounding::bridge::SoundingMetadata>::spec().fields;
  // The column's member, and the metadata's when the value is one of its members.
  const std::string top = path.empty() ? std::string() : member_name(columns, path[0]);
  const std::string inner = path.size() > 1 && top == "metadata" ? member_name(metadata, path[1]) : std::string();
  std::string place;
  for (std::size_t depth = 0; depth < path.size(); ++depth) {
    const SoundingValueStep& step = path[depth];
    const std::string name = depth == 0 ? top : depth == 1 && !inner.empty() ? inner : step.member;
    if (!name.empty() && (!step.position || depth < 2)) {
      place += (depth == 0 ? "" : ".") + name;
    } else {
      place += "[" + std::to_string(step.position.value_or(0)) + "]";
    }
  }
  const std::string text = velmora_core::text::format_float(value);
  if (path.size() == 2 && path[1].position && top != "metadata" && declared(columns, top))
    return not_finite_refusal(top, place, value);
  if (path.size() == 2 && metadata_number(inner))
    return ModuleError::value_error(ops_message<OpsMessage::SoundingMetadataNotFinite>(place, text));
  return ModuleError::value_error(ops_message<OpsMessage::SoundingOtherNotFinite>(place, text));
}

tl::expected<SoundingColumn, ModuleError> parse_sounding_column_json(std::string_view text,
                                                                     velmora_core::json::UnreadMembers* unread) {
  auto column = velmora_core::json::read<SoundingColumn>(text, unread);
  if (!column)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::InvalidRequest>("sounding column", column.error().to_string())));
  return std::move(*column);
}

tl::expected<SoundingRenderResult, ModuleError> render_sounding_column_impl(SoundingColumn column,
                                                                            std::string output_path,
                                                                            const SoundingRenderSeam& seam) {
  // The system would cut the path at the NUL and write somewhere else.
  if (output_path.find('\0') != std::string::npos)
    return tl::unexpected(ModuleError::runtime_error(ops_message<OpsMessage::OutputPathHasNul>()));
  if (auto ok = check_column_values(column); !ok) return tl::unexpected(std::move(ok.error()));
  if (auto made = create_parent_folders(output_path); !made) return tl::unexpected(std::move(made.error()));
  auto sounding = bridge::NativeSounding::from_column(column);
  if (!sounding) return tl::unexpected(runtime(sounding.error()));
  auto png = sounding->render_full_png(seam.overlay);
  if (!png) return tl::unexpected(runtime(png.error()));
  const std::filesystem::path target(output_path);
  auto written = seam.write ? seam.write(target, *png) : velmora_io::atomic_write_bytes(target, *png);
  if (!written) {
    const std::string* text = written.error().message();
    return tl::unexpected(ModuleError::runtime_error(
        ops_message<OpsMessage::CannotWrite>(output_path, text ? *text : velmora_io::to_string(written.error()))));
  }
  SoundingRenderResult result;
  result.renderer = std::string(kSoundingRendererLabel);
  result.output_path = std::move(output_path);
  result.levels = column.pressure_hpa.size();
  result.station_id = std::move(column.metadata.station_id);
  result.valid_time = std::move(column.metadata.valid_time);
  return result;
}

tl::expected<std::string, ModuleError> sounding_render_result_json(const SoundingRenderResult& result) {
  auto text = velmora_core::json::write_text(result);
  if (!text) return tl::unexpected(ModuleError::runtime_error(text.error().to_string()));
  return std::move(*text);
}

}  // namespace velmora_python

namespace velmora_core::json {

using velmora_python::SoundingRenderResult;

const RecordSpec<SoundingRenderResult>& Codec<SoundingRenderResult>::spec() {
  static const RecordSpec<SoundingRenderResult> spec{"SoundingRenderResult",
                                                     {
                                                         field("renderer", &SoundingRenderResult::renderer),
                                                         field("output_path", &SoundingRenderResult::output_path),
                                                         field("levels", &SoundingRenderResult::levels),
                                                         field("station_id", &SoundingRenderResult::station_id),
                                                         field("valid_time", &SoundingRenderResult::valid_time),
                                                     }};
  return spec;
}

}  // namespace velmora_core::json
