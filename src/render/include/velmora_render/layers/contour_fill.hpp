#pragma once
// Projected contour geometry: one renderer field on a projected domain turned into vector
// geometry for the map, filled-band polygons coloured from a colour scale and, when contour
// levels are given, isoline segments, all in projected map coordinates. Products that draw a
// field as smooth filled contours instead of a cell raster append the results to their render
// request's projected overlays.
//
// The contour engine (velmora_contour) works on the domain's projected grid cell by cell;
// nothing is joined across cells, so two cells that straddle the same level give separate
// polygons, and every isoline piece is its own two-point line. Each stage is timed in whole
// milliseconds of the monotonic clock.
//
// Pure function of its arguments: no shared state, callers may run it on several threads.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_contour/geometry.hpp"
#include "velmora_contour/levels.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/color_scale.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/geo/field.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/layers/error.hpp"

namespace velmora_render::contour_fill {

struct ProjectedContourGeometry {
  // One polygon per band piece, in the engine's order (cells row by row, bins ascending);
  // role Generic, so the presentation fills each in its own colour.
  std::vector<overlay::ProjectedPolygon> fill_polygons;
  // One two-point line per isoline segment, levels in order; role Generic.
  std::vector<overlay::ProjectedPolyline> contour_lines;
  // Stage times, whole milliseconds.
  unsigned __int128 grid_ms = 0;               // size check and projected points
  unsigned __int128 field_ms = 0;              // values to 64-bit and the engine's field
  unsigned __int128 fill_topology_ms = 0;      // the engine's band polygons
  unsigned __int128 fill_polygons_ms = 0;      // colouring and converting them
  unsigned __int128 isolines_ms = 0;           // level check and the engine's segments (0 without levels)
  unsigned __int128 isoline_polylines_ms = 0;  // converting the segments (0 without levels)
  unsigned __int128 total_ms = 0;              // from the first check to the end
};

// The geometry of `field` on `domain` (whose x and y hold one projected coordinate per grid
// point, in the field's order):
//   - LayerShapeMismatch "projected_contour_fill_x" (then "_y") when a coordinate list does
//     not hold nx x ny values;
//   - ContourTopology carrying the engine's message for a grid under 2 x 2, the first
//     projected point with a non-finite x or y (whatever the field value there), a value count
//     that does not fit, fill levels that cannot form bins, and contour levels that are not
//     finite and strictly ascending.
// Non-finite field values are not errors: the engine leaves out the cells that touch them.
//
// Bands: the scale (a preset expanded) gives the bins (its own levels and extend mode) and a
// colour map of its colours (levels cut into 8 steps per interval from 5 levels up, colours
// interpolated 8 steps per interval); each band piece takes band_color of its bin. With a
// scale threshold t, a band whose finite upper edge u has t >= u is dropped. Rings keep their
// finite points and must keep more than 2.
// Isolines (only when `contour_levels` is not empty): one line per segment in the isoline
// colour, width `isoline_width` (0 draws as 1).
tl::expected<ProjectedContourGeometry, LayersError> build_projected_contour_geometry_profile(
    const request::Field2D& field, const ProjectedDomain& domain, const ColorScale& fill_scale,
    std::span<const double> contour_levels, Rgba isoline_color, std::uint32_t isoline_width);

// The ring's points as (x, y) pairs, in order, keeping only points whose x and y are both finite.
std::vector<std::pair<double, double>> ring_to_points(std::span<const velmora_contour::Point2> ring);

// The fill colour of a band's bin:
//   - open below: the colour map's under colour, else its first colour, else transparent;
//   - open above: its over colour, else its last colour, else transparent;
//   - [lower, upper): at w = (lower + upper) / 2 (lower when lower is not below upper),
//     transparent when w is NaN, below the colour map's threshold, or the map has no levels or
//     no colours; below the first level the under colour (else transparent); below the last
//     level colours[min(k - 1, colour count - 1)] with k the number of levels <= w; else the
//     over colour, else the last colour.
// Transparent is (0, 0, 0, 0).
Rgba band_color(const LeveledColormap& colormap, const velmora_contour::LevelBin& bin) noexcept;

}  // namespace velmora_render::contour_fill
