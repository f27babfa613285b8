#pragma once
// The basemap linework and polygon fills of the CONUS feature set projected with a map's own
// projector and thinned to what can appear near its frame, for the render and for the
// basemap-overlay report.
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_projected/arrays.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/projection.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"
#include "velmora_render/projected_overlay.hpp"

namespace velmora_projected {

// The line layers of the style (Filled or White) projected and cut into runs inside the frame
// extent grown by 10% on each side.
std::vector<velmora_render::ProjectedLineOverlay> project_lines(const Projector& projector, const ExtentBox& frame,
                                                                BasemapStyleSpec style);

// The polygon layers of the style, rings kept whole when their box meets the frame extent
// grown by half on each side.
std::vector<velmora_render::ProjectedPolygonFill> project_polygons(const Projector& projector, const ExtentBox& frame,
                                                                   BasemapStyleSpec style);

// The report of build_projected_basemap_overlays: the geometry members (kind
// "projected_basemap_overlays", no projected domain), the style, the counts and, with
// include_geometry, the lines and fills. The projector's error is the only failure.
tl::expected<ProjectedBasemapOverlayMetadata, ProjectedError> projected_overlay_description(
    const ProjectedSurfaceSpec& spec, const Array2Data& lat, std::span<const double> lon, bool include_geometry);

}  // namespace velmora_projected
