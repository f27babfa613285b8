#pragma once
// The domain work of a direct batch, done once before any map is drawn: the render bounds (the
// box that decides which grid cells belong to the domain), every prepared field cut to them
// with a margin of cells, and one projected map per canvas size and visual mode the batch's
// recipes need, shared read-only by the render workers.
//
// Margins: VELMORA_DOMAIN_CROP_PAD_CELLS (default 6), at least the cells of
// VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG degrees on latitude/longitude grids (default 12, 18 in
// the Lambert presentation), and at least VELMORA_INVERSE_RASTER_CROP_PAD_CELLS (default 1000)
// for grids drawn by inverse raster lookup. Margin sums saturate: a margin up to the platform
// word is accepted, and a margin larger than the grid keeps the whole grid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_products/direct/crop.hpp"
#include "velmora_products/direct/layer_caches.hpp"
#include "velmora_products/direct/plan.hpp"
#include "velmora_products/direct/render_request.hpp"

namespace velmora_products::direct {

// VELMORA_DOMAIN_CROP_PAD_CELLS: unsigned decimal ("+" allowed, no spaces); else 6; 0 stands.
std::size_t domain_crop_pad_cells();
// VELMORA_INVERSE_RASTER_CROP_PAD_CELLS: the same reading; else or 0 gives 1000.
std::size_t inverse_raster_crop_pad_cells();
// VELMORA_GEOGRAPHIC_DOMAIN_CROP_PAD_DEG: a positive finite real; else 12, or 18 in variant 4.
double geographic_domain_crop_pad_deg(velmora_presentation::PresentationVariant variant);

// The longitude window of render bounds: reduced ends, span and centre.
struct LongitudeWindow {
  double west = 0.0;  // reduced into (-180, 180]
  double east = 0.0;
  double span = 0.0;
  double centre = 0.0;
  bool whole_circle = false;  // velmora_render::box_is_whole_circle
};
LongitudeWindow longitude_window(const velmora_render::GeographicBounds& bounds) noexcept;

// How one field is cut: no window (an unchanged copy) or a window, the margin used, and whether
// the longitudes are shifted next to the centre afterwards.
struct DirectCropPlan {
  std::optional<DirectCropWindow> window;
  std::size_t pad = 0;
  bool periodic = false;
  double centre = 0.0;
  // Only the cell margin applies (neither a latitude/longitude grid's degree margin nor the
  // inverse-raster margin). The render bounds of such a grid are the domain box whenever its
  // presentation is not plate carree, while the map frame is widened to the canvas aspect
  // ratio, so prepare_direct_domain grows its window to the maps' frames.
  bool cells_margin_only = false;
};
DirectCropPlan plan_direct_crop(const velmora_core::SelectedField2D& field,
                                const velmora_render::GeographicBounds& render_bounds);

// Every cropped longitude within 180 degrees of the centre, by whole turns, in one step per
// value (non-finite values stay).
void shift_longitudes_near(std::span<float> lon, double centre) noexcept;

// The field cut as planned (selector, units and projection kept), or the cut's core error.
tl::expected<velmora_core::SelectedField2D, DirectError> crop_direct_field(
    const velmora_core::SelectedField2D& field, const velmora_render::GeographicBounds& render_bounds);

// The render bounds of a batch: render_bounds_for_direct_field of the first recipe whose fill
// selector is among the fields, else the domain's bounds.
velmora_render::GeographicBounds direct_render_bounds(const DirectBatchRequest& request,
                                                      const std::vector<PlannedDirectRecipe>& recipes,
                                                      const FieldsBySelector& fields);

// Every field cut to the render bounds (the first error ends it). The inside cells are found once
// per grid: the fields of one model file share the plan of their grid.
tl::expected<FieldsBySelector, DirectError> crop_direct_fields(const FieldsBySelector& fields,
                                                               const velmora_render::GeographicBounds& render_bounds);

// The composite panel recipes' layout at a canvas of W x H: panel size (420 x 320 or 600 x 415
// of a 1600 x 900 canvas, rounded half away from zero, 1 to 2^32 - 1) and header height.
struct CompositeLayout {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::uint32_t panel_width = 0;
  std::uint32_t panel_height = 0;
  std::uint32_t header_height = 0;
  std::vector<std::string_view> components;  // catalogue slugs, in panel order
};
std::optional<CompositeLayout> composite_layout(std::string_view slug, std::uint32_t width, std::uint32_t height);

// The visual mode a recipe's map is prepared for (the ensemble suppression left out).
velmora_render::ProductVisualMode prepared_visual_mode(const velmora_models::PlotRecipe& recipe,
                                                       const FieldSelector& fill);

// The frame aspect ratio of a canvas in a visual mode (colour bar, title and domain frame on,
// the static chrome scale): velmora_presentation::product_map_frame_aspect, shared by every lane.
double direct_frame_ratio(velmora_render::ProductVisualMode mode, std::uint32_t width, std::uint32_t height);

// The prepared projected maps: one per (width, height, mode) the recipes need, built from the
// first recipe's cropped fill field with the domain's bounds, one build per distinct ratio.
tl::expected<PreparedProjectedMaps, DirectError> prepare_projected_maps(const DirectBatchRequest& request,
                                                                        const std::vector<PlannedDirectRecipe>& recipes,
                                                                        const FieldsBySelector& cropped,
                                                                        DirectRenderCounters& counters);

// The domain work of a batch as the render stage does it: the render bounds, every field cut to
// them (crop_direct_fields) and the prepared projected maps, built on the first recipe's fill
// field cut to the render bounds (prepare_projected_maps). A map's frame is fitted to the canvas
// aspect ratio, so on a domain shaped unlike the canvas it shows more than the render bounds;
// for a grid with only the cell margin (a projected grid such as HRRR's Lambert grid) the window
// of the maps' grid then grows to take in every grid point inside any of the frames, padded by
// the margin (frame_window.hpp), and the maps carry the grown cut's points: the data reaches the
// frame's edges where the grid has any. Frames, projections and basemaps stay those of the
// domain window; fields of other grids keep their windows.
struct DirectDomainWork {
  velmora_render::GeographicBounds render_bounds;
  FieldsBySelector cropped;
  PreparedProjectedMaps maps;
};
tl::expected<DirectDomainWork, DirectError> prepare_direct_domain(const DirectBatchRequest& request,
                                                                  const std::vector<PlannedDirectRecipe>& recipes,
                                                                  const FieldsBySelector& fields,
                                                                  DirectRenderCounters& counters);

}  // namespace velmora_products::direct
