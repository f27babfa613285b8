#pragma once
// Pixel checks for the overlay tests. Text is blended, but a pixel a glyph covers fully takes
// the text colour exactly, whatever lay under it; so the box of the pixels that hold exactly a
// text's colour tells where that text stands, and a reference drawn on the same background
// tells what it says.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_sounding/paint.hpp"

namespace bridge_test {

using velmora_render::Canvas;

inline constexpr std::uint32_t kSentinel = 0xff00ff00;  // a colour the overlay never paints

struct Box {
  std::int64_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  bool operator==(const Box&) const = default;
};

inline std::uint32_t at(const Canvas& c, std::uint32_t x, std::uint32_t y) { return c.pixel(x, y).to_u32(); }

// The box of pixels exactly `colour` inside [x0, x1] x [y0, y1].
inline Box ink_box(const Canvas& c, std::uint32_t colour, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1) {
  Box b;
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, c.height - 1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= std::min<std::int64_t>(x1, c.width - 1); ++x)
      if (at(c, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) == colour) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

// The same for a text drawn alone at (x, y) (right-aligned at x when `right`).
inline Box text_ink(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t step, std::uint32_t colour,
                    bool right = false, std::uint32_t width = 2400, std::uint32_t height = 1900) {
  Canvas c(width, height, velmora_render::Rgba::from_u32(kSentinel));
  if (right)
    velmora_sounding::native_table::draw_text_right(c, text, x, y, step, colour);
  else
    velmora_sounding::native_table::draw_text(c, text, x, y, step, colour);
  return ink_box(c, colour, 0, 0, width - 1, height - 1);
}

// Whether the two canvases agree on every pixel of [x0, x1] x [y0, y1].
inline bool same_region(const Canvas& a, const Canvas& b, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                        std::uint32_t y1) {
  for (std::uint32_t y = y0; y <= y1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

inline std::size_t count(const Canvas& c, std::uint32_t colour, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                         std::uint32_t y1) {
  std::size_t n = 0;
  for (std::uint32_t y = y0; y <= y1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x) n += at(c, x, y) == colour;
  return n;
}

}  // namespace bridge_test
