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
#include "velmora_core/json_unread.hpp"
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
// column in kelvin (around 300) is refused instead of drawn with absurd indices, and so is a
// column in degrees Fahrenheit whose ground lies above 60 °F. No air temperature on Earth has
// reached 60 °C (the record is about 57 °C, at the ground, where a column is warmest).
constexpr double kColdestCelsius = -150.0;
constexpr double kWarmestCelsius = 60.0;
// The fastest wind a column may hold, m/s: the strongest jet streams and polar-night jets stay
// well below it (about 120 m/s), while a column in knots or km/h of a strong jet goes beyond.
constexpr double kFastestWindMs = 150.0;
// The lowest and highest elevation of a place on Earth, m: the Dead Sea shore (about -430 m) and
// Mount Everest (8849 m), with a margin.
constexpr double kLowestElevationM = -500.0;
constexpr double kHighestElevationM = 9000.0;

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

// A column given from the top down (its first pressure below its last): the bridge would name
// the first pressure that rises, not the order of the whole column. Every pressure is present
// here (check_values).
tl::expected<void, ModuleError> check_ground_first(const SoundingColumn& column) {
  const auto& p = column.pressure_hpa;
  if (p.size() < 2 || !(p.front() < p.back())) return {};
  using velmora_core::text::format_float;
  return tl::unexpected(ModuleError::value_error(
      ops_message<OpsMessage::SoundingTopDown>(format_float(p.front()), format_float(p.back()), p.size() - 1)));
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

// The first level whose wind is faster than any wind of the atmosphere. A level with either
// component missing (-9999) has no wind and passes.
tl::expected<void, ModuleError> check_wind_speed(const SoundingColumn& column) {
  const std::size_t n = std::min(column.u_ms.size(), column.v_ms.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double u = column.u_ms[i], v = column.v_ms[i];
    if (!sondrel::profile::is_present(u) || !sondrel::profile::is_present(v)) continue;
    const double speed = std::hypot(u, v);
    if (speed > kFastestWindMs)
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::SoundingWindTooFast>(
          i, i, velmora_core::text::format_float(std::round(speed * 100.0) / 100.0))));
  }
  return {};
}

// The metadata's position: latitude -90..90, longitude -180..360 (either convention), elevation
// within the heights of places on Earth. A latitude beyond 90 beside a longitude that would
// make one names the likely swap.
tl::expected<void, ModuleError> check_metadata_ranges(const SoundingColumn& column) {
  const auto& m = column.metadata;
  using velmora_core::text::format_float;
  const auto refusal = [](std::string_view place, double value, std::string_view expected, std::string_view hint) {
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::SoundingMetadataRange>(place, format_float(value), expected, hint)));
  };
  if (m.latitude_deg && std::fabs(*m.latitude_deg) > 90.0) {
    const bool swapped = m.longitude_deg && std::fabs(*m.longitude_deg) <= 90.0 && std::fabs(*m.latitude_deg) <= 360.0;
    return refusal("metadata.latitude_deg", *m.latitude_deg, "degrees north between -90 and 90",
                   swapped ? " (latitude and longitude swapped?)" : "");
  }
  if (m.longitude_deg && (*m.longitude_deg < -180.0 || *m.longitude_deg > 360.0))
    return refusal("metadata.longitude_deg", *m.longitude_deg, "degrees east between -180 and 360", "");
  if (m.elevation_m && (*m.elevation_m < kLowestElevationM || *m.elevation_m > kHighestElevationM))
    return refusal("metadata.elevation_m", *m.elevation_m, "metres above sea level between -500 and 9000", "");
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
// pressures or heights, a column from the top down, temperatures outside the Celsius range,
// heights that are not metres.
tl::expected<void, ModuleError> check_column_values(const SoundingColumn& column) {
  if (auto ok = check_values(column); !ok) return ok;
  if (auto ok = check_ground_first(column); !ok) return ok;
  if (auto ok = check_celsius_range(column); !ok) return ok;
  if (auto ok = check_wind_speed(column); !ok) return ok;
  if (auto ok = check_metadata_ranges(column); !ok) return ok;
  return check_heights_are_metres(column);
}

