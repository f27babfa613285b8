/*
 * Builds latitude-longitude grids and the 2-D fields laid on them, refusing any shape whose nx*ny
 * overflows `size_t` or differs from the length of the coordinate or value vectors; a field checks
 * its values against the grid it is handed.
 */
#include "velmora_render/geo/field.hpp"

namespace velmora_render::request {

tl::expected<LatLonGrid, GeoError> LatLonGrid::make(std::size_t nx, std::size_t ny, std::vector<float> lats,
                                                    std::vector<float> lons) {
  std::size_t cells = 0;
  // An overflowing product is a shape error too, so nx = ny = 2^33 on a 64-bit `size_t` fails here
  // instead of wrapping to a small count that might match.
  if (__builtin_mul_overflow(nx, ny, &cells) || cells != lats.size() || lons.size() != lats.size())
    return tl::unexpected(GeoError(render_error::InvalidGridShape{nx, ny}));
  LatLonGrid grid;
  grid.lats = std::move(lats);
  grid.lons = std::move(lons);
  grid.nx = nx;
  grid.ny = ny;
  return grid;
}

tl::expected<Field2D, GeoError> Field2D::make(std::string name, std::string_view units, LatLonGrid grid,
                                              std::vector<float> values) {
  std::size_t cells = 0;
  if (__builtin_mul_overflow(grid.nx, grid.ny, &cells) || cells != values.size())
    return tl::unexpected(GeoError(render_error::InvalidGridShape{grid.nx, grid.ny}));
  Field2D field;
  field.name_ = std::move(name);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

}  // namespace velmora_render::request
