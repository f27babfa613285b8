#pragma once

namespace calvane::atmo {

// Apparent temperature (C): the NWS heat index at or above 80 F, the wind chill at or
// below 50 F with wind above 3 mph, otherwise the temperature. T in C, RH in %, wind m/s.
// NaN when any of the three is missing (NaN).
double apparent_temperature(double t_c, double rh_pct, double wind_ms) noexcept;
// NWS heat index (C) by the Rothfusz regression with its adjustments.
double heat_index(double t_c, double rh_pct) noexcept;
// Wind chill (C), Environment Canada / NWS 2001 formula, wind in m/s, evaluated at any
// temperature and wind.
double wind_chill(double t_c, double wind_ms) noexcept;
// Whether the wind chill is defined: at or below 50 F (10 C) with wind above 3 mph
// (about 4.8 km/h), the range the formula was fitted for and where the apparent temperature
// takes it.
bool wind_chill_defined(double t_c, double wind_ms) noexcept;
// The wind chill where it is defined, NaN elsewhere (and for NaN input).
double wind_chill_where_defined(double t_c, double wind_ms) noexcept;

}  // namespace calvane::atmo
