// The antialiased primitives: exact pixels of the documented cases, the blend rule, coverage
// sums against the analytic areas, clipping at the canvas edges and huge sizes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/draw.hpp"

#include "canvas_support.hpp"

namespace velmora_render::draw {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Pixels (x, y) whose value differs between two canvases of the same size.
std::vector<std::pair<std::uint32_t, std::uint32_t>> changed(const Canvas& a, const Canvas& b) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 0; y < a.height; ++y)
    for (std::uint32_t x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) out.emplace_back(x, y);
  return out;
}

// Sum of the red channel / 255 after drawing white on black: the summed pixel alphas.
double coverage_sum(const Canvas& c) {
  double sum = 0;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) sum += c.pixel(x, y).r;
  return sum / 255.0;
}

// ---- The documented cases ------------------------------------------------------------------

TEST(DrawLine, HorizontalLineOnPixelCentresSetsExactlyOneRow) {
  Canvas before(32, 24, kWhite);
  Canvas c = before;
  draw_line_aa_width(c, kBlack, 1, 10.5, 10.5, 20.5, 10.5);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> want;
  for (std::uint32_t x = 10; x <= 20; ++x) want.emplace_back(x, 10);
  EXPECT_EQ(changed(before, c), want);
  for (auto [x, y] : want) EXPECT_EQ(c.pixel(x, y), kBlack);
}

TEST(DrawLine, LineOnPixelBoundaryPaintsTwoRowsAtHalfCoverage) {
  Canvas c(32, 24, kWhite);
  draw_line_aa_width(c, kBlack, 1, 10.5, 10.0, 20.5, 10.0);
  // Coverage 0.5 -> pixel alpha 128 (127.5 rounded up) -> white blended 128/255 toward black.
  const std::uint8_t v = static_cast<std::uint8_t>(std::round(255.0 * (1.0 - 128.0 / 255.0)));
  ASSERT_EQ(v, 127);
  for (std::uint32_t x = 10; x <= 20; ++x) {
    EXPECT_EQ(c.pixel(x, 9), (Rgba{v, v, v, 255})) << x;
    EXPECT_EQ(c.pixel(x, 10), (Rgba{v, v, v, 255})) << x;
    EXPECT_EQ(c.pixel(x, 8), kWhite) << x;
    EXPECT_EQ(c.pixel(x, 11), kWhite) << x;
  }
}

// Each case draws two ways that must give the same canvas (or draws nothing when `same_as` is
// empty).
struct EquivalenceCase {
  std::string name;
  std::function<void(Canvas&)> draw;
  std::function<void(Canvas&)> same_as;  // empty: the canvas must stay unchanged
};

