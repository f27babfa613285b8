/*
 * Reads GOES ABI scenes from netCDF files and turns their fixed-grid scan angles into latitude and
 * longitude. read_goes_abi_scene combines two sources: the product, satellite, channel and times
 * parsed from the filename, and the file's x and y axes, four numeric projection attributes and
 * optional sweep axis. read_goes_abi_field adds one scaled variable once its shape matches the
 * scene. fixed_grid_geometry turns the projection values into the constants that
 * navigate_fixed_grid_f64 needs. lat_lon_mesh runs that navigation over every cell and
 * approximate_lat_lon_bounds over a sampled subset. Points whose line of sight misses the Earth
 * come back as NaN or are skipped.
 */
#include "velmora_satellite/abi_scene.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"

namespace velmora_satellite::abi {
namespace {

using detail::message_error;
using detail::SatelliteMessage;

// Degree and radian factors (pi/180 and 180/pi). kNaNf marks mesh cells and navigation results
// that have no position on the Earth.
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

using velmora_core::numeric::saturating_mul;

// Formats a shape for error messages, e.g. {3, 5} as "[3, 5]" and an empty shape as "[]".
std::string shape_text(const std::vector<std::size_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? ", " : "") + std::to_string(shape[i]);
  return out + "]";
}

// The indices 0, step, 2 step, ... below n, plus n - 1.
std::vector<std::size_t> sample_indices(std::size_t n, std::size_t samples) {
  // The step is at least 1, so a samples value above n still walks every index. Example: n = 10,
  // samples = 4 gives step 2, indices 0, 2, 4, 6, 8 and then 9; samples = 3 gives 0, 3, 6, 9 with
  // nothing added. n = 0 gives an empty list. samples must be nonzero, and the one caller passes
  // at least 2.
  const std::size_t step = std::max<std::size_t>(n / samples, 1);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; i += step) out.push_back(i);
  if (!out.empty() && out.back() != n - 1) out.push_back(n - 1);
  return out;
}

// West and east of the smallest arc holding every longitude of the (sorted) list: the arc
// leaves out the largest gap between neighbours, counting the gap across 180 degrees (from the
// greatest longitude round to the least). A tie keeps the plain least-to-greatest arc.
std::pair<double, double> smallest_longitude_arc(std::vector<double>& lons) {
  // Sorts the caller's vector in place and reads front and back, so the list must not be empty.
  // Example: [-170, 170, 175] starts with the wrap gap 15. The gap of 340 from -170 to 170 wins
  // with after = 1, giving west 170 and east -170, an arc across 180 degrees.
  std::sort(lons.begin(), lons.end());
  double widest = lons.front() + 360.0 - lons.back();
  std::size_t after = 0;  // index of the west end; 0 means the plain arc
  for (std::size_t i = 0; i + 1 < lons.size(); ++i) {
    const double gap = lons[i + 1] - lons[i];
    if (gap > widest) {
      widest = gap;
      after = i + 1;
    }
  }
  if (after == 0) return {lons.front(), lons.back()};
  return {lons[after], lons[after - 1]};
}

// Both a missing attribute and one whose value as_f64 cannot give produce
// MissingProjectionAttribute naming the attribute.
tl::expected<double, SatelliteError> projection_attribute(const hollin::Variable& projection, const char* name) {
  const hollin::Attribute* attribute = projection.attribute(name);
  if (attribute != nullptr) {
    if (auto value = attribute->value.as_f64()) return *value;
  }
  return message_error<SatelliteMessage::MissingProjectionAttribute>(name);
}

}  // namespace

// Only a trimmed "y" or "Y" selects the Y sweep; any other text, empty included, falls back to X.
SweepAngleAxis parse_sweep_angle_axis(std::string_view text) noexcept {
  const std::string_view t = velmora_core::text::trim(text);
  return (t == "y" || t == "Y") ? SweepAngleAxis::Y : SweepAngleAxis::X;
}

