#include "velmora_core/field.hpp"

namespace velmora_core {

tl::expected<Field2D, VelmoraError> Field2D::make(std::string name, std::string_view units, LatLonGrid grid,
                                                  std::vector<float> values) {
  // A valid grid's coordinate count is nx * ny and cannot overflow.
  if (values.size() != grid.size()) return tl::unexpected(VelmoraError::invalid_grid_shape(grid.nx(), grid.ny()));
  Field2D field;
  field.name_ = std::move(name);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

tl::expected<SelectedField2D, VelmoraError> SelectedField2D::make(FieldSelector selector, std::string_view units,
                                                                  LatLonGrid grid, std::vector<float> values) {
  if (values.size() != grid.size()) {
    return tl::unexpected(VelmoraError::invalid_field_data_length(grid.size(), values.size()));
  }
  SelectedField2D field;
  field.selector_ = std::move(selector);
  field.units_ = std::string(units);
  field.grid_ = std::move(grid);
  field.values_ = std::move(values);
  return field;
}

}  // namespace velmora_core
