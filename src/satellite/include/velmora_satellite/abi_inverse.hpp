#pragma once
// Inverse fixed-grid navigation: latitude and longitude to the scan angles (x, y) of the GOES
// fixed grid, and the scan-angle extent of a latitude/longitude box as the satellite sees it.
// The forward direction lives in abi_scene.hpp.
//
// Projection of one point (GOES-R Product User's Guide, vol. 3, section 5.1.2.8.2, "Navigating
// from geodetic latitude and longitude to N/S elevation angle (y) and E/W scanning angle (x)"),
// with H = perspective_point_height + a, a and b the two semi-axes, e^2 = 1 - b^2 / a^2:
//
//   phi_c = atan(tan(phi) b^2 / a^2)                 geocentric latitude
//   r_c   = b / sqrt(1 - e^2 cos^2 phi_c)
//   s_x = H - r_c cos phi_c cos(lambda - lambda_0),  s_y = -r_c cos phi_c sin(lambda - lambda_0),
//   s_z = r_c sin phi_c
//   visible only when s_x (H - s_x) >= s_y^2 + (a^2 / b^2) s_z^2  (the point faces the satellite)
//   u = asin(-s_y / |s|), v = atan(s_z / s_x); sweep x: (x, y) = (u, v), sweep y: (x, y) = (v, u)
//
// A point that is not visible does not project: without the visibility test a point on the far
// side of the Earth lands on the disc pixel that hides it (0 N 105 E seen from 75 W projects to
// the sub-satellite point). The test is the sign of the line of sight against the ellipsoid's
// normal at the point, (S - P) . (P_x / a^2, P_y / a^2, P_z / b^2) >= 0 with S - P = s: it ends at
// the same limb as the forward navigation and decides PROJ's geos forward the same way. (The
// user's guide prints H (H - s_x) on the left, which also accepts points up to about 0.2 degrees
// of arc behind the limb.)
//
// Scan-angle box of a latitude/longitude box: its outline is walked in 48 equal steps per edge
// (196 points; longitudes along the south and north edges brought into (-180, 180], the box
// running eastward from west to east, across the antimeridian when east < west), and each
// visible point widens the extent. The limb of the Earth where it passes inside the box joins
// the outline, so a box reaching past the limb covers its visible part, and one holding the
// whole disc covers all of it. None when nothing of the box is visible.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "velmora_satellite/abi_scene.hpp"

namespace velmora_satellite::abi {

// The constants of one scene's inverse navigation, prepared once.
struct InverseGeometry {
  double big_h = 0;    // H = perspective_point_height + a
  double b = 0;        // semi-minor axis
  double k = 0;        // b^2 / a^2
  double e2 = 0;       // 1 - k
  double lambda0 = 0;  // degrees east
  double a2_b2 = 0;    // a^2 / b^2, the visibility test's factor
  SweepAngleAxis sweep = SweepAngleAxis::X;
  FixedGridGeometry forward;  // for the limb
  bool valid = false;         // false: no point projects (non-finite constants, a <= 0, b <= 0 or H <= 0)
};

InverseGeometry inverse_geometry(double perspective_point_height, double semi_major_axis, double semi_minor_axis,
                                 double longitude_of_projection_origin, SweepAngleAxis sweep) noexcept;
InverseGeometry inverse_geometry(const GoesAbiScene& scene) noexcept;

// Scan angles (x, y) in radians of a point in degrees; none when the point is not finite, not
// visible or the geometry unusable.
std::optional<std::array<double, 2>> project_to_fixed_grid(const InverseGeometry& geometry, double lat,
                                                           double lon) noexcept;

// The 196 outline points (latitude, longitude) of a box, in walking order: for i = 0..48 the
// south, north, west and east points of step i.
std::vector<std::array<double, 2>> box_outline(double west, double east, double south, double north);

// True when the point (degrees) lies in the box: south <= lat <= north and the longitude on the
// eastward arc from west to east (an arc of 360 degrees or more holds every longitude).
bool box_contains(double west, double east, double south, double north, double lat, double lon) noexcept;

struct ScanAngleBox {
  double x_min = 0;
  double x_max = 0;
  double y_min = 0;
  double y_max = 0;
};

// Scan angles (x, y) of points on the limb that lie inside the box: the limb sampled around the
// disc, and each place where it enters or leaves the box found by bisection.
std::vector<std::array<double, 2>> limb_points_in_box(const InverseGeometry& geometry, double west, double east,
                                                      double south, double north);

// The box's extent in scan angles (see the top of this file); none when nothing is visible.
std::optional<ScanAngleBox> scan_angle_box(const InverseGeometry& geometry, double west, double east, double south,
                                           double north);

}  // namespace velmora_satellite::abi
