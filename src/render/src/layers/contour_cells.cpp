/*
 * Handles one grid cell of a contour overlay at a time: it finds where a level crosses the cell's
 * four edges, strokes the segments joining those crossings, and offers each segment as a spot for
 * a value label. Cell corners come from projected pixels when they are given, and from a linear
 * grid placement otherwise. Labels pass through a shared ContourLabelPlacer, whose occupied boxes
 * and missing mask reject clashes, and through a per-level LevelLabelState, which keeps anchors
 * apart and caps their number. The masked drawing variant strokes only segments that touch the
 * given mask.
 */
#include "velmora_render/layers/contour_cells.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "layers/linear_placement.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/layers/contour_stroke.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_cast;

// Signed 32-bit saturating sum.
std::int32_t add32(std::int64_t a, std::int64_t b) noexcept {
  // The sum is clamped to the int32 range instead of wrapping, so a label box near the limit stays
  // pinned at the limit.
  return velmora_core::numeric::saturating_narrow<std::int32_t>(a + b);
}

// The four corners of a cell, map-local, in ring order.
struct CellCorners {
  std::array<PixelPoint, 4> points;
};

std::optional<CellCorners> cell_corners(const MapRect& map, std::size_t nx, std::size_t ny,
                                        const std::vector<ProjectedPixel>* pixels, std::size_t cell) noexcept {
  // Ring order is top-left, right, diagonal, below: with nx=4 and cell=5 the indices are 5, 6, 10,
  // 9. idx[2] is the largest, so checking it alone bounds all four.
  const std::size_t idx[4] = {cell, cell + 1, cell + nx + 1, cell + nx};
  CellCorners c;
  if (pixels) {
    if (idx[2] >= pixels->size()) return std::nullopt;
    for (int k = 0; k < 4; ++k) {
      const ProjectedPixel& p = (*pixels)[idx[k]];
      if (!p.valid) return std::nullopt;
      c.points[k] = {p.px, p.py};
    }
    // If projected_quad_is_continuous rejects the quad, the cell yields no corners and nothing is
    // drawn across it.
    if (!projected_quad_is_continuous(c.points)) return std::nullopt;
    return c;
  }
  // With nx=4, cell 5 gives column 1, row 1, and the corners sit at columns 1 to 2 and rows 1 to
  // 2.
  const double col = static_cast<double>(cell % nx);
  const double row = static_cast<double>(cell / nx);
  c.points[0] = linear_grid_pixel(nx, ny, map, col, row);
  c.points[1] = linear_grid_pixel(nx, ny, map, col + 1.0, row);
  c.points[2] = linear_grid_pixel(nx, ny, map, col + 1.0, row + 1.0);
  c.points[3] = linear_grid_pixel(nx, ny, map, col, row + 1.0);
  return c;
}

// Segment ends are map-local: the stroke gets canvas positions by adding the map origin, while
// label placement receives the map-local ends.
void stroke_and_offer(Canvas& canvas, const MapRect& map, const overlay::ContourOverlay& overlay, std::size_t k,
                      std::uint32_t width, const PixelPoint& a, const PixelPoint& b, double level,
                      LevelLabelState& state, ContourLabelPlacer& placer, const ClipRect& clip,
                      const LocalMask* data_area) {
  const double ox = map.x0;
  const double oy = map.y0;
  draw_contour_stroke(canvas, overlay.color, width, overlay.pattern == ContourPattern::Dashed, a.first + ox,
                      a.second + oy, b.first + ox, b.second + oy, clip);
  maybe_place_contour_label(map, overlay, k, state, placer, level, a.first, a.second, b.first, b.second, data_area);
}

// Whether every pixel on the edge of the canvas box lies inside the mask (map-local positions;
// a box reaching past the mask is outside).
bool box_edge_inside_mask(const LocalMask& mask, const MapRect& map, const LabelBox& box) noexcept {
  const double ox = map.x0;
  const double oy = map.y0;
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    return mask_contains_local_pixel(mask, static_cast<double>(x) - ox, static_cast<double>(y) - oy);
  };
  for (std::int64_t x = box.x0; x <= box.x1; ++x) {
    if (!inside(x, box.y0) || !inside(x, box.y1)) return false;
  }
  // Corners were already covered by the row loop, so this loop runs from y0 + 1 to y1 - 1.
  for (std::int64_t y = box.y0 + 1; y < box.y1; ++y) {
    if (!inside(box.x0, y) || !inside(box.x1, y)) return false;
  }
  return true;
}

