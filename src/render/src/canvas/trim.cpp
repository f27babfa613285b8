/*
 * Trims background rows from a canvas and centres its content horizontally. A pixel matches the
 * background when its summed RGBA difference from the background colour is within
 * kBackgroundTolerance. Vertical trimming keeps two background rows around the outermost
 * non-background rows. Horizontal centring moves content pixels so the left and right margins
 * differ by at most one. Both return the input unchanged when it is malformed, too small or holds
 * nothing to move.
 */
#include "velmora_render/canvas/trim.hpp"

#include <cstddef>
#include <cstdlib>
#include <optional>

#include "velmora_core/settings.hpp"

namespace velmora_render {
namespace {

// Sum of absolute differences over all four channels, from 0 to 1020.
int channel_distance(const std::uint8_t* p, Rgba bg) noexcept {
  return std::abs(int{p[0]} - int{bg.r}) + std::abs(int{p[1]} - int{bg.g}) + std::abs(int{p[2]} - int{bg.b}) +
         std::abs(int{p[3]} - int{bg.a});
}

bool well_formed(const Canvas& canvas) noexcept {
  return canvas.rgba.size() == static_cast<std::size_t>(canvas.width) * canvas.height * 4;
}

// Stricter than the row test: a faint (low-alpha) pixel never counts as content, whatever its
// colour.
bool is_content(const std::uint8_t* p, Rgba bg) noexcept {
  return p[3] > kBackgroundTolerance && channel_distance(p, bg) > kBackgroundTolerance;
}

}  // namespace

// Rows past the bottom and malformed canvases report false, so callers never read outside rgba.
bool row_is_canvas_background(const Canvas& canvas, std::uint32_t row, Rgba background) noexcept {
  if (row >= canvas.height || !well_formed(canvas)) return false;
  const std::uint8_t* p = canvas.rgba.data() + canvas.offset(0, row);
  for (std::uint32_t x = 0; x < canvas.width; ++x, p += 4)
    if (channel_distance(p, background) > kBackgroundTolerance) return false;
  return true;
}

Canvas trim_vertical_canvas_whitespace(const Canvas& canvas, Rgba background) {
  const std::uint32_t h = canvas.height;
  if (h <= 2 || !well_formed(canvas)) return canvas;
  std::optional<std::uint32_t> first;
  for (std::uint32_t y = 0; y < h; ++y)
    if (!row_is_canvas_background(canvas, y, background)) {
      first = y;
      break;
    }
  if (!first) return canvas;
  std::uint32_t last = *first;
  for (std::uint32_t y = h; y-- > *first;)
    if (!row_is_canvas_background(canvas, y, background)) {
      last = y;
      break;
    }
  // Two-row margins, clamped to the canvas: with h = 10 and content in rows 4..5, rows 2..7 are
  // kept.
  const std::uint32_t top = *first >= 2 ? *first - 2 : 0;
  const std::uint32_t bottom = last + 2 < h ? last + 2 : h - 1;
  if (top == 0 && bottom == h - 1) return canvas;
  Canvas out;
  out.width = canvas.width;
  out.height = bottom - top + 1;
  const auto begin = canvas.rgba.begin() + static_cast<std::ptrdiff_t>(canvas.offset(0, top));
  out.rgba.assign(begin, begin + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(out.width) * out.height * 4));
  return out;
}

Canvas center_horizontal_canvas_content(const Canvas& canvas, Rgba background) {
  const std::uint32_t w = canvas.width;
  const std::uint32_t h = canvas.height;
  if (w <= 2 || h == 0 || !well_formed(canvas)) return canvas;
  std::int64_t left = -1;
  std::int64_t right = -1;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = canvas.rgba.data() + canvas.offset(0, y);
    for (std::uint32_t x = 0; x < w; ++x) {
      if (!is_content(row + std::size_t{x} * 4, background)) continue;
      if (left < 0 || x < left) left = x;
      if (x > right) right = x;
    }
  }
  if (left < 0) return canvas;
  // Right margin minus left margin. With w = 10 and content in columns 1..2, d = 7 - 1 = 6 and
  // shift = 3, moving it to 4..5.
  const std::int64_t d = (static_cast<std::int64_t>(w) - 1 - right) - left;
  if (d >= -1 && d <= 1) return canvas;
  // With d = -5, shift = -2, so margins 6 and 1 become 4 and 3.
  const std::int64_t shift = d / 2;  // C++ division truncates toward zero
  // Only content pixels are copied, so every non-content pixel comes out as exactly the background
  // colour.
  Canvas out(w, h, background);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = canvas.rgba.data() + canvas.offset(0, y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = row + std::size_t{x} * 4;
      if (!is_content(p, background)) continue;
      const std::int64_t to = static_cast<std::int64_t>(x) + shift;
      if (to < 0 || to >= static_cast<std::int64_t>(w)) continue;
      out.set_pixel(static_cast<std::uint32_t>(to), y, Rgba{p[0], p[1], p[2], p[3]});
    }
  }
  return out;
}

bool trim_vertical_whitespace_requested() {
  return velmora_core::settings::flag_true_words("VELMORA_TRIM_VERTICAL_WHITESPACE", false);
}

}  // namespace velmora_render
