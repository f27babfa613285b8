/*
 * Draws halos under contour segments that run over dark parts of the filled map. DarkFill reads
 * the fill raster and judges darkness by luma. draw_contour_halos walks each overlay's crossed
 * cells and strokes segments over dark fill, halo-wide, into HaloLayer's coverage canvas.
 * blend_onto then composites that coverage in the overlay's halo colour and clears it before the
 * next overlay.
 */
#include "velmora_render/halo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_render/contour_cells.hpp"
#include "velmora_render/contour_stage.hpp"
#include "velmora_render/contour_stroke.hpp"
#include "velmora_render/draw.hpp"
#include "velmora_render/render_pass.hpp"

namespace velmora_render {
namespace {

// Pixels with alpha below 128 count as unfilled, both when finding dark pixels and when sampling
// luma.
constexpr std::uint8_t kFillAlpha = 128;

bool dark_pixel(const std::uint8_t* p) noexcept {
  return p[3] >= kFillAlpha && fill_luma(p[0], p[1], p[2]) < kDarkFillLuma;
}

// Coverage is drawn opaque white, so its first channel carries the coverage value 0..255 that
// blend_onto reads.
constexpr Rgba kCoverage{255, 255, 255, 255};

// One contour segment's halo: the segment (or each of its dashes, in the contour's own dash
// pattern) drawn halo-wide.
void halo_stroke(HaloLayer& layer, std::uint32_t width, bool dashed, double x0, double y0, double x1, double y1,
                 const ClipRect& clip) {
  // layer.line applies halo_width itself, so the contour's own width is passed both for the dash
  // pattern and for the stroke.
  if (!dashed) {
    layer.line(x0, y0, x1, y1, width, clip);
    return;
  }
  const double length = std::hypot(x1 - x0, y1 - y0);
  for_each_contour_dash(x0, y0, x1, y1, width, [&](double t0, double t1) {
    // Dash offsets t0 and t1 are distances along the segment, mapped back to points through the
    // unit direction.
    const double ux = (x1 - x0) / length;
    const double uy = (y1 - y0) / length;
    layer.line(x0 + ux * t0, y0 + uy * t0, x0 + ux * t1, y0 + uy * t1, width, clip);
  });
}

}  // namespace

double fill_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  // Rec. 709 luma weights, scaled to 0..1: white gives 1.0 and pure green gives 0.7152.
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

Rgba halo_color(Rgba overlay) noexcept {
  Rgba halo = kOverlayHalo;
  const unsigned a = overlay.a;
  // Halo alpha scales by the square of the overlay alpha, rounded (65025 is 255 squared, 32512
  // about half of it). An overlay alpha of 255 keeps the full halo alpha; 128 keeps about a
  // quarter.
  halo.a = static_cast<std::uint8_t>((static_cast<unsigned>(kOverlayHalo.a) * a * a + 32512u) / 65025u);
  return halo;
}

std::uint32_t halo_width(std::uint32_t width) noexcept {
  // Two pixels wider than the line; width 0 counts as 1, and the result saturates at the maximum.
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  return w > std::numeric_limits<std::uint32_t>::max() - 2 ? std::numeric_limits<std::uint32_t>::max() : w + 2;
}

std::optional<DarkFill> DarkFill::of(const Canvas& raster, std::uint32_t map_x, std::uint32_t map_y) {
  const std::size_t n = std::size_t{raster.width} * raster.height;
  // A DarkFill exists only when the raster holds at least one dark, filled pixel. A too-short
  // buffer or empty raster also gives nullopt.
  if (n == 0 || raster.rgba.size() < n * 4) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    if (dark_pixel(raster.rgba.data() + 4 * i)) return DarkFill(raster, map_x, map_y);
  }
  return std::nullopt;
}

std::optional<double> DarkFill::luma_at(double canvas_x, double canvas_y) const noexcept {
  // Canvas coordinates are shifted by the map origin into raster pixels.
  const double lx = std::floor(canvas_x - static_cast<double>(map_x_));
  const double ly = std::floor(canvas_y - static_cast<double>(map_y_));
  // Written so that NaN falls outside too.
  if (!(lx >= 0.0 && lx < static_cast<double>(raster_->width) && ly >= 0.0 &&
        ly < static_cast<double>(raster_->height)))
    return std::nullopt;
  const std::uint8_t* p =
      raster_->rgba.data() + raster_->offset(static_cast<std::uint32_t>(lx), static_cast<std::uint32_t>(ly));
  if (p[3] < kFillAlpha) return std::nullopt;
  return fill_luma(p[0], p[1], p[2]);
}

bool DarkFill::dark_along(double x0, double y0, double x1, double y1) const noexcept {
  double sum = 0.0;
  int count = 0;
  // Samples both ends and the midpoint, skipping points off the raster or unfilled. Example: lumas
  // 0.1 and 0.2 with one point off the map average 0.15.
  for (const double f : {0.0, 0.5, 1.0}) {
    if (const auto luma = luma_at(x0 + (x1 - x0) * f, y0 + (y1 - y0) * f)) {
      sum += *luma;
      ++count;
    }
  }
  return count > 0 && sum / count < kDarkFillLuma;
}

