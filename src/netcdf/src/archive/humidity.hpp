#pragma once
// Humidity conversions of the archive reader (the Magnus form over water of
// velmora_core/physics.hpp, Bolton 1980 eq. 10: es(T) = 611.2 exp(17.67 T / (T + 243.5)) Pa,
// T in deg C, and its inverse, eq. 11).
//
// A missing (NaN) input gives a missing result: a missing dew point or humidity is
// never turned into saturation, a floor vapour pressure or the humidity cap.

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/physics.hpp"

namespace velmora_io::earth2_archive::humidity {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
namespace physics = velmora_core::physics;

// Saturation vapour pressure over water, Pa, for a temperature in deg C.
inline double saturation_vapour_pressure_pa(double t_c) noexcept {
  return physics::magnus_saturation_vapour_pressure_pa(t_c);
}

// Relative humidity in %, capped at 100, from temperature and dew point in K.
inline double relative_humidity_from_dewpoint(double t_k, double td_k) noexcept {
  if (std::isnan(t_k) || std::isnan(td_k)) return kNaN;
  const double es_t = std::max(saturation_vapour_pressure_pa(t_k - physics::kZeroCelsiusK), 1.0);
  return std::min(100.0, 100.0 * saturation_vapour_pressure_pa(td_k - physics::kZeroCelsiusK) / es_t);
}

// Dew point in K from specific humidity q (kg/kg, clamped to 0..0.1) at p hPa:
// e = p q / (0.378 q + 0.622) hPa, floored at 0.001 hPa, then the inverted Magnus form.
inline double dewpoint_k_from_specific_humidity(double q, double p_hpa) noexcept {
  if (std::isnan(q)) return kNaN;
  const double qc = std::clamp(q, 0.0, 0.1);
  const double e_hpa =
      (p_hpa * 100.0) * qc / (physics::kOneMinusEpsilonRounded * qc + physics::kEpsilonRounded) / 100.0;
  return physics::magnus_dewpoint_c(std::max(e_hpa, 0.001)) + physics::kZeroCelsiusK;
}

// Specific humidity in kg/kg (clamped to 0..0.1) from surface pressure p (Pa) and dew
// point (K); the vapour pressure is kept at or below 99 % of p.
inline double specific_humidity_from_dewpoint(double p_pa, double td_k) noexcept {
  if (std::isnan(p_pa) || std::isnan(td_k)) return kNaN;
  double e = saturation_vapour_pressure_pa(td_k - physics::kZeroCelsiusK);
  e = std::min(e, 0.99 * p_pa);
  const double q = physics::kEpsilonRounded * e / (p_pa - physics::kOneMinusEpsilonRounded * e);
  return std::clamp(q, 0.0, 0.1);
}

}  // namespace velmora_io::earth2_archive::humidity
