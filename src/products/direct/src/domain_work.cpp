// The domain work of a direct batch: the render bounds, the fields cut to them and the prepared
// projected maps, the window of a projected grid grown to the maps' frames.
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "crop_internal.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/presentation_projection.hpp"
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

// The whole grid's projected points, once per distinct projector: the maps of one grid share a
// projector unless their builds chose differently.
class GridPointsByProjector {
 public:
  explicit GridPointsByProjector(const velmora_core::LatLonGrid& grid) : grid_(grid) {}
  const ProjectedGridPoints& operator()(const vr::ProjectionProjector& projector) {
    for (const auto& [p, points] : projected_) {
      if (p == projector) return points;
    }
    projected_.emplace_back(projector, project_grid_points(grid_, projector));
    return projected_.back().second;
  }

 private:
  const velmora_core::LatLonGrid& grid_;
  std::deque<std::pair<vr::ProjectionProjector, ProjectedGridPoints>> projected_;  // references stay valid
};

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
  GridPointsByProjector points_for(grid);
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

// The projected points of a window's cut of the grid, in the cut's order.
std::vector<double> cut_points(const std::vector<double>& points, std::size_t nx, const DirectCropWindow& window) {
  if (const auto* plain = std::get_if<velmora_volumes::GridCropWindow>(&window)) {
    return velmora_volumes::crop_2d_values(points, nx, *plain);
  }
  const auto& w = std::get<WrappedLongitudeWindow>(window);
  std::vector<double> out;
  out.reserve(((nx - w.x_start) + w.x_end) * (w.y_end - w.y_start));
  for (std::size_t r = w.y_start; r < w.y_end; ++r) {
    for (std::size_t c = w.x_start; c < nx; ++c) out.push_back(points[r * nx + c]);
    for (std::size_t c = 0; c < w.x_end; ++c) out.push_back(points[r * nx + c]);
  }
  return out;
}

// The columns a window keeps (all for none), marked.
std::vector<std::uint8_t> window_columns(const std::optional<DirectCropWindow>& window, std::size_t nx) {
  std::vector<std::uint8_t> kept(nx, window ? 0 : 1);
  if (!window) return kept;
  if (const auto* plain = std::get_if<velmora_volumes::GridCropWindow>(&*window)) {
    for (std::size_t c = plain->x_start; c < std::min(plain->x_end, nx); ++c) kept[c] = 1;
  } else {
    const auto& w = std::get<WrappedLongitudeWindow>(*window);
    for (std::size_t c = w.x_start; c < nx; ++c) kept[c] = 1;
    for (std::size_t c = 0; c < std::min(w.x_end, nx); ++c) kept[c] = 1;
  }
  return kept;
}

std::pair<std::size_t, std::size_t> window_rows(const std::optional<DirectCropWindow>& window, std::size_t ny) {
  if (!window) return {0, ny};
  return std::visit([](const auto& w) { return std::pair<std::size_t, std::size_t>{w.y_start, w.y_end}; }, *window);
}