void HaloLayer::touch(double x_min, double x_max, double y_min, double y_max, double reach) {
  // The coverage canvas is allocated at the first touch.
  if (coverage_.width == 0 && width_ != 0 && height_ != 0) coverage_ = Canvas(width_, height_, Rgba{0, 0, 0, 0});
  const auto clamp_x = [&](double v) {
    return static_cast<std::int64_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(width_) - 1.0));
  };
  const auto clamp_y = [&](double v) {
    return static_cast<std::int64_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(height_) - 1.0));
  };
  // Boxes lying entirely off the canvas, even after reach, leave the dirty rectangle unchanged.
  if (!(x_max + reach >= 0.0 && y_max + reach >= 0.0 && x_min - reach < width_ && y_min - reach < height_)) return;
  const std::int64_t a = clamp_x(x_min - reach);
  const std::int64_t b = clamp_x(x_max + reach);
  const std::int64_t c = clamp_y(y_min - reach);
  const std::int64_t d = clamp_y(y_max + reach);
  // x0_ > x1_ marks an empty dirty rectangle. The first touch sets it, and later touches grow it.
  if (x0_ > x1_) {
    x0_ = a, x1_ = b, y0_ = c, y1_ = d;
  } else {
    x0_ = std::min(x0_, a), x1_ = std::max(x1_, b), y0_ = std::min(y0_, c), y1_ = std::max(y1_, d);
  }
}

void HaloLayer::line(double x0, double y0, double x1, double y1, std::uint32_t width, const ClipRect& clip) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const std::uint32_t wide = halo_width(width);
  // The reach is half the halo width plus a 2-pixel margin.
  touch(std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1), wide / 2.0 + 2.0);
  draw::draw_line_aa_width(coverage_, kCoverage, wide, x0, y0, x1, y1, clip);
}

void HaloLayer::disc(double cx, double cy, double radius, const ClipRect& clip) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius)) return;
  touch(cx, cx, cy, cy, radius + 2.0);
  draw::draw_circle_fill_aa(coverage_, kCoverage, cx, cy, radius, clip);
}

void HaloLayer::blend_onto(Canvas& canvas, Rgba halo) {
  if (x0_ > x1_) return;
  // On a canvas of another size, coverage is still cleared but nothing is blended.
  const bool same_size = canvas.width == coverage_.width && canvas.height == coverage_.height &&
                         canvas.rgba.size() == coverage_.rgba.size();
  for (std::int64_t y = y0_; y <= y1_; ++y) {
    for (std::int64_t x = x0_; x <= x1_; ++x) {
      const std::size_t o = coverage_.offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const unsigned c = coverage_.rgba[o];
      if (c == 0) continue;
      // Each pixel is cleared as it is read, so only the dirty rectangle needs visiting and the
      // layer is blank for the next overlay.
      coverage_.rgba[o] = coverage_.rgba[o + 1] = coverage_.rgba[o + 2] = coverage_.rgba[o + 3] = 0;
      // Pixel alpha is coverage times halo alpha over 255, rounded.
      if (same_size) draw::blend_pixel(canvas, x, y, halo, static_cast<std::uint8_t>((c * halo.a + 127u) / 255u));
    }
  }
  // Resets to the empty, inverted rectangle.
  x0_ = y0_ = 1;
  x1_ = y1_ = 0;
}

void draw_contour_halos(Canvas& canvas, const MapLayout& layout, std::span<const overlay::ContourOverlay> overlays,
                        const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip,
                        const DarkFill& fill) {
  const MapRect map = layout.map_rect();
  const double ox = map.x;
  const double oy = map.y;
  HaloLayer layer(canvas);
  for (const overlay::ContourOverlay& o : overlays) {
    // An overlay needs at least 2 by 2 points to have a cell.
    if (o.nx < 2 || o.ny < 2) continue;
    const Rgba halo = halo_color(o.color);
    if (halo.a == 0) continue;
    const bool dashed = o.pattern == ContourPattern::Dashed;
    // When binned, only each level's listed cells are visited. Otherwise every cell is scanned for
    // every level.
    const ContourCellBins bins = bin_contour_cells(o, pixels, cached_projected_valid_rows(pixels, o.nx, o.ny));
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
      const double level = o.levels[k];
      const std::uint32_t width = contour_stroke_width(o, k);
      const auto segment = [&](const PixelPoint& a, const PixelPoint& b) {
        if (mask && !contour_segment_touches_mask(*mask, a, b)) return;
        const double x0 = a.first + ox;
        const double y0 = a.second + oy;
        const double x1 = b.first + ox;
        const double y1 = b.second + oy;
        if (fill.dark_along(x0, y0, x1, y1)) halo_stroke(layer, width, dashed, x0, y0, x1, y1, clip);
      };
      const auto visit = [&](std::size_t cell) {
        const auto crossing = contour_cell_intersections(map, o, pixels, cell, level);
        if (!crossing || crossing->count < 2) return;
        segment(crossing->points[0], crossing->points[1]);
        // A cell with four crossings yields two separate segments.
        if (crossing->count == 4) segment(crossing->points[2], crossing->points[3]);
      };
      if (bins.binned) {
        for (std::size_t c = bins.offsets[k]; c < bins.offsets[k + 1]; ++c) visit(bins.cells[c]);
      } else {
        for (std::size_t j = 0; j + 1 < o.ny; ++j)
          for (std::size_t i = 0; i + 1 < o.nx; ++i) visit(j * o.nx + i);
      }
    }
    // Blending once per overlay gives each overlay's halos their own colour.
    layer.blend_onto(canvas, halo);
  }
}

}  // namespace velmora_render
