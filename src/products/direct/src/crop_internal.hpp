#pragma once
// What the direct lane's crop sources share: a field cut by its grid's plan and the fields of a
// batch planned once per grid.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_products/direct/domain_crop.hpp"

namespace velmora_products::direct::detail {

// A longitude span this wide counts as the whole circle.
inline constexpr double kWholeCircleDeg = velmora_render::kWholeCircleWidthDeg;

inline bool covers_grid(const velmora_volumes::GridCropWindow& w, std::size_t nx, std::size_t ny) noexcept {
  return w.x_start == 0 && w.x_end == nx && w.y_start == 0 && w.y_end == ny;
}

// The field cut by a plan made for its grid.
tl::expected<velmora_core::SelectedField2D, DirectError> apply_crop_plan(
    const velmora_core::SelectedField2D& field, const DirectCropPlan& plan,
    const velmora_render::GeographicBounds& render_bounds);

using FieldEntry = std::pair<const FieldSelector, velmora_core::SelectedField2D>;

struct GridPlan {
  GridSignature signature;
  std::optional<velmora_core::GridProjection> projection;
  DirectCropPlan plan;
};

// The fields with the plan of each one's grid. One plan per grid: the fields of one model file
// share their grid, so its inside cells are found once (the plan depends only on the grid, its
// projection and the settings).
struct PlannedFields {
  std::vector<const FieldEntry*> entries;
  std::vector<GridPlan> plans;
  std::vector<std::size_t> plan_of;  // per entry
};

PlannedFields plan_fields(const FieldsBySelector& fields, const velmora_render::GeographicBounds& render_bounds);
tl::expected<FieldsBySelector, DirectError> cut_planned_fields(const PlannedFields& planned,
                                                               const velmora_render::GeographicBounds& render_bounds);

}  // namespace velmora_products::direct::detail
