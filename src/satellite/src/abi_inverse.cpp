// Inverse fixed-grid navigation and the scan-angle box (abi_inverse.hpp).

#include "velmora_satellite/abi_inverse.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "velmora_core/geo.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_satellite::abi {
namespace {

// Degrees to radians, pi / 180, used for both the latitude and the longitude offset in
// project_to_fixed_grid.
constexpr double kDegToRad = 0.017453292519943295;

// Each box edge is sampled at 49 evenly spaced points (steps 0 to 48), so box_outline yields 4 x
// 49 = 196 points.
constexpr int kOutlineSteps = 48;
// Samples are 2 pi / 1440 radians apart, and the last sample, at 2 pi, points the same way as the
// first.
constexpr int kLimbSamples = 1440;  // every quarter degree of the disc's position angle
// From the starting 0.25 radian interval, 64 halvings narrow the limb radius far below the spacing
// of doubles near it.
constexpr int kRadialBisections = 64;
// Halvings of one 0.25 degree sample step when locating where the limb crosses the box edge.
constexpr int kCrossingBisections = 48;

// The limb along position angle theta: the farthest scan-angle point of the ray from the
// sub-satellite point that still sees the Earth, with its latitude and longitude.
struct LimbPoint {
  double x = 0;
  double y = 0;
  double lat = 0;
  double lon = 0;
  bool found = false;
};

// Starts with hi = 0.25 rad and doubles it while that radius still sees the Earth and hi stays
// under pi / 2; if hi still sees the Earth, no limb is found. The 64 bisections then keep lo on
// the Earth and hi off it. lo starts at 0 without a check.
LimbPoint limb_at(const FixedGridGeometry& g, double theta) noexcept {
  const double ct = std::cos(theta), st = std::sin(theta);
  double lo = 0.0;
  double hi = 0.25;
  while (navigate_fixed_grid_f64(g, hi * ct, hi * st) && hi < std::numbers::pi / 2) hi *= 2.0;
  if (navigate_fixed_grid_f64(g, hi * ct, hi * st)) return {};
  for (int i = 0; i < kRadialBisections; ++i) {
    const double mid = 0.5 * (lo + hi);
    (navigate_fixed_grid_f64(g, mid * ct, mid * st) ? lo : hi) = mid;
  }
  // lo stays 0 when no midpoint saw the Earth, so this navigation confirms the result and supplies
  // its latitude and longitude.
  const auto seen = navigate_fixed_grid_f64(g, lo * ct, lo * st);
  if (!seen) return {};
  return {lo * ct, lo * st, (*seen)[0], (*seen)[1], true};
}

// A limb point that was not found counts as outside the box.
bool limb_inside(const LimbPoint& p, double west, double east, double south, double north) noexcept {
  return p.found && box_contains(west, east, south, north, p.lat, p.lon);
}

}  // namespace

// The sweep axis and forward geometry are always stored. The inverse fields keep their defaults,
// with valid false, when any input is non-finite or when a, h + a or b is not positive. big_h is
// the distance from the Earth's centre to the satellite, k = b²/a², e2 = 1 - k and a2_b2 = a²/b².
InverseGeometry inverse_geometry(double h, double a, double b, double lambda0, SweepAngleAxis sweep) noexcept {
  InverseGeometry g;
  g.sweep = sweep;
  g.forward = fixed_grid_geometry(h, a, b, lambda0, sweep);
  if (!std::isfinite(h) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(lambda0)) return g;
  const double big_h = h + a;
  if (a <= 0.0 || big_h <= 0.0 || b <= 0.0) return g;
  g.big_h = big_h;
  g.b = b;
  g.k = (b * b) / (a * a);
  g.e2 = 1.0 - g.k;
  g.lambda0 = lambda0;
  g.a2_b2 = (a * a) / (b * b);
  g.valid = true;
  return g;
}

InverseGeometry inverse_geometry(const GoesAbiScene& scene) noexcept {
  return inverse_geometry(scene.perspective_point_height, scene.semi_major_axis, scene.semi_minor_axis,
                          scene.longitude_of_projection_origin, scene.sweep_angle_axis);
}

