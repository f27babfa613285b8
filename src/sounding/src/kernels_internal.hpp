#pragma once
// The moist-adiabat lift with its two powers given: `up` = (1000 / p)^0.28571426 of the start
// pressure p and `down` = (p2 / 1000)^0.28571426 of the target pressure p2. The lifts between
// the levels of a profile take them from the profile's tables instead of computing them on
// every call; the result is the same to the last bit as `wetlift`(p, t, p2).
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

// `wetlift`(p, t, 100): the lift to 100 hPa of the theta-e constructions.
double wetlift_to_100(double p, double t) noexcept;

}  // namespace sondrel::params::cape
