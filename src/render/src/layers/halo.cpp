/*
 * Draws halos behind contour lines only where they cross a dark fill. DarkFill samples the luma of
 * a filled raster under canvas positions. HaloLayer collects per-pixel coverage from lines and
 * discs into its own buffer, keeping the maximum rather than a sum, and tracks a dirty box that
 * blend_onto composites and then clears. draw_contour_halos walks each overlay's contour crossings
 * level by level. It strokes the segments that touch the mask and lie over dark fill into the
 * layer, then blends the layer once per overlay in that overlay's halo colour.
 */
#include "velmora_render/layers/halo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/layers/contour_cells.hpp"
#include "velmora_render/layers/contour_stage.hpp"
#include "velmora_render/layers/contour_stroke.hpp"

namespace velmora_render {
namespace {

// Fill pixels below half opacity count as no fill, both here and in fill_luma_at.
constexpr std::uint8_t kFillAlpha = 128;

bool dark_pixel(const std::uint8_t* p) noexcept {
  return p[3] >= kFillAlpha && fill_luma(p[0], p[1], p[2]) < kDarkFillLuma;
}

// One contour segment's halo: the segment (or each of its dashes, in the contour's own dash
// pattern) drawn halo-wide.
void halo_stroke(HaloLayer& layer, std::uint32_t width, bool dashed, double x0, double y0, double x1, double y1,
                 const ClipRect& clip) {
  if (!dashed) {
    layer.line(x0, y0, x1, y1, width, clip);
    return;
  }
  const double length = std::hypot(x1 - x0, y1 - y0);
  for_each_contour_dash(x0, y0, x1, y1, width, [&](double t0, double t1) {
    const double ux = (x1 - x0) / length;
    const double uy = (y1 - y0) / length;
    layer.line(x0 + ux * t0, y0 + uy * t0, x0 + ux * t1, y0 + uy * t1, width, clip);
  });
}

}  // namespace

// Rec. 709 luma weights, giving 0 for black and 1 for white.
double fill_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

Rgba halo_color(Rgba overlay) noexcept {
  Rgba halo = kOverlayHalo;
  const unsigned a = overlay.a;
  // Scales the halo's alpha by the square of the overlay's alpha, rounded to nearest (32512 is
  // about half of 65025). An opaque overlay keeps kOverlayHalo.a, and overlay alpha 128 gives
  // about a quarter of it (16384 / 65025 ≈ 0.25).
  halo.a = static_cast<std::uint8_t>((static_cast<unsigned>(kOverlayHalo.a) * a * a + 32512u) / 65025u);
  return halo;
}

std::uint32_t halo_width(std::uint32_t width) noexcept {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1);
  // Two pixels wider than the stroke, one on each side. Width 0 counts as 1, so it gives 3, and
  // width 4 gives 6. The sum saturates instead of wrapping.
  return velmora_core::numeric::saturating_add<std::uint32_t>(w, 2);
}

std::optional<DarkFill> DarkFill::of(const Canvas& raster, std::uint32_t map_x, std::uint32_t map_y) {
  const std::size_t n = std::size_t{raster.width} * raster.height;
  // Rejects an empty raster or one whose buffer is shorter than width × height RGBA pixels.
  if (n == 0 || raster.rgba.size() < n * 4) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    // A DarkFill exists only when at least one pixel is opaque enough and darker than
    // kDarkFillLuma.
    if (dark_pixel(raster.rgba.data() + 4 * i)) return DarkFill(raster, map_x, map_y);
  }
  return std::nullopt;
}

namespace {

// The fill's luma under a canvas position into `luma`; false where there is no fill.
inline bool fill_luma_at(const Canvas& raster, std::uint32_t map_x, std::uint32_t map_y, double canvas_x,
                         double canvas_y, double& luma) noexcept {
  // Canvas positions are shifted into raster space by the map origin, and floor picks the pixel
  // that contains the point.
  const double lx = std::floor(canvas_x - static_cast<double>(map_x));
  const double ly = std::floor(canvas_y - static_cast<double>(map_y));
  // Written so that NaN falls outside too.
  if (!(lx >= 0.0 && lx < static_cast<double>(raster.width) && ly >= 0.0 && ly < static_cast<double>(raster.height)))
    return false;
  const std::uint8_t* p =
      raster.rgba.data() + raster.offset(static_cast<std::uint32_t>(lx), static_cast<std::uint32_t>(ly));
  if (p[3] < kFillAlpha) return false;
  luma = fill_luma(p[0], p[1], p[2]);
  return true;
}

}  // namespace

