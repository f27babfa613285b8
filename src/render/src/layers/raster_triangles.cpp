#include "velmora_render/layers/raster_triangles.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmora_core/numeric.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_cast;

// The setup both rasterisers share: the bounding box clamped to the layer and the doubled
// signed area D = (x2 - x0)(y1 - y0) - (x1 - x0)(y2 - y0). For a pixel centre p the weights
//   w0 = ((px - x1)(y2 - y1) - (py - y1)(x2 - x1)) / D
//   w1 = ((px - x2)(y0 - y2) - (py - y2)(x0 - x2)) / D
//   w2 = ((px - x0)(y1 - y0) - (py - y0)(x1 - x0)) / D
// are 1 at their own vertex and 0 on the opposite side; dividing by the signed D makes them
// positive inside for either winding.
struct TriangleSetup {
  std::int64_t left = 0;
  std::int64_t right = -1;
  std::int64_t top = 0;
  std::int64_t bottom = -1;
  double d = 0.0;
  double x0, y0, x1, y1, x2, y2;

  // False when nothing can be drawn: a coordinate is not finite, the box misses the layer or
  // the triangle is degenerate (|D| < 1e-9).
  bool prepare(const Canvas& raster) noexcept {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
        !std::isfinite(y2)) {
      return false;
    }
    left = std::max<std::int64_t>(saturating_cast<std::int32_t>(std::floor(std::min({x0, x1, x2}))), 0);
    right = std::min<std::int64_t>(saturating_cast<std::int32_t>(std::ceil(std::max({x0, x1, x2}))),
                                   static_cast<std::int64_t>(raster.width) - 1);
    top = std::max<std::int64_t>(saturating_cast<std::int32_t>(std::floor(std::min({y0, y1, y2}))), 0);
    bottom = std::min<std::int64_t>(saturating_cast<std::int32_t>(std::ceil(std::max({y0, y1, y2}))),
                                    static_cast<std::int64_t>(raster.height) - 1);
    if (left > right || top > bottom) return false;
    d = (x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0);
    return std::fabs(d) >= 1e-9;
  }

  // prepare() for the pixels of a window of the layer. For a window of at most 3 x 3 pixels
  // (a triangle about as small) the bounding box is not needed: a pixel whose centre passes
  // the inside test is within the triangle's extent give or take far less than half a pixel,
  // so it lies in the box anyway, and the window, clamped to the layer, gives the same pixels.
  bool prepare_within(const Canvas& raster, const RasterWindow& w) noexcept {
    if (w.x1 - w.x0 > 2 || w.y1 - w.y0 > 2) {
      if (!prepare(raster)) return false;
      left = std::max<std::int64_t>(left, w.x0);
      right = std::min<std::int64_t>(right, w.x1);
      top = std::max<std::int64_t>(top, w.y0);
      bottom = std::min<std::int64_t>(bottom, w.y1);
      return left <= right && top <= bottom;
    }
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
        !std::isfinite(y2) || raster.width == 0 || raster.height == 0) {
      return false;
    }
    left = w.x0;
    right = std::min<std::int64_t>(w.x1, static_cast<std::int64_t>(raster.width) - 1);
    top = w.y0;
    bottom = std::min<std::int64_t>(w.y1, static_cast<std::int64_t>(raster.height) - 1);
    if (left > right || top > bottom) return false;
    d = (x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0);
    return std::fabs(d) >= 1e-9;
  }

  // Calls paint(column, row, w0, w1, w2) for every pixel whose centre lies inside. Throws what
  // `paint` throws (the pixel list of append_triangle_pixels_within may fail to grow).
  template <class Paint>
  void for_each_inside(Paint&& paint) const noexcept(noexcept(paint(0u, 0u, 0.0, 0.0, 0.0))) {
    constexpr double kInsideTolerance = -1e-6;
    for (std::int64_t row = top; row <= bottom; ++row) {
      const double py = static_cast<double>(row) + 0.5;
      for (std::int64_t col = left; col <= right; ++col) {
        const double px = static_cast<double>(col) + 0.5;
        const double w0 = ((px - x1) * (y2 - y1) - (py - y1) * (x2 - x1)) / d;
        const double w1 = ((px - x2) * (y0 - y2) - (py - y2) * (x0 - x2)) / d;
        const double w2 = ((px - x0) * (y1 - y0) - (py - y0) * (x1 - x0)) / d;
        if (w0 >= kInsideTolerance && w1 >= kInsideTolerance && w2 >= kInsideTolerance) {
          paint(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row), w0, w1, w2);
        }
      }
    }
  }
};

