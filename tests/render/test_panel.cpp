// Panel grids: canvas size, panel origins, composition and its errors, centred title lines.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velmora_render/canvas/panel.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/map/error.hpp"

namespace velmora_render {
namespace {

// Tests PanelGridLayout and the functions built on it. canvas_size and panel_origin return either
// a value or an error, and the tables check both the values and the exact error text, including
// sums past 32-bit unsigned bounds and indexes past rows x columns. compose_panel_images is
// expected to place images in row-major cells without blending, to leave margins, gaps and unused
// cells in the background colour, and to refuse extra, wrongly sized or short images.
// draw_centered_text_line is compared pixel for pixel with text::draw_text_inner at the x it
// should compute.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
constexpr Rgba kBackground{250, 250, 250, 255};

// Sets only the grid, the panel size and the background. The "one panel" case, which gives 7 x 9
// for a 7 x 9 panel, shows that the untouched margins and gaps add nothing.
PanelGridLayout grid(std::uint32_t rows, std::uint32_t columns, std::uint32_t pw, std::uint32_t ph) {
  PanelGridLayout g;
  g.rows = rows;
  g.columns = columns;
  g.panel_width = pw;
  g.panel_height = ph;
  g.background = kBackground;
  return g;
}

TEST(PanelGrid, CanvasSizeTable) {
  struct Case {
    std::string name;
    PanelGridLayout layout;
    std::optional<PanelSize> want;  // nullopt: PanelLayoutOverflow
  };
  auto with = [](PanelGridLayout g, auto edit) {
    edit(g);
    return g;
  };
  // Width is margin_left + columns x panel_width + (columns - 1) x column_gap + margin_right, and
  // height is built the same way, so "margins and gaps" gives 1 + 200 + 10 + 2 = 213 and 3 + 100 +
  // 20 + 4 = 127. The overflow cases reach 2 x (kMax/2 + 1) = 2^32, kMax + 1 and 2^32 + 3, while
  // kMax - 1 + 1 = kMax still fits. Zero rows or zero columns report the same overflow error.
  const Case cases[] = {
      {"2 x 3 of 400 x 300 with margin_top 60", with(grid(2, 3, 400, 300), [](auto& g) { g.margin_top = 60; }),
       PanelSize{1200, 660}},
      {"margins and gaps",
       with(grid(2, 2, 100, 50),
            [](auto& g) {
              g.margin_left = 1;
              g.margin_right = 2;
              g.margin_top = 3;
              g.margin_bottom = 4;
              g.column_gap = 10;
              g.row_gap = 20;
            }),
       PanelSize{213, 127}},
      {"one panel", grid(1, 1, 7, 9), PanelSize{7, 9}},
      {"rows = 0", grid(0, 3, 400, 300), std::nullopt},
      {"columns = 0", grid(2, 0, 400, 300), std::nullopt},
      {"product overflows", grid(1, 2, kMax / 2 + 1, 10), std::nullopt},
      {"sum overflows", with(grid(1, 1, kMax, 10), [](auto& g) { g.margin_right = 1; }), std::nullopt},
      {"gaps overflow", with(grid(1, 3, 1, 1), [](auto& g) { g.column_gap = kMax / 2 + 1; }), std::nullopt},
      {"exactly the largest width", with(grid(1, 1, kMax - 1, 10), [](auto& g) { g.margin_left = 1; }),
       PanelSize{kMax, 10}},
  };
  for (const auto& c : cases) {
    const auto got = c.layout.canvas_size();
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind(), VelmoraRenderErrorKind::PanelLayoutOverflow) << c.name;
      EXPECT_EQ(to_string(got.error()), "panel layout dimensions overflowed u32 canvas bounds");
    }
  }
}

TEST(PanelGrid, PanelOriginTable) {
  PanelGridLayout g = grid(2, 3, 400, 300);
  g.margin_top = 60;
  struct Case {
    std::size_t index;
    PanelOrigin want;
  };
  // Origins are row-major: index 3 starts row 1 at x 0 and y 60 + 300, because margin_top offsets
  // every row.
  const Case cases[] = {{0, {0, 60}}, {1, {400, 60}}, {2, {800, 60}}, {3, {0, 360}}, {4, {400, 360}}, {5, {800, 360}}};
  for (const auto& c : cases) {
    const auto got = g.panel_origin(c.index);
    ASSERT_TRUE(got.has_value()) << c.index;
    EXPECT_EQ(*got, c.want) << c.index;
  }
  // past the capacity: actual index + 1
  const auto past = g.panel_origin(6);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(to_string(past.error()), "panel count 7 exceeds layout capacity 6");
  // an empty grid has no panel 0
  EXPECT_EQ(to_string(grid(0, 3, 1, 1).panel_origin(0).error()), "panel count 1 exceeds layout capacity 0");
  // an origin beyond 32 bits
  PanelGridLayout wide = grid(1, 3, kMax / 2 + 1, 1);
  // Each column is 2^31 wide, so panel 1 starts at x 2^31, which fits, and panel 2 would start at
  // 2^32, which does not.
  EXPECT_TRUE(wide.panel_origin(1).has_value());
  EXPECT_EQ(wide.panel_origin(2).error().kind(), VelmoraRenderErrorKind::PanelLayoutOverflow);
}

Canvas solid(std::uint32_t w, std::uint32_t h, Rgba c) { return Canvas(w, h, c); }