// Grows the window of a latitude/longitude grid whose columns go once round the globe so it holds
// every grid point that any of the maps' frames shows (a frame fitted to the canvas shows more
// than the domain's box: beyond its corners, across the 180th meridian, up to the pole), padded
// by the base margin of cells (VELMORA_DOMAIN_CROP_PAD_CELLS, at most the plan's), and gives the maps the x and y of
// the new cut's points. The columns run round the globe: when they all are needed, the cut starts at the meridian
// opposite the centre, and when a frame shows that meridian too (a frame around the pole) the cut ends by repeating its
// first column, so that the cells between the grid's last and first column are drawn like any other. False, and nothing
// changed, when the window already serves. A box round the whole circle (a polar continent, the
// whole globe) is served alike, its rows reaching the frames' corners and the cells of the grid's
// seam drawn; on a plate carree frame the cut's x run on a turn across the meridian opposite the
// centre (velmora_presentation::unwrap_turn_rows).
bool reach_frames_on_periodic_grid(GridPlan& grid_plan, const velmora_core::LatLonGrid& grid,
                                   PreparedProjectedMaps& maps, const vr::GeographicBounds& render_bounds) {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  if (grid_plan.plan.cells_margin_only || maps.empty() || nx < 2 || ny == 0 || grid.lat().size() < nx * ny ||
      grid.lon().size() < nx * ny) {
    return false;
  }
  const std::span<const float> lon_row = std::span<const float>(grid.lon()).subspan(0, nx);
  const LongitudeWindow span = longitude_window(render_bounds);
  if (!velmora_presentation::longitudes_make_one_turn(lon_row)) return false;

  GridPointsByProjector points_for(grid);
  // The columns and rows the frames show.
  std::vector<std::uint8_t> shown(nx, 0);
  InsideCells rows;
  for (const auto& [key, map] : maps) {
    const ProjectedGridPoints& points = points_for(map.projector);
    const vr::FrameExtent& f = map.extent;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
      const double x = points.x[i];
      const double y = points.y[i];
      if (!(x >= f.x_min && x <= f.x_max && y >= f.y_min && y <= f.y_max)) continue;
      shown[i % nx] = 1;
      rows.add(i, nx);
    }
  }
  if (!rows.any) return false;
  // The shown points are padded by the base margin of cells (enough for the cells and contours at
  // the frame's edges), the domain's box keeps the plan's own margin.
  const std::size_t pad = std::min(grid_plan.plan.pad, domain_crop_pad_cells());

  // Every column within the margin of a shown one, round the globe.
  std::vector<std::uint8_t> wanted = window_columns(grid_plan.plan.window, nx);
  if (pad >= nx / 2) {
    std::fill(wanted.begin(), wanted.end(), std::uint8_t{1});
  } else {
    for (std::size_t c = 0; c < nx; ++c) {
      if (shown[c] == 0) continue;
      for (std::size_t k = 0; k <= 2 * pad; ++k) wanted[(c + nx - pad + k) % nx] = 1;
    }
  }
  const auto [kept_r0, kept_r1] = window_rows(grid_plan.plan.window, ny);
  const velmora_volumes::GridCropWindow shown_rows = rows.padded(pad, nx, ny);
  const std::size_t r0 = std::min(kept_r0, shown_rows.y_start);
  const std::size_t r1 = std::max(kept_r1, shown_rows.y_end);

  DirectCropWindow window = velmora_volumes::GridCropWindow{0, nx, r0, r1};
  if (std::all_of(wanted.begin(), wanted.end(), [](std::uint8_t m) { return m != 0; })) {
    // From the meridian opposite the centre, closed by a repeated column when the frames show it.
    const velmora_presentation::SeamCut cut = velmora_presentation::whole_turn_seam_cut(lon_row, shown, span.centre);
    if (cut.repeats_first) {
      window = WrappedLongitudeWindow{cut.start, cut.start + 1, r0, r1};
    } else if (cut.start != 0) {
      window = WrappedLongitudeWindow{cut.start, cut.start, r0, r1};
    }
  } else {
    // The largest run of unwanted columns round the globe; the window runs from its far end round
    // to its near end.
    std::size_t best_len = 0;
    std::size_t best_end = 0;  // the first wanted column after the run
    for (std::size_t start = 0; start < nx; ++start) {
      if (wanted[start] != 0 || wanted[(start + nx - 1) % nx] == 0) continue;
      std::size_t len = 0;
      while (len < nx && wanted[(start + len) % nx] == 0) ++len;
      if (len > best_len) {
        best_len = len;
        best_end = (start + len) % nx;
      }
    }
    const std::size_t c0 = best_end;
    const std::size_t c_last = (best_end + nx - best_len - 1) % nx;
    if (c0 <= c_last) {
      window = velmora_volumes::GridCropWindow{c0, c_last + 1, r0, r1};
    } else {
      window = WrappedLongitudeWindow{c0, c_last + 1, r0, r1};
    }
  }
  const bool unchanged = grid_plan.plan.window
                             ? *grid_plan.plan.window == window
                             : window == DirectCropWindow{velmora_volumes::GridCropWindow{0, nx, 0, ny}};
  if (unchanged) return false;
  grid_plan.plan.window = window;
  grid_plan.plan.periodic = true;
  for (auto& [key, map] : maps) {
    const ProjectedGridPoints& points = points_for(map.projector);
    map.x = cut_points(points.x, nx, window);
    map.y = cut_points(points.y, nx, window);
    // On a plate carree frame the columns beyond the meridian opposite the centre lie a turn on.
    if (map.projector.kind() == vr::ProjectionKind::PlateCarree && !map.x.empty() && r1 > r0)
      velmora_presentation::unwrap_turn_rows(map.x, map.x.size() / (r1 - r0));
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
    grown = grow_to_frames(grid_plan, (*at)->second.grid(), out.maps) ||
            reach_frames_on_periodic_grid(grid_plan, (*at)->second.grid(), out.maps, out.render_bounds);
  }
  auto cropped = detail::cut_planned_fields(planned, out.render_bounds);
  if (!cropped) return tl::unexpected(cropped.error());
  out.cropped = std::move(*cropped);
  if (grown) out.maps = rekeyed(std::move(out.maps), GridSignature::of(out.cropped.at(*reference).grid()));
  return out;
}

}  // namespace velmora_products::direct