TEST(DrawEdgeCases, Table) {
  const Rgba teal{0, 128, 128, 255};
  const std::vector<EquivalenceCase> cases = {
      {"width 0 looks like width 1", [&](Canvas& c) { draw_line_aa_width(c, teal, 0, 3.2, 4.7, 27.9, 19.1); },
       [&](Canvas& c) { draw_line_aa_width(c, teal, 1, 3.2, 4.7, 27.9, 19.1); }},
      {"ends 1e-6 apart draw the disc of radius h (width 5)",
       [&](Canvas& c) { draw_line_aa_width(c, teal, 5, 15.3, 12.6, 15.3 + 1e-6, 12.6); },
       [&](Canvas& c) { draw_circle_fill_aa(c, teal, 15.3, 12.6, 2.5); }},
      {"identical ends draw the disc of radius h (width 2)",
       [&](Canvas& c) { draw_line_aa_width(c, teal, 2, 7.0, 7.0, 7.0, 7.0); },
       [&](Canvas& c) { draw_circle_fill_aa(c, teal, 7.0, 7.0, 1.0); }},
      {"polyline is its segments in order",
       [&](Canvas& c) {
         const std::vector<std::pair<double, double>> pts{{2, 3}, {20.5, 8.25}, {11, 20}};
         draw_polyline_aa(c, pts, teal, 3);
       },
       [&](Canvas& c) {
         draw_line_aa_width(c, teal, 3, 2, 3, 20.5, 8.25);
         draw_line_aa_width(c, teal, 3, 20.5, 8.25, 11, 20);
       }},
      {"NaN end draws nothing", [&](Canvas& c) { draw_line_aa_width(c, teal, 3, 1, 1, kNaN, 5); }, {}},
      {"infinite end draws nothing", [&](Canvas& c) { draw_line_aa_width(c, teal, 3, 1, 1, 5, kInf); }, {}},
      {"transparent colour draws nothing",
       [&](Canvas& c) {
         draw_line_aa_width(c, Rgba{255, 0, 0, 0}, 3, 1, 1, 20, 5);
       },
       {}},
      {"polyline of one point draws nothing",
       [&](Canvas& c) {
         const std::vector<std::pair<double, double>> pts{{5, 5}};
         draw_polyline_aa(c, pts, teal, 3);
       },
       {}},
      {"disc of radius 0 draws nothing", [&](Canvas& c) { draw_circle_fill_aa(c, teal, 10, 10, 0.0); }, {}},
      {"disc of negative radius draws nothing", [&](Canvas& c) { draw_circle_fill_aa(c, teal, 10, 10, -3); }, {}},
      {"disc of NaN radius draws nothing", [&](Canvas& c) { draw_circle_fill_aa(c, teal, 10, 10, kNaN); }, {}},
      {"disc of infinite radius draws nothing", [&](Canvas& c) { draw_circle_fill_aa(c, teal, 10, 10, kInf); }, {}},
      {"disc with NaN centre draws nothing", [&](Canvas& c) { draw_circle_fill_aa(c, teal, kNaN, 10, 4); }, {}},
      {"ring of radius 0 draws nothing", [&](Canvas& c) { draw_circle_stroke_aa(c, teal, 2, 10, 10, 0.0); }, {}},
      {"ring with infinite centre draws nothing",
       [&](Canvas& c) { draw_circle_stroke_aa(c, teal, 2, kInf, 10, 4); },
       {}},
      {"transparent ring draws nothing",
       [&](Canvas& c) {
         draw_circle_stroke_aa(c, Rgba{1, 2, 3, 0}, 2, 10, 10, 4);
       },
       {}},
  };
  for (const auto& tc : cases) {
    Canvas blank(32, 24, kWhite);
    Canvas got = blank;
    tc.draw(got);
    if (tc.same_as) {
      Canvas want = blank;
      tc.same_as(want);
      EXPECT_NE(want, blank) << tc.name;  // the reference draws something
      EXPECT_EQ(got, want) << tc.name;
    } else {
      EXPECT_EQ(got, blank) << tc.name;
    }
  }
}

TEST(DrawRing, WidthZeroIsAFaintHairline) {
  Canvas c(40, 40, kBlack);
  draw_circle_stroke_aa(c, kWhite, 0, 20, 20, 12.3);
  std::uint8_t brightest = 0;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) brightest = std::max(brightest, c.pixel(x, y).r);
  EXPECT_GT(brightest, 0);
  EXPECT_LE(brightest, 128);  // coverage at most 0.5
}

// ---- The blend rule on exact pixels --------------------------------------------------------

struct BlendCase {
  std::string name;
  Rgba canvas;
  Rgba color;
  double coverage;  // produced by a disc edge at this distance
  Rgba want;
};