// Observed soundings may list one pressure twice, the second time a few metres lower (a
// mandatory level beside a significant one); the bridge would refuse the falling height. Such a
// repeated level is left out, and each one named. Columns the bridge refuses for their form are
// left to it.
std::vector<std::string> drop_repeated_levels(SoundingColumn& column) {
  const std::size_t n = column.pressure_hpa.size();
  std::vector<std::vector<double>*> arrays = {&column.pressure_hpa, &column.height_m_msl, &column.temperature_c,
                                              &column.dewpoint_c,   &column.u_ms,         &column.v_ms};
  if (!column.omega_pa_s.empty()) arrays.push_back(&column.omega_pa_s);
  for (const auto* values : arrays)
    if (values->size() != n) return {};
  constexpr double kSlack = 1e-6;  // the bridge's slack of order
  std::vector<std::string> notes;
  std::vector<bool> keep(n, true);
  std::size_t below = 0;  // the last level kept
  using velmora_core::text::format_float;
  for (std::size_t i = 1; i < n; ++i) {
    const auto& p = column.pressure_hpa;
    const auto& h = column.height_m_msl;
    if (std::fabs(p[i] - p[below]) <= kSlack && h[below] > h[i] + kSlack) {
      keep[i] = false;
      notes.push_back(ops_message<OpsMessage::SoundingRepeatedLevel>(i, format_float(p[i]), format_float(h[i]),
                                                                     format_float(h[below]))
                          .text);
      continue;
    }
    below = i;
  }
  if (notes.empty()) return notes;
  for (auto* values : arrays) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (keep[i]) (*values)[out++] = (*values)[i];
    values->resize(out);
  }
  return notes;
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

namespace {

// The units a member of the column or of its metadata takes, as the table writes them and as
// pint names them; none for a member that is not a number.
struct MemberUnits {
  std::string_view member;
  std::string_view written;
  std::string_view pint;
};

constexpr MemberUnits kMemberUnits[] = {
    {"pressure_hpa", "hPa", "hPa"},
    {"height_m_msl", "m", "m"},
    {"temperature_c", "°C", "degC"},
    {"dewpoint_c", "°C", "degC"},
    {"u_ms", "m/s", "m/s"},
    {"v_ms", "m/s", "m/s"},
    {"omega_pa_s", "Pa/s", "Pa/s"},
    {"latitude_deg", "degrees", "degrees"},
    {"longitude_deg", "degrees", "degrees"},
    {"elevation_m", "m", "m"},
    {"box_radius_lat_deg", "degrees", "degrees"},
    {"box_radius_lon_deg", "degrees", "degrees"},
};

}  // namespace

ModuleError sounding_value_is_quantity(std::span<const SoundingValueStep> path, std::string_view units) {
  const auto& columns = velmora_core::json::Codec<SoundingColumn>::spec().fields;
  const auto& metadata = velmora_core::json::Codec<velmora_sounding::bridge::SoundingMetadata>::spec().fields;
  const std::string top = path.empty() ? std::string() : member_name(columns, path[0]);
  const bool in_metadata = top == "metadata" && path.size() > 1;
  const std::string inner = in_metadata ? member_name(metadata, path[1]) : std::string();
  const std::string& name = in_metadata ? inner : top;
  const bool known = in_metadata ? declared(metadata, inner) : declared(columns, top);
  const auto* entry = std::find_if(std::begin(kMemberUnits), std::end(kMemberUnits),
                                   [&](const MemberUnits& m) { return m.member == name; });
  if (known && entry != std::end(kMemberUnits)) {
    const std::string place = in_metadata ? "metadata." + inner : top;
    return ModuleError::value_error(
        ops_message<OpsMessage::SoundingQuantity>(place, units, entry->written, entry->pint));
  }
  std::string place;
  for (std::size_t depth = 0; depth < path.size(); ++depth) {
    const SoundingValueStep& step = path[depth];
    if (step.position)
      place += "[" + std::to_string(*step.position) + "]";
    else
      place += (depth == 0 ? "" : ".") + step.member;
  }
  return ModuleError::value_error(ops_message<OpsMessage::SoundingQuantityOther>(place, units));
}

