// Albers equal-area conic on the sphere (Snyder 1987, eq. 14-1 to 14-6, 14-8 to 14-11):
//   n = (sin phi1 + sin phi2) / 2          C = cos^2 phi1 + 2 n sin phi1
//   rho = R sqrt(C - 2 n sin phi) / n       theta = n dlon
//   x = rho sin theta                       y = rho0 - rho cos theta
// with rho0 the radius of the latitude of origin. Inverse:
//   rho = sign(n) sqrt(x^2 + (rho0 - y)^2)  theta = atan2(sign(n) x, sign(n) (rho0 - y))
//   phi = asin((C - (rho n / R)^2) / (2 n)) lon = central meridian + theta / n
// The standard parallels are fixed (fix_standard_parallel); the latitude of origin is only
// clamped to +-89.999. Square roots of negative terms use 0.
#include <cmath>

#include "projection_common.hpp"

namespace velmora_render {

using namespace projection_detail;

namespace projection_detail {
ProjectionProjector::AlbersEqualArea setup_albers(const ProjectionSpec::AlbersEqualArea& spec) noexcept {
  const double phi1 = fix_standard_parallel(spec.standard_parallel_1) * kDegToRad;
  const double phi2 = fix_standard_parallel(spec.standard_parallel_2) * kDegToRad;
  double n = (std::sin(phi1) + std::sin(phi2)) / 2.0;
  if (std::fabs(n) < 1e-8) n = std::sin(phi1);
  if (std::fabs(n) < 1e-8) n = 0.17364817766693033;  // sin 10 deg
  const double c = std::cos(phi1) * std::cos(phi1) + 2.0 * n * std::sin(phi1);
  const double phi0 = std::clamp(spec.latitude_of_origin, -89.999, 89.999) * kDegToRad;
  const double rho0 = std::sqrt(std::max(c - 2.0 * n * std::sin(phi0), 0.0)) * kR / n;
  return {n, c, rho0, spec.central_meridian};
}
}  // namespace projection_detail

ProjectedXY ProjectionProjector::AlbersEqualArea::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  const double phi = clamp_latitude(latitude) * kDegToRad;
  const double theta = cone_constant * wrap_longitude(longitude - central_meridian) * kDegToRad;
  const double rho = std::sqrt(std::max(albers_c - 2.0 * cone_constant * std::sin(phi), 0.0)) * kR / cone_constant;
  return {rho * std::sin(theta), rho0 - rho * std::cos(theta)};
}

std::optional<GeoLatLon> ProjectionProjector::AlbersEqualArea::inverse(double x, double y) const noexcept {
  const double n = cone_constant;
  if (!(std::fabs(n) >= 1e-12)) return std::nullopt;
  const double s = n < 0.0 ? -1.0 : 1.0;
  const double rho = s * std::hypot(x, rho0 - y);
  const double theta = std::atan2(s * x, s * (rho0 - y));
  const double q = rho * n / kR;
  const double arg = (albers_c - q * q) / (2.0 * n);
  if (!std::isfinite(arg) || arg < -1.0 || arg > 1.0) return std::nullopt;
  return finish_inverse(std::asin(arg) * kRadToDeg, central_meridian + theta / n * kRadToDeg);
}

}  // namespace velmora_render
