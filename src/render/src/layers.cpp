// The data layer stage.
//
// FIRST STEP: this body draws the raster fill only: every map pixel inside the data rectangle
// takes the colour-map colour (LeveledColormap::color_for_value) of its nearest grid point, or
// the RGBA grid's colour there. Overlay polygons, the triangle raster with feathering, masks,
// linework, contours with labels and extrema, barbs, streamlines, markers, place labels and the
// outside-frame clear come with the layer drawing work, which replaces this body; the
// signature stays.
#include "velmora_render/layers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "velmora_core/numeric.hpp"
#include "velmora_render/draw.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;

// The colour of grid point i, or none.
struct PointColour {
  std::span<const double> values;
  const LeveledColormap& colormap;
  const std::vector<Rgba>* rgba;

  std::optional<Rgba> operator()(std::size_t i) const noexcept {
    if (rgba) {
      if (i >= rgba->size() || (*rgba)[i].a == 0) return std::nullopt;
      return (*rgba)[i];
    }
    if (i >= values.size()) return std::nullopt;
    return colormap.color_for_value(values[i]);
  }
};

void paint(Canvas& canvas, std::int64_t x, std::int64_t y, Rgba c) noexcept { draw::blend_pixel(canvas, x, y, c, c.a); }

// Without projected positions grid points map linearly onto the map rectangle: column i at
// i / (nx - 1) of the map width, row j at j / (ny - 1) of its height (north row on top).
void fill_linear(Canvas& canvas, const PointColour& colour, std::size_t ny, std::size_t nx, const MapLayout& layout,
                 const ClipRect& rect) {
  if (nx == 0 || ny == 0) return;
  const std::int64_t y0 = std::max<std::int64_t>(rect.y0, layout.map_y);
  const std::int64_t y1 = std::min<std::int64_t>(rect.y1, std::int64_t{layout.map_y} + layout.map_height - 1);
  const std::int64_t x0 = std::max<std::int64_t>(rect.x0, layout.map_x);
  const std::int64_t x1 = std::min<std::int64_t>(rect.x1, std::int64_t{layout.map_x} + layout.map_width - 1);
  if (y1 < y0 || x1 < x0) return;
  const double sx = layout.map_width > 1 ? static_cast<double>(nx - 1) / (layout.map_width - 1.0) : 0.0;
  const double sy = layout.map_height > 1 ? static_cast<double>(ny - 1) / (layout.map_height - 1.0) : 0.0;
  // Rows are independent: the same pixels for any thread count.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(y0, y1 + 1, 16), [&](const tbb::blocked_range<std::int64_t>& r) {
      for (std::int64_t y = r.begin(); y < r.end(); ++y) {
        const auto j = static_cast<std::size_t>(std::lround(static_cast<double>(y - layout.map_y) * sy));
        for (std::int64_t x = x0; x <= x1; ++x) {
          const auto i = static_cast<std::size_t>(std::lround(static_cast<double>(x - layout.map_x) * sx));
          if (const auto c = colour(std::min(j, ny - 1) * nx + std::min(i, nx - 1))) paint(canvas, x, y, *c);
        }
      }
    });
  });
}

// With projected positions each grid cell is split into two triangles (lower-left, lower-right,
// upper-right and lower-left, upper-right, upper-left); the pixels whose centres fall inside
// take the colour of the cell corner nearest to them.
void fill_projected(Canvas& canvas, const PointColour& colour, std::size_t ny, std::size_t nx,
                    const std::vector<ProjectedPixel>& pixels, const MapLayout& layout, const ClipRect& rect) {
  if (nx < 2 || ny < 2 || pixels.size() < nx * ny) return;
  const double ox = layout.map_x;
  const double oy = layout.map_y;
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      const std::size_t idx[4] = {(j + 1) * nx + i, (j + 1) * nx + i + 1, j * nx + i + 1, j * nx + i};
      bool ok = true;
      for (const std::size_t k : idx) ok = ok && pixels[k].valid;
      if (!ok) continue;
      double xs[4], ys[4];
      for (int k = 0; k < 4; ++k) {
        xs[k] = pixels[idx[k]].px + ox;
        ys[k] = pixels[idx[k]].py + oy;
      }
      const auto bx0 = std::max<double>(std::floor(*std::min_element(xs, xs + 4)), rect.x0);
      const auto bx1 = std::min<double>(std::ceil(*std::max_element(xs, xs + 4)), rect.x1);
      const auto by0 = std::max<double>(std::floor(*std::min_element(ys, ys + 4)), rect.y0);
      const auto by1 = std::min<double>(std::ceil(*std::max_element(ys, ys + 4)), rect.y1);
      if (bx1 < bx0 || by1 < by0) continue;
      const auto inside = [&](int a, int b, int c, double px, double py) {
        const double d1 = (px - xs[b]) * (ys[a] - ys[b]) - (xs[a] - xs[b]) * (py - ys[b]);
        const double d2 = (px - xs[c]) * (ys[b] - ys[c]) - (xs[b] - xs[c]) * (py - ys[c]);
        const double d3 = (px - xs[a]) * (ys[c] - ys[a]) - (xs[c] - xs[a]) * (py - ys[a]);
        const bool neg = d1 < 0 || d2 < 0 || d3 < 0;
        const bool pos = d1 > 0 || d2 > 0 || d3 > 0;
        return !(neg && pos);
      };
      for (auto y = static_cast<std::int64_t>(by0); y <= static_cast<std::int64_t>(by1); ++y) {
        for (auto x = static_cast<std::int64_t>(bx0); x <= static_cast<std::int64_t>(bx1); ++x) {
          const double px = static_cast<double>(x);
          const double py = static_cast<double>(y);
          if (!inside(0, 1, 2, px, py) && !inside(0, 2, 3, px, py)) continue;
          int best = 0;
          double best_d = std::numeric_limits<double>::infinity();
          for (int k = 0; k < 4; ++k) {
            const double d = (xs[k] - px) * (xs[k] - px) + (ys[k] - py) * (ys[k] - py);
            if (d < best_d) {
              best_d = d;
              best = k;
            }
          }
          if (const auto c = colour(idx[best])) paint(canvas, x, y, *c);
        }
      }
    }
  }
}

}  // namespace

LayerTiming draw_variable_layers(Canvas& canvas, std::span<const double> values, std::size_t ny, std::size_t nx,
                                 const RenderOpts& opts, const MapLayout& layout, const ProjectedPixels& pixels,
                                 const std::optional<InsetRect>& inset, const ClipRect& data_rect, Rgba background) {
  LayerTiming t;
  const auto start = Clock::now();
  const std::vector<Rgba>* rgba = opts.rgba_pixels ? &*opts.rgba_pixels : nullptr;
  const PointColour colour{values, opts.colormap, rgba};
  if (pixels) {
    fill_projected(canvas, colour, ny, nx, *pixels, layout, data_rect);
  } else if (!opts.projected_grid) {
    fill_linear(canvas, colour, ny, nx, layout, data_rect);
  }
  t.rasterize_ms = velmora_core::numeric::elapsed_ms(start);
  return t;
}

}  // namespace velmora_render
