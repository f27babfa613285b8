/*
 * Describes each point variable (slug, label, units), turns user-typed names into variables, and
 * works out which grid fields and forecast hours a set of variables needs. Names are normalized to
 * lowercase words joined by single underscores, then matched against a fixed alias table. Two
 * compile-time checks keep the variable table in enum order and make each slug one of its own
 * aliases. Selectors are built from shared statics and added without repeats, in a fixed order for
 * the thermodynamic and wind fields, followed by the rest in variable order. Fetch hours add the
 * previous hour when hourly precipitation is requested.
 */
#include "velmora_timeseries/variables.hpp"

#include <algorithm>
#include <set>

#include "messages.hpp"
#include "velmora_core/enum_rows.hpp"

namespace velmora_timeseries {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;
using PV = PointVariable;

// One entry per variable; slug, label and units index this table by the enum value.
struct VariableRow {
  PointVariable variable;
  std::string_view slug;
  std::string_view label;
  std::string_view units;
};

// One row per variable, in declaration order.
constexpr std::array<VariableRow, kPointVariableCount> kVariables = {{
    {PV::Temperature2mC, "temperature_2m_c", "2 m Temperature", "degC"},
    {PV::Dewpoint2mC, "dewpoint_2m_c", "2 m Dewpoint", "degC"},
    {PV::Wetbulb2mC, "wetbulb_2m_c", "2 m Wet Bulb", "degC"},
    {PV::RelativeHumidity2mPct, "relative_humidity_2m_pct", "2 m Relative Humidity", "%"},
    {PV::WindU10mMs, "wind_u_10m_ms", "10 m U Wind", "m/s"},
    {PV::WindV10mMs, "wind_v_10m_ms", "10 m V Wind", "m/s"},
    {PV::WindSpeed10mMs, "wind_speed_10m_ms", "10 m Wind Speed", "m/s"},
    {PV::WindDirection10mDeg, "wind_direction_10m_deg", "10 m Wind Direction", "degrees"},
    {PV::WindGust10mMs, "wind_gust_10m_ms", "10 m Wind Gust", "m/s"},
    {PV::PrecipAccumMm, "precip_accum_mm", "Accumulated Precipitation", "mm"},
    {PV::PrecipHourlyMm, "precip_hourly_mm", "Hourly Precipitation", "mm"},
    {PV::CloudLowPct, "cloud_low_pct", "Low Cloud Cover", "%"},
    {PV::CloudMiddlePct, "cloud_middle_pct", "Middle Cloud Cover", "%"},
    {PV::CloudHighPct, "cloud_high_pct", "High Cloud Cover", "%"},
    {PV::MslpHpa, "mslp_hpa", "Mean Sea-Level Pressure", "hPa"},
    {PV::Vpd2mHpa, "vpd_2m_hpa", "2 m Vapor Pressure Deficit", "hPa"},
    {PV::Hdw, "hdw", "Hot-Dry-Windy Index", "unitless"},
    {PV::FireWeatherComposite, "fire_weather_composite", "Fire Weather Composite", "unitless"},
}};
// This check makes the enum-value indexing in slug, label and units land on the right row.
static_assert(velmora_core::rows_follow_enum(kVariables, &VariableRow::variable),
              "one row per variable, in declaration order");

// Name is compared against the output of normalize_variable_name, so entries must be lowercase and
// underscore-joined.
struct AliasRow {
  std::string_view name;  // normal form
  PointVariable variable;
};

// Every accepted normal form; the table is complete (temperature, rh, wind_speed, apcp and
// the like are refused).
constexpr AliasRow kAliases[] = {
    {"t2m", PV::Temperature2mC},
    {"t2m_c", PV::Temperature2mC},
    {"temp_2m", PV::Temperature2mC},
    {"temp_2m_c", PV::Temperature2mC},
    {"temperature_2m", PV::Temperature2mC},
    {"temperature_2m_c", PV::Temperature2mC},
    {"td2m", PV::Dewpoint2mC},
    {"td2m_c", PV::Dewpoint2mC},
    {"dewpoint_2m", PV::Dewpoint2mC},
    {"2m_dewpoint", PV::Dewpoint2mC},
    {"dewpoint_2m_c", PV::Dewpoint2mC},
    {"tw2m", PV::Wetbulb2mC},
    {"tw2m_c", PV::Wetbulb2mC},
    {"wetbulb_2m", PV::Wetbulb2mC},
    {"wet_bulb_2m", PV::Wetbulb2mC},
    {"wetbulb_2m_c", PV::Wetbulb2mC},
    {"rh2m", PV::RelativeHumidity2mPct},
    {"rh_2m", PV::RelativeHumidity2mPct},
    {"relative_humidity_2m", PV::RelativeHumidity2mPct},
    {"relative_humidity_2m_pct", PV::RelativeHumidity2mPct},
    {"u10", PV::WindU10mMs},
    {"u10m", PV::WindU10mMs},
    {"wind_u_10m", PV::WindU10mMs},
    {"wind_u_10m_ms", PV::WindU10mMs},
    {"v10", PV::WindV10mMs},
    {"v10m", PV::WindV10mMs},
    {"wind_v_10m", PV::WindV10mMs},
    {"wind_v_10m_ms", PV::WindV10mMs},
    {"wspd10m", PV::WindSpeed10mMs},
    {"wind_speed_10m", PV::WindSpeed10mMs},
    {"10m_wind_speed", PV::WindSpeed10mMs},
    {"wind_speed_10m_ms", PV::WindSpeed10mMs},
    {"wdir10m", PV::WindDirection10mDeg},
    {"wind_direction_10m", PV::WindDirection10mDeg},
    {"10m_wind_direction", PV::WindDirection10mDeg},
    {"wind_direction_10m_deg", PV::WindDirection10mDeg},
    {"gust", PV::WindGust10mMs},
    {"wind_gust_10m", PV::WindGust10mMs},
    {"10m_wind_gust", PV::WindGust10mMs},
    {"wind_gust_10m_ms", PV::WindGust10mMs},
    {"qpf_accum", PV::PrecipAccumMm},
    {"total_qpf", PV::PrecipAccumMm},
    {"precip_accum", PV::PrecipAccumMm},
    {"precip_accum_mm", PV::PrecipAccumMm},
    {"qpf_1h", PV::PrecipHourlyMm},
    {"qpf_hourly", PV::PrecipHourlyMm},
    {"hourly_qpf", PV::PrecipHourlyMm},
    {"precip_hourly", PV::PrecipHourlyMm},
    {"precip_hourly_mm", PV::PrecipHourlyMm},
    {"lcc", PV::CloudLowPct},
    {"cloud_low", PV::CloudLowPct},
    {"low_cloud", PV::CloudLowPct},
    {"cloud_low_pct", PV::CloudLowPct},
    {"mcc", PV::CloudMiddlePct},
    {"cloud_mid", PV::CloudMiddlePct},
    {"cloud_middle", PV::CloudMiddlePct},
    {"cloud_mid_pct", PV::CloudMiddlePct},
    {"cloud_middle_pct", PV::CloudMiddlePct},
    {"hcc", PV::CloudHighPct},
    {"cloud_high", PV::CloudHighPct},
    {"high_cloud", PV::CloudHighPct},
    {"cloud_high_pct", PV::CloudHighPct},
    {"mslp", PV::MslpHpa},
    {"mslp_hpa", PV::MslpHpa},
    {"mean_sea_level_pressure", PV::MslpHpa},
    {"vpd", PV::Vpd2mHpa},
    {"vpd_2m", PV::Vpd2mHpa},
    {"vpd_2m_hpa", PV::Vpd2mHpa},
    {"vapor_pressure_deficit_2m", PV::Vpd2mHpa},
    {"hdw", PV::Hdw},
    {"hot_dry_windy", PV::Hdw},
    {"fwc", PV::FireWeatherComposite},
    {"fire_weather_composite", PV::FireWeatherComposite},
};

// Every slug is one of its own aliases.
constexpr bool slugs_are_aliases() {
  // Runs at compile time; a nested scan is enough for tables this small.
  for (const auto& row : kVariables) {
    bool found = false;
    for (const auto& alias : kAliases)
      if (alias.name == row.slug && alias.variable == row.variable) found = true;
    if (!found) return false;
  }
  return true;
}
// A new variable whose slug is missing from kAliases stops the build here.
static_assert(slugs_are_aliases(), "every slug is accepted as itself");

// Every point selector uses the default product.
FieldSelector at(CanonicalField field, VerticalSelector vertical) {
  return FieldSelector{field, vertical, FieldProduct::default_product()};
}

// True when at least one member of the group appears in variables.
bool any_of(const std::vector<PointVariable>& variables, std::initializer_list<PointVariable> group) {
  return std::any_of(group.begin(), group.end(), [&](PointVariable v) { return contains(variables, v); });
}

// Tests plain ASCII letters and digits only, so the result does not depend on the locale.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Used when no names are given; these are 16 of the 18 variables, leaving out the U and V wind
// components, and the order here (hourly before accumulated precipitation) is the order returned.
const std::array<PointVariable, 16> kDefaultPointVariables = {
    PV::Temperature2mC,
    PV::Dewpoint2mC,
    PV::Wetbulb2mC,
    PV::RelativeHumidity2mPct,
    PV::WindSpeed10mMs,
    PV::WindDirection10mDeg,
    PV::WindGust10mMs,
    PV::PrecipHourlyMm,
    PV::PrecipAccumMm,
    PV::CloudLowPct,
    PV::CloudMiddlePct,
    PV::CloudHighPct,
    PV::MslpHpa,
    PV::Vpd2mHpa,
    PV::Hdw,
    PV::FireWeatherComposite,
};

// Indexes kVariables by the enum value; the static_assert above keeps rows and values aligned.
std::string_view slug(PointVariable variable) { return kVariables[static_cast<std::size_t>(variable)].slug; }
std::string_view label(PointVariable variable) { return kVariables[static_cast<std::size_t>(variable)].label; }
std::string_view units(PointVariable variable) { return kVariables[static_cast<std::size_t>(variable)].units; }

bool contains(const std::vector<PointVariable>& variables, PointVariable variable) {
  return std::find(variables.begin(), variables.end(), variable) != variables.end();
}

// Each ASCII letter is lowercased, and each run of other characters becomes one underscore. For
// example " 2m Dew-Point " gives "_2m_dew_point_", which is trimmed to "2m_dew_point"; that is not
// in the alias table, unlike "2m_dewpoint".
std::string normalize_variable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool in_run = false;
  for (const char c : name) {
    if (is_ascii_alnum(c)) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  const auto first = out.find_first_not_of('_');
  // A name made only of separators, or an empty one, returns an empty string.
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('_');
  // Trims leading and trailing underscores.
  return out.substr(first, last - first + 1);
}

// Unknown names stop the call with the name as typed. Variables that repeat are kept once in
// first-seen order, so ["T2M", "temperature_2m"] resolves to [Temperature2mC].
tl::expected<std::vector<PointVariable>, TimeseriesError> resolve_variables(const std::vector<std::string>& names) {
  std::vector<PointVariable> out;
  // No names means the default list, not an empty one.
  if (names.empty()) return std::vector<PointVariable>(kDefaultPointVariables.begin(), kDefaultPointVariables.end());
  for (const std::string& name : names) {
    const std::string normal = normalize_variable_name(name);
    const AliasRow* row = nullptr;
    for (const auto& alias : kAliases)
      if (alias.name == normal) row = &alias;
    if (row == nullptr) return detail::message_error<detail::TimeseriesMessage::UnsupportedVariable>(name);
    if (!contains(out, row->variable)) out.push_back(row->variable);
  }
  return out;
}

// Selectors are statics built once, so callers may keep the returned reference. Any field without
// a case, including Pressure itself, gets surface pressure.
const FieldSelector& point_field_selector(CanonicalField field) {
  using VS = VerticalSelector;
  static const FieldSelector t2 = at(CanonicalField::Temperature, VS::height_above_ground_m(2));
  static const FieldSelector td2 = at(CanonicalField::Dewpoint, VS::height_above_ground_m(2));
  static const FieldSelector rh2 = at(CanonicalField::RelativeHumidity, VS::height_above_ground_m(2));
  static const FieldSelector u10 = at(CanonicalField::UWind, VS::height_above_ground_m(10));
  static const FieldSelector v10 = at(CanonicalField::VWind, VS::height_above_ground_m(10));
  static const FieldSelector gust = at(CanonicalField::WindGust, VS::height_above_ground_m(10));
  static const FieldSelector psfc = at(CanonicalField::Pressure, VS::surface());
  static const FieldSelector apcp = at(CanonicalField::TotalPrecipitation, VS::surface());
  static const FieldSelector low = at(CanonicalField::LowCloudCover, VS::entire_atmosphere());
  static const FieldSelector middle = at(CanonicalField::MiddleCloudCover, VS::entire_atmosphere());
  static const FieldSelector high = at(CanonicalField::HighCloudCover, VS::entire_atmosphere());
  static const FieldSelector mslp = at(CanonicalField::PressureReducedToMeanSeaLevel, VS::mean_sea_level());
  switch (field) {
    case CanonicalField::Temperature: return t2;
    case CanonicalField::Dewpoint: return td2;
    case CanonicalField::RelativeHumidity: return rh2;
    case CanonicalField::UWind: return u10;
    case CanonicalField::VWind: return v10;
    case CanonicalField::WindGust: return gust;
    case CanonicalField::TotalPrecipitation: return apcp;
    case CanonicalField::LowCloudCover: return low;
    case CanonicalField::MiddleCloudCover: return middle;
    case CanonicalField::HighCloudCover: return high;
    case CanonicalField::PressureReducedToMeanSeaLevel: return mslp;
    default: return psfc;
  }
}

// Selectors come out in the order first added, without repeats. For example [Hdw] gives
// temperature, dewpoint, relative humidity, U and V wind, then surface pressure.
std::vector<FieldSelector> selectors_for_variables(const std::vector<PointVariable>& variables) {
  std::vector<FieldSelector> out;
  auto add = [&](CanonicalField field) {
    const FieldSelector& s = point_field_selector(field);
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  // Temperature is fetched for every variable derived from it, not only for temperature itself.
  if (any_of(variables, {PV::Temperature2mC, PV::Dewpoint2mC, PV::Wetbulb2mC, PV::RelativeHumidity2mPct, PV::Vpd2mHpa,
                         PV::Hdw, PV::FireWeatherComposite}))
    add(CanonicalField::Temperature);
  if (any_of(variables, {PV::Dewpoint2mC, PV::Wetbulb2mC, PV::RelativeHumidity2mPct, PV::Vpd2mHpa, PV::Hdw,
                         PV::FireWeatherComposite})) {
    add(CanonicalField::Dewpoint);
    add(CanonicalField::RelativeHumidity);
  }
  // Wet bulb and the vapour pressure deficit take the winds: the surface thermodynamics need them.
  if (any_of(variables, {PV::Wetbulb2mC, PV::WindU10mMs, PV::WindV10mMs, PV::WindSpeed10mMs, PV::WindDirection10mDeg,
                         PV::Vpd2mHpa, PV::Hdw, PV::FireWeatherComposite})) {
    add(CanonicalField::UWind);
    add(CanonicalField::VWind);
  }
  if (any_of(variables, {PV::Wetbulb2mC, PV::Vpd2mHpa, PV::Hdw, PV::FireWeatherComposite}))
    add(CanonicalField::Pressure);
  // Fields each needed by only one or two variables follow in the order those variables were
  // given.
  for (const PointVariable v : variables) {
    switch (v) {
      case PV::WindGust10mMs: add(CanonicalField::WindGust); break;
      case PV::PrecipAccumMm:
      case PV::PrecipHourlyMm: add(CanonicalField::TotalPrecipitation); break;
      case PV::CloudLowPct: add(CanonicalField::LowCloudCover); break;
      case PV::CloudMiddlePct: add(CanonicalField::MiddleCloudCover); break;
      case PV::CloudHighPct: add(CanonicalField::HighCloudCover); break;
      case PV::MslpHpa: add(CanonicalField::PressureReducedToMeanSeaLevel); break;
      default: break;
    }
  }
  return out;
}

// Returns the hours sorted without repeats. With hourly precipitation each hour also pulls in the
// one before it, so {3, 1} gives {0, 1, 2, 3}; hour 0 adds nothing.
std::vector<std::uint16_t> fetch_hours_for_variables(const std::vector<std::uint16_t>& hours,
                                                     const std::vector<PointVariable>& variables) {
  std::set<std::uint16_t> set(hours.begin(), hours.end());
  if (contains(variables, PV::PrecipHourlyMm))
    for (const std::uint16_t h : hours)
      if (h > 0) set.insert(static_cast<std::uint16_t>(h - 1));
  return {set.begin(), set.end()};
}

// One descriptor per variable, in the given order, with the slug copied into a string.
std::vector<PointTimeseriesVariableDescriptor> variable_descriptors(const std::vector<PointVariable>& variables) {
  std::vector<PointTimeseriesVariableDescriptor> out;
  out.reserve(variables.size());
  for (const PointVariable v : variables) out.push_back({std::string(slug(v)), label(v), units(v)});
  return out;
}

}  // namespace velmora_timeseries
