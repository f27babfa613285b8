// The projected map render (not built yet: a Runtime error).
#include "velmora_projected/render.hpp"

namespace velmora_projected {

tl::expected<ProjectedMapRenderMetadata, ProjectedError> render_projected_map_impl(const RenderSpec& /*spec*/,
                                                                                   ProjectedRenderArrays /*arrays*/) {
  return tl::unexpected(ProjectedError::runtime(
      "render_projected_map is not available yet: this build has no projected array rendering"));
}

}  // namespace velmora_projected
