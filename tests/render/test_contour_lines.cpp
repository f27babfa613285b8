// Contour lines traced cell by cell: crossings, torn projected cells, segment strokes and
// widths, canvas-anchored dashes, value-label placement and the label limits of a map.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/text.hpp"
#include "velmora_render/layers/contour_cells.hpp"
#include "velmora_render/layers/contour_labels.hpp"
#include "velmora_render/layers/contour_stage.hpp"
#include "velmora_render/layers/contour_stroke.hpp"
#include "velmora_render/layers/grid_position.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 2 x 2 overlay (one cell) with corner values in cell order: lower-left (index 0),
// lower-right (1), upper-right (3), upper-left (2).
overlay::ContourOverlay one_cell(double ll, double lr, double ur, double ul) {
  overlay::ContourOverlay o;
  o.nx = 2;
  o.ny = 2;
  o.values = {ll, lr, ul, ur};
  o.levels = {0.0};
  o.color = {0, 0, 0, 255};
  return o;
}

// An nx x ny projected grid at `spacing` pixels from (10, 10), row 0 at the top (y grows with
// the row, as for a grid stored northernmost row first), every point valid.
std::vector<ProjectedPixel> square_pixels(std::size_t nx, std::size_t ny, double spacing) {
  std::vector<ProjectedPixel> p;
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) p.push_back({true, 10.0 + spacing * i, 10.0 + spacing * j});
  return p;
}

// ---- Torn projected quads -------------------------------------------------------------------

struct QuadCase {
  const char* name;
  double long_edges;   // edges 0-1 and 2-3
  double short_edges;  // edges 1-2 and 3-0
  bool continuous;
};

TEST(ContourCells, TornQuadTable) {
  const QuadCase cases[] = {
      {"200 by 15: longer than 128 and more than 10 times: torn", 200.0, 15.0, false},
      {"120 by 15: not longer than 128: drawn", 120.0, 15.0, true},
      {"128 by 1: exactly 128 is not longer: drawn", 128.0, 1.0, true},
      {"129 by 12.8: ratio 10.08: torn", 129.0, 12.8, false},
      {"200 by 20: ratio exactly 10: drawn", 200.0, 20.0, true},
      {"200 by 25: ratio 8: drawn", 200.0, 25.0, true},
      {"15 by 200: the long side may be either pair: torn", 15.0, 200.0, false},
      {"300 by 0: degenerate sliver: torn", 300.0, 0.0, false},
      {"10 by 10: an ordinary cell", 10.0, 10.0, true},
  };
  for (const QuadCase& c : cases) {
    // A rectangle: 0 = (0, 0), 1 = (long, 0), 2 = (long, short), 3 = (0, short).
    const std::array<PixelPoint, 4> quad = {PixelPoint{0.0, 0.0}, PixelPoint{c.long_edges, 0.0},
                                            PixelPoint{c.long_edges, c.short_edges}, PixelPoint{0.0, c.short_edges}};
    EXPECT_EQ(projected_quad_is_continuous(quad), c.continuous) << c.name;

    // The crossing routine applies the same rule to a projected cell.
    overlay::ContourOverlay o = one_cell(-1.0, 1.0, 1.0, -1.0);
    const std::vector<ProjectedPixel> pixels = {
        {true, 0.0, 0.0}, {true, c.long_edges, 0.0}, {true, 0.0, c.short_edges}, {true, c.long_edges, c.short_edges}};
    const auto crossing = contour_cell_intersections(MapRect::from_origin_size(0, 0, 400, 400), o, &pixels, 0, 0.0);
    EXPECT_EQ(crossing.has_value(), c.continuous) << c.name;
  }
  // Non-finite edges are torn too.
  EXPECT_FALSE(projected_quad_is_continuous(
      {PixelPoint{0.0, 0.0}, PixelPoint{kNaN, 0.0}, PixelPoint{1.0, 1.0}, PixelPoint{0.0, 1.0}}));
}

// ---- Crossings ------------------------------------------------------------------------------

struct CrossingCase {
  const char* name;
  std::array<double, 4> corners;  // lower-left, lower-right, upper-right, upper-left
  double level;
  std::vector<PixelPoint> want;  // map-local, on a 11 x 11 map (the cell spans 0..10)
};