std::optional<double> DarkFill::luma_at(double canvas_x, double canvas_y) const noexcept {
  double luma = 0.0;
  if (!fill_luma_at(*raster_, map_x_, map_y_, canvas_x, canvas_y, luma)) return std::nullopt;
  return luma;
}

bool DarkFill::dark_along(double x0, double y0, double x1, double y1) const noexcept {
  double sum = 0.0;
  int count = 0;
  for (const double f : {0.0, 0.5, 1.0}) {
    double luma = 0.0;
    if (fill_luma_at(*raster_, map_x_, map_y_, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, luma)) {
      sum += luma;
      ++count;
    }
  }
  // Averages luma over those of the two ends and midpoint that land on fill. A segment with no
  // sample on fill is never dark.
  return count > 0 && sum / count < kDarkFillLuma;
}

template <class Coverage>
void HaloLayer::cover(double x_min, double x_max, double y_min, double y_max, const ClipRect& clip, Coverage coverage) {
  // Coverage is sampled at pixel centres within the given box, clipped to the layer and the clip.
  // Each pixel keeps the largest coverage any shape gave it, so overlapping strokes do not build
  // up.
  if (width_ == 0 || height_ == 0) return;
  // The pixels whose centres can be covered, on the layer and inside the clip.
  double bx0 = std::floor(x_min), bx1 = std::ceil(x_max), by0 = std::floor(y_min), by1 = std::ceil(y_max);
  bx0 = std::max(bx0, 0.0);
  by0 = std::max(by0, 0.0);
  bx1 = std::min(bx1, static_cast<double>(width_) - 1.0);
  by1 = std::min(by1, static_cast<double>(height_) - 1.0);
  if (clip) {
    bx0 = std::max(bx0, static_cast<double>(clip->x0));
    by0 = std::max(by0, static_cast<double>(clip->y0));
    bx1 = std::min(bx1, static_cast<double>(clip->x1));
    by1 = std::min(by1, static_cast<double>(clip->y1));
  }
  if (!(bx0 <= bx1 && by0 <= by1)) return;  // also NaN
  // The buffer is allocated on the first shape that reaches a pixel; blend_onto zeroes what it
  // visits, so it is reused afterwards.
  if (coverage_.empty()) coverage_.assign(std::size_t{width_} * height_, 0);
  const auto xa = static_cast<std::int64_t>(bx0), xb = static_cast<std::int64_t>(bx1);
  const auto ya = static_cast<std::int64_t>(by0), yb = static_cast<std::int64_t>(by1);
  for (std::int64_t y = ya; y <= yb; ++y) {
    std::uint8_t* row = coverage_.data() + static_cast<std::size_t>(y) * width_;
    for (std::int64_t x = xa; x <= xb; ++x) {
      const double c = coverage(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5);
      if (!(c > 0.0)) continue;
      // Coverage at or above 1 maps to 255; for example, 0.5 maps to 128.
      const auto v = static_cast<std::uint8_t>(std::lround(std::min(c, 1.0) * 255.0));
      row[x] = std::max(row[x], v);
    }
  }
  // x0_ > x1_ marks an empty dirty box, so the first shape sets it and later ones grow it.
  if (x0_ > x1_) {
    x0_ = xa, x1_ = xb, y0_ = ya, y1_ = yb;
  } else {
    x0_ = std::min(x0_, xa), x1_ = std::max(x1_, xb), y0_ = std::min(y0_, ya), y1_ = std::max(y1_, yb);
  }
}

void HaloLayer::line(double x0, double y0, double x1, double y1, std::uint32_t width, const ClipRect& clip) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  // With stroke width 2 the halo is 4 wide and edge is 2.5. A centre 1.5 or nearer to the segment
  // gets full coverage, one 2.0 away gets 0.5, and one 2.5 or farther gets none, giving a
  // one-pixel soft rim.
  const double edge = static_cast<double>(halo_width(width)) / 2.0 + 0.5;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double length_sq = dx * dx + dy * dy;
  cover(std::min(x0, x1) - edge, std::max(x0, x1) + edge, std::min(y0, y1) - edge, std::max(y0, y1) + edge, clip,
        [&](double cx, double cy) {
          // Projects the pixel centre onto the segment, clamped to its ends, so ends get round
          // caps. A zero-length segment measures from its start and becomes a disc.
          double t = length_sq > 1e-12 ? ((cx - x0) * dx + (cy - y0) * dy) / length_sq : 0.0;
          t = std::clamp(t, 0.0, 1.0);
          // Canvas distances are far from overflow: the plain root, not hypot's guarded one.
          const double px = cx - (x0 + t * dx);
          const double py = cy - (y0 + t * dy);
          return edge - std::sqrt(px * px + py * py);
        });
}

