#pragma once
// Kernels of the parcel routines for their inner loops: interpolation with a located level,
// and the moist-adiabat lift in parts. `wetlift_with` takes the lift's two powers given: `up` =
// (1000 / p)^0.28571426 of the start pressure p and `down` = (p2 / 1000)^0.28571426 of the
// target pressure p2. The lifts between the levels of a profile take them from the profile's
// tables instead of computing them on every call; the result is the same to the last bit as
// `wetlift`(p, t, p2).
#include <cstddef>
#include <span>

namespace sondrel::params::cape {

struct Profile;

// `log_p_interp`(prof, values, p) with ln p given, for callers that interpolate several
// arrays at one pressure.
double log_p_interp_ln(const Profile& prof, std::span<const double> values, double p, double ln_p) noexcept;

// For runs of interpolations at pressures close to each other: `locate` gives the first level
// whose pressure is at or below p (or missing), walking from the index of a previous answer,
// and `log_p_interp_at` interpolates from there; together they answer as `log_p_interp`.
std::size_t locate(const Profile& prof, double p, std::size_t hint) noexcept;
double log_p_interp_at(const Profile& prof, std::span<const double> values, double p, double ln_p,
                       std::size_t first) noexcept;

double wetlift_with(double up, double t, double p2, double down) noexcept;

// The moist adiabat of a saturated parcel by its label: `thm` is the temperature (degC) the
// adiabat has at 1000 hPa, `down` = (p2 / 1000)^0.28571426. `wetlift_with` is
// wetlift_from_label(label, p2, down) with the label of its start.
double wetlift_from_label(double thm, double p2, double down) noexcept;

// The label of the moist adiabat through the LCL of air at (p, t, td), ln p given: theta -
// wobus(theta) + wobus(t_lcl), theta the air's potential temperature (degC), which is also the
// potential temperature of its LCL. Equals the label `wetlift`(plcl, tlcl, ...) finds from the
// LCL (plcl, tlcl) to rounding: (1000 / plcl)^0.28571426 is (theta + 273.15) / (tlcl + 273.15).
double moist_label(double t, double td, double ln_p) noexcept;

// Theta-e (degC) of the theta-e constructions from a moist adiabat's label: along the adiabat
// to 100 hPa, then down the dry adiabat to 1000 hPa.
double thetae_from_label(double thm) noexcept;

// Potential temperature (degC) of air at p and t with ln p given: (t + 273.15) e^(0.28571426
// (ln 1000 - ln p)), `theta` to rounding.
double theta_ln(double t, double ln_p) noexcept;

// `temp_at_mixing_ratio`(w, p) with ln p given and log10(w / (622 + w)) given as `log_w`.
double temp_at_mixing_ratio_ln(double log_w, double ln_p) noexcept;

}  // namespace sondrel::params::cape