TEST(ContourCells, CrossingTable) {
  // Without a pixel list a 2 x 2 grid fills the map: column 0 at x 0, column 1 at x 10, row 0 at
  // the bottom (y 10) and row 1 at the top (y 0).
  const MapRect map = MapRect::from_origin_size(0, 0, 11, 11);
  const CrossingCase cases[] = {
      {"left to right gradient: crossings on the bottom and top edges",
       {0.0, 10.0, 10.0, 0.0},
       2.5,
       {{2.5, 10.0}, {2.5, 0.0}}},
      {"all four corners on the level: every edge crosses (4 points)",
       {5.0, 5.0, 5.0, 5.0},
       5.0,
       {{5.0, 10.0}, {10.0, 5.0}, {5.0, 0.0}, {0.0, 5.0}}},
      {"one corner on the level: both of its edges cross there, plus the far edge (3 points)",
       {5.0, 8.0, 8.0, 2.0},
       5.0,
       {{0.0, 10.0}, {5.0, 0.0}, {0.0, 10.0}}},
      {"one corner on the level and two far edges crossing (4 points)",
       {5.0, 8.0, 2.0, 8.0},
       5.0,
       {{0.0, 10.0}, {10.0, 5.0}, {5.0, 0.0}, {0.0, 10.0}}},
      {"values within 1e-12 across a crossed edge: its midpoint",
       {1.0, 1.0 + 5e-13, 9.0, 9.0},
       1.0,
       {{5.0, 10.0}, {0.0, 10.0}}},
      {"a missing corner: its two edges are skipped", {0.0, 10.0, 0.0, kNaN}, 5.0, {{5.0, 10.0}, {10.0, 5.0}}},
      {"level above every corner: nothing", {0.0, 1.0, 2.0, 3.0}, 9.0, {}},
  };
  for (const CrossingCase& c : cases) {
    const overlay::ContourOverlay o = one_cell(c.corners[0], c.corners[1], c.corners[2], c.corners[3]);
    const auto got = contour_cell_intersections(map, o, nullptr, 0, c.level);
    if (c.want.size() < 2) {
      EXPECT_FALSE(got.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_EQ(got->count, c.want.size()) << c.name;
    for (std::size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_NEAR(got->points[k].first, c.want[k].first, 1e-9) << c.name << " point " << k;
      EXPECT_NEAR(got->points[k].second, c.want[k].second, 1e-9) << c.name << " point " << k;
    }
  }
}

TEST(ContourCells, SegmentsPairPointsZeroOneAndTwoThreeOnlyWithFour) {
  // Three points: only 0-1 is drawn (the same pixels as one stroke of 0-1).
  const MapRect map = MapRect::from_origin_size(0, 0, 11, 11);
  const overlay::ContourOverlay three = one_cell(5.0, 8.0, 8.0, 2.0);
  const auto c3 = contour_cell_intersections(map, three, nullptr, 0, 5.0);
  ASSERT_TRUE(c3 && c3->count == 3);
  Canvas canvas(11, 11, kWhite);
  LevelLabelState state = new_level_label_state(contour_label_limits(11, 11), false);
  ContourLabelPlacer placer;
  draw_contour_segments_unmasked(canvas, map, three, 0, *c3, 5.0, state, placer);
  Canvas want(11, 11, kWhite);
  draw_contour_stroke(want, three.color, 1, false, c3->points[0].first, c3->points[0].second, c3->points[1].first,
                      c3->points[1].second);
  EXPECT_EQ(canvas, want);

  // Four points: 0-1 and 2-3.
  const overlay::ContourOverlay four = one_cell(5.0, 5.0, 5.0, 5.0);
  const auto c4 = contour_cell_intersections(map, four, nullptr, 0, 5.0);
  ASSERT_TRUE(c4 && c4->count == 4);
  Canvas canvas4(11, 11, kWhite);
  draw_contour_segments_unmasked(canvas4, map, four, 0, *c4, 5.0, state, placer);
  Canvas want4(11, 11, kWhite);
  draw_contour_stroke(want4, four.color, 1, false, 5.0, 10.0, 10.0, 5.0);
  draw_contour_stroke(want4, four.color, 1, false, 5.0, 0.0, 0.0, 5.0);
  EXPECT_EQ(canvas4, want4);
}

TEST(ContourCells, MaskedSegmentsNeedOneOfFivePointsInside) {
  const MapRect map = MapRect::from_origin_size(0, 0, 11, 11);
  const overlay::ContourOverlay o = one_cell(0.0, 10.0, 10.0, 0.0);  // segment (5, 10)-(5, 0)
  const auto crossing = contour_cell_intersections(map, o, nullptr, 0, 5.0);
  ASSERT_TRUE(crossing);
  LevelLabelState state = new_level_label_state(contour_label_limits(11, 11), false);
  ContourLabelPlacer placer;
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> inside;  // one mask pixel
    bool drawn;
  };
  const Case cases[] = {
      {"empty mask", std::nullopt, false},
      {"the start point", std::pair{5u, 10u}, true},
      {"the quarter point (5, 7.5) rounds to (5, 8)", std::pair{5u, 8u}, true},
      {"the midpoint", std::pair{5u, 5u}, true},
      {"the end point", std::pair{5u, 0u}, true},
      {"beside the line only", std::pair{9u, 5u}, false},
      {"between the sample points", std::pair{5u, 6u}, false},
  };
  for (const Case& c : cases) {
    LocalMask mask(11, 11);
    if (c.inside) mask.set_pixel(c.inside->first, c.inside->second, {0, 0, 0, 255});
    Canvas canvas(11, 11, kWhite);
    draw_contour_segments_masked(canvas, map, o, 0, *crossing, 5.0, mask, state, placer);
    EXPECT_EQ(count_not(canvas, kWhite) > 0, c.drawn) << c.name;
  }
}

struct WidthCase {
  const char* name;
  std::uint32_t width;
  std::optional<std::size_t> major_every;
  std::optional<std::uint32_t> major_width;
  std::size_t level;
  std::uint32_t want;
};

TEST(ContourCells, StrokeWidthTable) {
  const WidthCase cases[] = {
      {"no majors: the layer width", 2, std::nullopt, std::nullopt, 4, 2},
      {"width 0 draws as 1", 0, std::nullopt, std::nullopt, 0, 1},
      {"major level with a major width", 1, 2, 3, 4, 3},
      {"major level without one: width + 1", 1, 2, std::nullopt, 0, 2},
      {"major width 0 draws as 1", 1, 2, 0, 2, 1},
      {"minor level", 1, 2, 3, 3, 1},
      {"major_every 0 counts as absent", 2, 0, 5, 0, 2},
      {"width + 1 saturates", std::numeric_limits<std::uint32_t>::max(), 1, std::nullopt, 0,
       std::numeric_limits<std::uint32_t>::max()},
  };
  for (const WidthCase& c : cases) {
    overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
    o.width = c.width;
    o.major_every = c.major_every;
    o.major_width = c.major_width;
    EXPECT_EQ(contour_stroke_width(o, c.level), c.want) << c.name;
  }
}

// ---- Dashes ---------------------------------------------------------------------------------

struct DashCase {
  const char* name;
  double x0, y0, x1, y1;
  std::uint32_t width;
  std::vector<std::pair<double, double>> want;  // pieces as distances along the segment
};

TEST(ContourStroke, DashTable) {
  const DashCase cases[] = {
      {"width 1 from (0, 5): dash 7, gap 4, phase 0", 0, 5, 30, 5, 1, {{0, 7}, {11, 18}, {22, 29}}},
      {"the next collinear segment continues at phase 8: gap to 33, dashes 33-40, 44-51, 55-60",
       30,
       5,
       60,
       5,
       1,
       {{3, 10}, {14, 21}, {25, 30}}},
      {"phase inside the dash: the first piece is shortened", 3, 0, 20, 0, 1, {{0, 4}, {8, 15}}},
      {"width 3: dash 18 and gap 12 (both capped)", 0, 0, 70, 0, 3, {{0, 18}, {30, 48}, {60, 70}}},
      {"width 2: dash 14 and gap 8", 0, 0, 40, 0, 2, {{0, 14}, {22, 36}}},
      {"width 0: dash 7 and gap 4", 0, 0, 12, 0, 0, {{0, 7}, {11, 12}}},
      {"a negative start: the remainder gets the period added (phase 9, the dash at canvas 0-7)",
       -2,
       0,
       10,
       0,
       1,
       {{2, 9}}},
      {"zero length: nothing", 4, 4, 4, 4, 1, {}},
      {"non-finite: nothing", 0, 0, kNaN, 0, 1, {}},
  };
  for (const DashCase& c : cases) {
    std::vector<std::pair<double, double>> got;
    for_each_contour_dash(c.x0, c.y0, c.x1, c.y1, c.width, [&](double a, double b) { got.emplace_back(a, b); });
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].first, c.want[k].first, 1e-9) << c.name << " piece " << k;
      EXPECT_NEAR(got[k].second, c.want[k].second, 1e-9) << c.name << " piece " << k;
    }
  }
  // The pattern lengths by width.
  const std::pair<std::uint32_t, DashPattern> patterns[] = {
      {0, {7, 4}}, {1, {7, 4}}, {2, {14, 8}}, {3, {18, 12}}, {10, {18, 12}}};
  for (const auto& [w, p] : patterns) {
    EXPECT_EQ(contour_dash_pattern(w).dash, p.dash) << w;
    EXPECT_EQ(contour_dash_pattern(w).gap, p.gap) << w;
  }
}

