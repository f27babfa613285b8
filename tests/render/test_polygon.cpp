// Scanline fill of projected polygons (even-odd rule, holes, clipping, blending, roles) and
// the mask outline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/map/style.hpp"

#include "canvas_support.hpp"

namespace velmora_render::overlay {
namespace {

using namespace velmora_render::test_support;

using Ring = std::vector<std::pair<double, double>>;
using M = ProductVisualMode;

constexpr Rgba kRed{200, 30, 40, 255};
constexpr Rgba kBlue{20, 40, 220, 255};

Ring square(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The operational presentation paints Generic polygons in their own colour.
RenderPresentation generic_presentation() {
  return RenderPresentation::for_mode_with_style(M::OverlayAnalysis, StaticPlotStyle::OperationalFast);
}

// The 11 x 11 setting of the square examples: extent 0-10 both ways on map (0, 0, 11, 11).
struct Scene {
  Canvas canvas{11, 11, kWhite};
  MapRect map = MapRect::from_origin_size(0, 0, 11, 11);
  FrameExtent extent{0, 10, 0, 10};
  ClipRect clip{};
  RenderPresentation presentation = generic_presentation();

  void draw(const std::vector<ProjectedPolygon>& polygons) {
    draw_projected_polygons(canvas, map, extent, polygons, presentation, clip);
  }
};

// Pixels of a canvas that are not white, as "x,y" pairs.
std::set<std::pair<int, int>> painted(const Canvas& canvas, Rgba colour) {
  std::set<std::pair<int, int>> out;
  for (std::uint32_t y = 0; y < canvas.height; ++y) {
    for (std::uint32_t x = 0; x < canvas.width; ++x) {
      if (canvas.pixel(x, y) == colour) out.emplace(int(x), int(y));
    }
  }
  return out;
}

std::set<std::pair<int, int>> box(int x0, int y0, int x1, int y1) {
  std::set<std::pair<int, int>> out;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) out.emplace(x, y);
  }
  return out;
}

std::set<std::pair<int, int>> minus(std::set<std::pair<int, int>> a, const std::set<std::pair<int, int>>& b) {
  for (const auto& p : b) a.erase(p);
  return a;
}

// A square ring from 0 to 10 fills the pixels whose centres lie inside, columns and rows 0 to
// 9; column 10 and row 10 (centres at 10.5) stay empty, as in the map raster's triangles.
TEST(ProjectedPolygons, SquareFillsRowsZeroToNine) {
  Scene s;
  s.draw({{{square(0, 0, 10, 10)}, kRed, PolygonRole::Generic}});
  EXPECT_EQ(painted(s.canvas, kRed), box(0, 0, 9, 9));
  EXPECT_EQ(painted(s.canvas, kWhite), minus(box(0, 0, 10, 10), box(0, 0, 9, 9)));
}

// Table of even-odd cases on the 11 x 11 scene: what ends up red.
TEST(ProjectedPolygons, EvenOddTable) {
  struct Case {
    std::string name;
    std::vector<ProjectedPolygon> polygons;
    std::set<std::pair<int, int>> red;
  };
  const std::vector<Case> cases = {
      {"inner ring is a hole",
       {{{square(0, 0, 10, 10), square(3, 3, 7, 7)}, kRed, PolygonRole::Generic}},
       // rows 3..6 sample crossings 0, 3, 7, 10: columns 0-2 and 7-9 painted (centres inside)
       minus(box(0, 0, 9, 9), box(3, 3, 6, 6))},
      {"hole ring wound the other way is still a hole",
       {{{square(0, 0, 10, 10), {{3, 3}, {3, 7}, {7, 7}, {7, 3}}}, kRed, PolygonRole::Generic}},
       minus(box(0, 0, 9, 9), box(3, 3, 6, 6))},
      {"overlapping rings of one polygon cancel where they overlap",
       {{{square(0, 0, 6, 6), square(4, 4, 10, 10)}, kRed, PolygonRole::Generic}},
       // first square: py 4..10 (rows 4-9), columns 0-5; second: py 0..6 (rows 0-5), columns 4-9;
       // rows 4-5 see crossings 0, 4, 6, 10: columns 0-3 and 6-9
       [] {
         auto a = box(0, 4, 5, 9);
         for (const auto& p : box(4, 0, 9, 5)) a.insert(p);
         for (const auto& p : box(4, 4, 5, 5)) a.erase(p);
         return a;
       }()},
      {"a NaN vertex drops its two sides only",
       {{{{{0, 0}, {10, 0}, {10, 10}, {std::nan(""), 5}, {0, 10}}}, kRed, PolygonRole::Generic}},
       box(0, 0, 9, 9)},
      {"a triangle",
       {{{{{0, 0}, {10, 0}, {0, 10}}}, kRed, PolygonRole::Generic}},
       // the hypotenuse runs from (10, 10) to (0, 0) in pixels: row r spans 0..r + 0.5
       [] {
         std::set<std::pair<int, int>> a;
         for (int r = 0; r < 10; ++r) {
           for (int c = 0; c <= r; ++c) a.emplace(c, r);
         }
         return a;
       }()},
      {"a ring of one point or two equal points paints nothing",
       {{{{{5, 5}}, {{2, 2}, {2, 2}}}, kRed, PolygonRole::Generic}},
       {}},
      {"an empty polygon paints nothing", {{{}, kRed, PolygonRole::Generic}}, {}},
  };
  for (const auto& c : cases) {
    Scene s;
    s.draw(c.polygons);
    EXPECT_EQ(painted(s.canvas, kRed), c.red) << c.name;
  }
}

// As separate polygons the inner square is painted over the outer one, in list order.
TEST(ProjectedPolygons, LaterPolygonPaintsOver) {
  Scene s;
  s.draw({{{square(0, 0, 10, 10)}, kRed, PolygonRole::Generic}, {{square(3, 3, 7, 7)}, kBlue, PolygonRole::Generic}});
  EXPECT_EQ(painted(s.canvas, kBlue), box(3, 3, 6, 6));
  EXPECT_EQ(painted(s.canvas, kRed), minus(box(0, 0, 9, 9), box(3, 3, 6, 6)));
}

// alpha 128 over white: round(255 (1 - 128/255) + c 128/255) per channel, alpha 255.
TEST(ProjectedPolygons, TranslucentColourBlendsToOpaque) {
  Scene s;
  const Rgba half{0, 100, 201, 128};
  s.draw({{{square(0, 0, 10, 10)}, half, PolygonRole::Generic}});
  auto over = [](double dst, double c) {
    return static_cast<std::uint8_t>(std::round(dst * (1.0 - 128.0 / 255.0) + c * 128.0 / 255.0));
  };
  auto blend = [&](double c) { return over(255.0, c); };
  EXPECT_EQ(s.canvas.pixel(5, 5), (Rgba{blend(0), blend(100), blend(201), 255}));
  EXPECT_EQ(s.canvas.pixel(5, 5), (Rgba{127, 177, 228, 255}));
  EXPECT_EQ(s.canvas.pixel(5, 10), kWhite);
  // a second pass blends again
  s.draw({{{square(0, 0, 10, 10)}, half, PolygonRole::Generic}});
  EXPECT_EQ(s.canvas.pixel(5, 5), (Rgba{over(127, 0), over(177, 100), over(228, 201), 255}));
}

TEST(ProjectedPolygons, NothingPaintedTable) {
  struct Case {
    std::string name;
    FrameExtent extent;
    Rgba colour;
    PolygonRole role;
    StaticPlotStyle style;
    M mode;
  };
  const Case cases[] = {
      {"x_min equals x_max",
       {5, 5, 0, 10},
       kRed,
       PolygonRole::Generic,
       StaticPlotStyle::OperationalFast,
       M::OverlayAnalysis},
      {"y span below 1e-12",
       {0, 10, 3, 3 + 1e-13},
       kRed,
       PolygonRole::Generic,
       StaticPlotStyle::OperationalFast,
       M::OverlayAnalysis},
      {"NaN extent",
       {0, std::nan(""), 0, 10},
       kRed,
       PolygonRole::Generic,
       StaticPlotStyle::OperationalFast,
       M::OverlayAnalysis},
      {"alpha 0",
       {0, 10, 0, 10},
       {200, 30, 40, 0},
       PolygonRole::Generic,
       StaticPlotStyle::OperationalFast,
       M::OverlayAnalysis},
      {"baseline filled_meteorology ocean",
       {0, 10, 0, 10},
       kRed,
       PolygonRole::Ocean,
       StaticPlotStyle::Baseline,
       M::FilledMeteorology},
      {"baseline filled_meteorology land",
       {0, 10, 0, 10},
       kRed,
       PolygonRole::Land,
       StaticPlotStyle::Baseline,
       M::FilledMeteorology},
      {"baseline panel land", {0, 10, 0, 10}, kRed, PolygonRole::Land, StaticPlotStyle::Baseline, M::ComparisonPanel},
  };
  for (const auto& c : cases) {
    Scene s;
    s.extent = c.extent;
    s.presentation = RenderPresentation::for_mode_with_style(c.mode, c.style);
    s.draw({{{square(0, 0, 10, 10)}, c.colour, c.role}});
    EXPECT_EQ(painted(s.canvas, kWhite).size(), 121u) << c.name;
  }
}

// Basemap roles take the presentation's colour; Generic keeps its own.
TEST(ProjectedPolygons, RoleColours) {
  struct Case {
    PolygonRole role;
    Rgba want;
  };
  const Case cases[] = {
      {PolygonRole::Lake, {242, 247, 250, 255}},  // baseline filled_meteorology lake
      {PolygonRole::Generic, kRed},
  };
  for (const auto& c : cases) {
    Scene s;
    s.presentation = RenderPresentation::for_mode_with_style(M::FilledMeteorology, StaticPlotStyle::Baseline);
    s.draw({{{square(0, 0, 10, 10)}, kRed, c.role}});
    EXPECT_EQ(s.canvas.pixel(4, 4), c.want);
  }
}

// Map rectangle offset and size: points map onto map.x0 .. map.x1.
TEST(ProjectedPolygons, MapRectangleAndExtent) {
  Canvas canvas(40, 30, kWhite);
  const MapRect map =
      MapRect::from_origin_size(10, 5, 21, 11);  // px = 10 + (x - 100) / 50 * 20, py = 5 + (1 - (y + 5) / 10) * 10
  const FrameExtent extent{100, 150, -5, 5};
  const std::vector<ProjectedPolygon> polys = {{{square(100, -5, 150, 5)}, kRed, PolygonRole::Generic}};
  draw_projected_polygons(canvas, map, extent, polys, generic_presentation(), ClipRect{});
  EXPECT_EQ(painted(canvas, kRed), box(10, 5, 29, 14));
}

TEST(ProjectedPolygons, ClipTable) {
  struct Case {
    std::string name;
    ClipRect clip;
    std::set<std::pair<int, int>> red;
  };
  const Case cases[] = {
      {"inside", ClipRect{{2, 5, 1, 3}}, box(2, 1, 5, 3)},
      {"beyond the canvas", ClipRect{{-100, 1000, -100, 1000}}, box(0, 0, 9, 9)},
      {"extreme bounds", ClipRect{{INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}}, box(0, 0, 9, 9)},
      {"empty (x1 < x0)", ClipRect{{5, 4, 0, 10}}, {}},
      {"right of the canvas", ClipRect{{11, 20, 0, 10}}, {}},
      {"no rectangle is the whole canvas", std::nullopt, box(0, 0, 9, 9)},
  };
  for (const auto& c : cases) {
    Scene s;
    s.clip = c.clip;
    s.draw({{{square(0, 0, 10, 10)}, kRed, PolygonRole::Generic}});
    EXPECT_EQ(painted(s.canvas, kRed), c.red) << c.name;
  }
}

// Huge and non-finite coordinates return at once: rows and columns are clipped to the canvas
// before the loops, and sides through infinite positions are dropped.
TEST(ProjectedPolygons, HugeCoordinatesAreClipped) {
  struct Case {
    std::string name;
    Ring ring;
    std::size_t red;
  };
  const double big = 1e300;
  const double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"covers everything", square(-1e12, -1e12, 1e12, 1e12), 121},
      {"huge but finite", square(-big, -big, big, big), 121},
      {"infinite corners drop every side", square(-kInf, -kInf, kInf, kInf), 0},
      {"far right", square(1e15, 0, 2e15, 10), 0},
      {"far below", square(0, -2e15, 10, -1e15), 0},
      {"far above", square(0, 1e15, 10, 2e15), 0},
      {"wide band", square(-1e15, 2, 1e15, 4), 22},            // py 6..8: rows 6 and 7 (8.5 is past the band)
      {"int32 overflow rows", square(0, -3e9, 10, 3e9), 110},  // columns 0 to 9 of every row
  };
  for (const auto& c : cases) {
    Scene s;
    s.draw({{{c.ring}, kRed, PolygonRole::Generic}});
    EXPECT_EQ(painted(s.canvas, kRed).size(), c.red) << c.name;
  }
}

