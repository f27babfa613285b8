// The sounding image's canvas: blending, lines, dashes, circles, triangles, rectangles, wind
// barbs and text (the face and the bitmap fallback).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sondrel/render/canvas.hpp"

namespace {

using sondrel::render::canvas::BarbMark;
using sondrel::render::canvas::BarbMarkAt;
using sondrel::render::canvas::Canvas;
using sondrel::render::canvas::char_bitmap;
using sondrel::render::canvas::kBackground;
using sondrel::render::canvas::text_width_scaled;
using sondrel::render::canvas::TextFont;
using sondrel::render::canvas::wind_barb_marks;

std::uint32_t pixel(const Canvas& c, std::uint32_t x, std::uint32_t y) {
  const std::size_t o = (static_cast<std::size_t>(y) * c.width + x) * 4;
  return std::uint32_t{c.pixels[o]} | (std::uint32_t{c.pixels[o + 1]} << 8) | (std::uint32_t{c.pixels[o + 2]} << 16) |
         (std::uint32_t{c.pixels[o + 3]} << 24);
}

// The pixels that differ from the background, as (x, y).
std::set<std::pair<std::uint32_t, std::uint32_t>> painted(const Canvas& c) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x)
      if (pixel(c, x, y) != kBackground) out.insert({x, y});
  return out;
}

std::set<std::uint32_t> painted_columns(const Canvas& c, std::uint32_t row) {
  std::set<std::uint32_t> out;
  for (std::uint32_t x = 0; x < c.width; ++x)
    if (pixel(c, x, row) != kBackground) out.insert(x);
  return out;
}

TEST(SoundingCanvas, NewCanvasIsBackground) {
  const Canvas c(3, 2);
  ASSERT_EQ(c.pixels.size(), 24u);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(c, x, y), 0xff160a0au);
}

struct BlendCase {
  const char* name;
  std::int32_t x, y;
  std::uint32_t first;  // painted first at (1, 1) (0 for nothing)
  std::uint32_t color;
  std::uint32_t want;  // the pixel at (1, 1) afterwards
};

TEST(SoundingCanvas, PutPixelBlendTable) {
  const BlendCase cases[] = {
      {"left of the canvas", -1, 0, 0, 0xff0000ff, kBackground},
      {"right of the canvas", 3, 0, 0, 0xff0000ff, kBackground},
      {"alpha 0", 1, 1, 0, 0x00ffffff, kBackground},
      {"opaque replaces", 1, 1, 0, 0xff336699, 0xff336699},
      // 100 x 128 / 255 = 50.2 and 200 x 128 / 255 = 100.4, truncated; alpha becomes 255.
      {"alpha 128 over black", 1, 1, 0xff000000, 0x80c86400, 0xff643200},
      // 255 x (1 - 128 / 255) in single precision is just below 127.
      {"alpha 128 over white", 1, 1, 0xffffffff, 0x80000000, 0xff7e7e7e},
  };
  for (const BlendCase& tc : cases) {
    Canvas c(3, 3);
    if (tc.first != 0) c.put_pixel_blend(1, 1, tc.first);
    c.put_pixel_blend(tc.x, tc.y, tc.color);
    EXPECT_EQ(pixel(c, 1, 1), tc.want) << tc.name;
    if (tc.x != 1 || tc.y != 1) {
      EXPECT_EQ(painted(c).size(), tc.first != 0 ? 1u : 0u) << tc.name;
    }
  }
}

TEST(SoundingCanvas, AntiAliasedLineRowsTenAndEleven) {
  Canvas c(32, 24);
  c.draw_line_aa(10.0, 10.5, 20.0, 10.5, 0xffffffff);
  std::set<std::uint32_t> columns;
  for (std::uint32_t x = 10; x <= 20; ++x) columns.insert(x);
  EXPECT_EQ(painted_columns(c, 10), columns);
  EXPECT_EQ(painted_columns(c, 11), columns);
  EXPECT_EQ(painted(c).size(), 22u);
  // Half alpha each (127 of 255 over the background).
  const std::uint32_t half = pixel(c, 15, 10);
  EXPECT_EQ(half, pixel(c, 15, 11));
  EXPECT_NEAR(static_cast<double>(half & 0xff), 0x0a + (255 - 0x0a) * 127 / 255.0, 1.0);
}