TEST(DrawBlend, ExactPixels) {
  // A pixel whose centre lies at distance r + 0.5 - coverage from the disc centre gets
  // exactly that coverage: a disc centred at (x + 0.5 - s, 5.5) with radius r.
  const std::vector<BlendCase> cases = {
      // f = 128/255: round(10 x 127/255 + 250 x 128/255) = round(130.47) = 130, etc.
      {"half coverage opaque colour", {10, 200, 30, 255}, {250, 0, 100, 255}, 0.5, {130, 100, 65, 255}},
      // Full coverage of an opaque colour replaces the pixel.
      {"full coverage", {10, 200, 30, 255}, {250, 0, 100, 255}, 1.0, {250, 0, 100, 255}},
      // Full coverage of a translucent colour: alpha 100, f = 100/255.
      // r = round(200 x 155/255 + 0 x 100/255) = round(121.57) = 122; g = round(100 x 100/255) = 39;
      // b = round(50 x 155/255 + 255 x 100/255) = round(130.39) = 130.
      {"translucent colour", {200, 0, 50, 255}, {0, 100, 255, 100}, 1.0, {122, 39, 130, 255}},
      // Half-transparent colour over a transparent pixel: blended with black, made opaque.
      // alpha 128: r = round(200 x 128/255) = round(100.39) = 100, g = round(100.39 / 2) = 50.
      {"over a transparent pixel", {0, 0, 0, 0}, {200, 100, 50, 128}, 1.0, {100, 50, 25, 255}},
      // Coverage 0.25 x alpha 255 = 63.75 -> 64; f = 64/255: round(255 x 191/255) = 191.
      {"quarter coverage", {255, 255, 255, 255}, {0, 0, 0, 255}, 0.25, {191, 191, 191, 255}},
      // Coverage 0.001 x 255 = 0.255 rounds to pixel alpha 0: untouched, even its alpha.
      {"coverage rounding to alpha 0", {9, 9, 9, 7}, {0, 0, 0, 255}, 0.001, {9, 9, 9, 7}},
  };
  for (const auto& tc : cases) {
    Canvas c(12, 12, tc.canvas);
    // Pixel (5, 5), centre (5.5, 5.5); a disc of radius 3 whose centre is 3.5 - coverage to the
    // left: the distance is 3.5 - coverage, edge term 3.5, coverage as asked. The other pixels
    // of the disc are not looked at.
    const double radius = 3.0;
    const double distance = radius + 0.5 - tc.coverage;
    draw_circle_fill_aa(c, tc.color, 5.5 - distance, 5.5, radius);
    EXPECT_EQ(c.pixel(5, 5), tc.want) << tc.name;
  }
}

// Every destination and colour channel at every pixel alpha blends to
// round(dst x (1 - f) + colour x f) with f = alpha / 255, worked in doubles and rounded half
// away from zero, as the drawing model states.
TEST(DrawBlend, EveryChannelAndAlphaRoundsAsTheModel) {
  Canvas c(1, 1);
  for (int a = 1; a < 255; ++a) {
    const double f = static_cast<double>(a) / 255.0;
    for (int dst = 0; dst < 256; ++dst) {
      for (int src = 0; src < 256; ++src) {
        c.rgba = {static_cast<std::uint8_t>(dst), 0, 0, 255};
        blend_pixel(c, 0, 0, Rgba{static_cast<std::uint8_t>(src), 0, 0, 255}, static_cast<std::uint8_t>(a));
        const double want = std::round(static_cast<double>(dst) * (1.0 - f) + static_cast<double>(src) * f);
        ASSERT_EQ(c.rgba[0], static_cast<std::uint8_t>(want)) << "dst " << dst << ", colour " << src << ", alpha " << a;
      }
    }
  }
}

TEST(DrawBlend, OverlapsBlendTwice) {
  Canvas c(8, 8, kWhite);
  const Rgba half_black{0, 0, 0, 128};
  draw_circle_fill_aa(c, half_black, 4, 4, 3);
  EXPECT_EQ(c.pixel(3, 3), (Rgba{127, 127, 127, 255}));
  draw_circle_fill_aa(c, half_black, 4, 4, 3);
  // round(127 x 127/255) = round(63.25) = 63.
  EXPECT_EQ(c.pixel(3, 3), (Rgba{63, 63, 63, 255}));
}

// ---- Every pixel as the coverage model computes it -------------------------------------------