AbiSector sector_from_product(std::string_view product) {
  const std::string upper = velmora_core::text::ascii_upper(product);
  const auto ends = [&](std::string_view suffix) {
    return upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The two-letter mesoscale suffixes are tested first, because the switch only sees the last
  // character and would send "…M1" to Other. Example: "ABI-L2-CMIPM1" is Meso1 and "ABI-L2-CMIPC"
  // is Conus.
  if (upper.size() > 1 && ends("M1")) return {AbiSector::Kind::Meso1, {}};
  if (upper.size() > 1 && ends("M2")) return {AbiSector::Kind::Meso2, {}};
  if (!upper.empty()) {
    switch (upper.back()) {
      case 'C': return {AbiSector::Kind::Conus, {}};
      case 'F': return {AbiSector::Kind::FullDisk, {}};
      case 'M': return {AbiSector::Kind::Meso, {}};
      default: break;
    }
  }
  // An unmatched product keeps its original text, not the upper-cased copy.
  return {AbiSector::Kind::Other, std::string(product)};
}

FixedGridGeometry fixed_grid_geometry(double perspective_point_height, double semi_major_axis, double semi_minor_axis,
                                      double longitude_of_projection_origin, SweepAngleAxis sweep) noexcept {
  FixedGridGeometry g;
  g.sweep = sweep;
  // Any non-finite input, or a non-positive radius or distance, returns the geometry with only
  // sweep set. valid becomes true only on the full path, and navigation refuses an invalid
  // geometry.
  if (!std::isfinite(perspective_point_height) || !std::isfinite(semi_major_axis) || !std::isfinite(semi_minor_axis) ||
      !std::isfinite(longitude_of_projection_origin))
    return g;
  // h is the satellite's distance from the Earth's centre: height above the surface plus the
  // equatorial radius. k is the squared ratio of equatorial to polar radius, and c = h^2 - r_eq^2
  // is the constant term of the quadratic solved in navigate_fixed_grid_f64.
  const double h = perspective_point_height + semi_major_axis;
  const double r_eq = semi_major_axis;
  const double r_pol = semi_minor_axis;
  if (r_pol <= 0.0 || r_eq <= 0.0 || h <= 0.0) return g;
  g.h = h;
  g.k = (r_eq * r_eq) / (r_pol * r_pol);
  g.c = h * h - r_eq * r_eq;
  g.lambda0 = longitude_of_projection_origin * kDegToRad;
  g.valid = true;
  return g;
}

FixedGridGeometry fixed_grid_geometry(const GoesAbiScene& scene) noexcept {
  return fixed_grid_geometry(scene.perspective_point_height, scene.semi_major_axis, scene.semi_minor_axis,
                             scene.longitude_of_projection_origin, scene.sweep_angle_axis);
}

std::optional<std::array<double, 2>> navigate_fixed_grid_f64(const FixedGridGeometry& g, double x, double y) noexcept {
  if (!g.valid || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // The sweep axis decides which scan angle is the outer rotation: with X sweep, x is the first
  // angle and y the second; with Y sweep they trade places.
  const double a = g.sweep == SweepAngleAxis::X ? x : y;
  const double b = g.sweep == SweepAngleAxis::X ? y : x;
  const double sa = std::sin(a);
  const double ca = std::cos(a);
  const double sb = std::sin(b);
  const double cb = std::cos(b);
  // big_a, big_b and g.c are the coefficients of a quadratic in the distance along the line of
  // sight. A negative discriminant means the ray misses the Earth, and writing the test as !(d >=
  // 0) also rejects NaN.
  const double big_a = sa * sa + ca * ca * (cb * cb + g.k * sb * sb);
  const double big_b = -2.0 * g.h * ca * cb;
  const double d = big_b * big_b - 4.0 * big_a * g.c;
  if (!(d >= 0.0)) return std::nullopt;
  // The minus root is the nearer intersection, the face of the ellipsoid the satellite sees. A
  // non-positive or non-finite distance is rejected.
  const double r_s = (-big_b - std::sqrt(d)) / (2.0 * big_a);
  if (!(std::isfinite(r_s) && r_s > 0.0)) return std::nullopt;
  // s_x, s_y and s_z place the surface point in satellite-centred coordinates, with s_x along the
  // direction to the Earth's centre when both angles are zero.
  const double s_x = r_s * ca * cb;
  const double s_y = -r_s * sa;
  const double s_z = r_s * ca * sb;
  // The factor k turns the geocentric angle into geodetic latitude. Longitude is the projection
  // origin minus the east-west angle seen from the satellite, then wrapped.
  const double lat = std::atan((s_z / std::hypot(g.h - s_x, s_y)) * g.k) * kRadToDeg;
  const double lon = velmora_core::wrap_longitude_shifted((g.lambda0 - std::atan(s_y / (g.h - s_x))) * kRadToDeg);
  if (!std::isfinite(lat) || !std::isfinite(lon)) return std::nullopt;
  return std::array<double, 2>{lat, lon};
}

// Float form for meshes: any failure becomes a NaN pair, so callers test the floats with isfinite
// instead of checking an optional.
std::pair<float, float> navigate_fixed_grid(const FixedGridGeometry& g, double x, double y) noexcept {
  const auto p = navigate_fixed_grid_f64(g, x, y);
  if (!p) return {kNaNf, kNaNf};
  return {static_cast<float>((*p)[0]), static_cast<float>((*p)[1])};
}

LatLonMesh lat_lon_mesh(const GoesAbiScene& scene) {
  const std::size_t nx = scene.nx;
  const std::size_t ny = scene.ny;
  LatLonMesh mesh;
  // Every cell starts as NaN, so skipped rows, or the whole mesh when the geometry or axes are
  // unusable, still have nx * ny entries. Cells are row-major: row r, column c sits at r * nx + c.
  mesh.latitudes.assign(saturating_mul<std::size_t>(nx, ny), kNaNf);
  mesh.longitudes.assign(mesh.latitudes.size(), kNaNf);
  const FixedGridGeometry g = fixed_grid_geometry(scene);
  if (!g.valid || scene.x.size() < nx || scene.y.size() < ny) return mesh;
  // Each row range writes only its own slice of the two vectors, so parallel workers never touch
  // the same cells. A row whose y is not finite stays NaN.
  velmora_core::numeric::parallel_rows(ny, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r != end; ++r) {
      const double yv = scene.y[r];
      if (!std::isfinite(yv)) continue;
      float* lat = mesh.latitudes.data() + r * nx;
      float* lon = mesh.longitudes.data() + r * nx;
      for (std::size_t c = 0; c < nx; ++c) {
        const auto [la, lo] = navigate_fixed_grid(g, scene.x[c], yv);
        lat[c] = la;
        lon[c] = lo;
      }
    }
  });
  return mesh;
}