// A side whose x difference overflows has an infinite slope: its crossing on the row through
// its lower end is inf x 0 = NaN, which is dropped (it has no place in the sorted order); the
// other rows see +-huge crossings and paint the whole clipped width.
TEST(ProjectedPolygons, OverflowingSlopeIsHandled) {
  Scene s;  // px = x, py = 10 - y
  const double m = 1.7e308;
  s.draw({{{{{-m, 7.5}, {m, 2.5}, {0, 0.5}}}, kRed, PolygonRole::Generic}});
  // row 2 (the lower end of the overflowing side) keeps one crossing and paints nothing;
  // rows 3 to 8 paint every column; row 9 is the upper end of both other sides
  EXPECT_EQ(painted(s.canvas, kRed), box(0, 3, 10, 8));
}

// A big canvas with a huge polygon: every pixel visited once, nothing beyond it.
TEST(ProjectedPolygons, FullCanvasFill) {
  Canvas canvas(300, 200, kWhite);
  const std::vector<ProjectedPolygon> polys = {
      {{square(-1e9, -1e9, 1e9, 1e9), square(-1, -1, 1, 1)}, kRed, PolygonRole::Generic}};
  draw_projected_polygons(canvas, MapRect::from_origin_size(0, 0, 300, 200), {-10, 10, -10, 10}, polys,
                          generic_presentation(), ClipRect{});
  const auto red = painted(canvas, kRed);
  // The hole spans px = (x + 10) / 20 x 299 = 134.55 .. 164.45 and
  // py = (1 - (y + 10) / 20) x 199 = 89.55 .. 109.45: the pairs (-big, 134.55) and
  // (164.45, big) leave the columns whose centres lie between, 135..163, of the rows sampled at
  // 90.5 .. 108.5.
  const auto hole = minus(box(0, 0, 299, 199), red);
  EXPECT_EQ(hole, box(135, 90, 163, 108));
}

