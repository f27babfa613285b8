/*
 * Turns air temperature in Celsius, with humidity and wind, into a heat index, a wind chill, and
 * an apparent temperature that chooses between them. The heat index is worked in Fahrenheit and
 * converted back to Celsius. The apparent temperature uses the heat index from 80 F up, the wind
 * chill where it is defined, and otherwise the air temperature.
 */
#include "calvane/atmo.hpp"

#include <cmath>
#include <limits>

namespace calvane::atmo {
namespace {

// Heat index in degrees F (NWS: Steadman's simple form, else the Rothfusz regression).
double heat_index_f(double tf, double rh) noexcept {
  // The simple form is tried first and is final below 80 F; only above that is the regression
  // evaluated.
  double hi = (0.5 * (tf + 61.0 + (tf - 68.0) * 1.2 + rh * 0.094) + tf) / 2.0;
  if (hi < 80.0) return hi;
  hi = -42.379 + 2.04901523 * tf + 10.14333127 * rh - 0.22475541 * tf * rh - 0.00683783 * tf * tf -
       0.05481717 * rh * rh + 0.00122874 * tf * tf * rh + 0.00085282 * tf * rh * rh - 0.00000199 * tf * tf * rh * rh;
  // Dry-air correction, e.g. tf 95, rh 5 subtracts (13 - 5) / 4 * sqrt(17 / 17) = 2 F.
  if (tf >= 80.0 && tf <= 112.0 && rh < 13.0) hi -= (13.0 - rh) / 4.0 * std::sqrt((17.0 - std::fabs(tf - 95.0)) / 17.0);
  if (tf >= 80.0 && tf <= 87.0 && rh > 85.0) hi += (rh - 85.0) / 10.0 * (87.0 - tf) / 5.0;
  return hi;
}

}  // namespace

double heat_index(double t_c, double rh) noexcept {
  const double tf = t_c * 9.0 / 5.0 + 32.0;
  return (heat_index_f(tf, rh) - 32.0) * 5.0 / 9.0;
}

double wind_chill(double t_c, double wind_ms) noexcept {
  // The wind goes from m/s to km/h before the 0.16 power, e.g. 5 m/s becomes 18 km/h.
  const double vp = std::pow(wind_ms * 3.6, 0.16);
  return 13.12 + 0.6215 * t_c - 11.37 * vp + 0.3965 * t_c * vp;
}

bool wind_chill_defined(double t_c, double wind_ms) noexcept {
  const double tf = 9.0 * t_c / 5.0 + 32.0;
  // Defined at or below 10 C (50 F) and above 3 mph (2.23694 mph per m/s), i.e. wind above about
  // 1.34 m/s.
  return tf <= 50.0 && wind_ms * 2.23694 > 3.0;
}

double wind_chill_where_defined(double t_c, double wind_ms) noexcept {
  return wind_chill_defined(t_c, wind_ms) ? wind_chill(t_c, wind_ms) : std::numeric_limits<double>::quiet_NaN();
}

double apparent_temperature(double t_c, double rh, double wind_ms) noexcept {
  // Each branch reads only some of the inputs; a missing one is still no value, not the
  // temperature.
  if (std::isnan(t_c) || std::isnan(rh) || std::isnan(wind_ms)) return std::numeric_limits<double>::quiet_NaN();
  const double tf = 9.0 * t_c / 5.0 + 32.0;
  // 80 F is about 26.7 C.
  if (tf >= 80.0) return (heat_index_f(tf, rh) - 32.0) * 5.0 / 9.0;
  if (wind_chill_defined(t_c, wind_ms)) return wind_chill(t_c, wind_ms);
  return t_c;
}

}  // namespace calvane::atmo
