/*
 * Builds a Field2D only when the grid shape fits the values, and otherwise returns an
 * InvalidGridShape error that carries nx and ny.
 */
#include "velmora_render/field.hpp"

namespace velmora_render::request {

tl::expected<Field2D, VelmoraRenderError> Field2D::make(std::string name, std::string_view units, LatLonGrid grid,
                                                        std::vector<float> values) {
  std::size_t cells = 0;
  // The product nx*ny must not overflow size_t and must equal the value count: for example, nx=3
  // and ny=2 need exactly 6 values.
  if (__builtin_mul_overflow(grid.nx, grid.ny, &cells) || cells != values.size())
    return tl::unexpected(VelmoraRenderError(render_error::InvalidGridShape{grid.nx, grid.ny}));
  Field2D field;
  field.name_ = std::move(name);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

}  // namespace velmora_render::request