TEST(ContourStroke, DashedStrokeDrawsEachPieceSolidStrokeOneLine) {
  Canvas dashed(70, 10, kWhite);
  draw_contour_stroke(dashed, {0, 0, 0, 255}, 1, true, 0.0, 5.0, 30.0, 5.0);
  Canvas want(70, 10, kWhite);
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{0, 7}, {11, 18}, {22, 29}})
    draw_contour_stroke(want, {0, 0, 0, 255}, 1, false, a, 5.0, b, 5.0);
  EXPECT_EQ(dashed, want);
  // The gap pixels stay white.
  EXPECT_EQ(dashed.pixel(9, 5), kWhite);
  Canvas solid(70, 10, kWhite);
  draw_contour_stroke(solid, {0, 0, 0, 255}, 1, false, 0.0, 5.0, 30.0, 5.0);
  EXPECT_NE(solid.pixel(9, 5), kWhite);
}

// ---- Label limits and placement ------------------------------------------------------------

struct LimitCase {
  std::uint32_t width, height;
  std::size_t per_level;
  double spacing;
};

TEST(ContourLabels, LabelCountAndSpacingTable) {
  const LimitCase cases[] = {
      {1200, 900, 2, 1200.0 / 6.5},  // 1080000 / 430000 = 2.5
      {700, 500, 1, 120.0},          // 350000 is below 430000; 700 / 6.5 = 107.7 is raised to 120
      {1000, 400, 1, 1000.0 / 6.5},  // 400000
      {1000, 900, 2, 1000.0 / 6.5},  // 900000
      {2000, 1000, 3, 240.0},        // 2000000 / 430000 = 4.65, at most 3; 307.7 capped at 240
      {1000, 430, 1, 1000.0 / 6.5},  // exactly 430000: floor(1) = 1
      {655, 655, 1, 120.0},          // 429025
      {3000, 3000, 3, 240.0},       {1, 1, 1, 120.0},
  };
  for (const LimitCase& c : cases) {
    const ContourLabelLimits l = contour_label_limits(c.width, c.height);
    EXPECT_EQ(l.per_level, c.per_level) << c.width << " x " << c.height;
    EXPECT_DOUBLE_EQ(l.spacing_px, c.spacing) << c.width << " x " << c.height;
    const LevelLabelState s = new_level_label_state(l, true);
    EXPECT_EQ(s.max_count, c.per_level);
    EXPECT_DOUBLE_EQ(s.min_distance_sq, c.spacing * c.spacing);
  }
}

struct PlaceCase {
  const char* name;
  MapRect map;
  std::optional<std::size_t> major_every;
  std::size_t level_index;
  bool enabled;
  PixelPoint a, b;  // map-local segment
  bool placed;
};

