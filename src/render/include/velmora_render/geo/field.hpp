#pragma once
// The renderer's own scalar field and its grid (distinct from the core Field2D): what a map
// render request carries as its base field.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/geo/error.hpp"

namespace velmora_render::request {

// Latitudes and longitudes (degrees, 32-bit floats) of every grid point, row-major, with the
// grid's column count nx and row count ny.
struct LatLonGrid {
  std::vector<float> lats;
  std::vector<float> lons;
  std::size_t nx = 0;
  std::size_t ny = 0;

  // Fails with InvalidGridShape (nx, ny) when there are not nx x ny latitudes or not as many
  // longitudes as latitudes. The lists are taken whether it succeeds or fails.
  static tl::expected<LatLonGrid, GeoError> make(std::size_t nx, std::size_t ny, std::vector<float> lats,
                                                 std::vector<float> lons);
  friend bool operator==(const LatLonGrid&, const LatLonGrid&) = default;
};

// A named field with units on a LatLonGrid. Invariant: values().size() == nx * ny.
class Field2D {
 public:
  Field2D() = default;  // unnamed, on the empty grid

  // Fails with InvalidGridShape (the grid's nx and ny) when nx * ny is not the number of
  // values (a product too large for the machine's sizes counts as different). The arguments
  // are taken whether it succeeds or fails; a borrowed units text is copied.
  static tl::expected<Field2D, GeoError> make(std::string name, std::string_view units, LatLonGrid grid,
                                              std::vector<float> values);

  const std::string& name() const { return name_; }
  const std::string& units() const { return units_; }
  const LatLonGrid& grid() const { return grid_; }
  // Row-major, nx x ny; NaN marks a missing value.
  const std::vector<float>& values() const { return values_; }
  // Values may be changed in place; their count is fixed.
  std::span<float> values_mut() { return values_; }

  // Member-wise; NaN values compare unequal, as floats do.
  friend bool operator==(const Field2D&, const Field2D&) = default;

 private:
  std::string name_;
  std::string units_;
  LatLonGrid grid_;
  std::vector<float> values_;
};

}  // namespace velmora_render::request