// Whether any pixel of the canvas box is set in the mask (map-local positions).
bool box_touches_mask(const LocalMask& mask, const MapRect& map, const LabelBox& box) noexcept {
  const double ox = map.x0;
  const double oy = map.y0;
  // Every pixel is tested, so the cost grows with width times height.
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    for (std::int64_t x = box.x0; x <= box.x1; ++x) {
      if (mask_contains_local_pixel(mask, static_cast<double>(x) - ox, static_cast<double>(y) - oy)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<LocalMask> missing_value_cells(const MapRect& map, const overlay::ContourOverlay& overlay,
                                             const std::vector<ProjectedPixel>* pixels) {
  const std::size_t nx = overlay.nx;
  const std::size_t ny = overlay.ny;
  // Dividing instead of multiplying avoids overflow in nx * ny. With 20 values and ny=5, nx=4
  // passes and nx=5 is rejected.
  if (nx < 2 || ny < 2 || nx > overlay.values.size() / ny) return std::nullopt;
  const std::size_t n = nx * ny;
  std::vector<std::uint8_t> missing(n, 0);
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    if (!std::isfinite(overlay.values[k])) {
      missing[k] = 1;
      any = true;
    }
  }
  // A grid with no non-finite value yields no mask at all, not an empty one.
  if (!any) return std::nullopt;
  return missing_cells_mask(map, nx, ny, pixels, missing);
}

bool contour_segment_touches_mask(const LocalMask& mask, const PixelPoint& a, const PixelPoint& b) noexcept {
  // Five evenly spaced samples are tested, so a segment that crosses the mask only between samples
  // counts as not touching.
  for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    if (mask_contains_local_pixel(mask, a.first + (b.first - a.first) * f, a.second + (b.second - a.second) * f))
      return true;
  }
  return false;
}

std::optional<CellCrossing> contour_cell_intersections(const MapRect& map, const overlay::ContourOverlay& overlay,
                                                       const std::vector<ProjectedPixel>* pixels, std::size_t cell,
                                                       double level) noexcept {
  const std::size_t nx = overlay.nx;
  // Rules out overflow of cell + nx + 1 before the bounds check below uses it.
  if (nx == 0 || cell > std::numeric_limits<std::size_t>::max() - nx - 1) return std::nullopt;
  if (cell + nx + 1 >= overlay.values.size()) return std::nullopt;
  const auto corners = cell_corners(map, nx, overlay.ny, pixels, cell);
  if (!corners) return std::nullopt;
  // The values follow the same ring order as the corners, so edge e runs from v[e] to v[(e + 1) %
  // 4].
  const double v[4] = {overlay.values[cell], overlay.values[cell + 1], overlay.values[cell + nx + 1],
                       overlay.values[cell + nx]};
  CellCrossing out;
  for (int e = 0; e < 4; ++e) {
    const int e1 = (e + 1) % 4;
    const double a = v[e];
    const double b = v[e1];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    // The tests are strict, so a level equal to a corner value counts as crossing both edges that
    // meet at that corner; count can reach four.
    if ((level > a && level > b) || (level < a && level < b)) continue;
    // For a=10, b=20 and level 12.5, t = 0.25. An edge with equal ends takes its midpoint.
    const double t = std::fabs(b - a) < 1e-12 ? 0.5 : (level - a) / (b - a);
    const PixelPoint& pa = corners->points[e];
    const PixelPoint& pb = corners->points[e1];
    out.points[out.count++] = {pa.first + (pb.first - pa.first) * t, pa.second + (pb.second - pa.second) * t};
  }
  // Points are paired as 0-1 and 2-3 by the drawing functions; with three crossings only the first
  // pair is drawn.
  if (out.count < 2) return std::nullopt;
  return out;
}

// Index 0 and every m-th index after it are major: with m=5 these are 0, 5, 10. Major width is
// major_width (at least 1), or else width + 1 saturating. Without m, every level uses width, at
// least 1.
std::uint32_t contour_stroke_width(const overlay::ContourOverlay& overlay, std::size_t level_index) noexcept {
  const std::size_t m = overlay.major_every.value_or(0);
  if (m != 0 && level_index % m == 0) {
    if (overlay.major_width) return std::max<std::uint32_t>(*overlay.major_width, 1);
    return velmora_core::numeric::saturating_add<std::uint32_t>(overlay.width, 1);
  }
  return std::max<std::uint32_t>(overlay.width, 1);
}

bool maybe_place_contour_label(const MapRect& map, const overlay::ContourOverlay& overlay, std::size_t level_index,
                               LevelLabelState& state, ContourLabelPlacer& placer, double level, double x0, double y0,
                               double x1, double y1, const LocalMask* data_area) {
  const std::size_t m = overlay.major_every.value_or(0);
  // When major_every is set, only major levels get labels; otherwise any level may.
  if (m != 0 && level_index % m != 0) return false;
  // hypot(dx, dy) > 2, decided from the square where it is clear (a cell segment is usually
  // far shorter or far longer than 2 pixels) and by hypot itself near the bound.
  const double length_sq = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
  if (length_sq < 3.99) return false;
  if (!(length_sq > 4.01) && !(std::hypot(x1 - x0, y1 - y0) > 2.0)) return false;
  if (!state.enabled || state.anchors.size() >= state.max_count) return false;
  const double cx = (x0 + x1) * 0.5;
  const double cy = (y0 + y1) * 0.5;
  for (const PixelPoint& a : state.anchors) {
    const double dx = cx - a.first;
    const double dy = cy - a.second;
    // Compares the squared distance from this segment's midpoint to each earlier anchor on the
    // same level.
    if (dx * dx + dy * dy < state.min_distance_sq) return false;
  }
  std::string text = text::format_tick(level);
  // Large maps draw labels at step 2 with a 0.78 size factor; smaller maps use step 1 at full
  // size.
  const bool large = map.width() >= 1100 || map.height() >= 700;
  const std::uint32_t step = large ? 2 : 1;
  const float factor = large ? 0.78f : 1.0f;
  const std::uint32_t width = text::measure_text(text, step, false, factor);
  const std::uint32_t height = text::line_height(step, false, factor);
  if (width == 0 || height == 0) return false;

  const std::int32_t canvas_x = saturating_cast<std::int32_t>(static_cast<double>(map.x0) + cx);
  const std::int32_t canvas_y = saturating_cast<std::int32_t>(static_cast<double>(map.y0) + cy);
  LabelBox box;
  // The box is centred on the midpoint using integer halves: with height 9, y0 = cy - 4 and y1 =
  // y0 + 9.
  box.y0 = add32(canvas_y, -static_cast<std::int64_t>(height / 2));
  box.y1 = add32(box.y0, height);
  box.x0 = add32(canvas_x, -static_cast<std::int64_t>(width / 2));
  box.x1 = add32(box.x0, width);
  const std::int64_t mx = map.x0;
  const std::int64_t my = map.y0;
  // The unpadded box must keep 2 pixels from the map's top and left edges and 3 from its bottom
  // and right edges.
  if (box.y0 < my + 2 || box.x0 < mx + 2 || box.y1 > my + std::int64_t{map.height()} - 3 ||
      box.x1 > mx + std::int64_t{map.width()} - 3)
    return false;
  // Each side is padded by 4 pixels. Overlap tests and the occupied list both use this padded box,
  // so neighbouring labels keep a gap. Field order is x0, x1, y0, y1.
  const LabelBox grown{add32(box.x0, -4), add32(box.x1, 4), add32(box.y0, -4), add32(box.y1, 4)};
  // The padded box must lie on the map and inside the area that shows data: a value cut by
  // the map's edge or the frame ("20" of 1020), or written on the frame line, misleads.
  if (grown.x0 < mx || grown.y0 < my || grown.x1 > mx + std::int64_t{map.width()} - 1 ||
      grown.y1 > my + std::int64_t{map.height()} - 1)
    return false;
  for (const LabelBox& o : placer.occupied) {
    if (label_boxes_overlap(grown, o)) return false;
  }
  if (data_area != nullptr && !box_edge_inside_mask(*data_area, map, grown)) return false;
  if (placer.missing != nullptr && box_touches_mask(*placer.missing, map, grown)) return false;
  // The box is recorded only after every test has passed, so rejected labels never block later
  // ones.
  placer.occupied.push_back(grown);
  Rgba colour = overlay.color;
  // Text takes the overlay colour at full opacity, drawn over a near-opaque white background.
  colour.a = 255;
  placer.push(ContourLabel{std::move(text), box.x0, box.y0, colour, Rgba{255, 255, 255, 248},
                           static_cast<std::int32_t>(step), step, factor, true});
  // The anchor is stored only on success, so the spacing and count limits apply to placed labels
  // alone.
  state.anchors.push_back({cx, cy});
  return true;
}

void draw_contour_segments_unmasked(Canvas& canvas, const MapRect& map, const overlay::ContourOverlay& overlay,
                                    std::size_t level_index, const CellCrossing& crossing, double level,
                                    LevelLabelState& state, ContourLabelPlacer& placer, const ClipRect& clip) {
  // A count of 2 or 3 draws one segment and a count of 4 draws two; labels get no data-area check
  // here.
  if (crossing.count < 2) return;
  const std::uint32_t width = contour_stroke_width(overlay, level_index);
  stroke_and_offer(canvas, map, overlay, level_index, width, crossing.points[0], crossing.points[1], level, state,
                   placer, clip, nullptr);
  if (crossing.count == 4)
    stroke_and_offer(canvas, map, overlay, level_index, width, crossing.points[2], crossing.points[3], level, state,
                     placer, clip, nullptr);
}

// Each segment is stroked only if one of its samples touches the mask, and the same mask serves as
// the data area that label boxes must lie inside.
void draw_contour_segments_masked(Canvas& canvas, const MapRect& map, const overlay::ContourOverlay& overlay,
                                  std::size_t level_index, const CellCrossing& crossing, double level,
                                  const LocalMask& mask, LevelLabelState& state, ContourLabelPlacer& placer,
                                  const ClipRect& clip) {
  if (crossing.count < 2) return;
  const std::uint32_t width = contour_stroke_width(overlay, level_index);
  if (contour_segment_touches_mask(mask, crossing.points[0], crossing.points[1]))
    stroke_and_offer(canvas, map, overlay, level_index, width, crossing.points[0], crossing.points[1], level, state,
                     placer, clip, &mask);
  if (crossing.count == 4 && contour_segment_touches_mask(mask, crossing.points[2], crossing.points[3]))
    stroke_and_offer(canvas, map, overlay, level_index, width, crossing.points[2], crossing.points[3], level, state,
                     placer, clip, &mask);
}

}  // namespace velmora_render
