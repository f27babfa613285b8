#pragma once
// Isolines traced cell by cell straight from the grid values: the crossing points of one level
// on the edges of one grid cell, the one or two segments joining them, their strokes and the
// offer of each drawn segment to the label placer.
//
// A cell is named by the index of its lower-left point, i = column + row x nx; its corners are
// numbered 0 to 3: i, i + 1, i + nx + 1, i + nx (lower-left, lower-right, upper-right,
// upper-left, with grid row 0 at the bottom as grid_pixels.hpp places it). Edges are taken in
// ring order 0-1, 1-2, 2-3, 3-0. All points here are map-local; strokes and labels are moved
// to the canvas by the map origin.
//
// Why a tracer of its own beside velmora_contour's: the contour library makes geometry (every
// segment of every level of the whole grid, in projected coordinates, kept in lists) for
// callers that keep or hand on vector output, such as the filled bands of contour_fill.hpp. The
// map stroke needs none of that: it works where it draws, in map pixels, straight from the
// pixel positions the render pass already made for the raster, so no point is projected or
// moved a second time; a cell that a projection seam tears apart is recognised there, by its
// pixel edge lengths (projected_quad_is_continuous), which projected coordinates cannot tell;
// and each segment is stroked and offered to the label placer as it is found, with nothing
// stored. On a grid whose values are finite and never equal a level the two tracers agree on
// which cells a level crosses and where it crosses their edges (test_isoline_tracers.cpp).
// They differ on purpose elsewhere: a cell of four crossings is joined here in edge order
// (0-1 and 2-3), by the library after its centre value; a value equal to the level counts as
// a crossing here on either end of an edge, while the library cuts a cell only when
// min < level <= max; and a cell with a missing corner value is still stroked here from its
// finite edges, while the library skips it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/contour_labels.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// The crossing points of one level in one cell, in edge order (2 to 4 of them).
struct CellCrossing {
  std::array<PixelPoint, 4> points{};
  std::size_t count = 0;
};

// The crossings of `level` in cell `cell` of the overlay, or none (fewer than two).
// Corners come from the pixel list (all four valid, the quad continuous: see
// projected_quad_is_continuous) or from the linear placement. An edge is crossed when both end
// values are finite and the level is neither strictly above nor strictly below both (a value
// equal to the level counts); the point lies at t = (level - a) / (b - a) from the first end,
// or at the edge's midpoint when |b - a| < 1e-12. A cell whose upper-right index lies outside
// the values or the pixel list yields nothing.
std::optional<CellCrossing> contour_cell_intersections(const MapRect& map, const overlay::ContourOverlay& overlay,
                                                       const std::vector<ProjectedPixel>* pixels, std::size_t cell,
                                                       double level) noexcept;

// The stroke width of level k: with major_every = m (non-zero), levels whose index is a
// multiple of m are major and use major_width (at least 1) when set, else width + 1
// (saturating); other levels, and all levels without m, use width (at least 1).
std::uint32_t contour_stroke_width(const overlay::ContourOverlay& overlay, std::size_t level_index) noexcept;

// Offers the map-local segment (x0, y0)-(x1, y1) of level k for a value label; places at most
// one and says whether it did. In order, a failed test places nothing: with major_every = m
// only levels whose index is a multiple of m; a segment longer than 2 pixels; labels on; fewer
// labels than the level's count; the midpoint at least the level's spacing from every centre
// of the level; text format_tick(level), on a map at least 1100 wide or 700 tall at scale step
// 2 and size factor 0.78, else step 1 and factor 1.0, measured in the regular face (width and
// line height above 0); its box (centred on the midpoint's canvas position truncated to
// integers) at least 2 pixels inside the map's left and top edges and 3 inside its right and
// bottom edges; the box grown by 4 pixels on every side lying wholly on the map and
// overlapping no occupied box; with a data area (the local mask: the frame's inset, the
// globe's rows, the inverse raster's coverage), every pixel on the edge of the grown box inside
// it, so that no value is cut by the frame or written on its line; with the placer's missing
// pixels, no pixel of the grown box among them, so that no value is written where the field
// has none (the ground below an isobaric level). Then the grown box is
// occupied, the label pushed (layer colour made opaque, halo (255, 255, 255, 248) of radius
// equal to the scale step, bold) and the midpoint recorded for the level.
bool maybe_place_contour_label(const MapRect& map, const overlay::ContourOverlay& overlay, std::size_t level_index,
                               LevelLabelState& state, ContourLabelPlacer& placer, double level, double x0, double y0,
                               double x1, double y1, const LocalMask* data_area = nullptr);

// The map pixels of the overlay's cells with a missing (non-finite) corner value
// (missing_cells_mask of grid_position.hpp); none when every value is finite.
std::optional<LocalMask> missing_value_cells(const MapRect& map, const overlay::ContourOverlay& overlay,
                                             const std::vector<ProjectedPixel>* pixels);

// Joins the crossing points into segments (0-1, and 2-3 when there are exactly four), strokes
// each (draw_contour_stroke in the layer colour, width and pattern, cut to the clip rectangle)
// and offers it for a label.
void draw_contour_segments_unmasked(Canvas& canvas, const MapRect& map, const overlay::ContourOverlay& overlay,
                                    std::size_t level_index, const CellCrossing& crossing, double level,
                                    LevelLabelState& state, ContourLabelPlacer& placer, const ClipRect& clip = {});

// Whether the segment a-b (map-local pixels) is drawn on a masked map: one of its points at
// fractions 0, 0.25, 0.5, 0.75 and 1 lies inside the local mask.
bool contour_segment_touches_mask(const LocalMask& mask, const PixelPoint& a, const PixelPoint& b) noexcept;

// The same, drawing (and offering) a segment only when one of its points at fractions 0, 0.25,
// 0.5, 0.75 and 1 lies inside the local mask; a label goes only where its padded box lies
// inside the mask.
void draw_contour_segments_masked(Canvas& canvas, const MapRect& map, const overlay::ContourOverlay& overlay,
                                  std::size_t level_index, const CellCrossing& crossing, double level,
                                  const LocalMask& mask, LevelLabelState& state, ContourLabelPlacer& placer,
                                  const ClipRect& clip = {});

}  // namespace velmora_render
