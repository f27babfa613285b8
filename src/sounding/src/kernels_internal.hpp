#pragma once
// The moist-adiabat lift with its two powers given: `up` = (1000 / p)^0.28571426 of the start
// pressure p and `down` = (p2 / 1000)^0.28571426 of the target pressure p2. The lifts between
// the levels of a profile take them from the profile's tables instead of computing them on
// every call; the result is the same to the last bit as `wetlift`(p, t, p2).
namespace sondrel::params::cape {

double wetlift_with(double up, double t, double p2, double down) noexcept;

}  // namespace sondrel::params::cape
