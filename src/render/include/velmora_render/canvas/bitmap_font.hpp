#pragma once
// The 8 x 8 bitmap font that text falls back to when no font face loaded: the common
// public-domain basic ASCII set, one glyph per code point 0-127, eight row bytes from top to
// bottom, bit 0 of a row byte being the leftmost pixel. Code points 0-32 and 127 are blank.

#include <array>
#include <cstdint>
#include <string_view>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render::text {

using BitmapGlyph = std::array<std::uint8_t, 8>;

// The glyph of an ASCII code point; code points of 128 and above have no glyph (all zero).
BitmapGlyph bitmap_glyph(char32_t code_point) noexcept;

// Text in the bitmap font (text.hpp uses these when no face loaded). Every set bit of a glyph is
// an n x n block of pixels; the block size for a scale step (as the caller passes it) and a
// size factor is n = max(1, round(clamp(size_factor, 0.65, 2.0) x step)).
std::uint32_t bitmap_block_size(std::uint32_t scale_step, float size_factor) noexcept;

// 8 x n x the text's length in bytes, truncated to 32 bits.
std::uint32_t bitmap_text_width(std::string_view text, std::uint32_t block) noexcept;

// max(12, 8 x n), saturated.
std::uint32_t bitmap_line_height(std::uint32_t block) noexcept;

// Characters (UTF-8; an invalid byte counts as one character) are placed 8 x n pixels apart from
// x; for character i, glyph row r and set bit b the n x n block at column x + (8 i + b) n, row
// y + r n is set to the colour exactly as given (no blending). Characters of code point 128 and
// above draw nothing but take their place. Pixels outside the canvas, and outside the clip
// rectangle when there is one, are clipped.
void draw_bitmap_text(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, Rgba colour,
                      std::uint32_t block, const ClipRect& clip = {}) noexcept;

}  // namespace velmora_render::text