// The coverage model written out pixel by pixel over the whole canvas, with the library's
// rounding and blend: the reference the drawing loops must match exactly.
void model_line(Canvas& c, Rgba color, std::uint32_t width, double x0, double y0, double x1, double y1) {
  const double h = static_cast<double>(std::max<std::uint32_t>(width, 1)) / 2.0;
  const double edge = h + 0.5;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double length_sq = dx * dx + dy * dy;
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      double d = 0.0;
      if (length_sq <= 1e-12) {
        d = std::hypot(cx - x0, cy - y0);
      } else {
        double t = ((cx - x0) * dx + (cy - y0) * dy) / length_sq;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const double px = cx - (x0 + t * dx);
        const double py = cy - (y0 + t * dy);
        d = std::sqrt(px * px + py * py);
      }
      blend_pixel(c, x, y, color, coverage_alpha(edge - d, color.a));
    }
  }
}

// Short and long segments in every direction, widths 0 to 5, opaque and half-transparent
// colours, drawn one over another on a canvas of noise (alpha included) and across its edges
// and a clip rectangle: the canvas equals the model's, byte for byte.
TEST(DrawLine, EveryPixelMatchesTheCoverageModel) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const auto uniform = [&next](double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) / static_cast<double>(std::uint64_t{1} << 53);
  };
  Canvas drawn(37, 29);
  for (std::uint8_t& b : drawn.rgba) b = static_cast<std::uint8_t>(next());
  Canvas model = drawn;
  const std::array<Rgba, 3> colors{Rgba{20, 30, 40, 255}, Rgba{250, 10, 128, 128}, Rgba{0, 255, 7, 1}};
  for (int i = 0; i < 3000; ++i) {
    const double x0 = uniform(-3.0, 40.0);
    const double y0 = uniform(-3.0, 32.0);
    const double reach = i % 3 == 0 ? 12.0 : 1.2;
    const double x1 = i % 50 == 0 ? x0 : x0 + uniform(-reach, reach);
    const double y1 = i % 50 == 0 ? y0 : y0 + uniform(-reach, reach);
    const auto width = static_cast<std::uint32_t>(next() % 6);
    const Rgba color = colors[static_cast<std::size_t>(next() % colors.size())];
    draw_line_aa_width(drawn, color, width, x0, y0, x1, y1);
    model_line(model, color, width, x0, y0, x1, y1);
  }
  EXPECT_TRUE(changed(drawn, model).empty()) << changed(drawn, model).size() << " pixels differ";

  Canvas clipped(37, 29, kWhite);
  Canvas whole = clipped;
  const PixelRect<std::int32_t> clip{.x0 = 5, .x1 = 30, .y0 = 4, .y1 = 20};
  for (int i = 0; i < 300; ++i) {
    const double x0 = uniform(0.0, 37.0);
    const double y0 = uniform(0.0, 29.0);
    const double x1 = x0 + uniform(-3.0, 3.0);
    const double y1 = y0 + uniform(-3.0, 3.0);
    draw_line_aa_width(clipped, colors[1], 1 + i % 3, x0, y0, x1, y1, clip);
    draw_line_aa_width(whole, colors[1], 1 + i % 3, x0, y0, x1, y1);
  }
  for (std::uint32_t y = 0; y < clipped.height; ++y) {
    for (std::uint32_t x = 0; x < clipped.width; ++x) {
      const bool inside = static_cast<std::int64_t>(x) >= clip.x0 && static_cast<std::int64_t>(x) <= clip.x1 &&
                          static_cast<std::int64_t>(y) >= clip.y0 && static_cast<std::int64_t>(y) <= clip.y1;
      ASSERT_EQ(clipped.pixel(x, y), inside ? whole.pixel(x, y) : kWhite) << x << ", " << y;
    }
  }
}

