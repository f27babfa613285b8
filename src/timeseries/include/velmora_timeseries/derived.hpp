#pragma once
// Derived point values: each requested variable of one hour, either a sampled value in the
// report's units or a quantity derived from several samples (dewpoint, relative humidity, wind
// speed and direction, wet bulb, vapour pressure deficit, hot-dry-windy index, fire weather
// composite, hourly precipitation). Pure arithmetic on one point.
//
// Vapour pressures use the Magnus form of Bolton (1980, eq. 10), es(t) = 6.112 exp(17.67 t /
// (t + 243.5)) hPa with t in degC (velmora_core/physics.hpp); 273.15 converts K and degC.
#include <optional>
#include <vector>

#include "velmora_timeseries/report.hpp"
#include "velmora_timeseries/variables.hpp"

namespace velmora_timeseries {

// Wet-bulb temperature (degC), vapour pressure deficit (hPa, never negative) and fire weather
// composite (0-100) of one point, from the surface thermodynamics of the calculation layer.
struct SurfaceThermoPoint {
  double wetbulb_c = 0.0;
  double vpd_hpa = 0.0;
  double fire_weather_composite = 0.0;
};

// A view over one hour's samples with a memo of its surface thermodynamics (computed at most
// once, and only when a variable needs them). Each accessor gives nothing when an input is
// missing.
class DerivedPointState {
 public:
  explicit DerivedPointState(const HourSamples& samples) : samples_(samples) {}

  // The 2 m temperature sample (K).
  std::optional<double> temperature_k() const;
  // The 2 m relative humidity sample clamped to 0..100 (%).
  std::optional<double> native_rh_pct() const;
  // The 2 m dewpoint sample in degC; else from temperature and relative humidity (Magnus
  // inverse, Bolton 1980 eq. 11), absent when the vapour pressure is not above 0.
  std::optional<double> dewpoint_c() const;
  std::optional<double> u10_ms() const;
  std::optional<double> v10_ms() const;
  // Surface pressure (Pa), else the mean-sea-level pressure; then compute_surface_thermo on a
  // 1 x 1 grid with the mixing ratio of the dewpoint's vapour pressure (capped below p).
  std::optional<SurfaceThermoPoint> surface_thermo();

  // A sample by field and level (product Default).
  std::optional<double> sample(const velmora_core::FieldSelector& selector) const;

 private:
  enum class Memo { NotComputed, Unavailable, Ready };
  const HourSamples& samples_;
  Memo memo_ = Memo::NotComputed;
  SurfaceThermoPoint thermo_;
};

// The report entry of one hour: every requested variable's value (request order decides
// `missing`; `values` is ordered by slug), the hour, valid time and grid point of `current`.
// `previous` is the samples of hour h - 1 when h > 0 and they exist.
PointTimeseriesHour build_report_hour(const HourSamples& current, const HourSamples* previous,
                                      const std::vector<PointVariable>& variables);

// An hour without samples: every variable absent and listed in `missing`.
PointTimeseriesHour empty_report_hour(std::uint16_t forecast_hour, std::string valid_time_utc,
                                      std::optional<PointTimeseriesGridPoint> grid_point,
                                      const std::vector<PointVariable>& variables);

}  // namespace velmora_timeseries
