// Projected basemap overlays (not built yet: empty results and a Runtime error).
#include "velmora_projected/basemap_overlays.hpp"

namespace velmora_projected {

std::vector<velmora_render::ProjectedLineOverlay> project_lines(const Projector& /*projector*/,
                                                                const ExtentBox& /*frame*/,
                                                                BasemapStyleSpec /*style*/) {
  return {};
}

std::vector<velmora_render::ProjectedPolygonFill> project_polygons(const Projector& /*projector*/,
                                                                   const ExtentBox& /*frame*/,
                                                                   BasemapStyleSpec /*style*/) {
  return {};
}

tl::expected<ProjectedBasemapOverlayMetadata, ProjectedError> projected_overlay_description(
    const ProjectedSurfaceSpec& /*spec*/, const Array2Data& /*lat*/, std::span<const double> /*lon*/,
    bool /*include_geometry*/) {
  return tl::unexpected(ProjectedError::runtime(
      "build_projected_basemap_overlays is not available yet: this build has no projected array rendering"));
}

}  // namespace velmora_projected