TEST(ContourLabels, PlacementTable) {
  const MapRect small = MapRect::from_origin_size(0, 0, 1000, 650);
  const PlaceCase cases[] = {
      {"an ordinary segment in the middle", small, std::nullopt, 0, true, {500, 300}, {503, 300}, true},
      {"a segment of exactly 2 pixels gets no label", small, std::nullopt, 0, true, {500, 300}, {502, 300}, false},
      {"labels off", small, std::nullopt, 0, false, {500, 300}, {503, 300}, false},
      {"not a major level", small, 2, 1, true, {500, 300}, {503, 300}, false},
      {"a major level", small, 2, 4, true, {500, 300}, {503, 300}, true},
      {"too close to the top edge", small, std::nullopt, 0, true, {500, 1}, {503, 1}, false},
      {"too close to the right edge", small, std::nullopt, 0, true, {995, 300}, {999, 300}, false},
  };
  for (const PlaceCase& c : cases) {
    overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
    o.major_every = c.major_every;
    o.color = {10, 20, 30, 100};
    LevelLabelState state = new_level_label_state(contour_label_limits(c.map.width(), c.map.height()), c.enabled);
    ContourLabelPlacer placer;
    const bool placed = maybe_place_contour_label(c.map, o, c.level_index, state, placer, 12.5, c.a.first, c.a.second,
                                                  c.b.first, c.b.second);
    EXPECT_EQ(placed, c.placed) << c.name;
    EXPECT_EQ(placer.labels.size(), c.placed ? 1u : 0u) << c.name;
    EXPECT_EQ(placer.occupied.size(), c.placed ? 1u : 0u) << c.name;
    EXPECT_EQ(state.anchors.size(), c.placed ? 1u : 0u) << c.name;
    if (!placed) continue;
    const ContourLabel& l = placer.labels[0];
    EXPECT_EQ(l.text, "12.5");
    EXPECT_EQ(l.color, (Rgba{10, 20, 30, 255})) << "the layer colour made opaque";
    EXPECT_EQ(l.halo_color, (Rgba{255, 255, 255, 248}));
    EXPECT_TRUE(l.bold);
  }
}

struct SizeCase {
  std::uint32_t width, height;
  std::uint32_t step;
  float factor;
};

TEST(ContourLabels, SizeAndBoxByMapSize) {
  const SizeCase cases[] = {
      {1200, 650, 2, 0.78f}, {1000, 650, 1, 1.0f}, {1000, 700, 2, 0.78f}, {1100, 100, 2, 0.78f}, {1099, 699, 1, 1.0f}};
  for (const SizeCase& c : cases) {
    const MapRect map = MapRect::from_origin_size(20, 30, c.width, c.height);
    overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
    LevelLabelState state = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
    ContourLabelPlacer placer;
    ASSERT_TRUE(maybe_place_contour_label(map, o, 0, state, placer, 1010.0, 60.0, 50.25, 66.0, 50.25));
    const ContourLabel& l = placer.labels[0];
    EXPECT_EQ(l.scale, c.step) << c.width << " x " << c.height;
    EXPECT_EQ(l.size_factor, c.factor);
    EXPECT_EQ(l.halo_radius, static_cast<std::int32_t>(c.step));
    // The box is centred on the midpoint's canvas position, truncated: (20 + 63, 30 + 50.25).
    const std::uint32_t w = text::measure_text("1010", c.step, false, c.factor);
    const std::uint32_t h = text::line_height(c.step, false, c.factor);
    EXPECT_EQ(l.x, 83 - static_cast<std::int32_t>(w / 2));
    EXPECT_EQ(l.y, 80 - static_cast<std::int32_t>(h / 2));
    EXPECT_EQ(placer.occupied[0], (LabelBox{l.x - 4, l.x + static_cast<std::int32_t>(w) + 4, l.y - 4,
                                            l.y + static_cast<std::int32_t>(h) + 4}));
  }
}

TEST(ContourLabels, PaddedBoxMustLieOnTheMap) {
  // The box grown by its 4-pixel margin must lie on the map: a box starting at map x + 1 to
  // + 3 would write its halo on the map's border; from map x + 4 it is placed.
  const MapRect map = MapRect::from_origin_size(50, 40, 1000, 650);
  overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
  const std::uint32_t w = text::measure_text("7", 1, false, 1.0f);
  for (const int left : {1, 2, 3, 4}) {
    LevelLabelState state = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
    ContourLabelPlacer placer;
    const double cx = static_cast<double>(left) + static_cast<double>(w / 2);
    const bool placed = maybe_place_contour_label(map, o, 0, state, placer, 7.0, cx - 2.0, 300.0, cx + 2.0, 300.0);
    EXPECT_EQ(placed, left == 4) << left;
    if (placed) {
      EXPECT_EQ(placer.labels[0].x, 54);
    }
  }
}

