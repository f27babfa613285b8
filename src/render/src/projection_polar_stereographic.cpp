// Polar stereographic on the sphere (Snyder 1987, eq. 21-5 to 21-9, 21-15, 20-18), with the
// scale k chosen so that the true latitude phi_ts has true scale: k = (1 + sin phi_ts) / 2,
// the same as a stereographic scale factor k0 at the pole.
//   north: rho = 2 R k tan(pi/4 - phi/2)    x = rho sin dlon    y = -rho cos dlon
//   south: rho = 2 R k tan(pi/4 + phi/2)    x = rho sin dlon    y =  rho cos dlon
// Inverse: rho = hypot(x, y), c = 2 atan(rho / (2 R k)); north phi = 90 deg - c,
// dlon = atan2(x, -y); south phi = c - 90 deg, dlon = atan2(x, y).
#include <cmath>

#include "projection_common.hpp"

namespace velmora_render {

using namespace projection_detail;

namespace {
constexpr double kTwoRM = 12740000.0;  // 2 R
static_assert(kTwoRM == 2.0 * kProjectionEarthRadiusM);
}  // namespace

namespace projection_detail {
ProjectionProjector::PolarStereographic setup_polar_stereographic(
    const ProjectionSpec::PolarStereographic& spec) noexcept {
  const double phi_ts = fix_standard_parallel(spec.true_latitude) * kDegToRad;
  return {spec.central_meridian, (1.0 + std::sin(phi_ts)) / 2.0, spec.south_pole};
}
}  // namespace projection_detail

ProjectedXY ProjectionProjector::PolarStereographic::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  const double phi = clamp_latitude(latitude) * kDegToRad;
  const double dlon = wrap_longitude(longitude - central_meridian) * kDegToRad;
  if (south_pole) {
    const double rho = kTwoRM * scale_k * std::tan(kQuarterPi + phi / 2.0);
    return {rho * std::sin(dlon), rho * std::cos(dlon)};
  }
  const double rho = kTwoRM * scale_k * std::tan(kQuarterPi - phi / 2.0);
  return {rho * std::sin(dlon), -rho * std::cos(dlon)};
}

std::optional<GeoLatLon> ProjectionProjector::PolarStereographic::inverse(double x, double y) const noexcept {
  if (!(scale_k > 0.0)) return std::nullopt;
  const double c = 2.0 * std::atan(std::hypot(x, y) / (kTwoRM * scale_k));
  if (south_pole) return finish_inverse((c - kPi / 2.0) * kRadToDeg, central_meridian + std::atan2(x, y) * kRadToDeg);
  return finish_inverse((kPi / 2.0 - c) * kRadToDeg, central_meridian + std::atan2(x, -y) * kRadToDeg);
}

}  // namespace velmora_render
