#pragma once
// Streamlines: lines traced through the wind field from seeds on a regular lattice of grid
// points, one step of fixed length (in grid cells) along the bilinearly interpolated wind
// direction in the grid's own metric (streamlines.cpp) at a time, downstream and then upstream
// from every seed.

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_pixel.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// Calls f(column, row) for every seed of one streamline layer, laid along the walk (grid
// points by their place on the globe; see GeographicWalk): with sx = max(stride_x, 1) and
// sy = max(stride_y, 1), the lattice starts min(east count - 1, sx / 2) points from the west end
// and min(south count - 1, sy / 2) from the north end and steps by sx along the parallels and sy
// along the meridians inside the grid, southward row by row, each row eastward. Without axes the
// walk is the column and row order. No seeds when nx < 2 or ny < 2.
template <class F>
void for_each_streamline_seed(const GeographicWalk& walk, std::size_t stride_x, std::size_t stride_y, F&& f) {
  const std::size_t ne = walk.east_count();
  const std::size_t ns = walk.south_count();
  if (ne < 2 || ns < 2) return;
  const std::size_t sx = std::max<std::size_t>(stride_x, 1);
  const std::size_t sy = std::max<std::size_t>(stride_y, 1);
  const std::size_t x0 = std::min(ne - 1, sx / 2);
  const std::size_t y0 = std::min(ns - 1, sy / 2);
  // Steps are taken only while they stay inside the grid, so the counters never wrap.
  for (std::size_t y = y0;; y += sy) {
    for (std::size_t x = x0;; x += sx) {
      const auto [i, j] = walk.point(x, y);
      f(i, j);
      if (ne - 1 - x < sx) break;
    }
    if (ns - 1 - y < sy) break;
  }
}

// The seeds of a grid without axes: the column and row order.
template <class F>
void for_each_streamline_seed(std::size_t nx, std::size_t ny, std::size_t stride_x, std::size_t stride_y, F&& f) {
  for_each_streamline_seed(GeographicWalk{nx, ny, std::nullopt}, stride_x, stride_y, std::forward<F>(f));
}

// The seeds as a list of (column, row).
std::vector<std::pair<std::size_t, std::size_t>> streamline_seeds(std::size_t nx, std::size_t ny, std::size_t stride_x,
                                                                  std::size_t stride_y);

// Traces one streamline from the fractional grid position (gx, gy) in `direction` (+1.0
// downstream, -1.0 upstream) for at most the layer's step count, drawing each step between two
// positions inside the map rectangle (and the mask, when there is one) with draw_line_aa_width.
// pixels: the projected pixel positions, nullptr for the linear placement; mask: nullptr for none;
// clip: the canvas rectangle the strokes are cut to (a step at the map edge still has half its
// width beyond it), disabled for the whole canvas.
void draw_streamline_direction(Canvas& canvas, const MapLayout& layout, const overlay::StreamlineOverlay& line,
                               const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, double gx, double gy,
                               double direction, const ClipRect& clip = {}) noexcept;

// Every streamline layer in order: each seed traced downstream, then upstream.
void draw_streamlines(Canvas& canvas, const MapLayout& layout, std::span<const overlay::StreamlineOverlay> lines,
                      const std::vector<ProjectedPixel>* pixels, const LocalMask* mask,
                      const ClipRect& clip = {}) noexcept;

}  // namespace velmora_render
