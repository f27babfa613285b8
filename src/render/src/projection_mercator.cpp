// Mercator on the sphere (Snyder 1987, eq. 7-1, 7-2, 7-4, 7-5), true to scale at +-phi_ts:
//   k = cos phi_ts (at least 1e-6)   x = R k dlon   y = R k ln tan(pi/4 + phi/2)
// Inverse: lon = central meridian + x / (R k), phi = 2 atan(exp(y / (R k))) - pi/2, clamped
// to +-89.999.
#include <cmath>

#include "projection_common.hpp"

namespace velmora_render {

using namespace projection_detail;

namespace projection_detail {
ProjectionProjector::Mercator setup_mercator(const ProjectionSpec::Mercator& spec) noexcept {
  const double phi_ts = fix_standard_parallel(spec.true_scale_latitude) * kDegToRad;
  return {spec.central_meridian, std::max(std::cos(phi_ts), 1e-6)};
}
}  // namespace projection_detail

ProjectedXY ProjectionProjector::Mercator::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  const double phi = clamp_latitude(latitude) * kDegToRad;
  const double dlon = wrap_longitude(longitude - central_meridian) * kDegToRad;
  return {kR * scale_k * dlon, kR * scale_k * std::log(std::tan(kQuarterPi + phi / 2.0))};
}

std::optional<GeoLatLon> ProjectionProjector::Mercator::inverse(double x, double y) const noexcept {
  if (!(scale_k > 0.0)) return std::nullopt;
  const double rk = kR * scale_k;
  const double phi = 2.0 * std::atan(std::exp(y / rk)) - kPi / 2.0;
  return finish_inverse(clamp_latitude(phi * kRadToDeg), central_meridian + x / rk * kRadToDeg);
}

}  // namespace velmora_render
