#pragma once
// The pseudo-adiabats of `moist_lapse_into` tabulated once per process.
//
// dT/dp = (Rd T + Lv rs) / (p (cp + Lv^2 rs eps / (Rd T^2))) has no term but (p, T): its
// solutions are one family of curves that never cross, each labelled here by its potential
// temperature at the table's top pressure (about 9.8 hPa, where every one of them is all but
// dry). The table holds each labelled curve's temperature on a grid uniform in ln p from
// 1100 hPa to its top, integrated by fourth-order Runge-Kutta in ln p from the top down, eight
// sub-steps per grid interval. A parcel's curve is found at its start (p0, T0) between two
// neighbouring labels; its temperature at any other pressure of the table is then the same
// blend of those two curves, each read by four-point Lagrange interpolation in ln p.
//
// Grid: ln p every 0.02 (2 % in pressure) from 1100 hPa down, 237 points; labels 150 to 600 K
// every 1 K, 451 curves, as float (428 kB). Each curve is integrated on its first use. Against
// the Runge-Kutta integration of today's sub-step rule the table agrees within 0.003 K from
// the LCL to 100 hPa for surface parcels at 500-1075 hPa and -40 to 45 C (tests); a start or
// a pressure outside the table answers false and the caller integrates.
#include <span>

namespace trevan_math::thermo::detail {

// Temperatures (C) of the pseudo-adiabat through (p_hpa[0], t0_c) at every pressure of p_hpa
// (hPa) into out (same size): out[0] = t0_c and a pressure equal to the one before it repeats
// that value. False (out unspecified) when a pressure or the start lies outside the table or is
// not finite.
bool moist_adiabat_from_table(std::span<const double> p_hpa, double t0_c, std::span<double> out);

}  // namespace trevan_math::thermo::detail