TEST(MaskOutline, Table) {
  struct Case {
    std::string name;
    std::uint32_t w, h;
    std::vector<std::pair<int, int>> holes;  // mask pixels with alpha 0
    int ox, oy;
    std::set<std::pair<int, int>> red;  // canvas pixels
  };
  const Case cases[] = {
      {"3 x 3 at (5, 5)", 3, 3, {}, 5, 5, minus(box(5, 5, 7, 7), {{6, 6}})},
      {"one pixel", 1, 1, {}, 2, 3, {{2, 3}}},
      {"partly left of and above the canvas", 3, 3, {}, -1, -1, {{1, 0}, {0, 1}, {1, 1}}},
      {"partly right of and below the canvas", 4, 4, {}, 18, 18, minus(box(18, 18, 19, 19), {{19, 19}})},
      {"interior next to an empty pixel is an edge",
       5,
       5,
       {{2, 1}},
       0,
       0,
       minus(box(0, 0, 4, 4), {{2, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}})},
      {"entirely off the canvas", 3, 3, {}, 100, -50, {}},
      {"origin at the int32 limits", 3, 3, {}, INT32_MAX, INT32_MIN, {}},
  };
  for (const auto& c : cases) {
    Canvas canvas(20, 20, kWhite);
    Canvas mask(c.w, c.h, Rgba{1, 1, 1, 9});
    for (const auto& [x, y] : c.holes) mask.set_pixel(x, y, Rgba{1, 1, 1, 0});
    draw_local_mask_outline(canvas, c.ox, c.oy, mask, kRed);
    EXPECT_EQ(painted(canvas, kRed), c.red) << c.name;
    EXPECT_EQ(painted(canvas, kWhite).size() + c.red.size(), 400u) << c.name;
  }
}

TEST(MaskOutline, NothingForEmptyMaskOrClearColour) {
  Canvas canvas(10, 10, kWhite);
  draw_local_mask_outline(canvas, 0, 0, Canvas(0, 5, kRed), kRed);
  draw_local_mask_outline(canvas, 0, 0, Canvas(5, 0, kRed), kRed);
  draw_local_mask_outline(canvas, 0, 0, Canvas(5, 5, kRed), Rgba{1, 2, 3, 0});
  EXPECT_EQ(painted(canvas, kWhite).size(), 100u);
}

TEST(MaskOutline, TranslucentColourBlends) {
  Canvas canvas(4, 4, kWhite);
  draw_local_mask_outline(canvas, 1, 1, Canvas(1, 1, kRed), Rgba{0, 0, 0, 51});
  // round(255 x (1 - 0.2)) = 204
  EXPECT_EQ(canvas.pixel(1, 1), (Rgba{204, 204, 204, 255}));
}

}  // namespace
}  // namespace velmora_render::overlay
