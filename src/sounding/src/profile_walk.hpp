#pragma once
// Interpolation in a sounding profile for runs of pressures close to each other (1 hPa
// layer samples): `locate` gives the first level whose pressure is at or below p (or
// missing), walking from the index of a previous answer; `interp_at` and `interp_wind_at`
// interpolate from there. Together they answer as `Profile::interp_by_pressure` and
// `Profile::interp_wind`.
#include <cstddef>
#include <span>
#include <utility>

#include "sondrel/profile.hpp"

namespace sondrel::profile::detail {

std::size_t locate(const Profile& prof, double p, std::size_t hint) noexcept;
double interp_at(const Profile& prof, std::span<const double> values, double p, std::size_t first) noexcept;
std::pair<double, double> interp_wind_at(const Profile& prof, double p, std::size_t first) noexcept;

}  // namespace sondrel::profile::detail