std::optional<LonLatBounds> approximate_lat_lon_bounds(const GoesAbiScene& scene, std::size_t samples) {
  // At least 2 samples per axis, which also keeps sample_indices from dividing by zero.
  const std::size_t s = std::max<std::size_t>(samples, 2);
  const FixedGridGeometry g = fixed_grid_geometry(scene);
  if (!g.valid || scene.nx == 0 || scene.ny == 0) return std::nullopt;
  // Sampling is limited to the real axis lengths, so scene.x[c] and scene.y[r] stay in range even
  // if nx or ny is larger. An empty axis gives no samples and so nullopt.
  const std::vector<std::size_t> columns = sample_indices(std::min(scene.nx, scene.x.size()), s);
  const std::vector<std::size_t> rows = sample_indices(std::min(scene.ny, scene.y.size()), s);
  double south = std::numeric_limits<double>::infinity();
  double north = -std::numeric_limits<double>::infinity();
  std::vector<double> lons;
  lons.reserve(rows.size() * columns.size());
  for (std::size_t r : rows) {
    for (std::size_t c : columns) {
      const auto [la, lo] = navigate_fixed_grid(g, scene.x[c], scene.y[r]);
      const double lat = la;
      const double lon = lo;
      // Off-disk points are left out of both the latitude range and the longitude list; if no
      // sample lands on the Earth, the result is nullopt.
      if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
      south = std::min(south, lat);
      north = std::max(north, lat);
      lons.push_back(lon);
    }
  }
  if (lons.empty()) return std::nullopt;
  // Using the smallest arc rather than min and max means a scene spanning 180 degrees gets west
  // greater than east, instead of bounds wrapping nearly the whole globe.
  const auto [west, east] = smallest_longitude_arc(lons);
  return LonLatBounds{west, east, south, north};
}

