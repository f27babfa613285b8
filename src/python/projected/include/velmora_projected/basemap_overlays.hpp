#pragma once
// The basemap of a projected-array map: the renderer's CONUS line and polygon layers (coasts,
// lakes, borders, states, counties; ocean, land and lakes) projected with the map's own WRF
// projector and thinned to what can show near the map frame.
//
//   lines     every vertex projected; a vertex outside the keep box (the frame grown by 10% of
//             its width on the left and right and 10% of its height below and above) ends the
//             run of inside vertices, which becomes one line when it holds at least 2 points.
//             Nothing is interpolated at the box edge; a NaN vertex is not outside.
//   polygons  every ring of every shapefile polygon projected whole; a ring is kept when the
//             box of its non-NaN points overlaps the keep box (the frame grown by half its
//             width and height on each side; touching counts); a polygon keeps its kept rings
//             in order and is dropped when none is left. Rings are never cut.
//
// Both keep the order of the layers and of the lines and polygons within them, and carry the
// layer's colour, width and role.
//
// On a latitude-longitude map (x is the longitude, placed by placed_longitudes) the basemap,
// whose vertices lie within -180..180, is laid once for each copy of the world, moved by whole
// turns, that meets the keep box: a grid placed across 180 (at 160..200, say) has the coasts
// east of the antimeridian as well as west of it. Each layer carries its copies in ascending
// order, before the next layer.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_projected/arrays.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/projection.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/projected_overlay.hpp"

namespace velmora_projected {

// How a basemap vertex is projected: latitude and longitude in degrees to (x, y).
class VertexProjection {
 public:
  virtual ~VertexProjection() = default;
  virtual velmora_render::ProjectedPoint project(double lat, double lon) const noexcept = 0;
};

// The layers given, projected as above into the frame `extent` (x_min, x_max, y_min, y_max).
std::vector<velmora_render::ProjectedLineOverlay> project_line_layers(
    const VertexProjection& projection, const velmora_render::FrameExtent& extent,
    const std::vector<velmora_render::StyledLonLatLayer>& layers);
std::vector<velmora_render::ProjectedPolygonFill> project_polygon_layers(
    const VertexProjection& projection, const velmora_render::FrameExtent& extent,
    const std::vector<velmora_render::StyledLonLatPolygonLayer>& layers);

// The renderer's CONUS layers of the style (its process-wide sets), projected as above.
std::vector<velmora_render::ProjectedLineOverlay> project_lines(const VertexProjection& projection,
                                                                const velmora_render::FrameExtent& extent,
                                                                velmora_render::BasemapStyle style);
std::vector<velmora_render::ProjectedPolygonFill> project_polygons(const VertexProjection& projection,
                                                                   const velmora_render::FrameExtent& extent,
                                                                   velmora_render::BasemapStyle style);

// The same with a map's projector, frame (its padded extent) and basemap style, with the
// world's copies of a latitude-longitude map; "none" gives nothing.
std::vector<velmora_render::ProjectedLineOverlay> project_lines(const Projector& projector, const ExtentBox& frame,
                                                                BasemapStyleSpec style);
std::vector<velmora_render::ProjectedPolygonFill> project_polygons(const Projector& projector, const ExtentBox& frame,
                                                                   BasemapStyleSpec style);

// The report of build_projected_basemap_overlays: the geometry members (kind
// "projected_basemap_overlays", no projected domain), the style ("none" when absent), the counts
// and, with include_geometry, the lines and fills (empty lists when nothing was projected). The
// projector's error is the only failure.
tl::expected<ProjectedBasemapOverlayMetadata, ProjectedError> projected_overlay_description(
    const ProjectedSurfaceSpec& spec, const Array2Data& lat, std::span<const double> lon, bool include_geometry);

// The five counts of the overlay report.
OverlayCounts count_overlays(const std::vector<velmora_render::ProjectedLineOverlay>& lines,
                             const std::vector<velmora_render::ProjectedPolygonFill>& fills) noexcept;

}  // namespace velmora_projected
