#pragma once
// Library-internal pieces of the parcel kernels.

namespace trevan_math::thermo::detail {

// dT/dp (K/hPa) of a saturated parcel at (p hPa, T K): the pseudo-adiabatic lapse rate of
// `moist_lapse_into`.
double moist_slope_k_per_hpa(double p_hpa, double t_k) noexcept;

}  // namespace trevan_math::thermo::detail
