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
#include "velmora_render/frame_aspect.hpp"
#include "velmora_render/renderer.hpp"

namespace velmora_products::derived::detail {

using Clock = std::chrono::steady_clock;

// Width / height of the map rectangle of a batch's maps: filled meteorology, title and colour
// bar, the request builders' area-proportional chrome scale.
double batch_frame_aspect(const DerivedBatchRequest& request);

// The frame of a batch's maps: the request's domain box fitted to the frame aspect, on a
// projected grid (HRRR's Lambert grid) too, so a domain's maps show that domain and its grid is
// cut to what they show. VELMORA_PROJECTED_FRAME_SOURCE set to a native word still frames a
// projected grid on its whole extent.
velmora_presentation::ProjectedFrameSource derived_frame_source();

// The domain map of a grid, framed by derived_frame_source (the renderer's error as it is).
tl::expected<velmora_render::ProjectedMap, velmora_render::ProjectedMapError> build_domain_map(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection);

// The domain map of a grid.
tl::expected<velmora_render::ProjectedMap, DerivedError> domain_map_for_grid(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection);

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