namespace {

constexpr std::string_view kColumnMembers =
    "pressure_hpa, height_m_msl, temperature_c, dewpoint_c, u_ms and v_ms (hPa, m above sea level, °C, °C, m/s, "
    "m/s; one number per level, the ground first), omega_pa_s (Pa/s) and metadata optional";
constexpr std::string_view kMetadataMembers =
    "station_id and valid_time (texts); latitude_deg, longitude_deg, elevation_m, sample_method, "
    "box_radius_lat_deg and box_radius_lon_deg optional";

// A key given in place of `missing`: its first words ("pressure" for "pressure_hpa", "u" for
// "u_ms") or a key within two edits of it, compared in lower case (so "Temperature_C" too).
bool near_key(std::string_view given, std::string_view missing) {
  const std::string g = velmora_core::text::ascii_lower(given);
  if (g.empty() || given == missing) return false;
  if (missing.size() > g.size() && missing.substr(0, g.size()) == g && missing[g.size()] == '_') return true;
  return velmora_core::json::edit_distance(g, missing) <= 2;
}

// The refusal of a column without a required member: the member, the key given in its place
// when there is one, and the members the object takes; no place in the text.
std::optional<std::string> missing_member_text(std::string_view text, const velmora_core::json::Error& error) {
  constexpr std::string_view kPrefix = "missing field `";
  if (error.message.rfind(kPrefix, 0) != 0 || error.message.back() != '`') return std::nullopt;
  const std::string missing = error.message.substr(kPrefix.size(), error.message.size() - kPrefix.size() - 1);
  const bool in_metadata = missing == "station_id" || missing == "valid_time";
  const std::string_view object = in_metadata ? "metadata" : "the column";
  const std::string_view members = in_metadata ? kMetadataMembers : kColumnMembers;
  const auto is_declared = [&](std::string_view key) {
    return in_metadata
               ? declared(velmora_core::json::Codec<velmora_sounding::bridge::SoundingMetadata>::spec().fields, key)
               : declared(velmora_core::json::Codec<SoundingColumn>::spec().fields, key);
  };
  std::optional<std::string> near;
  if (auto value = velmora_core::json::parse(text)) {
    const velmora_core::json::Value* holder = in_metadata ? value->find("metadata") : &*value;
    if (holder && holder->as_object()) {
      for (const auto& [key, member] : *holder->as_object()) {
        if (is_declared(key) || !near_key(key, missing)) continue;
        near = key;
        break;
      }
    }
  }
  if (near) return ops_message<OpsMessage::SoundingMissingMemberNear>(object, missing, *near, missing, members).text;
  return ops_message<OpsMessage::SoundingMissingMember>(object, missing, members).text;
}

// The refusal of a column that is neither an object nor a list of its members (the array form:
// six to eight of them), saying what the column must be and what was given; none for a column
// of that form, or a text that is no JSON (the reader's message places it).
std::optional<std::string> column_form_text(std::string_view text) {
  auto value = velmora_core::json::parse(text);
  if (!value || value->as_object()) return std::nullopt;
  const auto& fields = velmora_core::json::Codec<SoundingColumn>::spec().fields;
  std::string given;
  if (const auto* list = value->as_array()) {
    constexpr std::size_t kRequiredMembers = 6;
    if (list->size() >= kRequiredMembers && list->size() <= fields.size()) return std::nullopt;
    given = "a list of " + std::to_string(list->size()) + (list->size() == 1 ? " value" : " values");
  } else if (const auto* word = value->as_string()) {
    given = "the text " + velmora_core::json::to_compact(*word);
  } else {
    given = velmora_core::json::to_compact(*value);
  }
  return ops_message<OpsMessage::SoundingColumnForm>(kColumnMembers, given).text;
}

}  // namespace

tl::expected<SoundingColumn, ModuleError> parse_sounding_column_json(std::string_view text,
                                                                     velmora_core::json::UnreadMembers* unread) {
  auto column = velmora_core::json::read<SoundingColumn>(text, unread);
  if (!column) {
    auto refusal = missing_member_text(text, column.error());
    if (!refusal) refusal = column_form_text(text);
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::InvalidRequest>(
        "sounding column", refusal ? *refusal : column.error().to_member_string(text))));
  }
  return std::move(*column);
}

tl::expected<SoundingRenderResult, ModuleError> render_sounding_column_impl(SoundingColumn column,
                                                                            std::string output_path,
                                                                            const SoundingRenderSeam& seam) {
  // The system would cut the path at the NUL and write somewhere else.
  if (output_path.find('\0') != std::string::npos)
    return tl::unexpected(ModuleError::runtime_error(ops_message<OpsMessage::OutputPathHasNul>()));
  if (auto ok = check_column_values(column); !ok) return tl::unexpected(std::move(ok.error()));
  const std::size_t levels = column.pressure_hpa.size();
  std::vector<std::string> notes = drop_repeated_levels(column);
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
  result.levels = levels;
  result.notes = std::move(notes);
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
