#pragma once
// Fields: values (32-bit floats, NaN where missing) on an owned LatLonGrid, with units.
// Field2D carries a name; SelectedField2D carries the FieldSelector it was decoded for and,
// optionally, the native projection of the source grid.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_core {

// A named field. Invariant: values().size() == grid().nx() * grid().ny().
class Field2D {
 public:
  Field2D() = default;  // unnamed, on the empty grid

  // Fails with InvalidGridShape (the grid's nx, ny) when the value count is not nx * ny.
  static tl::expected<Field2D, VelmoraError> make(std::string name, std::string_view units, LatLonGrid grid,
                                                  std::vector<float> values);

  const std::string& name() const { return name_; }
  const std::string& units() const { return units_; }
  const LatLonGrid& grid() const { return grid_; }
  const std::vector<float>& values() const { return values_; }
  // Values may be changed in place; their count is fixed.
  std::span<float> values_mut() { return values_; }
  std::vector<float> take_values() && { return std::move(values_); }

  // Member-wise; NaN values compare unequal, as floats do.
  friend bool operator==(const Field2D&, const Field2D&) = default;

 private:
  std::string name_;
  std::string units_;
  LatLonGrid grid_;
  std::vector<float> values_;
};

// Native projection of the message a field was decoded from; angles in degrees.
namespace grid_projection {
struct LatitudeLongitude {
  friend bool operator==(const LatitudeLongitude&, const LatitudeLongitude&) = default;
};
struct LambertConformal {
  double standard_parallel_1 = 0.0;
  double standard_parallel_2 = 0.0;
  double orientation_lon = 0.0;
  friend bool operator==(const LambertConformal&, const LambertConformal&) = default;
};
struct PolarStereographic {
  double standard_lat = 0.0;
  double orientation_lon = 0.0;
  bool south_pole = false;
  friend bool operator==(const PolarStereographic&, const PolarStereographic&) = default;
};
struct Mercator {
  double standard_lat = 0.0;
  double central_lon = 0.0;
  friend bool operator==(const Mercator&, const Mercator&) = default;
};
struct Other {
  std::uint16_t template_number = 0;  // GRIB2 grid definition template number
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace grid_projection

// The five kinds in their fixed order (the index is the stored kind number).
using GridProjection =
    std::variant<grid_projection::LatitudeLongitude, grid_projection::LambertConformal,
                 grid_projection::PolarStereographic, grid_projection::Mercator, grid_projection::Other>;

// A field decoded for a selector. Invariant: values().size() == grid().nx() * grid().ny().
class SelectedField2D {
 public:
  SelectedField2D() = default;

  // Projection absent. Fails with InvalidFieldDataLength (expected nx * ny, actual count).
  static tl::expected<SelectedField2D, VelmoraError> make(FieldSelector selector, std::string_view units,
                                                          LatLonGrid grid, std::vector<float> values);

  const FieldSelector& selector() const { return selector_; }
  const std::string& units() const { return units_; }
  const LatLonGrid& grid() const { return grid_; }
  const std::vector<float>& values() const { return values_; }
  std::span<float> values_mut() { return values_; }
  std::vector<float> take_values() && { return std::move(values_); }
  const std::optional<GridProjection>& projection() const { return projection_; }
  void set_projection(std::optional<GridProjection> projection) { projection_ = std::move(projection); }
  // Whether a vector component (u or v) runs along the grid's x or y axis rather than east or
  // north: the message's resolution-and-component flag (GRIB2 flag table 3.3, bit 5). The values
  // stay as the file stores them; false for a field made without a message.
  bool uv_relative_to_grid() const { return uv_relative_to_grid_; }
  void set_uv_relative_to_grid(bool relative) { uv_relative_to_grid_ = relative; }

  // Member-wise; NaN values compare unequal, as floats do.
  friend bool operator==(const SelectedField2D&, const SelectedField2D&) = default;

 private:
  FieldSelector selector_;
  std::string units_;
  LatLonGrid grid_;
  std::vector<float> values_;
  std::optional<GridProjection> projection_;
  bool uv_relative_to_grid_ = false;
};

// The angle (radians) by which the grid's x axis is turned clockwise from east at longitude
// lon_deg of a grid in `projection`, so that a grid-relative wind (ug, vg) is, earth-relative,
//   u = cos(a) ug + sin(a) vg,  v = -sin(a) ug + cos(a) vg.
// Lambert conformal: a = n (lon - LoV), n the cone constant (sin of the standard parallel for a
// tangent cone, ln(cos p1 / cos p2) / ln(tan(45 + p2 / 2) / tan(45 + p1 / 2)) for a secant one);
// polar stereographic: lon - LoV (north pole) or LoV - lon (south pole); latitude/longitude and
// Mercator grids: 0 (their x axis runs east). Nothing for another projection, whose axes are
// not known here. lon - LoV is taken in -180..180.
std::optional<double> grid_x_axis_angle_rad(const GridProjection& projection, double lon_deg) noexcept;

// The same angle at point k (row-major, north row first) of `grid` in `projection`. A Lambert,
// polar stereographic or Mercator grid's comes from the point's longitude as above. A
// latitude/longitude grid's come from its own point positions: the bearing of its row through
// the point, whose columns run along the grid's x axis (north-up rows, points running towards
// increasing i). A regular grid's rows lie on parallels running east, so its angle is exactly 0
// (a row running west on a parallel is turned by pi); a rotated grid's (GRIB2 template 3.1) rows
// lie on the rotated parallels, along which its grid-relative u runs, and turn away from east by
// up to tens of degrees far from the rotated equator's centre. The row's direction is its
// derivative from the points beside it (the central difference, second-order one-sided
// differences at the first and last columns), measured east as longitude differences (taken in
// -180..180) times the cosine of the point's latitude and north as latitude differences. Where
// the row gives none (a one-column grid, a neighbour along it without finite coordinates) the
// column gives the y axis the same way (rows run south, so the axis points against increasing
// j) and the x axis is a quarter turn clockwise from it; where neither does, the difference to
// one neighbour along the row, then along the column. The angle is in [-pi, pi]. Nothing for
// another projection, for k outside the grid, for a point whose own coordinates are not finite,
// or where no neighbour gives a direction.
std::optional<double> grid_x_axis_angle_at(const GridProjection& projection, const LatLonGrid& grid,
                                           std::size_t k) noexcept;

// True when every row of `grid` lies on one parallel (every latitude of a row equal to its first),
// as a regular latitude/longitude grid's rows do: its winds are east/north as stored, and the
// per-point angles above need not be walked. False for the empty grid and a grid whose lists are
// not nx * ny long.
bool grid_rows_lie_on_parallels(const LatLonGrid& grid) noexcept;

// A grid-relative wind turned east/north by grid_x_axis_angle_rad's angle a.
std::pair<double, double> earth_relative_wind(double u_grid, double v_grid, double angle_rad) noexcept;
// The inverse: an earth-relative wind along the grid's x and y.
std::pair<double, double> grid_relative_wind(double u_east, double v_north, double angle_rad) noexcept;

}  // namespace velmora_core
