#pragma once
// The point variable catalogue: 18 surface variables a caller can ask for at a point, the
// names and aliases that select them, the model fields each needs, and the forecast hours to
// fetch for them. Pure functions; nothing here reads data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/selectors.hpp"
#include "velmora_timeseries/error.hpp"

namespace velmora_timeseries {

// Declaration order is the index of every table of this library; reports name a variable by
// its slug.
enum class PointVariable : std::uint8_t {
  Temperature2mC,
  Dewpoint2mC,
  Wetbulb2mC,
  RelativeHumidity2mPct,
  WindU10mMs,
  WindV10mMs,
  WindSpeed10mMs,
  WindDirection10mDeg,
  WindGust10mMs,
  PrecipAccumMm,
  PrecipHourlyMm,
  CloudLowPct,
  CloudMiddlePct,
  CloudHighPct,
  MslpHpa,
  Vpd2mHpa,
  Hdw,
  FireWeatherComposite,
  Count
};
inline constexpr std::size_t kPointVariableCount = static_cast<std::size_t>(PointVariable::Count);

std::string_view slug(PointVariable variable);
std::string_view label(PointVariable variable);
std::string_view units(PointVariable variable);

// The 16 variables resolved when a request names none, in this order (no wind components;
// hourly precipitation before the accumulation).
extern const std::array<PointVariable, 16> kDefaultPointVariables;

// One variable of a report: an owned copy of the slug, the static label and units.
struct PointTimeseriesVariableDescriptor {
  std::string slug;
  std::string_view label;
  std::string_view units;
};

// The normal form of a requested name: ASCII letters lower-cased, letters and digits kept,
// every run of other bytes one '_', underscores trimmed at both ends ("Wind-Speed 10m" ->
// "wind_speed_10m").
std::string normalize_variable_name(std::string_view name);

// The requested names as variables, in order of first mention without repeats; no names give
// the default set. A name outside the alias table fails the call with
// "unsupported point-timeseries variable '{}'" naming it exactly as given.
tl::expected<std::vector<PointVariable>, TimeseriesError> resolve_variables(const std::vector<std::string>& names);

// The model fields the variables need, without repeats: the grouped thermodynamic and wind
// fields first (2 m temperature; 2 m dewpoint and relative humidity; 10 m winds; surface
// pressure), then the per-variable fields in request order. Every selector uses product Default.
std::vector<velmora_core::FieldSelector> selectors_for_variables(const std::vector<PointVariable>& variables);

// The selector a point series samples for a model field (product Default): 2 m temperature,
// dewpoint and relative humidity; 10 m winds and gust; surface pressure and precipitation;
// the low, middle and high cloud covers of the entire atmosphere; mean sea-level pressure.
// Any other field gives the surface pressure's.
const velmora_core::FieldSelector& point_field_selector(velmora_core::CanonicalField field);

// The requested hours ascending without repeats, plus h - 1 of every requested h > 0 when
// hourly precipitation is among the variables. `hours` must not be empty.
std::vector<std::uint16_t> fetch_hours_for_variables(const std::vector<std::uint16_t>& hours,
                                                     const std::vector<PointVariable>& variables);

std::vector<PointTimeseriesVariableDescriptor> variable_descriptors(const std::vector<PointVariable>& variables);

// Whether `variable` is in the list.
bool contains(const std::vector<PointVariable>& variables, PointVariable variable);

}  // namespace velmora_timeseries
