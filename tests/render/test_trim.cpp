// The save path's canvas adjustments (background test, vertical trim, horizontal centring)
// and the projected-grid outline.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/grid_bounds.hpp"
#include "velmora_render/canvas/trim.hpp"

namespace velmora_render {
namespace {

// Opaque white. Each adjustment below takes it as the colour that counts as empty.
constexpr Rgba kBg{255, 255, 255, 255};
// Far from kBg under any tolerance test, so a single pixel of it marks its row and column as
// content.
constexpr Rgba kInk{20, 40, 200, 255};

// Paints one pixel per row, in column x, for rows from through to inclusive. One pixel is enough
// to make a row count as content.
void paint_rows(Canvas& c, std::uint32_t from, std::uint32_t to, Rgba colour, std::uint32_t x = 5) {
  for (std::uint32_t y = from; y <= to; ++y) c.set_pixel(x, y, colour);
}

// A pixel matches the background while the summed channel differences, alpha included, are at most
// 6. For example, 4 + 0 + 2 + 0 = 6 matches and 4 + 0 + 3 + 0 = 7 does not.
TEST(CanvasBackground, SumOfSixStillMatches) {
  struct Case {
    std::string name;
    Rgba pixel;
    bool background;
  };
  const std::vector<Case> cases = {
      {"equal", kBg, true},
      {"red 4 + blue 2 = 6", {251, 255, 253, 255}, true},
      {"red 4 + blue 3 = 7", {251, 255, 252, 255}, false},
      {"alpha 6", {255, 255, 255, 249}, true},
      {"alpha 7", {255, 255, 255, 248}, false},
      {"ink", kInk, false},
  };
  for (const auto& tc : cases) {
    Canvas c(9, 3, kBg);
    c.set_pixel(4, 1, tc.pixel);
    EXPECT_TRUE(row_is_canvas_background(c, 0, kBg)) << tc.name;
    EXPECT_EQ(row_is_canvas_background(c, 1, kBg), tc.background) << tc.name;
  }
  Canvas c(4, 2, kBg);
  // Row 2 of a two-row canvas lies outside it and is reported as not background.
  EXPECT_FALSE(row_is_canvas_background(c, 2, kBg));  // off the canvas
}

// The trim keeps two background rows above the first content row and two below the last, clamped
// to the canvas. Content in rows 10 to 20 keeps rows 8 to 22, which is 15 rows. A single row 30
// keeps rows 28 to 32, which is 5 rows.
TEST(CanvasTrim, CasesOfTheSavePath) {
  struct Case {
    std::string name;
    std::uint32_t height;
    std::int64_t first, last;  // content rows; first < 0: none
    std::uint32_t want_top, want_rows;
  };
  const std::vector<Case> cases = {
      {"rows 10-20 of 100 keep 8-22", 100, 10, 20, 8, 15},
      {"content from row 1 keeps row 0", 100, 1, 20, 0, 23},
      {"content at row 0 and the last row is unchanged", 50, 0, 49, 0, 50},
      {"content near both ends is unchanged", 50, 2, 47, 0, 50},
      {"content to the bottom", 60, 30, 59, 28, 32},
      {"a single row", 60, 30, 30, 28, 5},
      {"all background is unchanged", 40, -1, -1, 0, 40},
      {"two rows are unchanged", 2, 1, 1, 0, 2},
  };
  for (const auto& tc : cases) {
    Canvas c(12, tc.height, kBg);
    if (tc.first >= 0) paint_rows(c, static_cast<std::uint32_t>(tc.first), static_cast<std::uint32_t>(tc.last), kInk);
    // The copy lets the check below show that the trim leaves its input as it was.
    const Canvas input = c;
    const Canvas out = trim_vertical_canvas_whitespace(c, kBg);
    EXPECT_EQ(c, input) << tc.name;  // the input is not changed
    ASSERT_EQ(out.width, 12u) << tc.name;
    ASSERT_EQ(out.height, tc.want_rows) << tc.name;
    // Output row y must equal input row y + want_top, across the full width.
    for (std::uint32_t y = 0; y < out.height; ++y)
      for (std::uint32_t x = 0; x < out.width; ++x)
        ASSERT_EQ(out.pixel(x, y), c.pixel(x, y + tc.want_top)) << tc.name << " at " << x << "," << y;
  }
}

// The shift is (right margin - left margin) / 2. Pixels within tolerance of the background do not
// widen the margins. Neither does a pixel of alpha 6, however dark. Neither kind is carried into
// the output, which is background apart from the shifted content.
TEST(CanvasCentre, ShiftsContentOnly) {
  // Content in columns 10 to 49 of 100 (margins 10 and 50): shift 20, to columns 30 to 69.
  Canvas c(100, 6, kBg);
  for (std::uint32_t x = 10; x <= 49; ++x) c.set_pixel(x, 2, kInk);
  // The differences are 3 + 1 + 0 + 1 = 5, within 6.
  c.set_pixel(9, 2, Rgba{252, 254, 255, 254});  // an edge pixel within 6 of the background
  c.set_pixel(50, 3, Rgba{0, 0, 0, 6});         // alpha 6: not content however dark
  const Canvas out = center_horizontal_canvas_content(c, kBg);
  Canvas want(100, 6, kBg);
  for (std::uint32_t x = 30; x <= 69; ++x) want.set_pixel(x, 2, kInk);
  EXPECT_EQ(out, want);
}

TEST(CanvasCentre, Table) {
  struct Case {
    std::string name;
    std::uint32_t width;
    std::int64_t left, right;  // content columns; left < 0: none
    std::int64_t want_shift;   // 0: unchanged
  };
  // Division truncates toward zero. Margins 10 and 11 give 1 / 2 = 0, so nothing moves. Margins 40
  // and 4 give -36 / 2 = -18, a shift to the left.
  const std::vector<Case> cases = {
      {"margins 10 and 50", 100, 10, 49, 20},
      {"margins differ by one", 100, 10, 88, 0},  // left 10, right 11
      {"margins equal", 100, 10, 89, 0},
      {"margins differ by two", 100, 10, 87, 1},                // left 10, right 12
      {"negative shift moves left", 100, 40, 95, -18},          // margins 40 and 4: d = -36
      {"odd difference truncates toward zero", 100, 0, 4, 47},  // left 0, right 95: 95 / 2 = 47
      {"odd negative difference truncates toward zero", 100, 95, 99, -47},
      {"no content", 100, -1, -1, 0},
      {"two columns wide", 2, 0, 0, 0},
  };
  for (const auto& tc : cases) {
    Canvas c(tc.width, 3, kBg);
    if (tc.left >= 0)
      for (std::int64_t x = tc.left; x <= tc.right; ++x) c.set_pixel(static_cast<std::uint32_t>(x), 1, kInk);
    const Canvas out = center_horizontal_canvas_content(c, kBg);
    // A zero shift must return the input exactly, pixel for pixel.
    if (tc.want_shift == 0) {
      EXPECT_EQ(out, c) << tc.name;
      continue;
    }
    Canvas want(tc.width, 3, kBg);
    for (std::int64_t x = tc.left; x <= tc.right; ++x)
      want.set_pixel(static_cast<std::uint32_t>(x + tc.want_shift), 1, kInk);
    EXPECT_EQ(out, want) << tc.name;
  }
}

// A canvas with no content comes back unchanged from both adjustments. So does one whose buffer
// does not hold width x height pixels.
TEST(CanvasAdjustments, AllBackgroundComesBackUnchanged) {
  Canvas c(30, 20, kBg);
  c.set_pixel(3, 3, Rgba{253, 253, 253, 255});  // within the tolerance
  EXPECT_EQ(trim_vertical_canvas_whitespace(c, kBg), c);
  EXPECT_EQ(center_horizontal_canvas_content(c, kBg), c);
  Canvas malformed(4, 4, kBg);
  // Ten bytes where 4 x 4 pixels need 64.
  malformed.rgba.resize(10);
  EXPECT_EQ(trim_vertical_canvas_whitespace(malformed, kBg), malformed);
  EXPECT_EQ(center_horizontal_canvas_content(malformed, kBg), malformed);
}

// The variable is read again on every call. Surrounding blanks are ignored, case does not matter,
// and only 1, true, yes and on enable trimming.
TEST(CanvasTrim, SettingIsReadAtEveryCall) {
  struct Case {
    const char* value;  // nullptr: unset
    bool want;
  };
  const Case cases[] = {{nullptr, false}, {"1", true},    {" TRUE ", true}, {"yes", true}, {"On", true},
                        {"0", false},     {"off", false}, {"", false},      {"2", false}};
  for (const auto& tc : cases) {
    if (tc.value)
      ::setenv("VELMORA_TRIM_VERTICAL_WHITESPACE", tc.value, 1);
    else
      ::unsetenv("VELMORA_TRIM_VERTICAL_WHITESPACE");
    EXPECT_EQ(trim_vertical_whitespace_requested(), tc.want) << (tc.value ? tc.value : "(unset)");
  }
  ::unsetenv("VELMORA_TRIM_VERTICAL_WHITESPACE");
}

// The outline is four anti-aliased lines in the order top, right, bottom, left. The argument order
// is x0, x1, y0, y1. A coordinate that is not finite returns false and draws nothing.
TEST(GridBounds, FourLinesClockwise) {
  Canvas got(60, 40, kBg);
  EXPECT_TRUE(draw_visible_projected_grid_bounds(got, kInk, 2, 5.5, 50.25, 4.0, 33.5));
  Canvas want(60, 40, kBg);
  draw::draw_line_aa_width(want, kInk, 2, 5.5, 4.0, 50.25, 4.0);
  draw::draw_line_aa_width(want, kInk, 2, 50.25, 4.0, 50.25, 33.5);
  draw::draw_line_aa_width(want, kInk, 2, 50.25, 33.5, 5.5, 33.5);
  draw::draw_line_aa_width(want, kInk, 2, 5.5, 33.5, 5.5, 4.0);
  EXPECT_EQ(got, want);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Canvas blank(60, 40, kBg);
  // Drawing into a copy lets the final comparison show that the refused calls leave every pixel
  // untouched.
  Canvas c = blank;
  EXPECT_FALSE(draw_visible_projected_grid_bounds(c, kInk, 2, 5, 50, nan, 30));
  EXPECT_FALSE(draw_visible_projected_grid_bounds(c, kInk, 2, 5, std::numeric_limits<double>::infinity(), 4, 30));
  EXPECT_EQ(c, blank);
}

}  // namespace
}  // namespace velmora_render
