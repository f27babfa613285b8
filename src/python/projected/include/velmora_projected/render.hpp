#pragma once
// The projected map render: the caller's field (with optional contours, overlay fill and wind
// barbs) drawn on its own projection over the projected basemap, written as a PNG file at the
// spec's output_path, and the render report.
#include <tl/expected.hpp>

#include "velmora_projected/arrays.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"

namespace velmora_projected {

// Value errors for inputs that do not pair up (shapes, a layer without its spec or array, one
// wind component) and the projector's errors; Runtime errors for a failed render or write.
// Nothing is written unless the render succeeded.
tl::expected<ProjectedMapRenderMetadata, ProjectedError> render_projected_map_impl(const RenderSpec& spec,
                                                                                   ProjectedRenderArrays arrays);

}  // namespace velmora_projected
