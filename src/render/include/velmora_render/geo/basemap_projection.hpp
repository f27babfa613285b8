#pragma once
// Projection of the basemap (coastlines, lake shores, borders, land, ocean and lake areas, and
// the optional latitude/longitude graticule) from longitude/latitude into a projected map's
// frame.
//
// Long segments are densified (straight in longitude/latitude, curved where the projection
// bends them). Lines are cut where they leave the frame or the map's geographic box, and where
// consecutive projected points jump further than the jump limit (a projection seam such as the
// 180th meridian of a plate carree or Robinson map). Polygon rings are kept whole when they
// stay on one side of the seam; a ring that crosses or touches the seam meridian (the one
// opposite the projection's central meridian) is cut there into pieces that each lie on one
// side, and a ring that winds around a pole (Antarctica, the world ocean) is closed along that
// pole first, so no fill is smeared across the map. Polar stereographic maps have no seam.
// Rings are never clipped to the frame; rings that cannot be seen are dropped.
//
// Everything here is a pure function of its inputs apart from basemap_graticule_enabled, which
// reads VELMORA_BASEMAP_GRATICULE.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/features.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_overlay.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/geo/roles.hpp"

namespace velmora_render {

// Which basemap data set and densities a map uses.
enum class BasemapScope : std::uint8_t {
  Conus = 0,   // detailed regional data
  Broad = 1,   // continental data
  Global = 2,  // world data
};

// Densification steps in degrees: lines 0.65 / 0.9 / 1.25, polygons 1.0 / 1.5 / 2.0 for the
// Conus / Broad / Global scopes.
double basemap_line_step_deg(BasemapScope scope) noexcept;
double basemap_polygon_step_deg(BasemapScope scope) noexcept;

// The map extent widened on each side by max(margin_fraction, 0) / 2 of its width and height
// (a NaN fraction counts as 0).
FrameExtent widen_frame(const FrameExtent& extent, double margin_fraction) noexcept;

// VELMORA_BASEMAP_GRATICULE: on for "1", "true", "yes" or "on" (trimmed, any case); unset, not
// Unicode or anything else is off. Read on every call.
bool basemap_graticule_enabled();

// What every step of one basemap projection shares.
struct BasemapProjectionContext {
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};
  FrameExtent line_frame;
  FrameExtent polygon_frame;
  std::optional<GeographicBounds> geographic_clip;  // only a box that is not global, on a lon/lat map
  double jump_limit = 0.0;                          // projected units
  double line_step_deg = 0.65;
  double polygon_step_deg = 1.0;
  // Cut rings at the seam (always on in maps; off only to show what an uncut ring does).
  bool split_rings_at_seam = true;

  // The context of a map with this projector and extent: frames widened by the margins, the
  // clip box when `bounds` is present and not global and the projection draws lon/lat boxes
  // (plate carree, Robinson), jump limit 0.3 x max(1, line-frame width, line-frame height), the
  // scope's steps. A conic, azimuthal or Mercator frame fitted around a box shows land beyond
  // it (Russia's Lambert frame reaches 24 N, its box 38.7 N): there the frames alone cut.
  static BasemapProjectionContext make(const ProjectionProjector& projector, const FrameExtent& extent,
                                       std::optional<GeographicBounds> bounds, BasemapScope scope,
                                       double line_margin_fraction, double polygon_margin_fraction) noexcept;
};

// Adds one geographic point to the line piece being built: a point outside the clip box,
// projecting to a non-finite value or outside the line frame closes the piece; a point further
// than the jump limit from the piece's last point closes the piece and starts the next one.
// Closing appends a piece of at least two points to `overlays` (colour, width, role) and
// empties it; a shorter piece is discarded.
void push_projected_line_point(std::vector<ProjectedLineOverlay>& overlays, std::vector<ProjectedPoint>& piece,
                               const ProjectionProjector& projector,
                               const std::optional<GeographicBounds>& geographic_clip, const FrameExtent& line_frame,
                               Rgba color, std::uint32_t width, LineRole role, double jump_limit, double longitude,
                               double latitude);

// Projects one basemap polyline (densified with the line step, the short way round in
// longitude) into zero or more overlays appended to `overlays`.
void project_basemap_line(const BasemapProjectionContext& context, std::span<const LonLat> line, Rgba color,
                          std::uint32_t width, LineRole role, std::vector<ProjectedLineOverlay>& overlays);

// The graticule of a Broad or Global map (nothing for Conus): the parallels, then the
// meridians, width 1, role Generic, cut like basemap lines. Appended to `overlays`.
void project_graticule(const BasemapProjectionContext& context, BasemapScope scope,
                       std::vector<ProjectedLineOverlay>& overlays);

// Projects one basemap ring (densified with the polygon step; non-finite points skipped) into
// the rings to fill: none when the ring lies outside the clip box or its projection misses the
// polygon frame, one for a ring that stays on one side of the seam, and one per side otherwise.
std::vector<std::vector<ProjectedPoint>> project_basemap_ring(const BasemapProjectionContext& context,
                                                              std::span<const LonLat> ring);

// The line overlays of the layers in order (each line through project_basemap_line).
void project_basemap_line_layers(const BasemapProjectionContext& context, std::span<const StyledLonLatLayer> layers,
                                 std::vector<ProjectedLineOverlay>& overlays);

// One fill per layer that keeps at least one ring, in layer order.
void project_basemap_polygon_layers(const BasemapProjectionContext& context,
                                    std::span<const StyledLonLatPolygonLayer> layers,
                                    std::vector<ProjectedPolygonFill>& fills);

}  // namespace velmora_render