// Converts geodetic latitude to geocentric phi_c through tan phi_c = k tan lat, and takes r_c as
// the ellipsoid radius there. (s_x, s_y, s_z) is the vector from the satellite to the point, with
// s_x along the line to the Earth's centre. Returns nothing for an invalid geometry, non-finite
// input, a zero or non-finite distance, or s_x <= 0.
std::optional<std::array<double, 2>> project_to_fixed_grid(const InverseGeometry& g, double lat, double lon) noexcept {
  if (!g.valid || !std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  const double phi_c = std::atan(std::tan(lat * kDegToRad) * g.k);
  const double cos_c = std::cos(phi_c);
  const double r_c = g.b / std::sqrt(1.0 - g.e2 * cos_c * cos_c);
  const double d_lambda = (lon - g.lambda0) * kDegToRad;
  const double s_x = g.big_h - r_c * cos_c * std::cos(d_lambda);
  const double s_y = -r_c * cos_c * std::sin(d_lambda);
  const double s_z = r_c * std::sin(phi_c);
  const double s = std::hypot(std::hypot(s_x, s_y), s_z);
  if (!(s > 0.0) || !std::isfinite(s) || s_x <= 0.0) return std::nullopt;
  // The point must face the satellite: the line of sight on the outer side of the tangent plane.
  if (!(s_x * (g.big_h - s_x) >= s_y * s_y + g.a2_b2 * s_z * s_z)) return std::nullopt;
  // The sweep axis decides which angle is x: for SweepAngleAxis::X, x = asin(-s_y / s) and y =
  // atan(s_z / s_x); otherwise the two are swapped.
  const double u = std::asin(-s_y / s);
  const double v = std::atan(s_z / s_x);
  const double x = g.sweep == SweepAngleAxis::X ? u : v;
  const double y = g.sweep == SweepAngleAxis::X ? v : u;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

// Points are {lat, lon}. The south and north edges step eastward over span from west, with wrapped
// longitudes; the west and east edges step latitude from south to north at the raw west and east
// values.
std::vector<std::array<double, 2>> box_outline(double west, double east, double south, double north) {
  const double span = velmora_render::box_longitude_width(west, east);
  std::vector<std::array<double, 2>> out;
  out.reserve(4 * (kOutlineSteps + 1));
  for (int i = 0; i <= kOutlineSteps; ++i) {
    const double t = static_cast<double>(i) / kOutlineSteps;
    const double lon_t = velmora_core::wrap_longitude_shifted(west + t * span);
    const double lat_t = south + t * (north - south);
    out.push_back({south, lon_t});
    out.push_back({north, lon_t});
    out.push_back({lat_t, west});
    out.push_back({lat_t, east});
  }
  return out;
}

// Latitude counts as inside at both ends, and a NaN latitude fails. A span of 360 or more accepts
// any finite longitude. Otherwise lon is inside when its offset east of west, reduced by
// longitude_0_360, is at most span.
bool box_contains(double west, double east, double south, double north, double lat, double lon) noexcept {
  if (!(lat >= south && lat <= north) || !std::isfinite(lon)) return false;
  const double span = velmora_render::box_longitude_width(west, east);
  if (span >= 360.0) return true;
  return velmora_core::longitude_0_360(lon - west) <= span;
}

// Walks the limb at 1440 position angles. It returns, in scan angles, each limb sample that falls
// inside the box. Where insideness changes between two neighbouring found samples, it also returns
// the bisected inside end of the crossing. The result is empty for an invalid geometry.
std::vector<std::array<double, 2>> limb_points_in_box(const InverseGeometry& g, double west, double east, double south,
                                                      double north) {
  std::vector<std::array<double, 2>> out;
  if (!g.valid || !g.forward.valid) return out;
  const double step = 2.0 * std::numbers::pi / kLimbSamples;
  LimbPoint previous = limb_at(g.forward, 0.0);
  bool previous_in = limb_inside(previous, west, east, south, north);
  if (previous_in) out.push_back({previous.x, previous.y});
  for (int i = 1; i <= kLimbSamples; ++i) {
    const double theta = i * step;
    const LimbPoint here = limb_at(g.forward, theta);
    const bool here_in = limb_inside(here, west, east, south, north);
    if (here_in != previous_in && previous.found && here.found) {
      // The limb crosses the box's edge between the two samples: find where, keeping the inside end.
      double in_theta = previous_in ? theta - step : theta;
      double out_theta = previous_in ? theta : theta - step;
      for (int k = 0; k < kCrossingBisections; ++k) {
        const double mid = 0.5 * (in_theta + out_theta);
        (limb_inside(limb_at(g.forward, mid), west, east, south, north) ? in_theta : out_theta) = mid;
      }
      const LimbPoint edge = limb_at(g.forward, in_theta);
      if (edge.found) out.push_back({edge.x, edge.y});
    }
    // Sample 1440 repeats sample 0, which is already pushed, so it only closes the last crossing
    // check.
    if (here_in && i < kLimbSamples) out.push_back({here.x, here.y});
    previous = here;
    previous_in = here_in;
  }
  return out;
}

// The bounds combine the outline points that project with the limb points inside the box; the limb
// points cover the part of a box reaching past the disc, where outline points do not project.
// Returns nothing when no point projected at all.
std::optional<ScanAngleBox> scan_angle_box(const InverseGeometry& g, double west, double east, double south,
                                           double north) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  ScanAngleBox box{inf, -inf, inf, -inf};
  const auto widen = [&](const std::array<double, 2>& p) {
    box.x_min = std::min(box.x_min, p[0]);
    box.x_max = std::max(box.x_max, p[0]);
    box.y_min = std::min(box.y_min, p[1]);
    box.y_max = std::max(box.y_max, p[1]);
  };
  for (const auto& [lat, lon] : box_outline(west, east, south, north)) {
    if (const auto p = project_to_fixed_grid(g, lat, lon)) widen(*p);
  }
  for (const auto& p : limb_points_in_box(g, west, east, south, north)) widen(p);
  if (!std::isfinite(box.x_min) || !std::isfinite(box.x_max) || !std::isfinite(box.y_min) || !std::isfinite(box.y_max))
    return std::nullopt;
  return box;
}

}  // namespace velmora_satellite::abi
