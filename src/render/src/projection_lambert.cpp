// Lambert conformal conic on the sphere (Snyder 1987, eq. 15-1 to 15-5, 14-4, 15-9 to 15-11):
//   n = ln(cos phi1 / cos phi2) / ln(tan(pi/4 + phi2/2) / tan(pi/4 + phi1/2))
//       (n = sin phi1 for a tangent cone, phi1 = phi2)
//   F = cos phi1 tan(pi/4 + phi1/2)^n / n
//   rho = R F / tan(pi/4 + phi/2)^n         theta = n dlon
//   x = rho sin theta                       y = rho0 - rho cos theta
// Inverse: rho = sign(n) sqrt(x^2 + (rho0 - y)^2), theta = atan2(sign(n) x, sign(n)(rho0 - y)),
//   phi = 2 atan((R F / rho)^(1/n)) - pi/2, lon = central meridian + theta / n.
// Parallels and the reference latitude are fixed (fix_standard_parallel) so that the cone
// never degenerates; a cone constant near 0 falls back to sin phi0, sin phi1, then sin 10 deg.
#include <cmath>

#include "projection_common.hpp"

namespace velmora_render {

using namespace projection_detail;

LambertConformal LambertConformal::make(double standard_parallel_1, double standard_parallel_2, double central_meridian,
                                        double reference_latitude) noexcept {
  const double phi1 = fix_standard_parallel(standard_parallel_1) * kDegToRad;
  const double phi0 = fix_standard_parallel(reference_latitude) * kDegToRad;
  const double phi2 = fix_standard_parallel(standard_parallel_2) * kDegToRad;
  double n = 0.0;
  // Tangent when the parallels given are equal, and also when fixing made them equal (86 and
  // 88 both become 85): the secant formula is 0/0 there and its limit is sin phi1.
  if (std::fabs(standard_parallel_1 - standard_parallel_2) < 1e-10 || std::fabs(phi1 - phi2) < 1e-10 * kDegToRad) {
    n = std::sin(phi1);
  } else {
    n = (std::log(std::cos(phi1)) - std::log(std::cos(phi2))) /
        (std::log(std::tan(kQuarterPi + phi2 / 2.0)) - std::log(std::tan(kQuarterPi + phi1 / 2.0)));
  }
  if (std::fabs(n) < 1e-8) {
    if (std::fabs(phi0) >= 1e-8) {
      n = std::sin(phi0);
    } else if (std::fabs(phi1) >= 1e-8) {
      n = std::sin(phi1);
    } else {
      n = std::sin(0.17453292519943295);
    }
  }
  const double f = std::cos(phi1) * std::pow(std::tan(kQuarterPi + phi1 / 2.0), n) / n;
  const double rho0 = kR * f / std::pow(std::tan(kQuarterPi + phi0 / 2.0), n);
  return {n,
          f,
          rho0,
          central_meridian * kDegToRad,
          standard_parallel_1,
          standard_parallel_2,
          central_meridian,
          reference_latitude};
}

namespace projection_detail {
LambertConformal setup_lambert(const ProjectionSpec::LambertConformal& spec, std::optional<double> reference_latitude,
                               std::span<const float> latitudes) noexcept {
  double reference = 0.0;
  if (reference_latitude) {
    reference = *reference_latitude;
  } else {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const float value : latitudes) {
      const double lat = value;
      if (!std::isfinite(lat)) continue;
      lo = std::min(lo, lat);
      hi = std::max(hi, lat);
    }
    reference = lo <= hi ? (lo + hi) / 2.0 : (spec.standard_parallel_1 + spec.standard_parallel_2) / 2.0;
  }
  return LambertConformal::make(spec.standard_parallel_1, spec.standard_parallel_2, spec.central_meridian,
                                fix_standard_parallel(reference));
}
}  // namespace projection_detail

ProjectedXY LambertConformal::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  const double phi = clamp_latitude(latitude) * kDegToRad;
  const double theta = cone_constant * wrap_longitude(longitude - central_meridian) * kDegToRad;
  const double rho = kR * f_factor / std::pow(std::tan(kQuarterPi + phi / 2.0), cone_constant);
  return {rho * std::sin(theta), rho0 - rho * std::cos(theta)};
}

std::optional<GeoLatLon> LambertConformal::inverse(double x, double y) const noexcept {
  const double n = cone_constant;
  if (!(std::fabs(n) >= 1e-12) || !(std::fabs(f_factor) >= 1e-12)) return std::nullopt;
  const double s = n < 0.0 ? -1.0 : 1.0;
  const double rho = s * std::hypot(x, rho0 - y);
  if (!std::isfinite(rho) || rho == 0.0) return std::nullopt;
  const double ratio = kR * f_factor / rho;
  if (!std::isnormal(ratio) || ratio < 0.0) return std::nullopt;
  const double theta = std::atan2(s * x, s * (rho0 - y));
  // The cone unrolled covers |theta| <= |n| pi: the wedge beyond (behind the pole of a frame that
  // holds it) is no place on the globe, and reading it would repeat the longitudes past 180
  // degrees from the central meridian.
  if (std::fabs(theta) > std::fabs(n) * kPi) return std::nullopt;
  const double phi = 2.0 * std::atan(std::pow(ratio, 1.0 / n)) - kPi / 2.0;
  return finish_inverse(phi * kRadToDeg, central_meridian + theta / n * kRadToDeg);
}

}  // namespace velmora_render