TEST(ContourLabels, PaddedBoxMustLieInsideTheDataArea) {
  // A frame inset 10 pixels into a 400 x 300 map: a label whose padded box crosses the inset's
  // edge (or the frame line on it) is refused; one wholly inside is placed.
  const MapRect map = MapRect::from_origin_size(0, 0, 400, 300);
  overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
  LocalMask inset(map.width(), map.height());
  for (std::uint32_t y = 10; y <= 289; ++y)
    for (std::uint32_t x = 10; x <= 389; ++x) inset.rgba[inset.offset(x, y) + 3] = 255;
  const std::uint32_t w = text::measure_text("1020", 1, false, 1.0f);
  const std::uint32_t h = text::line_height(1, false, 1.0f);
  const auto place_at = [&](double cx, double cy) {
    LevelLabelState state = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
    ContourLabelPlacer placer;
    return maybe_place_contour_label(map, o, 0, state, placer, 1020.0, cx - 2.0, cy, cx + 2.0, cy, &inset);
  };
  // Left edge of the padded box at the inset's first column (10), then one column outside.
  const double inside_x = 10.0 + 4.0 + static_cast<double>(w / 2);
  EXPECT_TRUE(place_at(inside_x, 150.0));
  EXPECT_FALSE(place_at(inside_x - 1.0, 150.0));
  // Top edge alike.
  const double inside_y = 10.0 + 4.0 + static_cast<double>(h / 2);
  EXPECT_TRUE(place_at(200.0, inside_y));
  EXPECT_FALSE(place_at(200.0, inside_y - 1.0));
  // Without the data area the same near-edge label fits the map.
  LevelLabelState state = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
  ContourLabelPlacer placer;
  EXPECT_TRUE(
      maybe_place_contour_label(map, o, 0, state, placer, 1020.0, inside_x - 3.0, 150.0, inside_x + 1.0, 150.0));
}

TEST(ContourLabels, PaddedBoxMustNotTouchMissingValues) {
  // A 400 x 300 map whose columns 200 to 219 hold no value of the overlay (the ground below an
  // isobaric level): a label whose padded box reaches column 200 is refused, one ending at
  // column 199 is placed, and without the missing pixels both fit.
  const MapRect map = MapRect::from_origin_size(0, 0, 400, 300);
  overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
  LocalMask missing(map.width(), map.height());
  for (std::uint32_t y = 0; y < 300; ++y)
    for (std::uint32_t x = 200; x <= 219; ++x) missing.rgba[missing.offset(x, y) + 3] = 255;
  const std::uint32_t w = text::measure_text("1020", 1, false, 1.0f);
  const auto place_at = [&](double cx, const LocalMask* keep_out) {
    LevelLabelState state = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
    ContourLabelPlacer placer;
    placer.missing = keep_out;
    return maybe_place_contour_label(map, o, 0, state, placer, 1020.0, cx - 2.0, 150.0, cx + 2.0, 150.0);
  };
  // The padded box runs from cx - w / 2 - 4 to cx - w / 2 + w + 4 (cx truncated).
  const double last_clear = 199.0 - 4.0 - static_cast<double>(w) + static_cast<double>(w / 2);
  EXPECT_TRUE(place_at(last_clear, &missing));
  EXPECT_FALSE(place_at(last_clear + 1.0, &missing));
  EXPECT_FALSE(place_at(210.0, &missing));
  EXPECT_TRUE(place_at(last_clear + 1.0, nullptr));
  EXPECT_TRUE(place_at(210.0, nullptr));
}

TEST(ContourLabels, MissingValueCellsCoverEveryCellWithAMissingCorner) {
  // A 5 x 4 grid laid linearly on a 41 x 31 map (10 px a cell), one missing value at column 2,
  // row 1 (rows from the bottom): the four cells around it, columns 1 to 3 and rows 0 to 2 of
  // points, that is map x 10 to 30 and y 10 to 30 (row 0 at the bottom, y 30).
  const MapRect map = MapRect::from_origin_size(0, 0, 41, 31);
  overlay::ContourOverlay o;
  o.nx = 5;
  o.ny = 4;
  o.values.assign(20, 1.0);
  EXPECT_FALSE(missing_value_cells(map, o, nullptr).has_value());
  o.values[1 * 5 + 2] = std::numeric_limits<double>::quiet_NaN();
  const auto mask = missing_value_cells(map, o, nullptr);
  ASSERT_TRUE(mask.has_value());
  for (std::uint32_t y = 0; y < 31; ++y) {
    for (std::uint32_t x = 0; x < 41; ++x) {
      const bool inside = x >= 10 && x <= 30 && y >= 10 && y <= 30;
      EXPECT_EQ(mask->rgba[mask->offset(x, y) + 3] != 0, inside) << x << "," << y;
    }
  }
}

TEST(ContourLabels, SpacingCountAndOverlapPerLevel) {
  const MapRect map = MapRect::from_origin_size(0, 0, 1000, 650);  // 1 label per level, spacing 1000 / 6.5 = 153.8
  overlay::ContourOverlay o = one_cell(0, 0, 0, 0);
  ContourLabelPlacer placer;
  LevelLabelState level = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
  level.max_count = 3;  // room for more, to see the spacing rule
  EXPECT_TRUE(maybe_place_contour_label(map, o, 0, level, placer, 5.0, 300, 300, 304, 300));
  EXPECT_FALSE(maybe_place_contour_label(map, o, 0, level, placer, 5.0, 400, 300, 404, 300)) << "100 px away";
  EXPECT_TRUE(maybe_place_contour_label(map, o, 0, level, placer, 5.0, 500, 300, 504, 300)) << "200 px away";
  // Another level (fresh state) may come close, but its box must not overlap an occupied one.
  LevelLabelState other = new_level_label_state(contour_label_limits(map.width(), map.height()), true);
  EXPECT_FALSE(maybe_place_contour_label(map, o, 1, other, placer, 6.0, 303, 305, 307, 305)) << "overlaps";
  EXPECT_TRUE(maybe_place_contour_label(map, o, 1, other, placer, 6.0, 302, 400, 306, 400));
  // The level's count is reached.
  EXPECT_FALSE(maybe_place_contour_label(map, o, 1, other, placer, 6.0, 800, 100, 804, 100));
  EXPECT_EQ(placer.labels.size(), 3u);
}

