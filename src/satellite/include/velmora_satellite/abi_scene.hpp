#pragma once
// ABI scenes: one ABI Level-2 channel file on the satellite's fixed grid (the scan-angle axes x
// and y, the geostationary projection of goes_imager_projection and the scan's identity), one
// data variable on it, the navigation of scan angles to latitude and longitude, the scene's
// approximate geographic bounds and the shape checks of variables and windows.
//
// Fixed-grid navigation (GOES-R Product User's Guide, vol. 3, section 5.1.2.8.1, "Navigating
// from N/S elevation angle (y) and E/W scanning angle (x) to geodetic latitude and
// longitude"), with H = perspective_point_height + semi_major_axis, r_eq and r_pol the two
// semi-axes, k = r_eq^2 / r_pol^2, c = H^2 - r_eq^2 and (a, b) = (x, y) for sweep axis x,
// (y, x) for sweep axis y:
//
//   A = sin^2 a + cos^2 a (cos^2 b + k sin^2 b),  B = -2 H cos a cos b,  D = B^2 - 4 A c
//   r_s = (-B - sqrt(D)) / (2 A)                    (D < 0: the line of sight misses the Earth)
//   s_x = r_s cos a cos b,  s_y = -r_s sin a,  s_z = r_s cos a sin b
//   latitude  = atan((s_z / hypot(H - s_x, s_y)) k)
//   longitude = lambda_0 - atan(s_y / (H - s_x)), wrapped into (-180, 180]
//
// Pixels off the disc are NaN, never an error. Everything here is a pure function of its
// arguments and the file; navigation is one noexcept function per pixel (navigate_fixed_grid),
// so native-grid frames navigate exactly as the maps do.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/abi_read.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/goes.hpp"

namespace velmora_satellite::abi {

enum class SweepAngleAxis : std::uint8_t { X = 0, Y = 1 };

// Trimmed and ASCII lower-cased: exactly "y" is Y, anything else X.
SweepAngleAxis parse_sweep_angle_axis(std::string_view text) noexcept;

// The scan sector of a product id.
struct AbiSector {
  enum class Kind : std::uint8_t { FullDisk, Conus, Meso1, Meso2, Meso, Other };
  Kind kind = Kind::Other;
  std::string other;  // the product text for Other, unchanged
  bool operator==(const AbiSector&) const = default;
};

// ASCII upper-cased copy: longer than one character and ending in M1 / M2 gives Meso1 / Meso2;
// otherwise the last character C, F, M gives Conus, FullDisk, Meso; anything else (the empty
// text too) is Other holding the text as given.
AbiSector sector_from_product(std::string_view product);

struct GoesAbiScene {
  std::filesystem::path path;
  std::string product;  // e.g. ABI-L2-CMIPC
  AbiSector sector;
  goes::GoesSatellite satellite;
  std::optional<std::uint8_t> channel;
  velmora_core::UtcTime start;
  velmora_core::UtcTime end;
  std::vector<double> x;  // column scan angles, radians (f32 values widened), NaN where missing
  std::vector<double> y;  // row scan angles, radians
  std::size_t nx = 0;     // x.size()
  std::size_t ny = 0;     // y.size()
  double perspective_point_height = 0;
  double semi_major_axis = 0;                 // r_eq
  double semi_minor_axis = 0;                 // r_pol
  double longitude_of_projection_origin = 0;  // degrees east
  SweepAngleAxis sweep_angle_axis = SweepAngleAxis::X;
};

// One data variable on a scene: nx x ny values, row-major (rows follow y).
struct GoesAbiField {
  GoesAbiScene scene;
  std::string variable;
  std::optional<std::string> units;
  std::vector<float> values;
};

// The constants of one scene's navigation, prepared once.
struct FixedGridGeometry {
  double h = 0;        // distance from the Earth's centre to the satellite
  double k = 0;        // r_eq^2 / r_pol^2
  double c = 0;        // H^2 - r_eq^2
  double lambda0 = 0;  // sub-satellite longitude, radians
  SweepAngleAxis sweep = SweepAngleAxis::X;
  bool valid = false;  // false: every pixel is NaN (non-finite constants, or a semi-axis or H <= 0)
};

FixedGridGeometry fixed_grid_geometry(double perspective_point_height, double semi_major_axis, double semi_minor_axis,
                                      double longitude_of_projection_origin, SweepAngleAxis sweep) noexcept;
FixedGridGeometry fixed_grid_geometry(const GoesAbiScene& scene) noexcept;

// Latitude and longitude (degrees, as f32) of the pixel at scan angles (x, y); both NaN off the
// disc, for a non-finite angle or an invalid geometry.
std::pair<float, float> navigate_fixed_grid(const FixedGridGeometry& geometry, double x, double y) noexcept;
// The same navigation in double precision (the inverse navigation's limb search): latitude and
// longitude in degrees; none where navigate_fixed_grid gives NaN.
std::optional<std::array<double, 2>> navigate_fixed_grid_f64(const FixedGridGeometry& geometry, double x,
                                                             double y) noexcept;

struct LatLonMesh {
  std::vector<float> latitudes;   // ny x nx, row-major
  std::vector<float> longitudes;  // ny x nx, row-major
};

// Every pixel navigated (rows in parallel on the current TBB arena; the same values for any
// thread count).
LatLonMesh lat_lon_mesh(const GoesAbiScene& scene);

// west, east, south, north in degrees.
using LonLatBounds = std::array<double, 4>;

// The bounds of the pixels navigated on a lattice of at most about 2 x samples + 1 indices per
// axis (samples read as at least 2; step max(n / samples, 1), the last index always included).
// South and north are the least and greatest latitude. West and east bound the smallest arc of
// longitude holding every sampled longitude: for a scene across the 180th meridian west lies
// east of east (e.g. 175.6 and -89.6); otherwise they are the least and greatest longitude.
// None when no sampled pixel sees the Earth.
std::optional<LonLatBounds> approximate_lat_lon_bounds(const GoesAbiScene& scene, std::size_t samples);

// The scene of an ABI file: name parsed first (its error before the file is touched), then x,
// y and the projection attributes.
tl::expected<GoesAbiScene, SatelliteError> read_goes_abi_scene(const std::filesystem::path& path);
// The scene and one variable on it (checked by validate_field_shape).
tl::expected<GoesAbiField, SatelliteError> read_goes_abi_field(const std::filesystem::path& path,
                                                               const std::string& variable);

// A variable's value count must be nx x ny (saturating), and its shape [nx x ny] or [ny, nx].
tl::expected<void, SatelliteError> validate_field_shape(const GoesAbiScene& scene, const ScaledVariable& variable);
// The same against a window of width columns and height rows.
tl::expected<void, SatelliteError> validate_window_shape(std::string_view variable_name, const ScaledVariable& variable,
                                                         std::size_t width, std::size_t height);

}  // namespace velmora_satellite::abi