TEST(SoundingCanvas, LinesThatDrawNothing) {
  const struct {
    const char* name;
    double x0, y0, x1, y1;
  } cases[] = {
      {"20000 pixels along x", -10000.0, 5.0, 10000.0, 5.0},
      {"20000 pixels along y", 5.0, -10000.0, 5.0, 10000.0},
      {"NaN endpoint", 1.0, 1.0, std::nan(""), 5.0},
      {"infinite endpoint", 1.0, 1.0, 5.0, INFINITY},
  };
  for (const auto& tc : cases) {
    Canvas c(16, 16);
    c.draw_line_aa(tc.x0, tc.y0, tc.x1, tc.y1, 0xffffffff);
    c.draw_thick_dashed_line(tc.x0, tc.y0, tc.x1, tc.y1, 0xffffffff, 3, 4.0, 2.0);
    EXPECT_TRUE(painted(c).empty()) << tc.name;
  }
  Canvas c(16, 16);
  c.draw_line(0, 0, 20001, 0, 0xffffffff);
  c.draw_line(0, 0, 0, -20001, 0xffffffff);
  EXPECT_TRUE(painted(c).empty());
}

TEST(SoundingCanvas, DashesAndWidths) {
  std::set<std::uint32_t> dashes;
  for (std::uint32_t x = 0; x <= 6; ++x) dashes.insert(x);
  for (std::uint32_t x = 10; x <= 16; ++x) dashes.insert(x);
  for (std::uint32_t x = 20; x <= 25; ++x) dashes.insert(x);
  {
    Canvas c(40, 24);
    c.draw_thick_dashed_line(0.0, 10.5, 25.0, 10.5, 0xffffffff, 1, 6.0, 4.0);
    EXPECT_EQ(painted_columns(c, 10), dashes);
    EXPECT_EQ(painted_columns(c, 11), dashes);
    EXPECT_TRUE(painted_columns(c, 9).empty());
  }
  {
    // Width 3: copies at -1, 0 and +1 along the normal (rows 9 .. 12).
    Canvas c(40, 24);
    c.draw_thick_dashed_line(0.0, 10.5, 25.0, 10.5, 0xffffffff, 3, 6.0, 4.0);
    for (std::uint32_t row : {9u, 10u, 11u, 12u}) EXPECT_EQ(painted_columns(c, row), dashes) << row;
    EXPECT_TRUE(painted_columns(c, 8).empty());
    EXPECT_TRUE(painted_columns(c, 13).empty());
  }
  {
    // A gap of 0 is a solid line; a pattern that cannot advance draws nothing.
    Canvas solid(40, 24);
    solid.draw_thick_dashed_line(0.0, 10.5, 25.0, 10.5, 0xffffffff, 1, 6.0, 0.0);
    EXPECT_EQ(painted_columns(solid, 10).size(), 26u);
    Canvas stuck(40, 24);
    stuck.draw_thick_dashed_line(0.0, 10.5, 25.0, 10.5, 0xffffffff, 1, 0.0, 0.0);
    stuck.draw_thick_dashed_line(0.0, 10.5, 25.0, 10.5, 0xffffffff, 1, -3.0, 4.0);
    EXPECT_TRUE(painted(stuck).empty());
  }
}

TEST(SoundingCanvas, CirclesTrianglesRectangles) {
  {
    Canvas c(20, 20);
    c.draw_circle(10, 10, -1, 0xffffffff);
    c.fill_circle(10, 10, -1, 0xffffffff);
    c.fill_triangle(1.0, 1.0, 5.0, 5.0, 9.0, 9.0, 0xffffffff);  // collinear: |P| < 1e-6
    EXPECT_TRUE(painted(c).empty());
  }
  {
    // Radius 0 paints the centre; the outline of radius 5 passes through (15, 10) and (10, 5).
    Canvas c(20, 20);
    c.draw_circle(10, 10, 0, 0xffffffff);
    EXPECT_EQ(painted(c), (std::set<std::pair<std::uint32_t, std::uint32_t>>{{10, 10}}));
    c.draw_circle(10, 10, 5, 0xffffffff);
    EXPECT_NE(pixel(c, 15, 10), kBackground);
    EXPECT_NE(pixel(c, 10, 5), kBackground);
    EXPECT_EQ(pixel(c, 12, 10), kBackground);
  }
  {
    // The radius-2 disc: the 5 x 5 square without its corners (the midpoint walk's spans).
    Canvas c(9, 9);
    c.fill_circle(4, 4, 2, 0xffffffff);
    EXPECT_EQ(painted(c).size(), 21u);
    EXPECT_EQ(pixel(c, 2, 2), kBackground);
  }
  {
    // Both windings fill the same pixels.
    Canvas a(20, 20), b(20, 20);
    a.fill_triangle(2.0, 2.0, 15.0, 4.0, 6.0, 17.0, 0xffffffff);
    b.fill_triangle(2.0, 2.0, 6.0, 17.0, 15.0, 4.0, 0xffffffff);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_GT(painted(a).size(), 50u);
  }
  {
    Canvas c(20, 20);
    c.draw_rect(2, 3, 5, 4, 0xffffffff);  // corners (2, 3) and (6, 6)
    for (auto [x, y] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 3}, {6, 3}, {2, 6}, {6, 6}, {4, 3}})
      EXPECT_NE(pixel(c, x, y), kBackground) << x << "," << y;
    EXPECT_EQ(painted(c).size(), 14u);
    EXPECT_EQ(pixel(c, 4, 4), kBackground);
  }
}