TEST(ContourLabels, LabelsAreDrawnWithTheirHaloUnderTheText) {
  ContourLabelPlacer placer;
  placer.push(ContourLabel{"5", 10, 10, {0, 0, 0, 255}, {255, 0, 0, 255}, 1, 1, 1.0f, true});
  Canvas canvas(40, 40, kWhite);
  draw_contour_labels(canvas, placer);
  // Both colours are on the canvas: the halo around the glyph, the text on top.
  bool red = false;
  bool black = false;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const Rgba p = canvas.pixel(x, y);
      red = red || (p.r > 200 && p.g < 80 && p.b < 80);
      black = black || (p.r < 60 && p.g < 60 && p.b < 60);
    }
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(black);
  // A transparent halo or a radius of 0 draws the text alone.
  ContourLabelPlacer bare;
  bare.push(ContourLabel{"5", 10, 10, {0, 0, 0, 255}, {255, 0, 0, 0}, 1, 1, 1.0f, true});
  ContourLabelPlacer no_radius;
  no_radius.push(ContourLabel{"5", 10, 10, {0, 0, 0, 255}, {255, 0, 0, 255}, 0, 1, 1.0f, true});
  Canvas a(40, 40, kWhite);
  Canvas b(40, 40, kWhite);
  Canvas text_only(40, 40, kWhite);
  draw_contour_labels(a, bare);
  draw_contour_labels(b, no_radius);
  text::draw_text_inner(text_only, "5", 10, 10, {0, 0, 0, 255}, 1, true, 1.0f);
  EXPECT_EQ(a, text_only);
  EXPECT_EQ(b, text_only);
}

// ---- The stage ------------------------------------------------------------------------------

// A 30 x 20 field with a west-east gradient and a bump.
overlay::ContourOverlay gradient_overlay() {
  overlay::ContourOverlay o;
  o.nx = 30;
  o.ny = 20;
  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 0; i < o.nx; ++i)
      o.values.push_back(static_cast<double>(i) +
                         5.0 * std::exp(-((i - 15.0) * (i - 15.0) + (j - 10.0) * (j - 10.0)) / 20.0));
  o.levels = {3.0, 7.5, 12.0, 20.0, 26.0};
  o.color = {0, 0, 120, 255};
  o.width = 1;
  return o;
}

TEST(ContourStage, BinnedCellsAreTheCellsThatCross) {
  const overlay::ContourOverlay o = gradient_overlay();
  const ContourCellBins bins = bin_contour_cells(o, nullptr);
  ASSERT_TRUE(bins.binned);
  const MapRect map = MapRect::from_origin_size(0, 0, 300, 200);
  for (std::size_t k = 0; k < o.levels.size(); ++k) {
    std::vector<std::uint32_t> crossing;
    for (std::size_t j = 0; j + 1 < o.ny; ++j)
      for (std::size_t i = 0; i + 1 < o.nx; ++i)
        if (contour_cell_intersections(map, o, nullptr, j * o.nx + i, o.levels[k]))
          crossing.push_back(static_cast<std::uint32_t>(j * o.nx + i));
    const std::vector<std::uint32_t> binned(bins.cells.begin() + static_cast<std::ptrdiff_t>(bins.offsets[k]),
                                            bins.cells.begin() + static_cast<std::ptrdiff_t>(bins.offsets[k + 1]));
    // Every crossing cell is binned, in increasing order; binned cells without a crossing are
    // only those whose range touches the level without a strict crossing.
    EXPECT_TRUE(std::is_sorted(binned.begin(), binned.end()));
    for (const std::uint32_t c : crossing) EXPECT_TRUE(std::binary_search(binned.begin(), binned.end(), c)) << c;
  }
  // Unsorted or non-finite levels are not binned.
  overlay::ContourOverlay unsorted = o;
  unsorted.levels = {7.5, 3.0};
  EXPECT_FALSE(bin_contour_cells(unsorted, nullptr).binned);
  overlay::ContourOverlay nan_level = o;
  nan_level.levels.push_back(kNaN);
  EXPECT_FALSE(bin_contour_cells(nan_level, nullptr).binned);
}

// Positions with invalid points in some rows, a NaN value and more than sixteen columns (the
// cells tested sixteen at a time): the bins with the rows' validity given equal those that read
// every position, and equal a plain per-cell scan of the rule.
TEST(ContourStage, BinsWithValidRowsEqualTheBinsThatReadEveryPosition) {
  overlay::ContourOverlay o = gradient_overlay();
  o.values[4 * o.nx + 7] = kNaN;
  std::vector<ProjectedPixel> pixels(o.nx * o.ny);
  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 0; i < o.nx; ++i)
      pixels[j * o.nx + i] = {!(j == 6 && i == 11) && !(j == 13 && i % 5 == 0), 10.0 * i, 10.0 * j};
  std::vector<std::uint8_t> valid_rows(o.ny, 1);
  valid_rows[6] = 0;
  valid_rows[13] = 0;
  const ContourCellBins read = bin_contour_cells(o, &pixels);
  const ContourCellBins given = bin_contour_cells(o, &pixels, &valid_rows);
  ASSERT_TRUE(read.binned);
  EXPECT_EQ(given.cells, read.cells);
  EXPECT_EQ(given.offsets, read.offsets);
  for (std::size_t k = 0; k < o.levels.size(); ++k) {
    std::vector<std::uint32_t> want;
    for (std::size_t j = 0; j + 1 < o.ny; ++j) {
      for (std::size_t i = 0; i + 1 < o.nx; ++i) {
        const std::size_t c = j * o.nx + i;
        const std::size_t corners[4] = {c, c + 1, c + o.nx + 1, c + o.nx};
        bool usable = true;
        int finite = 0;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const std::size_t p : corners) {
          usable = usable && pixels[p].valid;
          if (!std::isfinite(o.values[p])) continue;
          ++finite;
          lo = std::min(lo, o.values[p]);
          hi = std::max(hi, o.values[p]);
        }
        if (usable && finite >= 2 && o.levels[k] >= lo && o.levels[k] <= hi)
          want.push_back(static_cast<std::uint32_t>(c));
      }
    }
    const std::vector<std::uint32_t> got(read.cells.begin() + static_cast<std::ptrdiff_t>(read.offsets[k]),
                                         read.cells.begin() + static_cast<std::ptrdiff_t>(read.offsets[k + 1]));
    EXPECT_EQ(got, want) << "level " << o.levels[k];
  }
}

