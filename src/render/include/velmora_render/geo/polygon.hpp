#pragma once
// Filled polygons in projected map coordinates (basemap land, ocean and lake areas, filled
// contour bands) and the one-pixel outline of a pixel mask; the record of a projected line.
//
// Polygons are painted with a plain scanline fill under the even-odd rule over all rings of a
// polygon together (so an inner ring is a hole), without antialiasing, clipped to a canvas
// rectangle; each polygon's colour comes from the render presentation by its role. Both
// operations clip their pixel ranges to the canvas before looping, so their cost is bounded
// by the canvas size whatever the coordinates.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/roles.hpp"

namespace velmora_render::overlay {

// A polygon in projected map coordinates: rings of (x, y) points, the first ring the exterior;
// further rings inside it are holes by the even-odd rule.
struct ProjectedPolygon {
  std::vector<std::vector<std::pair<double, double>>> rings;
  Rgba color;
  PolygonRole role = PolygonRole::Generic;
  bool operator==(const ProjectedPolygon&) const = default;
};

// A line in projected map coordinates: its points, colour, width in whole pixels and the role
// the presentation styles it by (isolines are Generic and keep their own colour).
struct ProjectedPolyline {
  std::vector<std::pair<double, double>> points;
  Rgba color;
  std::uint32_t width = 1;  // pixels
  LineRole role = LineRole::Generic;
  bool operator==(const ProjectedPolyline&) const = default;
};

// Paints the polygons in list order. Ring points map onto the map rectangle as
//   px = map.x0 + (x - x_min) / (x_max - x_min) * (map.width() - 1)
//   py = map.y0 + (1 - (y - y_min) / (y_max - y_min)) * (map.height() - 1)
// (subtractions stopping at 0). Each row r is sampled at r + 0.5; crossings are sorted and
// paired, and the columns ceil(a)..floor(b) of each pair are painted: opaque colours replace
// the pixel, translucent ones blend and leave it opaque. A degenerate extent, a polygon without
// rings, a role the presentation does not paint and a colour with alpha 0 paint nothing;
// non-finite points drop the sides that meet them.
void draw_projected_polygons(Canvas& canvas, const MapRect& map, const FrameExtent& extent,
                             std::span<const ProjectedPolygon> polygons, const RoleStyles& presentation,
                             const ClipRect& clip);

// Paints the edge pixels of a mask placed with its top-left pixel at canvas (origin_x,
// origin_y). A mask pixel is inside when its alpha is not 0; an inside pixel is an edge pixel
// unless all four neighbours lie in the mask and are inside. Opaque colours are written,
// translucent ones blended; pixels off the canvas are skipped.
void draw_local_mask_outline(Canvas& canvas, std::int32_t origin_x, std::int32_t origin_y, const Canvas& mask,
                             Rgba color) noexcept;

}  // namespace velmora_render::overlay