TEST(PanelGrid, ComposeCopiesPanelsUnchanged) {
  // Cells are 4 x 3 with one-pixel gaps, a one-pixel left margin and a two-pixel top margin. Panel
  // 0 covers x 1..4 and y 2..4, panel 1 covers x 6..9, panel 2 covers x 11..14, and row 1 starts
  // at y 6. Only four images are given for the six cells.
  PanelGridLayout g = grid(2, 3, 4, 3);
  g.margin_top = 2;
  g.margin_left = 1;
  g.column_gap = 1;
  g.row_gap = 1;
  // translucent pixels are copied as they are, not blended
  const std::vector<Canvas> images = {solid(4, 3, {255, 0, 0, 255}), solid(4, 3, {0, 255, 0, 100}),
                                      solid(4, 3, {0, 0, 255, 0}), solid(4, 3, {9, 9, 9, 255})};
  const auto out = compose_panel_images(g, images);
  ASSERT_TRUE(out.has_value());
  // Width is 1 + 3 x 4 + 2 gaps = 15 and height is 2 + 2 x 3 + 1 gap = 9. margin_right and
  // margin_bottom are left unset.
  EXPECT_EQ(out->width, 1u + 3 * 4 + 2);
  EXPECT_EQ(out->height, 2u + 2 * 3 + 1);
  EXPECT_EQ(out->pixel(1, 2), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(out->pixel(4, 4), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(out->pixel(5, 2), kBackground);  // the gap
  EXPECT_EQ(out->pixel(6, 2), (Rgba{0, 255, 0, 100}));
  EXPECT_EQ(out->pixel(11, 4), (Rgba{0, 0, 255, 0}));
  EXPECT_EQ(out->pixel(1, 6), (Rgba{9, 9, 9, 255}));
  EXPECT_EQ(out->pixel(6, 6), kBackground);  // cells without an image keep the background
  EXPECT_EQ(out->pixel(0, 0), kBackground);
}

TEST(PanelGrid, ComposeErrorsTable) {
  struct Case {
    std::string name;
    PanelGridLayout layout;
    std::vector<Canvas> images;
    std::string message;
  };
  // Seven equal images exceed the capacity of a 2 x 3 grid. broken keeps its 2 x 2 size but holds
  // 3 bytes where 16 are needed.
  std::vector<Canvas> seven(7, solid(2, 2, kBackground));
  Canvas broken = solid(2, 2, kBackground);
  broken.rgba.resize(3);
  // Size errors name the zero-based image index, while the capacity error counts images. In the
  // last case the width and height each fit in u32, yet the overflow error is still expected, so
  // composition refuses more than canvas_size alone does.
  const Case cases[] = {
      {"seven images for six cells", grid(2, 3, 2, 2), seven, "panel count 7 exceeds layout capacity 6"},
      {"rows = 0 and no images", grid(0, 3, 2, 2), {}, "panel layout dimensions overflowed u32 canvas bounds"},
      {"wrong size",
       grid(2, 2, 2, 2),
       {solid(2, 2, kBackground), solid(2, 2, kBackground), solid(3, 1, kBackground)},
       "panel 2 had size 3x1, expected 2x2"},
      {"pixel buffer shorter than its size",
       grid(1, 2, 2, 2),
       {solid(2, 2, kBackground), broken},
       "failed to copy panel 1 into the composed canvas: The Image's dimensions are either too small or too large"},
      {"canvas beyond the address space",
       grid(1, 1, kMax, kMax),
       {},
       "panel layout dimensions overflowed u32 canvas bounds"},
  };
  for (const auto& c : cases) {
    const auto got = compose_panel_images(c.layout, c.images);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(to_string(got.error()), c.message) << c.name;
  }
}

TEST(PanelGrid, CenteredTextLine) {
  // The text is drawn at (canvas width - text width) / 2: compare with draw_text_inner there.
  for (std::uint32_t width : {400u, 401u}) {
    Canvas a(width, 60, {255, 255, 255, 255});
    Canvas b = a;
    const std::string line = "Panel title 500 hPa";
    draw_centered_text_line(a, line, 10, {0, 0, 0, 255}, 3);
    const std::uint32_t w = text::measure_text(line, 3, true, 1.0f);
    ASSERT_GT(w, 0u);
    ASSERT_LT(w, width);
    text::draw_text_inner(b, line, static_cast<std::int32_t>((width - w) / 2), 10, {0, 0, 0, 255}, 3, true, 1.0f);
    EXPECT_EQ(a, b) << width;
    EXPECT_NE(a, Canvas(width, 60, {255, 255, 255, 255}));
  }
  // wider than the canvas: x is negative, truncated toward zero
  const std::string wide = "A title much wider than the little canvas it is drawn on";
  const std::uint32_t w = text::measure_text(wide, 2, true, 1.0f);
  // In unsigned arithmetic canvas_w - w would wrap to 2^32 - 3, so matching x = -1 requires the
  // centring to be computed as a signed value.
  const auto canvas_w = static_cast<std::uint32_t>(w - 3);  // x = -3 / 2 = -1
  Canvas a(canvas_w, 40, {255, 255, 255, 255});
  Canvas b = a;
  draw_centered_text_line(a, wide, 5, {0, 0, 0, 255}, 2);
  text::draw_text_inner(b, wide, -1, 5, {0, 0, 0, 255}, 2, true, 1.0f);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace velmora_render
