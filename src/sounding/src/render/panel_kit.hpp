#pragma once
// Small drawing steps the sounding panels share (private to the library).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "sondrel/render/canvas.hpp"
#include "velmora_core/numeric.hpp"

namespace sondrel::render::kit {

// A float pixel coordinate as a pixel: truncated toward zero, saturated, NaN giving 0.
inline std::int32_t to_px(double v) noexcept { return velmora_core::numeric::saturating_cast<std::int32_t>(v); }

// Columns x0..x1 of row y through put_pixel_blend, clipped to the canvas (an opaque colour
// sets the pixels, a translucent one blends).
inline void fill_span(canvas::Canvas& c, std::int64_t x0, std::int64_t x1, std::int64_t y,
                      std::uint32_t colour) noexcept {
  if (y < 0 || y >= static_cast<std::int64_t>(c.height)) return;
  const std::int64_t a = std::max<std::int64_t>(x0, 0);
  const std::int64_t b = std::min<std::int64_t>(x1, static_cast<std::int64_t>(c.width) - 1);
  for (std::int64_t x = a; x <= b; ++x)
    c.put_pixel_blend(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour);
}

// fill_span over rows y0..y1.
inline void fill_rows(canvas::Canvas& c, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1,
                      std::uint32_t colour) noexcept {
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, c.height); ++y)
    fill_span(c, x0, x1, y, colour);
}

// Anti-aliased lines at offsets -spread .. +spread pixels along the segment's unit normal
// (-dy, dx) / max(length, 1).
inline void offset_lines(canvas::Canvas& c, double x0, double y0, double x1, double y1, std::uint32_t colour,
                         int spread) noexcept {
  const double dx = x1 - x0, dy = y1 - y0;
  const double len = std::max(std::hypot(dx, dy), 1.0);
  const double nx = -dy / len, ny = dx / len;
  for (int k = -spread; k <= spread; ++k) c.draw_line_aa(x0 + k * nx, y0 + k * ny, x1 + k * nx, y1 + k * ny, colour);
}

// A height band of a wind trace: heights below `below` (m AGL) take its colour; the last band
// of a list (its `below` NaN) takes every other height, NaN included.
struct HeightBand {
  double below;
  std::uint32_t colour;
  std::string_view label;
};

inline std::uint32_t band_colour(std::span<const HeightBand> bands, double h) noexcept {
  for (const HeightBand& b : bands)
    if (h < b.below) return b.colour;
  return bands.back().colour;
}

}  // namespace sondrel::render::kit
