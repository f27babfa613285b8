// The domain work of a direct batch: the render bounds, the fields cut to them and the prepared
// projected maps, the window of a projected grid grown to the maps' frames.
#include <algorithm>
#include <utility>
#include <vector>

#include "crop_internal.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/direct/frame_window.hpp"

namespace velmora_products::direct {

namespace vr = velmora_render;
using detail::FieldEntry;
using detail::GridPlan;
using detail::PlannedFields;

velmora_render::ProductVisualMode prepared_visual_mode(const velmora_models::PlotRecipe& recipe,
                                                       const FieldSelector& fill) {
  return visual_mode_for_direct_recipe(recipe, fill.vertical.kind(), direct_contour_only(recipe, fill, false));
}

vr::GeographicBounds direct_render_bounds(const DirectBatchRequest& request,
                                          const std::vector<PlannedDirectRecipe>& recipes,
                                          const FieldsBySelector& fields) {
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    const auto it = fields.find(*fill->selector);
    if (it == fields.end()) continue;
    return velmora_presentation::render_bounds_for_direct_field(request.domain.bounds(), it->second,
                                                                prepared_visual_mode(*planned.recipe, *fill->selector),
                                                                request.output_width, request.output_height);
  }
  return request.domain.bounds();
}

namespace {

// The fill selector of the first recipe whose fill field is among the fields.
const FieldSelector* first_fill_selector(const std::vector<PlannedDirectRecipe>& recipes,
                                         const FieldsBySelector& fields) {
  for (const auto& planned : recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector) continue;
    if (fields.contains(*fill->selector)) return &*fill->selector;
  }
  return nullptr;
}

// Grows the window of a grid with only the cell margin so it reaches every frame of the maps
// (built on the domain window's cut) and gives the maps the x and y of the grown window's points;
// the maps keep their frames, projectors and basemaps. False, and nothing changed, when every
// frame lies within the window.
bool grow_to_frames(GridPlan& grid_plan, const velmora_core::LatLonGrid& grid, PreparedProjectedMaps& maps) {
  const auto* window =
      grid_plan.plan.window ? std::get_if<velmora_volumes::GridCropWindow>(&*grid_plan.plan.window) : nullptr;
  if (!grid_plan.plan.cells_margin_only || window == nullptr || maps.empty()) return false;
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  // The maps of one grid share a projector unless their builds chose differently; the whole grid
  // is projected once per distinct projector.
  std::vector<std::pair<vr::ProjectionProjector, ProjectedGridPoints>> projected;
  const auto points_for = [&](const vr::ProjectionProjector& projector) -> const ProjectedGridPoints& {
    for (const auto& [p, points] : projected) {
      if (p == projector) return points;
    }
    projected.emplace_back(projector, project_grid_points(grid, projector));
    return projected.back().second;
  };
  velmora_volumes::GridCropWindow grown = *window;
  for (const auto& [key, map] : maps) {
    grown = window_reaching_frame(grown, points_for(map.projector), nx, ny, map.extent, grid_plan.plan.pad);
  }
  if (grown == *window) return false;
  const bool whole = detail::covers_grid(grown, nx, ny);
  if (whole) {
    grid_plan.plan.window.reset();
  } else {
    grid_plan.plan.window = grown;
  }
  for (auto& [key, map] : maps) {
    const ProjectedGridPoints& points = points_for(map.projector);
    map.x = whole ? points.x : velmora_volumes::crop_2d_values(points.x, nx, grown);
    map.y = whole ? points.y : velmora_volumes::crop_2d_values(points.y, nx, grown);
  }
  return true;
}

// The maps under the grid signature of the grid they now serve.
PreparedProjectedMaps rekeyed(PreparedProjectedMaps maps, const GridSignature& signature) {
  PreparedProjectedMaps out;
  out.reserve(maps.size());
  for (auto& [key, map] : maps) {
    ProjectedMapKey moved = key;
    moved.grid = signature;
    out.emplace(moved, std::move(map));
  }
  return out;
}

}  // namespace

tl::expected<DirectDomainWork, DirectError> prepare_direct_domain(const DirectBatchRequest& request,
                                                                  const std::vector<PlannedDirectRecipe>& recipes,
                                                                  const FieldsBySelector& fields,
                                                                  DirectRenderCounters& counters) {
  DirectDomainWork out;
  out.render_bounds = direct_render_bounds(request, recipes, fields);
  PlannedFields planned = detail::plan_fields(fields, out.render_bounds);
  const FieldSelector* reference = first_fill_selector(recipes, fields);
  bool grown = false;
  if (reference != nullptr) {
    // The maps are built on the reference field's cut to the render bounds.
    const auto at = std::find_if(planned.entries.begin(), planned.entries.end(),
                                 [&](const FieldEntry* entry) { return entry->first == *reference; });
    const std::size_t index = static_cast<std::size_t>(at - planned.entries.begin());
    GridPlan& grid_plan = planned.plans[planned.plan_of[index]];
    auto reference_cut = detail::apply_crop_plan((*at)->second, grid_plan.plan, out.render_bounds);
    if (!reference_cut) return tl::unexpected(reference_cut.error());
    FieldsBySelector reference_only;
    reference_only.emplace(*reference, std::move(*reference_cut));
    auto maps = prepare_projected_maps(request, recipes, reference_only, counters);
    if (!maps) return tl::unexpected(maps.error());
    out.maps = std::move(*maps);
    grown = grow_to_frames(grid_plan, (*at)->second.grid(), out.maps);
  }
  auto cropped = detail::cut_planned_fields(planned, out.render_bounds);
  if (!cropped) return tl::unexpected(cropped.error());
  out.cropped = std::move(*cropped);
  if (grown) out.maps = rekeyed(std::move(out.maps), GridSignature::of(out.cropped.at(*reference).grid()));
  return out;
}

}  // namespace velmora_products::direct
