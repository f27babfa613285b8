#pragma once
// The projected map of a domain: everything about a map's geometry that does not depend on the
// field, computed once per domain and output size and shared by every product drawn there.
//
//   - the projector the map was built with (placing labels and points of interest later uses
//     the same projection),
//   - the projected x and y of every grid point,
//   - the frame: the extent of the grid (or of the requested geographic box), padded and then
//     widened to the map area's aspect ratio (never shrunk),
//   - the basemap lines and polygons projected into that frame (basemap_projection.hpp).
//
// ProjectedDomain is the grid-and-frame part alone, for callers that need no basemap.
// Everything here is a pure function of its inputs apart from reading the process-wide
// basemap sets and VELMORA_BASEMAP_GRATICULE.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/basemap_projection.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_overlay.hpp"
#include "velmora_render/geo/projection.hpp"

namespace velmora_render {

// What a caller asks of the projected map.
struct ProjectedMapOptions {
  std::optional<double> reference_latitude;  // Lambert latitude of origin; absent: from the grid
  std::optional<GeographicBounds> bounds;    // the box the map shows; absent: the whole grid
  std::optional<ProjectionSpec> projection;  // absent: inferred from the grid
  double target_aspect = 1.0;                // width / height of the map area
  double frame_pad_fraction = 0.02;          // margin around the extent, before the aspect fit
  double polygon_margin_fraction = 0.5;      // how far beyond the frame polygons are kept
  double line_margin_fraction = 0.1;         // how far beyond the frame lines are kept
  BasemapScope basemap_scope = BasemapScope::Conus;
  std::optional<BasemapStyle> basemap_style;  // absent: no basemap at all
  bool operator==(const ProjectedMapOptions&) const = default;
};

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
  FrameExtent extent;  // the padded, aspect-fitted frame
  bool operator==(const ProjectedDomain&) const = default;
};

// One per domain and output size; copying it copies every list.
struct ProjectedMap {
  std::optional<InverseRasterProjection> inverse_raster;              // left absent by the builder
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};  // the map's own projection
  std::vector<double> x;
  std::vector<double> y;
  std::vector<ProjectedLineOverlay> line_overlays;  // graticule, then basemap lines
  std::vector<ProjectedPolygonFill> polygon_fills;  // basemap polygon layers
  FrameExtent extent;

  // The grid part (projector, x, y, extent) as a ProjectedDomain.
  ProjectedDomain domain() const;

  bool operator==(const ProjectedMap&) const = default;
};

// The part of a frame that lies on the globe, when the frame reaches past it: a plate carree
// frame fitted to a map much taller than the box (the whole globe on a 4:3 map) stops at 90
// degrees north and south, and the rows beyond stay canvas. None when the whole frame lies on
// the globe and for the other projections (their frames never reach past it, or the inverse
// raster's coverage already marks what does).
std::optional<FrameExtent> frame_globe_window(const ProjectionProjector& projector, const FrameExtent& extent) noexcept;

// Why a projected map or domain could not be built.
enum class ProjectedMapError : std::uint8_t {
  LengthMismatch = 0,        // "lat/lon arrays must have the same length"
  EmptyArrays = 1,           // "lat/lon arrays must not be empty"
  NoFinitePoint = 2,         // "projected map builder requires at least one finite lat/lon point"
  NeedsFiniteLongitude = 3,  // the projection's "projection requires at least one finite longitude"
  UnsupportedTemplate = 4,   // the projection's "projection template is not supported by velmora-render"
  BoundsOutsideGrid = 5,     // "requested geographic bounds crop does not intersect the model grid"
  NoFiniteExtent = 6,        // "projected extent produced no finite coordinates"
};
inline constexpr std::size_t kProjectedMapErrorCount = 7;

std::string_view to_string(ProjectedMapError error) noexcept;

// The basemap sets a map is built with (lists the caller keeps alive).
struct BasemapLayers {
  std::span<const StyledLonLatLayer> lines;
  std::span<const StyledLonLatPolygonLayer> polygons;
};

// The projector of the map: the options' projection, or the one inferred from the grid; a
// plate carree map with bounds is centred on the box (0 for a global box). Latitudes and
// longitudes are the grid's arrays in degrees.
tl::expected<ProjectionProjector, ProjectedMapError> resolved_projector(std::span<const float> latitudes,
                                                                        std::span<const float> longitudes,
                                                                        const ProjectedMapOptions& options);

// Projects every grid point and frames the map: the extent of the finite points (inside the
// bounds when given, then the extent of the sampled box itself), padded by pad_fraction and
// widened to target_aspect.
tl::expected<ProjectedDomain, ProjectedMapError> project_domain(std::span<const float> latitudes,
                                                                std::span<const float> longitudes,
                                                                const ProjectionProjector& projector,
                                                                double pad_fraction, double target_aspect,
                                                                const std::optional<GeographicBounds>& bounds);

// The array checks, resolved_projector and project_domain.
tl::expected<ProjectedDomain, ProjectedMapError> build_projected_domain(std::span<const float> latitudes,
                                                                        std::span<const float> longitudes,
                                                                        const ProjectedMapOptions& options);

// The projected domain plus, when the options name a basemap style, the graticule (when
// enabled and the scope is not Conus) and the process-wide basemap sets of the options' scope
// and style, projected into the frame.
tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_options(std::span<const float> latitudes,
                                                                               std::span<const float> longitudes,
                                                                               const ProjectedMapOptions& options);

// The same with the basemap sets given by the caller (used when the options name a style).
tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_basemap(std::span<const float> latitudes,
                                                                               std::span<const float> longitudes,
                                                                               const ProjectedMapOptions& options,
                                                                               const BasemapLayers& basemap);

}  // namespace velmora_render
