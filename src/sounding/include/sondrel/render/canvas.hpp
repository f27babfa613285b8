#pragma once
// The sounding image's raster: an RGBA8 pixel buffer with the few drawing operations its
// panels need (blended pixels, anti-aliased and dashed lines, circles, discs, triangles,
// rectangles, wind barbs and one line of text).
//
// Coordinates are pixels from the top-left corner, x to the right and y downwards. Colours are
// 32-bit words 0xAABBGGRR (red in the lowest byte, alpha in the highest), so a colour's four
// little-endian bytes are a pixel's bytes r, g, b, a. Every operation clips silently: pixels off
// the canvas are skipped, and non-finite coordinates, degenerate triangles, negative radii and
// lines spanning more than 10000 pixels draw nothing. Nothing here fails.
//
// Text is the embedded Source Sans 3 Regular face (1000 units per em, ascender 1000, descender
// -326), parsed once per process by FreeType and rasterised unhinted: at scale s a line is
// 20 s + 2 pixels from the descender to the ascender, glyphs are laid out along their advance
// widths without kerning, and each glyph's coverage is blended over its pixel box. When the face
// cannot be parsed every text operation of the process uses a 7 x 10 bitmap font instead.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"

namespace sondrel::render::canvas {

// The colour of a new canvas: opaque, red 0x0a, green 0x0a, blue 0x16.
inline constexpr std::uint32_t kBackground = 0xff160a0a;

// Which font a text operation uses: the process's (the face, or the bitmap font when the face
// did not parse), or the bitmap font regardless (so tests can reach the fallback).
enum class TextFont : std::uint8_t { Process, Bitmap };

struct Canvas {
  std::vector<std::uint8_t> pixels;  // width x height x 4 bytes, rows top to bottom, no padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Every pixel kBackground.
  Canvas(std::uint32_t width, std::uint32_t height);

  // The colour over pixel (x, y): alpha 255 replaces red, green and blue; otherwise each
  // becomes src a + dst (1 - a) with a = alpha / 255 in single precision, clamped and
  // truncated. The pixel's alpha byte becomes 255. Alpha 0 or a pixel off the canvas: nothing.
  void put_pixel_blend(std::int32_t x, std::int32_t y, std::uint32_t color) noexcept;

  // Two-pixel-wide anti-aliased line along the major axis (Wu's method, the minor position
  // starting one gradient step past the start).
  void draw_line_aa(double x0, double y0, double x1, double y1, std::uint32_t color) noexcept;
  // `width` parallel anti-aliased lines one pixel apart (offsets -(width / 2) .. width / 2
  // along the normal), each walked as dashes of `dash` and gaps of `gap` pixels from its start.
  void draw_thick_dashed_line(double x0, double y0, double x1, double y1, std::uint32_t color, std::int32_t width,
                              double dash, double gap) noexcept;
  // One-pixel Bresenham line, both ends painted.
  void draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t color) noexcept;
  // Midpoint circle outline and disc of radius r.
  void draw_circle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t color) noexcept;
  void fill_circle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t color) noexcept;
  // Pixels whose centres lie inside the triangle (edges included, either winding).
  void fill_triangle(double x0, double y0, double x1, double y1, double x2, double y2, std::uint32_t color) noexcept;
  // Outline through the corner pixels (x, y) and (x + w - 1, y + h - 1).
  void draw_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t color) noexcept;
  // A wind barb at station (x, y) for the wind (u, v) in screen axes, in the unit whose 5, 10
  // and 50 are the half barb, barb and pennant (knots): shaft `length` pixels towards where the
  // wind comes from, marks from the tip inwards; below 2.5 a calm disc of radius 2.
  void draw_wind_barb(double x, double y, double u, double v, double length, std::uint32_t color,
                      std::int32_t width) noexcept;
  // One bitmap glyph, its cell's top-left corner at (x, y), never scaled.
  void draw_char(char32_t ch, std::int32_t x, std::int32_t y, std::uint32_t color) noexcept;
  // One line of UTF-8 text, left edge x, top of the line y, 20 scale + 2 pixels high (scale
  // below 1 counts as 1).
  void draw_text_scaled(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t color, std::int32_t scale,
                        TextFont font = TextFont::Process) noexcept;

  // The pixels as the map renderer's canvas (for PNG encoding and overlays); leaves this
  // canvas empty.
  velmora_render::Canvas into_image() && noexcept;
};

// The marks of a barb for wind speed s (drawn speed 5 floor((s + 2.5) / 5)), from the tip
// inwards: `t` is the mark's distance from the station along the shaft, for a shaft `length`
// pixels long. Pennants are 0.25 length + spacing apart, barbs one spacing (max(0.16 length,
// 2)); a lone half barb sits 1.5 spacings in from the tip. None below 2.5 (the calm disc).
enum class BarbMark : std::uint8_t { Pennant, Barb, HalfBarb };
struct BarbMarkAt {
  BarbMark kind;
  double t;
  bool operator==(const BarbMarkAt&) const = default;
};
std::vector<BarbMarkAt> wind_barb_marks(double speed, double length);

// The width draw_text_scaled gives the text: the right edge of the last glyph with an outline
// (trailing blanks add nothing), else the pen position after the last glyph rounded up; 0 for
// an empty text. Bitmap font: scale x (8 x byte count - 1).
std::uint32_t text_width_scaled(std::string_view text, std::int32_t scale, TextFont font = TextFont::Process) noexcept;

// Whether the process's text uses the face (false: it did not parse, the bitmap font draws).
bool text_face_loaded() noexcept;

// The ten rows of a bitmap glyph, top first; bit 6 is the leftmost of seven columns.
// Lower-case letters give the capitals; characters without a glyph give a blank cell.
std::array<std::uint16_t, 10> char_bitmap(char32_t ch) noexcept;

}  // namespace sondrel::render::canvas
