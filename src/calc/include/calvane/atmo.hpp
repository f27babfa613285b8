#pragma once

namespace calvane::atmo {

// Apparent temperature (C): the NWS heat index at or above 80 F, the wind chill at or
// below 50 F with wind above 3 mph, otherwise the temperature. T in C, RH in %, wind m/s.
double apparent_temperature(double t_c, double rh_pct, double wind_ms) noexcept;
// NWS heat index (C) by the Rothfusz regression with its adjustments.
double heat_index(double t_c, double rh_pct) noexcept;
// Wind chill (C), Environment Canada / NWS 2001 formula, wind in m/s.
double wind_chill(double t_c, double wind_ms) noexcept;

}  // namespace calvane::atmo
