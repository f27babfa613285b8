#pragma once
// One line of text laid out in a face (private to the render library; the text tests read it
// too). Positions are canvas pixels: x grows right, y grows down, y is the baseline.

#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora_render/canvas/fonts.hpp"

namespace velmora_render::text {

struct LaidOutGlyph {
  std::uint32_t glyph = 0;  // glyph index in the face
  double x = 0.0;           // pen position (the glyph's origin)
  double y = 0.0;           // baseline
  double advance = 0.0;     // scaled advance width
  bool has_box = false;     // false for blank glyphs (no outline), such as the space
  // Pixel box of the glyph's outline (control box scaled, floored and ceiled): columns
  // [left, right), rows [top, bottom). Valid only when has_box.
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

// Font units to pixels for a pixel size: pixel_size / (ascender - descender).
double face_scale(const FontFace& face, float pixel_size) noexcept;

// Lays `text` (UTF-8; invalid bytes read as U+FFFD) out on one line from (x, baseline):
// advances and pair kerning scaled by face_scale. Takes the face's lock.
std::vector<LaidOutGlyph> lay_out_line(const FontFace& face, std::string_view text, float pixel_size, double x,
                                       double baseline);

}  // namespace velmora_render::text