TEST(SoundingCanvas, WindBarbMarks) {
  // Shaft 23 pixels: spacing g = 0.16 x 23 = 3.68.
  const double l = 23.0, g = 3.68;
  const struct {
    const char* name;
    double speed;
    std::vector<BarbMark> kinds;
  } cases[] = {
      {"2.4: calm", 2.4, {}},
      {"2.5: a lone half barb", 2.5, {BarbMark::HalfBarb}},
      {"65: pennant, barb, half barb", 65.0, {BarbMark::Pennant, BarbMark::Barb, BarbMark::HalfBarb}},
      {"47.4 rounds to 45", 47.4, {BarbMark::Barb, BarbMark::Barb, BarbMark::Barb, BarbMark::Barb, BarbMark::HalfBarb}},
      {"100: two pennants", 100.0, {BarbMark::Pennant, BarbMark::Pennant}},
  };
  for (const auto& tc : cases) {
    std::vector<BarbMark> kinds;
    for (const BarbMarkAt& m : wind_barb_marks(tc.speed, l)) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, tc.kinds) << tc.name;
  }
  const auto half = wind_barb_marks(2.5, l);
  ASSERT_EQ(half.size(), 1u);
  EXPECT_NEAR(half[0].t, l - 1.5 * g, 1e-9);  // set 1.5 spacings in from the tip
  const auto mixed = wind_barb_marks(65.0, l);
  EXPECT_NEAR(mixed[0].t, l, 1e-9);
  EXPECT_NEAR(mixed[1].t, l - 0.25 * l - g, 1e-9);
  EXPECT_NEAR(mixed[2].t, l - 0.25 * l - 2 * g, 1e-9);
  const auto barbs = wind_barb_marks(47.4, l);
  EXPECT_NEAR(barbs[4].t, l - 4 * g, 1e-9);
  // Short shafts keep a 2-pixel spacing.
  EXPECT_NEAR(wind_barb_marks(15.0, 10.0)[1].t, 8.0, 1e-9);
}

TEST(SoundingCanvas, WindBarbPixels) {
  {
    // Calm: only the radius-2 disc at the rounded station point.
    Canvas c(40, 40);
    c.draw_wind_barb(20.4, 19.6, 2.4, 0.0, 23.0, 0xffffffff, 1);
    const auto px = painted(c);
    EXPECT_EQ(px.size(), 21u);
    EXPECT_TRUE(px.count({20, 20}));
  }
  {
    // 2.5 kt from the west (screen u > 0): the shaft runs 23 pixels to the left of the station.
    Canvas c(60, 40);
    c.draw_wind_barb(40.0, 20.0, 2.5, 0.0, 23.0, 0xffffffff, 1);
    EXPECT_NE(pixel(c, 30, 20), kBackground);
    EXPECT_NE(pixel(c, 18, 20), kBackground);
    EXPECT_EQ(pixel(c, 44, 20), kBackground);
    EXPECT_EQ(pixel(c, 20, 28), kBackground);
  }
  {
    Canvas c(40, 40);
    c.draw_wind_barb(20.0, 20.0, std::nan(""), 5.0, 23.0, 0xffffffff, 1);
    EXPECT_TRUE(painted(c).empty());
  }
}

