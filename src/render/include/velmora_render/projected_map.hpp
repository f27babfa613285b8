#pragma once
// The projected map of a domain (provisional: the record types only, as the render request
// copies them; the builder lands with the projected-map work and replaces this header).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_render/geographic_bounds.hpp"
#include "velmora_render/map_geometry.hpp"
#include "velmora_render/projected_overlay.hpp"
#include "velmora_render/projection.hpp"

namespace velmora_render {

// How the renderer draws a rectilinear latitude/longitude field on a projected map: by
// looking up each pixel's geographic position. The renderer builds its projector with
// projection.build_projector(reference_latitude, central_longitude, grid latitudes, grid
// longitudes).
struct InverseRasterProjection {
  std::optional<double> reference_latitude;
  std::optional<double> central_longitude;
  std::optional<GeographicClipBounds> clip_bounds;
  ProjectionSpec projection{ProjectionSpec::PlateCarree{}};
  bool operator==(const InverseRasterProjection&) const = default;
};

// The grid part of a projected map.
struct ProjectedDomain {
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};  // the map's own projection
  std::vector<double> x;  // projected x of every grid point, grid order; non-finite: not drawable
  std::vector<double> y;
  FrameExtent extent;     // the padded, aspect-fitted frame
  bool operator==(const ProjectedDomain&) const = default;
};

// One per domain and output size; copying it copies every list.
struct ProjectedMap {
  std::optional<InverseRasterProjection> inverse_raster;  // left absent by the builder
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};  // the map's own projection
  std::vector<double> x;
  std::vector<double> y;
  std::vector<ProjectedLineOverlay> line_overlays;  // graticule, then basemap lines
  std::vector<ProjectedPolygonFill> polygon_fills;  // basemap polygon layers
  FrameExtent extent;

  bool operator==(const ProjectedMap&) const = default;
};

}  // namespace velmora_render