// ---- Coverage sums against analytic areas --------------------------------------------------
//
// With coverage clamp(e - d, 0, 1) the summed coverage approximates the integral of that ramp
// over the plane, which is exact in closed form:
//   disc of radius r (r >= 0.5):           pi r^2 + pi / 12
//   segment of length L, half width h:    2 h L + pi h^2 + pi / 12   (the caps are a disc)
//   ring of radius r, width w >= 1:        2 pi r w;  width 0: 2 pi r x 0.25
// The sum samples the ramp at pixel centres and each pixel alpha is rounded to 1/255, so the
// sum differs from the integral by lattice sampling of a function with unit-wide linear edges
// (well below a pixel for these sizes) plus at most 0.5/255 per edge pixel. Tolerance: 0.5 px^2
// plus 0.2% of the area.

struct AreaCase {
  std::string name;
  std::function<void(Canvas&)> draw;
  double area;
};

TEST(DrawCoverage, SumsMatchAnalyticAreas) {
  const double pi = std::numbers::pi;
  auto segment_area = [pi](double w, double x0, double y0, double x1, double y1) {
    const double h = w / 2.0;
    return 2.0 * h * std::hypot(x1 - x0, y1 - y0) + pi * h * h + pi / 12.0;
  };
  const std::vector<AreaCase> cases = {
      {"disc r=5", [](Canvas& c) { draw_circle_fill_aa(c, kWhite, 40.0, 40.0, 5.0); }, pi * 25 + pi / 12},
      {"disc r=10.3 off-grid", [](Canvas& c) { draw_circle_fill_aa(c, kWhite, 40.17, 39.62, 10.3); },
       pi * 10.3 * 10.3 + pi / 12},
      {"disc r=27.75", [](Canvas& c) { draw_circle_fill_aa(c, kWhite, 50.4, 49.9, 27.75); },
       pi * 27.75 * 27.75 + pi / 12},
      {"disc r=0.5", [](Canvas& c) { draw_circle_fill_aa(c, kWhite, 40.3, 40.1, 0.5); }, pi / 4 + pi / 12},
      {"line w=1 diagonal", [](Canvas& c) { draw_line_aa_width(c, kWhite, 1, 10.2, 12.7, 80.9, 61.3); },
       segment_area(1, 10.2, 12.7, 80.9, 61.3)},
      {"line w=3 shallow", [](Canvas& c) { draw_line_aa_width(c, kWhite, 3, 5.5, 40.25, 90.1, 47.8); },
       segment_area(3, 5.5, 40.25, 90.1, 47.8)},
      {"line w=8 steep", [](Canvas& c) { draw_line_aa_width(c, kWhite, 8, 45.0, 10.0, 52.6, 88.0); },
       segment_area(8, 45.0, 10.0, 52.6, 88.0)},
      {"ring r=20 w=2", [](Canvas& c) { draw_circle_stroke_aa(c, kWhite, 2, 50.3, 49.8, 20.0); }, 2 * pi * 20.0 * 2},
      {"ring r=33.4 w=5", [](Canvas& c) { draw_circle_stroke_aa(c, kWhite, 5, 50.0, 50.0, 33.4); }, 2 * pi * 33.4 * 5},
      {"ring r=15.2 w=1", [](Canvas& c) { draw_circle_stroke_aa(c, kWhite, 1, 49.1, 50.7, 15.2); }, 2 * pi * 15.2 * 1},
      {"ring r=18 w=0 hairline", [](Canvas& c) { draw_circle_stroke_aa(c, kWhite, 0, 50.0, 50.5, 18.0); },
       2 * pi * 18.0 * 0.25},
  };
  for (const auto& tc : cases) {
    Canvas c(100, 100, kBlack);
    tc.draw(c);
    const double sum = coverage_sum(c);
    EXPECT_NEAR(sum, tc.area, 0.5 + 0.002 * tc.area) << tc.name;
  }
}

// ---- Clipping -------------------------------------------------------------------------------