TEST(ContourStage, BinnedAndUnbinnedDrawingGiveTheSameImage) {
  MapLayout layout;
  layout.map_x = 5;
  layout.map_y = 7;
  layout.map_width = 300;
  layout.map_height = 200;
  overlay::ContourOverlay o = gradient_overlay();
  o.labels = true;
  o.pattern = ContourPattern::Dashed;
  Canvas binned(320, 220, kWhite);
  draw_contour_overlays(binned, layout, std::vector{o}, nullptr, nullptr);
  // A trailing NaN level draws nothing but turns the binning off.
  o.levels.push_back(kNaN);
  Canvas unbinned(320, 220, kWhite);
  draw_contour_overlays(unbinned, layout, std::vector{o}, nullptr, nullptr);
  EXPECT_EQ(binned, unbinned);
  EXPECT_GT(count_not(binned, kWhite), 500u);
}

// A 1200 x 800 map at (20, 30) and a labelled 61 x 41 field of diagonal lines crossing the whole
// map, with short closed lines near the edges, at levels 2, 2 + step, ... below 88.
MapLayout diagonal_layout() {
  MapLayout layout;
  layout.map_x = 20;
  layout.map_y = 30;
  layout.map_width = 1200;
  layout.map_height = 800;
  return layout;
}

overlay::ContourOverlay diagonal_overlay(double level_step) {
  overlay::ContourOverlay o;
  o.nx = 61;
  o.ny = 41;
  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 0; i < o.nx; ++i)
      o.values.push_back(static_cast<double>(i) + 0.7 * static_cast<double>(j) +
                         3.0 * std::sin(static_cast<double>(i) * 0.9) * std::cos(static_cast<double>(j) * 0.8));
  for (double l = 2.0; l < 88.0; l += level_step) o.levels.push_back(l);
  o.color = {0, 0, 0, 255};
  o.width = 1;
  o.labels = true;
  return o;
}

// Every value label of a render lies, with its padding, inside the data area: lines that run
// into a frame inset 12 pixels into the map (and on to the map's edge) carry labels only where
// the padded box stays inside the inset, never cut by it or on its line. Without the inset the
// same lines put labels closer to the edge.
TEST(ContourStage, EveryLabelBoxLiesInsideTheDataArea) {
  const MapLayout layout = diagonal_layout();
  const overlay::ContourOverlay o = diagonal_overlay(4.0);
  constexpr std::uint32_t kInset = 12;
  LocalMask inset(layout.map_width, layout.map_height);
  for (std::uint32_t y = kInset; y < layout.map_height - kInset; ++y)
    for (std::uint32_t x = kInset; x < layout.map_width - kInset; ++x) inset.rgba[inset.offset(x, y) + 3] = 255;
  const std::int32_t x0 = 20 + kInset, y0 = 30 + kInset;
  const std::int32_t x1 = 20 + 1200 - 1 - kInset, y1 = 30 + 800 - 1 - kInset;
  const auto inside = [&](const LabelBox& b) { return b.x0 >= x0 && b.x1 <= x1 && b.y0 >= y0 && b.y1 <= y1; };

  Canvas masked(1240, 860, kWhite);
  const std::vector<LabelBox> boxes = draw_contour_overlays(masked, layout, std::vector{o}, nullptr, &inset);
  ASSERT_GT(boxes.size(), 20u);
  for (const LabelBox& b : boxes) EXPECT_TRUE(inside(b)) << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;

  Canvas open(1240, 860, kWhite);
  const std::vector<LabelBox> free = draw_contour_overlays(open, layout, std::vector{o}, nullptr, nullptr);
  EXPECT_TRUE(std::any_of(free.begin(), free.end(), [&](const LabelBox& b) { return !inside(b); }));
}

// No value label of a render touches the cells where its overlay has no value: the same
// diagonal lines with columns 25 to 35 missing (as the ground below an isobaric level clears
// them) carry labels only clear of the cells with a missing corner, columns 24 to 36 of points
// (map x 479.6 to 719.4), while the full field puts labels there.
TEST(ContourStage, NoLabelTouchesCellsWithoutValues) {
  const MapLayout layout = diagonal_layout();
  overlay::ContourOverlay o = diagonal_overlay(2.0);
  const double spacing = 1199.0 / 60.0;
  const double x0 = 20.0 + 24.0 * spacing;
  const double x1 = 20.0 + 36.0 * spacing;
  const auto touches = [&](const LabelBox& b) {
    return static_cast<double>(b.x1) >= x0 && static_cast<double>(b.x0) <= x1;
  };
  Canvas full(1240, 860, kWhite);
  const std::vector<LabelBox> all = draw_contour_overlays(full, layout, std::vector{o}, nullptr, nullptr);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), touches));

  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 25; i <= 35; ++i) o.values[j * o.nx + i] = std::numeric_limits<double>::quiet_NaN();
  Canvas cut(1240, 860, kWhite);
  const std::vector<LabelBox> boxes = draw_contour_overlays(cut, layout, std::vector{o}, nullptr, nullptr);
  ASSERT_GT(boxes.size(), 10u);
  for (const LabelBox& b : boxes) EXPECT_FALSE(touches(b)) << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;
}