std::uint8_t interpolate_channel(double w0, double w1, double w2, std::uint8_t c0, std::uint8_t c1,
                                 std::uint8_t c2) noexcept {
  const double v = w0 * static_cast<double>(c0) + w1 * static_cast<double>(c1) + w2 * static_cast<double>(c2);
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

template <class Colors>
void paint_scalar(Canvas& raster, const TriangleSetup& tri, const Colors& colormap, double value0, double value1,
                  double value2) noexcept {
  tri.for_each_inside([&](std::uint32_t col, std::uint32_t row, double w0, double w1, double w2) {
    const double value = w0 * value0 + w1 * value1 + w2 * value2;
    if (const auto colour = colormap.color_for_value(value)) raster.set_pixel(col, row, *colour);
  });
}

void paint_rgba(Canvas& raster, const TriangleSetup& tri, Rgba color0, Rgba color1, Rgba color2) noexcept {
  tri.for_each_inside([&](std::uint32_t col, std::uint32_t row, double w0, double w1, double w2) {
    const Rgba colour{interpolate_channel(w0, w1, w2, color0.r, color1.r, color2.r),
                      interpolate_channel(w0, w1, w2, color0.g, color1.g, color2.g),
                      interpolate_channel(w0, w1, w2, color0.b, color1.b, color2.b),
                      interpolate_channel(w0, w1, w2, color0.a, color1.a, color2.a)};
    if (colour.a != 0) raster.set_pixel(col, row, colour);
  });
}

}  // namespace

void rasterize_triangle(Canvas& raster, const LeveledColormap& colormap, double x0, double y0, double value0, double x1,
                        double y1, double value1, double x2, double y2, double value2) noexcept {
  if (!std::isfinite(value0) || !std::isfinite(value1) || !std::isfinite(value2)) return;
  TriangleSetup tri{.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2};
  if (!tri.prepare(raster)) return;
  paint_scalar(raster, tri, colormap, value0, value1, value2);
}

void rasterize_triangle_within(Canvas& raster, const RasterWindow& window, const LeveledColorLookup& colors, double x0,
                               double y0, double value0, double x1, double y1, double value1, double x2, double y2,
                               double value2) noexcept {
  if (!std::isfinite(value0) || !std::isfinite(value1) || !std::isfinite(value2)) return;
  TriangleSetup tri{.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2};
  if (!tri.prepare_within(raster, window)) return;
  paint_scalar(raster, tri, colors, value0, value1, value2);
}

void rasterize_rgba_triangle(Canvas& raster, Rgba color0, Rgba color1, Rgba color2, double x0, double y0, double x1,
                             double y1, double x2, double y2) noexcept {
  if (color0.a == 0 && color1.a == 0 && color2.a == 0) return;
  TriangleSetup tri{.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2};
  if (!tri.prepare(raster)) return;
  paint_rgba(raster, tri, color0, color1, color2);
}

void rasterize_rgba_triangle_within(Canvas& raster, const RasterWindow& window, Rgba color0, Rgba color1, Rgba color2,
                                    double x0, double y0, double x1, double y1, double x2, double y2) noexcept {
  if (color0.a == 0 && color1.a == 0 && color2.a == 0) return;
  TriangleSetup tri{.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2};
  if (!tri.prepare_within(raster, window)) return;
  paint_rgba(raster, tri, color0, color1, color2);
}

void append_triangle_pixels_within(std::uint32_t width, std::uint32_t height, const RasterWindow& window, double x0,
                                   double y0, double x1, double y1, double x2, double y2, std::uint32_t tag,
                                   std::vector<TrianglePixel>& out) {
  Canvas layer;  // only its size is read
  layer.width = width;
  layer.height = height;
  TriangleSetup tri{.x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2};
  if (!tri.prepare_within(layer, window)) return;
  tri.for_each_inside([&](std::uint32_t col, std::uint32_t row, double w0, double w1, double w2) {
    out.push_back({row * width + col, tag, w0, w1, w2});
  });
}

void feather_projected_raster_edges(Canvas& raster) {
  const std::size_t w = raster.width;
  const std::size_t h = raster.height;
  if (w < 2 || h < 2 || raster.rgba.size() != w * h * 4) return;
  // The tests read the alpha plane as it was before the pass.
  std::vector<std::uint8_t> alpha(w * h);
  for (std::size_t i = 0; i < w * h; ++i) alpha[i] = raster.rgba[i * 4 + 3];
  const auto feathered = [](std::uint8_t a) { return std::min(a, kFeatherEdgeAlpha); };  // 0 stays 0

  // A pixel is at the edge on the raster's border or when a pixel of its 3 x 3 neighbourhood
  // is transparent: per row, whether each column has a transparent pixel in the rows above,
  // at and below (`column_gap`), then whether one of the three columns around has.
  std::vector<std::uint8_t> column_gap(w);
  for (std::size_t row = 0; row < h; ++row) {
    std::uint8_t* out = raster.rgba.data() + row * w * 4 + 3;
    const std::uint8_t* mid = alpha.data() + row * w;
    if (row == 0 || row + 1 == h) {
      for (std::size_t col = 0; col < w; ++col) out[col * 4] = feathered(mid[col]);
      continue;
    }
    const std::uint8_t* up = mid - w;
    const std::uint8_t* down = mid + w;
    for (std::size_t col = 0; col < w; ++col)
      column_gap[col] = static_cast<std::uint8_t>((up[col] == 0) | (mid[col] == 0) | (down[col] == 0));
    out[0] = feathered(mid[0]);
    out[(w - 1) * 4] = feathered(mid[w - 1]);
    for (std::size_t col = 1; col + 1 < w; ++col) {
      const bool edge = (column_gap[col - 1] | column_gap[col] | column_gap[col + 1]) != 0;
      out[col * 4] = edge ? feathered(mid[col]) : mid[col];
    }
  }
}

}  // namespace velmora_render