// Drawing on a small canvas equals drawing on a larger one (shifted by the margin) and cutting
// the small one out: pixels near and across the edges come out the same.
TEST(DrawClipping, EdgesCutTheSamePixels) {
  const std::uint32_t w = 40, h = 30, margin = 60;
  const Rgba col{200, 30, 60, 200};
  const std::vector<std::pair<std::string, std::function<void(Canvas&, double)>>> cases = {
      {"line across the left edge",
       [&](Canvas& c, double o) { draw_line_aa_width(c, col, 4, o - 20.3, o + 5.2, o + 15.7, o + 12.1); }},
      {"line across the whole canvas",
       [&](Canvas& c, double o) { draw_line_aa_width(c, col, 3, o - 50, o - 10, o + 90, o + 45); }},
      {"line just outside the bottom edge",
       [&](Canvas& c, double o) { draw_line_aa_width(c, col, 2, o + 3, o + 31.2, o + 35, o + 31.6); }},
      {"disc over the top-right corner",
       [&](Canvas& c, double o) { draw_circle_fill_aa(c, col, o + 38.4, o + 1.3, 9.6); }},
      {"disc centred off the canvas",
       [&](Canvas& c, double o) { draw_circle_fill_aa(c, col, o - 6.5, o + 15.0, 8.2); }},
      {"ring bigger than the canvas",
       [&](Canvas& c, double o) { draw_circle_stroke_aa(c, col, 3, o + 20.0, o + 15.0, 24.0); }},
  };
  for (const auto& [name, draw] : cases) {
    Canvas small(w, h, kWhite);
    draw(small, 0.0);
    Canvas big(w + 2 * margin, h + 2 * margin, kWhite);
    draw(big, static_cast<double>(margin));
    Canvas cut(w, h, kWhite);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) cut.set_pixel(x, y, big.pixel(x + margin, y + margin));
    EXPECT_EQ(small, cut) << name;
  }
}

// A clip rectangle leaves every pixel outside it alone and draws every pixel inside it exactly
// as the unclipped primitive does, for shapes inside, across and outside the rectangle; a clip
// reaching past the canvas is cut to it; no clip rectangle is the whole canvas.
TEST(DrawClipping, ClipRectangleKeepsOutsideAndMatchesInside) {
  const Rgba col{200, 30, 60, 200};
  const ClipRect rect{{10, 49, 8, 37}};
  const std::vector<std::pair<std::string, std::function<void(Canvas&, const ClipRect&)>>> cases = {
      {"line across the top edge",
       [&](Canvas& c, const ClipRect& k) { draw_line_aa_width(c, col, 3, 20.3, 20.2, 31.7, -4.1, k); }},
      {"line across two edges",
       [&](Canvas& c, const ClipRect& k) { draw_line_aa_width(c, col, 5, 2.0, 30.0, 70.0, 12.5, k); }},
      {"line along the right edge",
       [&](Canvas& c, const ClipRect& k) { draw_line_aa_width(c, col, 2, 49.6, 5.0, 49.6, 45.0, k); }},
      {"line wholly outside",
       [&](Canvas& c, const ClipRect& k) { draw_line_aa_width(c, col, 2, 52.0, 2.0, 58.0, 50.0, k); }},
      {"point (zero-length line) on the corner",
       [&](Canvas& c, const ClipRect& k) { draw_line_aa_width(c, col, 6, 10.0, 8.0, 10.0, 8.0, k); }},
      {"polyline leaving and coming back",
       [&](Canvas& c, const ClipRect& k) {
         const std::vector<std::pair<double, double>> pts{{15, 15}, {30, 2}, {45, 20}, {62, 30}, {40, 35}};
         draw_polyline_aa(c, pts, col, 3, k);
       }},
      {"disc over the bottom-left corner",
       [&](Canvas& c, const ClipRect& k) { draw_circle_fill_aa(c, col, 11.2, 36.4, 6.3, k); }},
      {"ring around the whole rectangle",
       [&](Canvas& c, const ClipRect& k) { draw_circle_stroke_aa(c, col, 3, 30.0, 22.0, 22.0, k); }},
  };
  for (const auto& [name, draw] : cases) {
    Canvas plain(64, 48, kWhite);
    draw(plain, ClipRect{});
    Canvas clipped(64, 48, kWhite);
    draw(clipped, rect);
    for (std::uint32_t y = 0; y < 48; ++y)
      for (std::uint32_t x = 0; x < 64; ++x) {
        const bool inside = x >= 10 && x <= 49 && y >= 8 && y <= 37;
        ASSERT_EQ(clipped.pixel(x, y), inside ? plain.pixel(x, y) : kWhite) << name << " at " << x << "," << y;
      }
    // A clip covering more than the canvas draws what the unclipped primitive draws.
    Canvas beyond(64, 48, kWhite);
    draw(beyond, ClipRect{{-100, 500, -100, 500}});
    EXPECT_EQ(beyond, plain) << name;
    // An empty clip (x0 > x1) draws nothing.
    Canvas none(64, 48, kWhite);
    draw(none, ClipRect{{30, 29, 8, 37}});
    EXPECT_EQ(none, Canvas(64, 48, kWhite)) << name;
  }
  EXPECT_TRUE(clip_window(Canvas(64, 48), ClipRect{{70, 90, 0, 10}}).empty());
  const PixelWindow w = clip_window(Canvas(64, 48), ClipRect{{-5, 100, 3, 20}});
  EXPECT_EQ((std::array<std::int64_t, 4>{w.x0, w.x1, w.y0, w.y1}), (std::array<std::int64_t, 4>{0, 63, 3, 20}));
}

