#pragma once
// The 8 x 8 bitmap font that text falls back to when no font face loaded: the common
// public-domain basic ASCII set, one glyph per code point 0-127, eight row bytes from top to
// bottom, bit 0 of a row byte being the leftmost pixel. Code points 0-32 and 127 are blank.

#include <array>
#include <cstdint>

namespace velmora_render::text {

using BitmapGlyph = std::array<std::uint8_t, 8>;

// The glyph of an ASCII code point; code points of 128 and above have no glyph (all zero).
BitmapGlyph bitmap_glyph(char32_t code_point) noexcept;

}  // namespace velmora_render::text
