#pragma once
// Kinematics of a sounding: bulk shear, mean winds, storm-relative helicity, the critical
// angle, the Bunkers right and left movers and the Corfidi MCS vectors.
//
// Winds and motions are in kt as (u, v); pressures in hPa; heights given to these functions
// are metres above the surface level. Helicity is in m2/s2 (storm-relative winds turned into
// m/s by 0.514444). `dp` is the sampling step in hPa, its sign ignored; callers pass -1.
#include <tuple>
#include <utility>

#include <tl/expected.hpp>

#include "sondrel/error.hpp"
#include "sondrel/profile.hpp"

namespace sondrel::winds {

using Vector = std::pair<double, double>;             // (u, v), kt
using Helicity = std::tuple<double, double, double>;  // (total, positive part, negative part)
using VectorPair = std::tuple<double, double, double, double>;

// Wind at ptop minus wind at pbot.
tl::expected<Vector, ParamError> wind_shear(const profile::Profile& prof, double pbot, double ptop);
// Pressure-weighted mean wind of the layer minus (stu, stv).
tl::expected<Vector, ParamError> mean_wind(const profile::Profile& prof, double pbot, double ptop, double dp,
                                           double stu, double stv);
// Plain mean wind of the layer minus (stu, stv).
tl::expected<Vector, ParamError> mean_wind_npw(const profile::Profile& prof, double pbot, double ptop, double dp,
                                               double stu, double stv);
// Storm-relative helicity between heights lower and upper (m above the surface) for the storm
// motion (stu, stv): observed levels when `exact`, else samples every |dp| hPa.
tl::expected<Helicity, ParamError> helicity(const profile::Profile& prof, double lower, double upper, double stu,
                                            double stv, double dp, bool exact);
// Angle (degrees) between the 0-500 m shear and the storm inflow at the surface.
tl::expected<double, ParamError> critical_angle(const profile::Profile& prof, double stu, double stv);
// Right mover (u, v), then left mover (u, v): the 0-6 km mean wind plus or minus 7.5 m/s
// perpendicular to the 0-6 km shear.
tl::expected<VectorPair, ParamError> non_parcel_bunkers_motion(const profile::Profile& prof);
// Upshear (u, v), then downshear (u, v) MCS motion.
tl::expected<VectorPair, ParamError> corfidi_mcs_motion(const profile::Profile& prof);

}  // namespace sondrel::winds