// A request may carry any width or radius: the loops run over the canvas only, so these
// return at once (an unclipped box of 2^32 pixels on a side would take hours).
TEST(DrawClipping, HugeSizesReturnAndCoverTheCanvas) {
  const Rgba red{255, 0, 0, 255};
  auto all_red = [&](const Canvas& c) { return c == Canvas(c.width, c.height, red); };
  {
    Canvas c(64, 48, kWhite);
    draw_line_aa_width(c, red, std::numeric_limits<std::uint32_t>::max(), 10, 10, 20, 20);
    EXPECT_TRUE(all_red(c)) << "widest line";
  }
  {
    Canvas c(64, 48, kWhite);
    draw_circle_fill_aa(c, red, 30, 20, 1e12);
    EXPECT_TRUE(all_red(c)) << "disc r=1e12";
  }
  {
    Canvas c(64, 48, kWhite);
    draw_circle_fill_aa(c, red, 30, 20, std::numeric_limits<double>::max());
    EXPECT_TRUE(all_red(c)) << "disc of the largest radius";
  }
  {
    Canvas c(64, 48, kWhite);
    draw_circle_stroke_aa(c, red, std::numeric_limits<std::uint32_t>::max(), 30, 20, 1e9);
    EXPECT_TRUE(all_red(c)) << "ring wider than its radius";
  }
  {
    Canvas blank(64, 48, kWhite);
    Canvas c = blank;
    draw_circle_stroke_aa(c, red, 4, 30, 20, 1e15);  // the ring passes far outside
    draw_line_aa_width(c, red, 1000, 1e300, 1e300, -1e300, 1e300);
    draw_line_aa_width(c, red, 7, -1e308, -1e308, 1e308, -1e308);
    draw_circle_fill_aa(c, red, -1e200, 5, 1e3);
    EXPECT_EQ(c, blank) << "far-off shapes";
  }
  {
    Canvas empty(0, 0);
    draw_line_aa_width(empty, red, 3, 0, 0, 10, 10);
    draw_circle_fill_aa(empty, red, 0, 0, 5);
    draw_circle_stroke_aa(empty, red, 1, 0, 0, 5);
    EXPECT_TRUE(empty.rgba.empty());
  }
}

}  // namespace
}  // namespace velmora_render::draw