// Pixels of the canvas lighter than every channel of `level` (label halos on a grey canvas).
std::size_t count_lighter(const Canvas& c, std::uint8_t level) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < c.rgba.size(); i += 4)
    n += c.rgba[i] > level && c.rgba[i + 1] > level && c.rgba[i + 2] > level ? 1 : 0;
  return n;
}

// On a grid whose cells are half a pixel no drawn segment is longer than 2 px, so labels come
// from the segments joined into lines: one per level on a map this size (3 straight isolines,
// 3 labels with their light halos), none when labels are off, and a level whose lines are all
// shorter than a label's reach (a closed line 1.5 px across) gets none.
TEST(ContourStage, DenseGridLabelsComeFromJoinedLines) {
  MapLayout layout;
  layout.map_width = 400;
  layout.map_height = 300;
  overlay::ContourOverlay o;
  o.nx = 801;
  o.ny = 601;
  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 0; i < o.nx; ++i) o.values.push_back(static_cast<double>(i) * 0.5 + 0.25 * std::sin(j * 0.1));
  o.levels = {100.0, 200.0, 300.0};
  o.color = {0, 0, 0, 255};
  o.width = 1;
  constexpr Rgba kGrey{128, 128, 128, 255};

  o.labels = false;
  Canvas plain(400, 300, kGrey);
  draw_contour_overlays(plain, layout, std::vector{o}, nullptr, nullptr);
  EXPECT_EQ(count_lighter(plain, 200), 0u);
  EXPECT_GT(count_not(plain, kGrey), 3u * 250u);  // three lines top to bottom

  o.labels = true;
  Canvas labelled(400, 300, kGrey);
  draw_contour_overlays(labelled, layout, std::vector{o}, nullptr, nullptr);
  // Each label's halo and face: a light box around the text on its line.
  for (const int x : {100, 200, 300}) {
    std::size_t light = 0;
    for (std::uint32_t y = 0; y < 300; ++y)
      for (int dx = -12; dx <= 12; ++dx) {
        const Rgba p = labelled.pixel(static_cast<std::uint32_t>(x + dx), y);
        light += p.r > 200 && p.g > 200 && p.b > 200 ? 1 : 0;
      }
    EXPECT_GT(light, 40u) << "label on the line at x " << x;
  }
  EXPECT_LT(count_lighter(labelled, 200), 3u * 600u);

  // A single bump 1.5 px across: its closed line is too short for a label.
  overlay::ContourOverlay bump = o;
  bump.levels = {1000.0};
  for (std::size_t j = 0; j < o.ny; ++j)
    for (std::size_t i = 0; i < o.nx; ++i) {
      const double di = (static_cast<double>(i) - 400.0) * 0.5, dj = (static_cast<double>(j) - 300.0) * 0.5;
      bump.values[j * o.nx + i] = 990.0 + 20.0 * std::exp(-(di * di + dj * dj) / 0.4);
    }
  Canvas small(400, 300, kGrey);
  draw_contour_overlays(small, layout, std::vector{bump}, nullptr, nullptr);
  EXPECT_GT(count_not(small, kGrey), 0u);
  EXPECT_EQ(count_lighter(small, 200), 0u);
}

TEST(ContourStage, DegenerateOverlaysDrawNothing) {
  MapLayout layout;
  layout.map_width = 100;
  layout.map_height = 100;
  overlay::ContourOverlay narrow = gradient_overlay();
  narrow.nx = 1;
  narrow.ny = 600;
  overlay::ContourOverlay short_values = gradient_overlay();
  short_values.values.resize(10);  // fewer values than the grid: no cell can be read
  overlay::ContourOverlay missing = gradient_overlay();
  for (double& v : missing.values) v = kNaN;
  missing.show_extrema = true;
  Canvas canvas(100, 100, kWhite);
  draw_contour_overlays(canvas, layout, std::vector{narrow, short_values, missing}, nullptr, nullptr);
  EXPECT_EQ(count_not(canvas, kWhite), 0u);
}

TEST(ContourStage, ProjectedCellsWithAnInvalidCornerAreSkipped) {
  MapLayout layout;
  layout.map_width = 60;
  layout.map_height = 60;
  overlay::ContourOverlay o;
  o.nx = 3;
  o.ny = 3;
  o.values = {0, 10, 20, 0, 10, 20, 0, 10, 20};
  o.levels = {5.0, 15.0};
  o.color = {0, 0, 0, 255};
  std::vector<ProjectedPixel> pixels = square_pixels(3, 3, 20.0);
  Canvas all(60, 60, kWhite);
  draw_contour_overlays(all, layout, std::vector{o}, &pixels, nullptr);
  pixels[2].valid = false;  // a corner of the right-hand cells of the first row only
  Canvas some(60, 60, kWhite);
  draw_contour_overlays(some, layout, std::vector{o}, &pixels, nullptr);
  EXPECT_GT(count_not(some, kWhite), 0u);
  EXPECT_LT(count_not(some, kWhite), count_not(all, kWhite));
}

}  // namespace
}  // namespace velmora_render