tl::expected<GoesAbiScene, SatelliteError> read_goes_abi_scene(const std::filesystem::path& path) {
  // The filename is parsed before the file is opened, so a name that fails to parse ends the call
  // without any read.
  auto name = goes::parse_goes_abi_filename(path);
  if (!name) return tl::unexpected(SatelliteError::message(name.error().message));
  auto file = open_goes_netcdf_lossy(path);
  if (!file) return tl::unexpected(file.error());
  auto x = read_scaled_f32(*file, "x");
  if (!x) return tl::unexpected(x.error());
  auto y = read_scaled_f32(*file, "y");
  if (!y) return tl::unexpected(y.error());
  // Empty axes are refused here, which guarantees a nonzero nx and ny for every scene this
  // function returns.
  if (x->values.empty() || y->values.empty()) return message_error<SatelliteMessage::EmptyFixedGridAxes>(path.string());
  const std::optional<hollin::Variable> projection = file->variable("goes_imager_projection");
  if (!projection) return message_error<SatelliteMessage::VariableNotFound>("goes_imager_projection");

  GoesAbiScene scene;
  // Each pair binds an attribute name to the scene member it fills; the first missing or
  // non-numeric attribute ends the read with its error.
  for (const auto& [name_text, slot] :
       {std::pair{"perspective_point_height", &scene.perspective_point_height},
        std::pair{"semi_major_axis", &scene.semi_major_axis}, std::pair{"semi_minor_axis", &scene.semi_minor_axis},
        std::pair{"longitude_of_projection_origin", &scene.longitude_of_projection_origin}}) {
    auto value = projection_attribute(*projection, name_text);
    if (!value) return tl::unexpected(value.error());
    *slot = *value;
  }
  // The sweep attribute is optional: if it is absent or not a string, the scene keeps its default
  // sweep_angle_axis.
  if (const hollin::Attribute* sweep = projection->attribute("sweep_angle_axis")) {
    if (auto text = sweep->as_string()) scene.sweep_angle_axis = parse_sweep_angle_axis(*text);
  }
  scene.path = path;
  scene.product = name->product;
  scene.sector = sector_from_product(name->product);
  scene.satellite = name->satellite;
  scene.channel = name->channel;
  scene.start = name->start;
  scene.end = name->end;
  scene.x.assign(x->values.begin(), x->values.end());
  scene.y.assign(y->values.begin(), y->values.end());
  // nx and ny come from the axis lengths, and the mesh and field-shape checks compare against
  // them.
  scene.nx = scene.x.size();
  scene.ny = scene.y.size();
  return scene;
}

tl::expected<GoesAbiField, SatelliteError> read_goes_abi_field(const std::filesystem::path& path,
                                                               const std::string& variable) {
  // The scene read opens the file, and the field read opens it again. The scene's nx and ny check
  // the variable's shape before anything is moved into the result.
  auto scene = read_goes_abi_scene(path);
  if (!scene) return tl::unexpected(scene.error());
  auto file = open_goes_netcdf_lossy(path);
  if (!file) return tl::unexpected(file.error());
  auto values = read_scaled_f32(*file, variable);
  if (!values) return tl::unexpected(values.error());
  if (auto ok = validate_field_shape(*scene, *values); !ok) return tl::unexpected(ok.error());
  GoesAbiField field;
  field.scene = std::move(*scene);
  field.variable = variable;
  field.units = std::move(values->units);
  field.values = std::move(values->values);
  return field;
}

tl::expected<void, SatelliteError> validate_field_shape(const GoesAbiScene& scene, const ScaledVariable& variable) {
  // A field must hold exactly nx * ny values, shaped either flat as [nx*ny] or as [ny, nx] with y
  // first. Example: nx = 5, ny = 3 accepts [15] and [3, 5] but rejects [5, 3], even though its
  // length matches.
  const std::size_t n = saturating_mul<std::size_t>(scene.nx, scene.ny);
  if (variable.values.size() != n)
    return message_error<SatelliteMessage::FieldLength>(variable.name, variable.values.size(), scene.nx, scene.ny);
  const auto& shape = variable.shape;
  const bool flat = shape.size() == 1 && shape[0] == n;
  const bool grid = shape.size() == 2 && shape[0] == scene.ny && shape[1] == scene.nx;
  if (!flat && !grid)
    return message_error<SatelliteMessage::FieldShape>(variable.name, shape_text(shape), scene.nx, scene.ny);
  return {};
}

tl::expected<void, SatelliteError> validate_window_shape(std::string_view variable_name, const ScaledVariable& variable,
                                                         std::size_t width, std::size_t height) {
  // Same length and shape rules as validate_field_shape, for a window of width by height: flat
  // [width*height] or [height, width].
  const std::size_t n = saturating_mul<std::size_t>(width, height);
  if (variable.values.size() != n)
    return message_error<SatelliteMessage::WindowLength>(variable_name, variable.values.size(), width, height);
  const auto& shape = variable.shape;
  const bool flat = shape.size() == 1 && shape[0] == n;
  const bool grid = shape.size() == 2 && shape[0] == height && shape[1] == width;
  if (!flat && !grid)
    return message_error<SatelliteMessage::WindowShape>(variable_name, shape_text(shape), width, height);
  return {};
}

}  // namespace velmora_satellite::abi