void HaloLayer::disc(double cx, double cy, double radius, const ClipRect& clip) {
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) || !(radius > 0.0)) return;
  // Coverage ramps from full at radius - 0.5 to none at radius + 0.5.
  const double edge = radius + 0.5;
  cover(cx - edge, cx + edge, cy - edge, cy + edge, clip,
        [&](double px, double py) { return edge - std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)); });
}

void HaloLayer::blend_onto(Canvas& canvas, Rgba halo) {
  if (x0_ > x1_) return;
  // Halo alpha is coverage × halo.a / 255, rounded; for example, coverage 128 with alpha 200 gives
  // 100. Blending happens only when the canvas matches the layer's size, but coverage is cleared
  // either way.
  const bool same_size = canvas.width == width_ && canvas.height == height_;
  for (std::int64_t y = y0_; y <= y1_; ++y) {
    std::uint8_t* row = coverage_.data() + static_cast<std::size_t>(y) * width_;
    for (std::int64_t x = x0_; x <= x1_; ++x) {
      const unsigned c = row[x];
      if (c == 0) continue;
      row[x] = 0;
      if (same_size) draw::blend_pixel(canvas, x, y, halo, static_cast<std::uint8_t>((c * halo.a + 127u) / 255u));
    }
  }
  // Resets the dirty box to empty so the next overlay starts fresh.
  x0_ = y0_ = 1;
  x1_ = y1_ = 0;
}

void draw_contour_halos(Canvas& canvas, const MapLayout& layout, std::span<const overlay::ContourOverlay> overlays,
                        const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip,
                        const DarkFill& fill, std::span<const ContourCellBins> given_bins) {
  const MapRect map = layout.map_rect();
  const double ox = map.x0;
  const double oy = map.y0;
  HaloLayer layer(canvas);
  // Precomputed bins are used only when there is exactly one per overlay; otherwise each overlay's
  // cells are binned here.
  const bool have_bins = given_bins.size() == overlays.size();
  for (std::size_t n = 0; n < overlays.size(); ++n) {
    const overlay::ContourOverlay& o = overlays[n];
    if (o.nx < 2 || o.ny < 2) continue;
    const Rgba halo = halo_color(o.color);
    // A halo with zero alpha, for example from a fully transparent overlay, would draw nothing, so
    // the whole overlay is skipped.
    if (halo.a == 0) continue;
    const bool dashed = o.pattern == ContourPattern::Dashed;
    ContourCellBins made;
    if (!have_bins) made = bin_contour_cells(o, pixels, nullptr);
    const ContourCellBins& bins = have_bins ? given_bins[n] : made;
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
      const double level = o.levels[k];
      const std::uint32_t width = contour_stroke_width(o, k);
      const auto segment = [&](const PixelPoint& a, const PixelPoint& b) {
        // Map-local crossing points are shifted by the map origin to canvas positions. When a mask
        // is given, segments that do not touch it are dropped.
        if (mask && !contour_segment_touches_mask(*mask, a, b)) return;
        const double x0 = a.first + ox;
        const double y0 = a.second + oy;
        const double x1 = b.first + ox;
        const double y1 = b.second + oy;
        if (fill.dark_along(x0, y0, x1, y1)) halo_stroke(layer, width, dashed, x0, y0, x1, y1, clip);
      };
      const auto visit = [&](std::size_t cell) {
        const auto crossing = contour_cell_intersections(map, o, pixels, cell, level);
        // A cell yields two crossing points for one segment or four for two; fewer than two draws
        // nothing.
        if (!crossing || crossing->count < 2) return;
        segment(crossing->points[0], crossing->points[1]);
        if (crossing->count == 4) segment(crossing->points[2], crossing->points[3]);
      };
      // Bins list, for level k, the cells from offsets[k] up to offsets[k + 1]; without bins,
      // every cell is tried.
      if (bins.binned) {
        for (std::size_t c = bins.offsets[k]; c < bins.offsets[k + 1]; ++c) visit(bins.cells[c]);
      } else {
        for (std::size_t j = 0; j + 1 < o.ny; ++j)
          for (std::size_t i = 0; i + 1 < o.nx; ++i) visit(j * o.nx + i);
      }
    }
    // Blending once after all of an overlay's levels means overlapping halo strokes within the
    // overlay darken the canvas only once.
    layer.blend_onto(canvas, halo);
  }
}

}  // namespace velmora_render
