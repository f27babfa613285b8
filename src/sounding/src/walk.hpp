#pragma once
// Walks in pressure. Every walk of the analysis steps its pressure down by a fixed amount;
// far from the ground (a pressure of 1e17 hPa) a step no longer changes the value, so each
// walk also ends when a step does not lower its pressure.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace sondrel::detail {

// p -= step; false (p unchanged) when that would not lower p.
inline bool step_down(double& p, double step) noexcept {
  const double next = p - step;
  if (!(next < p)) return false;
  p = next;
  return true;
}

// The first level of `pres` (falling with the index, missing pressures last) whose pressure is
// at or below p or missing, walking from `hint`, the index of a previous answer.
inline std::size_t locate_level(std::span<const double> pres, double p, std::size_t hint) noexcept {
  const std::size_t n = pres.size();
  auto at_or_above = [&](std::size_t i) { return pres[i] <= p || std::isnan(pres[i]); };
  std::size_t k = std::min(hint, n);
  while (k < n && !at_or_above(k)) ++k;
  while (k > 0 && at_or_above(k - 1)) --k;
  return k;
}

}  // namespace sondrel::detail
