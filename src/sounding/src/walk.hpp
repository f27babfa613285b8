#pragma once
// Walks in pressure. Every walk of the analysis steps its pressure down by a fixed amount;
// far from the ground (a pressure of 1e17 hPa) a step no longer changes the value, so each
// walk also ends when a step does not lower its pressure.
namespace sondrel::detail {

// p -= step; false (p unchanged) when that would not lower p.
inline bool step_down(double& p, double step) noexcept {
  const double next = p - step;
  if (!(next < p)) return false;
  p = next;
  return true;
}

}  // namespace sondrel::detail
