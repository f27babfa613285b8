#pragma once
// The thermodynamic kernels of the lifted parcels (the parcel family of sondrel/constants.hpp):
// temperatures in degC, pressures in hPa, mixing ratio in g/kg. NaN in, NaN out; none fails.
//
// The vapour pressure is a polynomial fit with an enhancement factor in the mixing ratio; the
// LCL temperature is a polynomial fit in t and the dewpoint depression; the Wobus function is
// a polynomial fit to the pseudo-adiabats (the difference between the wet-bulb potential
// temperatures of saturated and dry air at temperature t), which makes a moist adiabat a
// root-finding problem in theta alone.
namespace sondrel::params::cape {

// Saturation vapour pressure (hPa) at t: 6.1078 / pol(t)^8, pol a 9th-degree polynomial.
double sat_vapor_pressure(double t) noexcept;
// Mixing ratio (g/kg) of saturated air at t and pressure p, with the enhancement factor
// f = 1 + 4.5e-6 p + 0.0014 x^2, x = 0.02 (t - 12.5 + 7500 / p): 621.97 f es / (p - f es).
// With the dewpoint it is the actual mixing ratio.
double mixing_ratio(double p, double t) noexcept;
// Virtual temperature (degC); without a usable mixing ratio the temperature itself.
double virtual_temp(double p, double t, double td) noexcept;
// Temperature (degC) of the lifting condensation level of air at t with dewpoint td.
double lcl_temp(double t, double td) noexcept;
// Potential temperature (degC) of air at p and t, with the exponent 0.28571426.
double theta(double p, double t) noexcept;
// Pressure (hPa) where the dry adiabat of potential temperature theta (degC) reaches t.
double dry_adiabat_pres(double theta_c, double t) noexcept;
// Temperature (degC) at which air at p with mixing ratio w (g/kg) is saturated.
double temp_at_mixing_ratio(double w, double p) noexcept;
// The Wobus function (degC) at t.
double wobus(double t) noexcept;
// Temperature (degC) reached at p2 by a saturated parcel at (p, t) along its moist adiabat;
// at 1000 hPa the saturation potential temperature itself. Secant iteration to 0.1 degC, at
// most 100 passes.
double wetlift(double p, double t, double p2) noexcept;

}  // namespace sondrel::params::cape
