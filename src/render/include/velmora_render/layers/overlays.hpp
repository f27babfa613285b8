#pragma once
// The data layers drawn on the base grid, as the render pass hands them to their drawing code:
// isolines, wind barbs and streamlines, each with its values and its style, and the place
// labels and point markers at projected positions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projection.hpp"

namespace velmora_render {

enum class ContourPattern : std::uint8_t { Solid = 0, Dashed = 1 };

// Which way a wind layer's u and v run.
enum class WindFrame : std::uint8_t {
  // East and north on a latitude/longitude grid (each row one parallel and each column one
  // meridian, or the same transposed), read from its coordinates whichever way its arrays run;
  // on any other grid (or without coordinates) along the grid's axes, as GridAxes.
  EastNorth = 0,
  // Along the arrays' own axes on every grid: u towards the next column, v towards the grid's
  // northern neighbouring row (a projected grid's grid-relative x and y).
  GridAxes = 1,
};

// A point label at a projected position.
struct ProjectedPlaceLabel {
  std::optional<std::string> text;  // absent or blank: no text
  double x = 0.0;
  double y = 0.0;
  std::uint32_t marker_radius_px = 0;  // 0: no marker
  Rgba marker_fill;
  Rgba marker_outline;
  std::uint32_t marker_outline_width_px = 0;  // outline drawn when above 0 and the colour's alpha too
  Rgba text_color;
  Rgba halo_color;
  std::uint32_t halo_width_px = 0;
  std::uint32_t text_size_step = 1;  // 1 the smallest; 0 counts as 1
  std::int32_t offset_x_px = 0;
  std::int32_t offset_y_px = 0;
  // Which point of the text box sits at point + offset: 0 centre, 1 right-middle, 2 left-middle,
  // 3 bottom-centre, 4 top-centre, 5 bottom-right, 6 bottom-left, 7 top-right, 8 top-left.
  std::uint8_t anchor = 0;
  bool bold = false;
  std::uint8_t emphasis = 0;  // de-emphasis tier 0..2
  bool operator==(const ProjectedPlaceLabel&) const = default;
};

// A point marker at a projected position.
struct ProjectedMarker {
  double x = 0.0;
  double y = 0.0;
  Rgba color;
  std::uint32_t radius_px = 1;  // 0 counts as 1
  std::uint32_t width_px = 1;   // 0 counts as 1
  // 0 circle outline, 1 plus sign, anything else a diagonal cross.
  std::uint8_t shape = 0;
  bool operator==(const ProjectedMarker&) const = default;
};

namespace overlay {

// Field for field the request's records.
using ProjectedPlaceLabelOverlay = ProjectedPlaceLabel;
using ProjectedPointMarker = ProjectedMarker;

// An isoline layer: values on the base grid (ny x nx), levels and the contour style, with the
// colour already replaced by the visual mode's rule.
struct ContourOverlay {
  std::vector<double> values;
  std::vector<double> levels;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  bool labels = false;
  bool show_extrema = false;
  ContourPattern pattern = ContourPattern::Solid;
  std::optional<std::size_t> major_every;
  std::optional<std::uint32_t> major_width;
};

// The projection a map is drawn in and its frame (the projected extent the map rectangle shows,
// which the grid's pixel positions were placed in).
struct MapProjection {
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};
  FrameExtent extent;
  bool operator==(const MapProjection&) const = default;
};

// A wind-barb layer on the base grid. u and v run as `frame` says (a latitude/longitude grid's
// east and north, a projected grid's x and y); the barbs turn them into the map's frame.
struct BarbOverlay {
  std::vector<double> u;
  std::vector<double> v;
  // When u and v are both empty, the request's own values, read at the barb points only (the
  // request outlives the render pass; nothing is copied).
  std::span<const float> request_u;
  std::span<const float> request_v;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  double length_px = 0.0;
  std::size_t stride_x = 1;
  std::size_t stride_y = 1;
  // The grid's latitudes (degrees, ny x nx), read for which way its rows run (north to south or
  // back); absent, the map's pixels say it.
  std::span<const float> lats;
  // The grid's longitudes (degrees, ny x nx): with the latitudes, where east and north lie on a
  // latitude/longitude grid.
  std::span<const float> lons;
  WindFrame frame = WindFrame::EastNorth;
  // The map's projection, with projected pixel positions: whether the map keeps angles, and
  // where east and north point on it at a station. Absent, a grid's own axes are drawn as the
  // map shows them.
  std::optional<MapProjection> map;
};

// A streamline layer on the base grid with its tracing parameters.
struct StreamlineOverlay {
  std::vector<double> u;
  std::vector<double> v;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  std::size_t stride_x = 1;
  std::size_t stride_y = 1;
  std::size_t steps = 0;
  double step_cells = 0.0;
  double min_speed = 0.0;
  // The grid's latitudes and longitudes (degrees, ny x nx), read for the grid's own metric:
  // where they are absent (or hold fewer points) every cell is square, as before.
  std::span<const float> lats;
  std::span<const float> lons;
  WindFrame frame = WindFrame::EastNorth;
};

}  // namespace overlay
}  // namespace velmora_render
