#pragma once
// Helpers shared by the derived batch's renderers: the frame aspect of a batch's maps, the
// write of a finished request with its record, and the error texts of the layers below.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::derived::detail {

using Clock = std::chrono::steady_clock;

// Width / height of the map rectangle of a batch's maps: filled meteorology, title and colour
// bar, the request builders' area-proportional chrome scale.
double batch_frame_aspect(const DerivedBatchRequest& request);

// Whether a batch frames its maps on the domain's cut of a grid: a grid with a projected native
// projection (HRRR's Lambert grid) under the default frame source. Such a grid is cut to the
// points inside the domain's box (padded by VELMORA_DOMAIN_CROP_PAD_CELLS, as the direct and
// windowed lanes do) and the map framed on that cut, its frame fitted to the map's aspect;
// every later cut of the grid keeps that frame. VELMORA_PROJECTED_FRAME_SOURCE, when set, frames
// such a grid as it says (a native word: the whole grid); latitude/longitude grids are framed
// on the domain's box as before.
bool frames_on_domain_cut(const std::optional<velmora_core::GridProjection>& projection);

// The padded window of the grid points inside the box (InsideCells::padded), or none when no
// point is inside.
std::optional<velmora_volumes::GridCropWindow> domain_box_window(const velmora_core::LatLonGrid& grid,
                                                                 const velmora_render::GeographicBounds& box,
                                                                 std::uint64_t pad_cells);

// The domain map of a grid.
tl::expected<velmora_render::ProjectedMap, DerivedError> domain_map_for_grid(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection);

// The domain map of a cut of the grid that `full_map` (the grid's domain map) was built for: on
// a grid framed on the domain's cut, the full map's frame, projection and basemap with the cut's
// points; on any other grid, domain_map_for_grid of the cut.
tl::expected<velmora_render::ProjectedMap, DerivedError> domain_map_for_cut(
    const DerivedBatchRequest& request, const velmora_render::ProjectedMap& full_map,
    const velmora_core::LatLonGrid& cut, const std::optional<velmora_core::GridProjection>& projection);

// The custom points and place labels of the request, when it has them.
void apply_request_overlays(const DerivedBatchRequest& request, velmora_render::MapRenderRequest& render);

// Renders and writes the request, then reads back the file's identity; the record carries the
// timing of the profile, render and total from `start`.
tl::expected<DerivedRenderedRecipe, DerivedError> save_and_record(const DerivedBatchRequest& request,
                                                                  const velmora_render::MapRenderRequest& render,
                                                                  const std::filesystem::path& path,
                                                                  Clock::time_point start);

inline std::optional<velmora_core::GridProjection> core_projection(
    const std::optional<velmora_volumes::GridProjection>& projection) {
  if (!projection) return std::nullopt;
  return velmora_volumes::core_grid_projection(*projection);
}

}  // namespace velmora_products::derived::detail
