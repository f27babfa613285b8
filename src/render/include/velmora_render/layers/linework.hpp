#pragma once
// Projected linework and point markers: basemap and annotation lines (coast, borders,
// graticule, isolines prepared as lines) and custom point markers given in projected map
// coordinates, drawn on projected maps right after the map raster and kept inside the local
// mask.

#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/geo/roles.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/halo.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// A projected point on the map: the unit-square position u = (x - x_min) / (x_max - x_min),
// v = 1 - (y - y_min) / (y_max - y_min) and the map-local pixel (u (width - 1), v (height - 1)).
struct MapPlacement {
  double u = 0.0;
  double v = 0.0;
  double local_x = 0.0;
  double local_y = 0.0;
  // Inside the drawing window: u and v both in [-0.1, 1.1].
  bool in_window() const noexcept;
  bool operator==(const MapPlacement&) const = default;
};

// Whether the extent can place points: both spans at least 1e-12 in magnitude.
bool frame_extent_is_usable(const FrameExtent& extent) noexcept;

MapPlacement place_projected_point(const FrameExtent& extent, const MapLayout& layout, double x, double y) noexcept;

// One run of a polyline: consecutive canvas points joined segment by segment.
struct LineRun {
  std::vector<PixelPoint> points;  // canvas pixels, at least two
  Rgba color;
  std::uint32_t width = 1;
  bool operator==(const LineRun&) const = default;
};

// Cuts a line's points into the runs that are drawn: a point outside the window ends the run
// and leaves no predecessor; with a mask, a point starts a run only inside the mask, and extends
// one only when its predecessor, the segment's quarter points or itself lie inside the mask
// (otherwise it ends the run and becomes the next point's predecessor, undrawn). Runs of one
// point are dropped. Appends to `runs` with the given colour and width.
void projected_polyline_runs(std::span<const PointXY> points, const FrameExtent& extent, const MapLayout& layout,
                             const LocalMask* mask, Rgba color, std::uint32_t width, std::vector<LineRun>& runs);

// All polylines in list order, styled by the presentation's linework_style for their role
// (hidden roles are skipped): runs first, then every run drawn with draw_line_aa_width through
// the clip rectangle (the layer stage passes the map's; without one it draws on the whole
// canvas). Runs keep their points in the window beyond the map edge, so the clip is what stops
// a line at the edge. Nothing when the extent is degenerate. With the base field's raster of
// dark fills (halo.hpp), the segments over dark fills are first drawn as halos, all of them
// before any line.
void draw_projected_polylines(Canvas& canvas, const MapLayout& layout, const RoleStyles& presentation,
                              const FrameExtent& extent, std::span<const overlay::ProjectedPolyline> lines,
                              const LocalMask* mask, const ClipRect& clip = {}, const DarkFill* fill = nullptr);

// All point markers in list order: skipped outside the window or the mask; centred on the
// map-local position clamped to the map; shape 0 a ring, 1 a plus, others a diagonal cross;
// drawn through the clip rectangle (a marker at the edge is cut there).
void draw_projected_point_markers(Canvas& canvas, const MapLayout& layout, const FrameExtent& extent,
                                  std::span<const overlay::ProjectedPointMarker> markers, const LocalMask* mask,
                                  const ClipRect& clip = {});

}  // namespace velmora_render
