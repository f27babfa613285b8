#pragma once
// Thermodynamic indices of a sounding (profile-family formulas: Bolton vapour pressure,
// epsilon 0.62197, Bolton theta-e). Each answers none when it cannot be computed.
//
// Units: pressure hPa, height m, temperature degC, mixing ratio g/kg, relative humidity %,
// lapse rate degC/km, precipitable water inches. Layers sampled every 1 hPa run
// p_i = max(pt, pb - i), i = 0 .. ceil(pb - pt); a layer whose sampling stalls (a pressure so
// large that a 1 hPa step no longer lowers it) has no value.
// The dewpoint they read is the profile's `moist_dwpc`: a level without one between levels
// holding one takes its neighbours', no higher than its own temperature.
#include <optional>

#include "sondrel/profile.hpp"

namespace sondrel::params::indices {

// Lapse rate of the virtual temperature between two pressures (`by_pressure`) or two heights
// above the surface; positive when it cools with height.
std::optional<double> lapse_rate(const profile::Profile& prof, bool by_pressure, double lower, double upper) noexcept;
// The drop of theta-e (K) from its maximum to its minimum in the lowest 3 km (0 when the
// maximum lies above the minimum).
std::optional<double> thetae_diff(const profile::Profile& prof) noexcept;
// Precipitable water (in) from pbot (default the surface) to ptop (default 400 hPa).
std::optional<double> precip_water(const profile::Profile& prof, std::optional<double> pbot,
                                   std::optional<double> ptop) noexcept;
// Mean mixing ratio (g/kg), default the lowest 100 hPa.
std::optional<double> mean_mixratio(const profile::Profile& prof, std::optional<double> pbot,
                                    std::optional<double> ptop) noexcept;
// Pressure-weighted mean relative humidity (%), default the lowest 100 hPa.
std::optional<double> mean_relh(const profile::Profile& prof, std::optional<double> pbot,
                                std::optional<double> ptop) noexcept;
// Convective temperature (degC).
std::optional<double> conv_t(const profile::Profile& prof) noexcept;
// K index: (T850 - T500) + Td850 - (T700 - Td700).
std::optional<double> k_index(const profile::Profile& prof) noexcept;
// Total totals: (T850 - T500) + (Td850 - T500).
std::optional<double> t_totals(const profile::Profile& prof) noexcept;
// Pressure where the temperature (or the wet-bulb temperature) first reaches `temp`.
std::optional<double> temp_lvl(const profile::Profile& prof, bool use_wetbulb, double temp) noexcept;

}  // namespace sondrel::params::indices
