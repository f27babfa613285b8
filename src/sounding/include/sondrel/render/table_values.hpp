#pragma once
// The values a sounding's parameter table shows beyond the parameter set itself: per-layer
// shear and helicity rows, lapse rates between heights, the dendritic-growth-zone humidity, the
// LCL temperature, the downdraft's surface temperature and the composites the table computes
// (WNDG, ESP, DCP, MMP). Both tables of the sounding image take their numbers from here.
//
// Units: pressures hPa; heights m above the surface level (AGL) unless named MSL; winds kt;
// temperatures degC; lapse rates degC/km. A value is usable when it is finite and lies more than
// 1 from the missing marker -9999; every value that cannot be computed is NaN.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sondrel/profile.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/render/param_table.hpp"

namespace sondrel::render::compositor {

// Knots to m/s as the table's composites take it (six decimals).
inline constexpr double kTableKnotToMs = 0.514444;

// Lapse rate (degC/km, positive when it cools with height) between two heights AGL, from the
// temperature interpolated linearly in height on the first pair of neighbouring levels (with
// finite heights and temperatures) that encloses each height. NaN for a layer of 1 m or less,
// fewer than two levels, or a height no pair encloses.
double lapse_rate_agl(const profile::Profile& prof, double bottom, double top) noexcept;

// The levels, in increasing order, whose height AGL lies in [bottom, top] and whose u and v
// are finite.
std::vector<std::size_t> wind_indices_in_layer(const profile::Profile& prof, double bottom, double top);

// (direction the vector comes from in degrees, speed) of a motion (u, v) in kt: (0, 0) below
// 1e-10 kt, NaNs when a component is not finite.
std::pair<double, double> motion_direction_speed(std::pair<double, double> uv) noexcept;

// One layer's shear row, for a layer given both as pressures (pbot, ptop) and as heights AGL:
// helicity for the right mover (sampled every 1 hPa), EHI with the surface parcel's CAPE, bulk
// shear, mean wind and storm-relative mean wind. All six values NaN when a bound is not finite.
param_table::ShearRow shear_row(const profile::Profile& prof, const ComputedParams& params, std::string name,
                                double pbot, double ptop, double hbot, double htop);

// The pressure (hPa) at a height AGL.
double pres_at_agl(const profile::Profile& prof, double h) noexcept;

// Surface-to-LCL lapse rate of the surface parcel: NaN when its LCL is not above 1 m AGL; from
// heights, else from the LCL pressure's temperature.
double sfc_lcl_lapse_rate(const profile::Profile& prof, const ComputedParams& params) noexcept;
// The 0-3 km lapse rate the composites use: the set's when present, else lapse_rate_agl.
double lapse_rate_0_3km(const profile::Profile& prof, const ComputedParams& params) noexcept;
double lapse_rate_3_6km(const profile::Profile& prof, const ComputedParams& params) noexcept;

// Mean relative humidity (%) between the -12 and -17 degC levels (the surface pressure standing
// in for a level not found).
double dgz_rh(const profile::Profile& prof) noexcept;
// LCL temperature (degC) of the surface air from its dewpoint depression.
double lcl_temperature(const profile::Profile& prof) noexcept;
// The downdraft parcel's temperature where it reaches the ground (degC): the lowest point of
// its trace.
double downdraft_temperature(const ComputedParams& params) noexcept;

// Wind damage parameter from the mixed-layer parcel, the 0-3 km lapse rate and the 1-3.5 km
// mean wind.
double wndg(const profile::Profile& prof, const ComputedParams& params, double lr03) noexcept;
// Enhanced stretching potential from the mixed-layer parcel and the 0-3 km lapse rate.
double esp(const ComputedParams& params, double lr03) noexcept;
// Derecho composite parameter from DCAPE, MUCAPE and the 0-6 km shear and mean wind.
double dcp(const ComputedParams& params) noexcept;
// MCS maintenance probability: the largest 0-1 km to 6-10 km shear, the 3-8 km lapse rate, the
// 3-12 km mean wind and MUCAPE; 0 below 100 J/kg of MUCAPE.
double mmp(const profile::Profile& prof, const ComputedParams& params);

}  // namespace sondrel::render::compositor