TEST(SoundingCanvas, BitmapGlyphRows) {
  using Rows = std::array<std::uint16_t, 10>;
  const struct {
    char32_t ch;
    Rows rows;
  } cases[] = {
      {U'0', {0x1C, 0x22, 0x41, 0x45, 0x49, 0x51, 0x41, 0x22, 0x1C, 0x00}},
      {U'A', {0x1C, 0x22, 0x41, 0x41, 0x7F, 0x41, 0x41, 0x41, 0x41, 0x00}},
      {U'a', {0x1C, 0x22, 0x41, 0x41, 0x7F, 0x41, 0x41, 0x41, 0x41, 0x00}},
      {U',', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x04, 0x08}},
      {U'%', {0x61, 0x62, 0x04, 0x08, 0x10, 0x20, 0x26, 0x46, 0x00, 0x00}},
      {U'~', {0x00, 0x00, 0x30, 0x49, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {U' ', {}},
      {U'"', {}},
      {U'@', {}},
      {U'\u00b0', {}},
  };
  for (const auto& tc : cases) EXPECT_EQ(char_bitmap(tc.ch), tc.rows) << static_cast<std::uint32_t>(tc.ch);
  // Every glyph keeps its tenth row empty but the comma, and uses only seven columns.
  for (char32_t ch = 0; ch < 128; ++ch) {
    const auto rows = char_bitmap(ch);
    for (std::uint16_t r : rows) EXPECT_EQ(r & ~0x7Fu, 0u) << static_cast<std::uint32_t>(ch);
    if (ch != U',') {
      EXPECT_EQ(rows[9], 0u) << static_cast<std::uint32_t>(ch);
    }
  }
}

TEST(SoundingCanvas, BitmapTextThroughTheSeam) {
  EXPECT_EQ(text_width_scaled("abc", 1, TextFont::Bitmap), 23u);
  EXPECT_EQ(text_width_scaled("abc", 2, TextFont::Bitmap), 46u);
  EXPECT_EQ(text_width_scaled("", 2, TextFont::Bitmap), 0u);
  EXPECT_EQ(text_width_scaled("abc", 0, TextFont::Bitmap), 23u);
  // "abc" draws the capitals' glyphs, 8 x scale pixels apart, never scaled.
  Canvas lower(60, 20), upper(60, 20), drawn(60, 20);
  lower.draw_text_scaled("abc", 2, 3, 0xffffffff, 2, TextFont::Bitmap);
  upper.draw_text_scaled("ABC", 2, 3, 0xffffffff, 2, TextFont::Bitmap);
  EXPECT_EQ(lower.pixels, upper.pixels);
  drawn.draw_char(U'A', 2, 3, 0xffffffff);
  drawn.draw_char(U'B', 18, 3, 0xffffffff);
  drawn.draw_char(U'C', 34, 3, 0xffffffff);
  EXPECT_EQ(lower.pixels, drawn.pixels);
  // A character without a glyph leaves a blank cell.
  Canvas quoted(60, 20), spaced(60, 20);
  quoted.draw_text_scaled("A\"B", 2, 3, 0xffffffff, 1, TextFont::Bitmap);
  spaced.draw_text_scaled("A B", 2, 3, 0xffffffff, 1, TextFont::Bitmap);
  EXPECT_EQ(quoted.pixels, spaced.pixels);
}

TEST(SoundingCanvas, FaceTextScalesAndWidths) {
  ASSERT_TRUE(sondrel::render::canvas::text_face_loaded());
  // Scale 0 and -3 draw as scale 1 (a 22-pixel line).
  Canvas one(200, 40), zero(200, 40), negative(200, 40);
  one.draw_text_scaled("Hodograph 20", 3, 2, 0xffe6e6e6, 1);
  zero.draw_text_scaled("Hodograph 20", 3, 2, 0xffe6e6e6, 0);
  negative.draw_text_scaled("Hodograph 20", 3, 2, 0xffe6e6e6, -3);
  EXPECT_EQ(one.pixels, zero.pixels);
  EXPECT_EQ(one.pixels, negative.pixels);
  // The ink stays within the line: rows 2 .. 2 + 22 (descenders included).
  for (const auto& [x, y] : painted(one)) {
    EXPECT_GE(y, 2u);
    EXPECT_LT(y, 2u + 22u);
  }
  // Widths: trailing blanks add nothing, blanks alone measure their advance, empty is 0, and the
  // drawn ink ends at the measured width.
  EXPECT_EQ(text_width_scaled("", 1), 0u);
  EXPECT_EQ(text_width_scaled("40 ", 2), text_width_scaled("40", 2));
  EXPECT_GT(text_width_scaled("  ", 1), 0u);
  EXPECT_GT(text_width_scaled("Hodograph (kts)", 2), text_width_scaled("Hodograph (kts)", 1));
  std::uint32_t right = 0;
  for (const auto& [x, y] : painted(one)) right = std::max(right, x + 1);
  EXPECT_EQ(right, 3 + text_width_scaled("Hodograph 20", 1));
  // An invalid UTF-8 byte neither stops nor hangs the layout.
  EXPECT_GT(text_width_scaled("a\xff"
                              "b",
                              1),
            text_width_scaled("ab", 1));
  // A translucent colour blends its coverage; alpha 0 draws nothing.
  Canvas clear(100, 30);
  clear.draw_text_scaled("EFF", 2, 2, 0x00ffffff, 1);
  EXPECT_TRUE(painted(clear).empty());
}

}  // namespace
