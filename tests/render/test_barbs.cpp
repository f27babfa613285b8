// Wind barbs and streamlines: the barb glyph table (calm dot, 5-unit rounding, pennants, barb
// spacing), the station lattice, margin and mask rules, missing winds, the bounded glyph of a
// missing-value sentinel; streamline seeds, tracing stops (before missing wind) and the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/streamlines.hpp"

#include "canvas_support.hpp"

namespace velmora_render {
namespace {

using namespace velmora_render::test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Kind = BarbGlyph::Kind;

// The kinds of a glyph's strokes after the staff, one letter per element (a pennant's three
// strokes count once): P pennant, F full barb, H half barb.
std::string elements(const BarbGlyph& g) {
  std::string out;
  for (std::size_t i = 1; i < g.strokes.size(); ++i) {
    const auto& s = g.strokes[i];
    if (s.kind == Kind::Pennant) {
      out += 'P';
      i += 2;
    } else {
      out += s.kind == Kind::FullBarb ? 'F' : 'H';
    }
  }
  return out;
}

// Positions along the staff of each element, in the same order.
std::vector<double> positions(const BarbGlyph& g) {
  std::vector<double> out;
  for (std::size_t i = 1; i < g.strokes.size(); ++i) {
    out.push_back(g.strokes[i].t);
    if (g.strokes[i].kind == Kind::Pennant) i += 2;
  }
  return out;
}

// ---- The barb glyph, one table --------------------------------------------------------------

struct BarbCase {
  const char* name;
  double speed;      // wind from the west (u = speed, v = 0) unless u/v given below
  double length_px;  // L
  bool calm;
  std::int32_t rounded;   // 5 floor((s + 2.5) / 5)
  const char* elements;   // pennants, full and half barbs
  std::vector<double> t;  // element positions along the staff, as multiples of L and g below
};

class BarbGlyphTable : public ::testing::TestWithParam<BarbCase> {};

TEST_P(BarbGlyphTable, ElementsAndPositions) {
  const BarbCase& c = GetParam();
  const BarbGlyph g = barb_glyph(100.0, 100.0, c.speed, 0.0, c.length_px, 1);
  EXPECT_EQ(rounded_barb_speed(c.speed), c.rounded);
  EXPECT_EQ(g.calm, c.calm);
  if (c.calm) {
    EXPECT_TRUE(g.strokes.empty());
    return;
  }
  ASSERT_FALSE(g.strokes.empty());
  EXPECT_EQ(g.strokes[0].kind, Kind::Staff);
  EXPECT_EQ(elements(g), c.elements);
  const std::vector<double> got = positions(g);
  ASSERT_EQ(got.size(), c.t.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.t[i], 1e-9) << "element " << i;
}

// L = 24: g = max(0.16 x 24, 2) = 3.84; a pennant takes 0.25 L + g = 9.84.
constexpr double kL = 24.0;
constexpr double kG = 3.84;

INSTANTIATE_TEST_SUITE_P(
    Barbs, BarbGlyphTable,
    ::testing::Values(BarbCase{"calm_0", 0.0, kL, true, 0, "", {}}, BarbCase{"calm_2_4_dot", 2.4, kL, true, 0, "", {}},
                      // 2.5 rounds to 5: one half barb, moved 1.5 g in from the tip.
                      BarbCase{"half_2_5_moved_in", 2.5, kL, false, 5, "H", {kL - 1.5 * kG}},
                      BarbCase{"half_7_4", 7.4, kL, false, 5, "H", {kL - 1.5 * kG}},
                      // 7.5 rounds to 10: one full barb at the tip.
                      BarbCase{"full_7_5_at_tip", 7.5, kL, false, 10, "F", {kL}},
                      BarbCase{"full_half_15", 15.0, kL, false, 15, "FH", {kL, kL - kG}},
                      BarbCase{"two_full_20", 20.0, kL, false, 20, "FF", {kL, kL - kG}},
                      BarbCase{"pennant_47_5", 47.5, kL, false, 50, "P", {kL}},
                      // 65: pennant at the tip, full barb at 0.75 L - g, half barb at 0.75 L - 2 g (not moved).
                      BarbCase{
                          "pennant_full_half_65", 65.0, kL, false, 65, "PFH", {kL, 0.75 * kL - kG, 0.75 * kL - 2 * kG}},
                      BarbCase{"two_pennants_100", 100.0, kL, false, 100, "PP", {kL, kL - (0.25 * kL + kG)}},
                      // L = 10: 0.16 L = 1.6 is below the 2 pixel minimum spacing; L = 25: g = 4.
                      BarbCase{"spacing_floor_L10", 25.0, 10.0, false, 25, "FFH", {10.0, 8.0, 6.0}},
                      BarbCase{"spacing_L25", 25.0, 25.0, false, 25, "FFH", {25.0, 21.0, 17.0}}),
    [](const ::testing::TestParamInfo<BarbCase>& info) { return std::string(info.param.name); });

TEST(BarbGlyph, StaffPointsToWhereTheWindComesFromAndBarbsStandOnItsSide) {
  // A west wind (u > 0) comes from the west: the staff runs left of the station; canvas y grows
  // downward, so a south wind (v > 0) puts the staff below the station.
  const BarbGlyph west = barb_glyph(100.0, 100.0, 10.0, 0.0, 20.0, 1);
  ASSERT_EQ(west.strokes.size(), 2u);
  const auto& staff = west.strokes[0];
  EXPECT_DOUBLE_EQ(staff.x0, 80.0);
  EXPECT_DOUBLE_EQ(staff.y0, 100.0);
  EXPECT_DOUBLE_EQ(staff.x1, 100.0);
  EXPECT_DOUBLE_EQ(staff.y1, 100.0);
  // d = (-1, 0), n = (0, -1): the full barb leans 0.125 L towards the tip, 0.4 L up.
  const auto& barb = west.strokes[1];
  EXPECT_DOUBLE_EQ(barb.x0, 80.0);
  EXPECT_DOUBLE_EQ(barb.x1, 80.0 - 0.125 * 20.0);
  EXPECT_DOUBLE_EQ(barb.y1, 100.0 - 0.4 * 20.0);
  const BarbGlyph south = barb_glyph(100.0, 100.0, 0.0, 10.0, 20.0, 1);
  EXPECT_DOUBLE_EQ(south.strokes[0].x0, 100.0);
  EXPECT_DOUBLE_EQ(south.strokes[0].y0, 120.0);
}

TEST(BarbGlyph, PennantIsATriangleOutlineOneWiderThanTheLine) {
  const BarbGlyph g = barb_glyph(50.0, 50.0, 50.0, 0.0, 24.0, 2);
  ASSERT_EQ(g.strokes.size(), 4u);  // staff + P-T, T-Q, Q-P
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(g.strokes[i].width, 3u);
  EXPECT_EQ(g.strokes[0].width, 2u);
  // Closed: each stroke starts where the previous one ended and the last returns to P.
  EXPECT_DOUBLE_EQ(g.strokes[1].x1, g.strokes[2].x0);
  EXPECT_DOUBLE_EQ(g.strokes[2].x1, g.strokes[3].x0);
  EXPECT_DOUBLE_EQ(g.strokes[3].x1, g.strokes[1].x0);
  EXPECT_DOUBLE_EQ(g.strokes[3].y1, g.strokes[1].y0);
  // Its area, P-T-Q, is filled.
  ASSERT_EQ(g.pennants.size(), 1u);
  const BarbGlyph::Triangle& t = g.pennants[0];
  EXPECT_EQ(t, (BarbGlyph::Triangle{g.strokes[1].x0, g.strokes[1].y0, g.strokes[2].x0, g.strokes[2].y0, g.strokes[3].x0,
                                    g.strokes[3].y0}));
  EXPECT_TRUE(barb_glyph(50.0, 50.0, 45.0, 0.0, 24.0, 2).pennants.empty());
  EXPECT_EQ(barb_glyph(50.0, 50.0, 150.0, 0.0, 24.0, 2).pennants.size(), 3u);
}

TEST(BarbGlyph, MissingWindDrawsNothing) {
  for (const auto& [u, v] : std::vector<std::pair<double, double>>{{kNaN, 0.0}, {0.0, kNaN}, {INFINITY, 0.0}}) {
    const BarbGlyph g = barb_glyph(10.0, 10.0, u, v, 24.0, 1);
    EXPECT_FALSE(g.calm);
    EXPECT_TRUE(g.strokes.empty());
  }
}

// A missing-value sentinel such as 9.999e20 is a finite speed; rounded it saturates near 2^31,
// which would otherwise ask for 43 million pennants at every station. A glyph stops at 110
// elements.
TEST(BarbGlyph, SentinelSpeedGivesABoundedGlyph) {
  const BarbGlyph g = barb_glyph(10.0, 10.0, 9.999e20, 0.0, 24.0, 1);
  EXPECT_EQ(rounded_barb_speed(9.999e20), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(elements(g), std::string(110, 'P'));
  // Speeds up to 5000 units are drawn whole: 245 = 4 pennants, 4 full barbs and a half barb;
  // 4995 = 99 pennants, 4 full barbs and a half barb.
  EXPECT_EQ(elements(barb_glyph(0.0, 0.0, 245.0, 0.0, 24.0, 1)), "PPPPFFFFH");
  EXPECT_EQ(elements(barb_glyph(0.0, 0.0, 4995.0, 0.0, 24.0, 1)), std::string(99, 'P') + "FFFFH");
}

// ---- Stations on the map --------------------------------------------------------------------

overlay::BarbOverlay barb_layer(std::size_t nx, std::size_t ny, double u, double v, double length, std::uint32_t width,
                                std::size_t stride = 1) {
  overlay::BarbOverlay b;
  b.nx = nx;
  b.ny = ny;
  b.u.assign(nx * ny, u);
  b.v.assign(nx * ny, v);
  b.length_px = length;
  b.width = width;
  b.color = kBlack;
  b.stride_x = stride;
  b.stride_y = stride;
  return b;
}

std::size_t dark_pixels(const Canvas& c) { return count_not(c, kWhite); }

// Width 2 and L = 24 keep a 34-pixel margin: a station at x = 34 is drawn, one at 33 is not.
TEST(WindBarbs, StationsKeepTheMarginFromEveryEdge) {
  for (const auto& [at, drawn] : std::vector<std::pair<double, bool>>{{34.0, true}, {33.0, false}}) {
    Canvas c(101, 101, kWhite);
    std::vector<ProjectedPixel> pixels(1, ProjectedPixel{true, at, 50.0});
    const auto layer = barb_layer(1, 1, 0.0, 0.0, 24.0, 2);
    draw_wind_barbs(c, layout_of(101, 101), std::span(&layer, 1), &pixels, nullptr);
    EXPECT_EQ(dark_pixels(c) > 0, drawn) << at;
    // The calm dot of radius 2 sits at the station.
    if (drawn) {
      EXPECT_NE(c.pixel(static_cast<std::uint32_t>(at), 50), kWhite);
    }
  }
}

// The request's own 32-bit values, read in place at the barb points, draw what the same values
// copied as 64-bit floats draw; a NaN at a station still draws nothing there.
TEST(WindBarbs, RequestValuesReadInPlaceDrawAsCopiedValues) {
  const MapLayout l = layout_of(400, 400);
  std::vector<float> u(25), v(25);
  for (std::size_t k = 0; k < 25; ++k) {
    u[k] = 7.25f + static_cast<float>(k);
    v[k] = -3.5f + 0.75f * static_cast<float>(k);
  }
  auto copied = barb_layer(5, 5, 0.0, 0.0, 20.0, 1, 2);
  copied.u.assign(u.begin(), u.end());
  copied.v.assign(v.begin(), v.end());
  auto borrowed = barb_layer(5, 5, 0.0, 0.0, 20.0, 1, 2);
  borrowed.u.clear();
  borrowed.v.clear();
  borrowed.request_u = u;
  borrowed.request_v = v;
  Canvas a(400, 400, kWhite), b(400, 400, kWhite);
  draw_wind_barbs(a, l, std::span(&copied, 1), nullptr, nullptr);
  draw_wind_barbs(b, l, std::span(&borrowed, 1), nullptr, nullptr);
  EXPECT_GT(dark_pixels(a), 0u);
  EXPECT_EQ(a, b);

  std::vector<float> u_missing = u;
  u_missing[2 * 5 + 2] = std::nanf("");
  borrowed.request_u = u_missing;
  Canvas none(400, 400, kWhite);
  draw_wind_barbs(none, l, std::span(&borrowed, 1), nullptr, nullptr);
  EXPECT_EQ(dark_pixels(none), 0u);

  // Fewer values than the grid has points: the stations beyond them are skipped.
  borrowed.request_u = std::span<const float>(u).first(12);
  Canvas short_list(400, 400, kWhite);
  draw_wind_barbs(short_list, l, std::span(&borrowed, 1), nullptr, nullptr);
  EXPECT_EQ(dark_pixels(short_list), 0u);
}

TEST(WindBarbs, StrideLatticeMaskAndMissingWinds) {
  // 5 x 5 grid on a 400 x 400 map, stride 2: stations at columns and rows 0, 2, 4. Only the
  // centre (2, 2) keeps the margin; the others lie on the map edge.
  const MapLayout l = layout_of(400, 400);
  auto layer = barb_layer(5, 5, 10.0, 0.0, 20.0, 1, 2);
  Canvas drawn(400, 400, kWhite);
  draw_wind_barbs(drawn, l, std::span(&layer, 1), nullptr, nullptr);
  EXPECT_GT(dark_pixels(drawn), 0u);
  // Centre station at map (199.5, 199.5) (row 2 of 0..4 from the bottom).
  EXPECT_NE(drawn.pixel(190, 199), kWhite);  // the staff runs west of the station

  // A NaN u at the station draws nothing, not even the calm dot.
  auto missing = layer;
  missing.u[2 * 5 + 2] = kNaN;
  Canvas none(400, 400, kWhite);
  draw_wind_barbs(none, l, std::span(&missing, 1), nullptr, nullptr);
  EXPECT_EQ(dark_pixels(none), 0u);

  // A mask whose alpha is 0 at the station hides it; one with alpha there shows it.
  LocalMask mask(400, 400, Rgba{0, 0, 0, 0});
  Canvas masked(400, 400, kWhite);
  draw_wind_barbs(masked, l, std::span(&layer, 1), nullptr, &mask);
  EXPECT_EQ(dark_pixels(masked), 0u);
  mask.set_pixel(200, 200, Rgba{0, 0, 0, 255});
  draw_wind_barbs(masked, l, std::span(&layer, 1), nullptr, &mask);
  EXPECT_EQ(masked, drawn);

  // Stride 3 on the same grid: stations at 0 and 3 only; (3, 3) is at map (300, 100).
  auto coarse = barb_layer(5, 5, 10.0, 0.0, 20.0, 1, 3);
  Canvas c3(400, 400, kWhite);
  draw_wind_barbs(c3, l, std::span(&coarse, 1), nullptr, nullptr);
  EXPECT_NE(c3.pixel(290, 100), kWhite);
  EXPECT_EQ(c3.pixel(190, 199), kWhite);
}

// 9 x 9 grid on a 401 x 401 map (50 px a cell) with u missing in column 6, as the below-ground
// mask leaves it: the cells with a missing corner cover x 250 to 350. Barbs 55 px long on every
// second column and row (100 px apart, so none is thinned away) with the wind from the east
// (staffs pointing east) at column 4 (x 200) would reach x 255 and are left out; those at column
// 2 (reaching 155) are drawn; nothing is drawn from x 250 to 350. With the wind from the west,
// column 4's staffs point away and are drawn.
TEST(WindBarbs, NoGlyphReachesCellsWithMissingWind) {
  const MapLayout l = layout_of(401, 401);
  auto east = barb_layer(9, 9, -10.0, 0.0, 55.0, 1, 2);
  for (std::size_t row = 0; row < 9; ++row) east.u[row * 9 + 6] = kNaN;
  Canvas c(401, 401, kWhite);
  draw_wind_barbs(c, l, std::span(&east, 1), nullptr, nullptr);
  EXPECT_NE(c.pixel(130, 200), kWhite);  // column 2's staff
  EXPECT_EQ(c.pixel(230, 200), kWhite);  // column 4's staff is left out
  std::size_t reached = 0;
  for (std::uint32_t y = 0; y < 401; ++y)
    for (std::uint32_t x = 250; x <= 350; ++x) reached += c.pixel(x, y) != kWhite ? 1 : 0;
  EXPECT_EQ(reached, 0u);

  auto west = east;
  for (double& u : west.u) u = std::isfinite(u) ? 10.0 : u;
  Canvas w(401, 401, kWhite);
  draw_wind_barbs(w, l, std::span(&west, 1), nullptr, nullptr);
  EXPECT_NE(w.pixel(170, 200), kWhite);  // column 4's staff, pointing west
}

// A pennant is a solid flag: every pixel whose centre lies a pixel or more inside its triangle
// has the barb colour, whatever the direction of the wind.
TEST(WindBarbs, PennantInteriorsAreBarbColoured) {
  const Rgba colour{10, 20, 30, 255};
  for (const auto& [u, v] : std::vector<std::pair<double, double>>{{65.0, 0.0}, {0.0, -65.0}, {-40.0, 51.0}}) {
    Canvas c(121, 121, kWhite);
    std::vector<ProjectedPixel> pixels(1, ProjectedPixel{true, 60.0, 60.0});
    auto layer = barb_layer(1, 1, u, v, 40.0, 1);
    layer.color = colour;
    draw_wind_barbs(c, layout_of(121, 121), std::span(&layer, 1), &pixels, nullptr);
    const BarbGlyph g = barb_glyph(60.0, 60.0, u, v, 40.0, 1);
    ASSERT_EQ(g.pennants.size(), 1u);
    const BarbGlyph::Triangle& t = g.pennants[0];
    // Signed distance of (x, y) to the edge a-b, positive on the side of the third corner.
    const auto inside_by = [](double ax, double ay, double bx, double by, double cx, double cy, double x, double y) {
      const double len = std::hypot(bx - ax, by - ay);
      const double side = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0.0 ? 1.0 : -1.0;
      return side * ((bx - ax) * (y - ay) - (by - ay) * (x - ax)) / len;
    };
    std::size_t interior = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const double px = x + 0.5;
        const double py = y + 0.5;
        const double d = std::min({inside_by(t.x0, t.y0, t.x1, t.y1, t.x2, t.y2, px, py),
                                   inside_by(t.x1, t.y1, t.x2, t.y2, t.x0, t.y0, px, py),
                                   inside_by(t.x2, t.y2, t.x0, t.y0, t.x1, t.y1, px, py)});
        if (d < 1.0) continue;
        ++interior;
        EXPECT_EQ(c.pixel(x, y), colour) << u << "," << v << " at " << x << "," << y;
      }
    }
    EXPECT_GT(interior, 20u) << u << "," << v;  // a 40-pixel barb's pennant has a real inside
  }
}

TEST(WindBarbs, ProjectedStationsMustBeValidAndOnTheMap) {
  const MapLayout l = layout_of(200, 200, 10, 20);
  const auto layer = barb_layer(2, 1, 10.0, 0.0, 20.0, 1);
  std::vector<ProjectedPixel> pixels = {{false, 100.0, 100.0}, {true, 100.0, 100.0}};
  Canvas c(240, 240, kWhite);
  draw_wind_barbs(c, l, std::span(&layer, 1), &pixels, nullptr);
  EXPECT_NE(c.pixel(100, 120), kWhite);  // station 1 at map (100, 100) + origin (10, 20)
  pixels[1] = {true, 200.0, 100.0};      // x = map width: off the map
  Canvas off(240, 240, kWhite);
  draw_wind_barbs(off, l, std::span(&layer, 1), &pixels, nullptr);
  EXPECT_EQ(dark_pixels(off), 0u);
}

// Pixel positions of an nx x ny grid whose point (i, j) stands at (x0 + step i, y0 + step j).
std::vector<ProjectedPixel> grid_pixels(std::size_t nx, std::size_t ny, double x0, double y0, double step) {
  std::vector<ProjectedPixel> out;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) out.push_back({true, x0 + step * i, y0 + step * j});
  }
  return out;
}

// A 41 x 41 grid drawn 2 pixels apart (as a latitude/longitude grid's points crowd toward a pole):
// with L = 24 the stations are kept 42 pixels apart, and the stations that stand over their data
// (15 cells from every edge: 130 to 150 pixels across and down) hold one of them: the map shows
// one calm dot, as a grid of that one station does.
TEST(WindBarbs, StationsAreThinnedByTheirDistanceOnTheMap) {
  const auto pixels = grid_pixels(41, 41, 100.0, 100.0, 2.0);
  const auto layer = barb_layer(41, 41, 0.0, 0.0, 24.0, 1);
  Canvas crowded(300, 300, kWhite);
  draw_wind_barbs(crowded, layout_of(300, 300), std::span(&layer, 1), &pixels, nullptr);
  const std::vector<ProjectedPixel> one(1, ProjectedPixel{true, 130.0, 130.0});
  const auto single = barb_layer(1, 1, 0.0, 0.0, 24.0, 1);
  Canvas alone(300, 300, kWhite);
  draw_wind_barbs(alone, layout_of(300, 300), std::span(&single, 1), &one, nullptr);
  EXPECT_GT(dark_pixels(alone), 0u);
  EXPECT_EQ(crowded, alone);
  // The same grid 50 pixels apart keeps every station the edge margin and the data allow.
  const auto spread = grid_pixels(5, 5, 60.0, 60.0, 50.0);
  const auto small = barb_layer(5, 5, 0.0, 0.0, 20.0, 1);
  Canvas wide(300, 300, kWhite);
  draw_wind_barbs(wide, layout_of(300, 300), std::span(&small, 1), &spread, nullptr);
  for (const double at : {110.0, 160.0, 210.0}) {
    EXPECT_NE(wide.pixel(static_cast<std::uint32_t>(at), 160), kWhite) << at;
  }
}

// A 9 x 9 grid 30 pixels apart in the middle of a 500 x 500 map, L = 12 (a glyph reaches 15 pixels:
// one cell): a station on the grid's edge, whose glyph would stand past the data, is not drawn,
// nor is one next to a point without wind; the others are.
TEST(WindBarbs, StationsStandOverTheirData) {
  const auto pixels = grid_pixels(9, 9, 100.0, 100.0, 30.0);
  auto layer = barb_layer(9, 9, 0.0, 0.0, 12.0, 1);
  layer.u[5 * 9 + 5] = kNaN;
  Canvas c(500, 500, kWhite);
  draw_wind_barbs(c, layout_of(500, 500), std::span(&layer, 1), &pixels, nullptr);
  const auto drawn = [&](std::size_t i, std::size_t j) {
    return c.pixel(static_cast<std::uint32_t>(100 + 30 * i), static_cast<std::uint32_t>(100 + 30 * j)) != kWhite;
  };
  EXPECT_FALSE(drawn(0, 4));  // the grid's edges
  EXPECT_FALSE(drawn(8, 4));
  EXPECT_FALSE(drawn(4, 0));
  EXPECT_FALSE(drawn(4, 8));
  EXPECT_TRUE(drawn(1, 4));
  EXPECT_TRUE(drawn(7, 7));
  EXPECT_TRUE(drawn(3, 3));
  EXPECT_FALSE(drawn(4, 4));  // next to the missing wind at (5, 5)
  EXPECT_FALSE(drawn(6, 5));
  EXPECT_FALSE(drawn(5, 5));
}

// ---- Streamlines ----------------------------------------------------------------------------

struct SeedCase {
  std::size_t nx, ny, stride;
  std::vector<std::pair<std::size_t, std::size_t>> seeds;
};

TEST(StreamlineSeeds, Lattice) {
  const std::vector<SeedCase> cases = {
      {2, 2, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {3, 3, 5, {{2, 2}}},  // x0 = min(2, 5 / 2)
      {5, 4, 2, {{1, 1}, {3, 1}, {1, 3}, {3, 3}}},
      {1, 5, 1, {}},  // fewer than two columns
      {4,
       4,
       0,
       {{0, 0},
        {1, 0},
        {2, 0},
        {3, 0},
        {0, 1},
        {1, 1},
        {2, 1},
        {3, 1},
        {0, 2},
        {1, 2},
        {2, 2},
        {3, 2},
        {0, 3},
        {1, 3},
        {2, 3},
        {3, 3}}},  // stride 0 as 1
      {3, 3, std::numeric_limits<std::size_t>::max(), {{2, 2}}},
  };
  for (const SeedCase& c : cases)
    EXPECT_EQ(streamline_seeds(c.nx, c.ny, c.stride, c.stride), c.seeds) << c.nx << "x" << c.ny << " /" << c.stride;
}

overlay::StreamlineOverlay stream_layer(std::size_t nx, std::size_t ny, double u, double v) {
  overlay::StreamlineOverlay s;
  s.nx = nx;
  s.ny = ny;
  s.u.assign(nx * ny, u);
  s.v.assign(nx * ny, v);
  s.color = kBlack;
  s.width = 1;
  s.steps = 100;
  s.step_cells = 0.25;
  s.min_speed = 0.5;
  return s;
}

TEST(Streamlines, EastwardWindDrawsAHorizontalLineBothWays) {
  // 11 x 11 grid on a 101 x 101 map: one grid cell = 10 pixels, row 5 at y = 50.
  const MapLayout l = layout_of(101, 101);
  const auto line = stream_layer(11, 11, 5.0, 0.0);
  Canvas down(101, 101, kWhite);
  draw_streamline_direction(down, l, line, nullptr, nullptr, 5.0, 5.0, 1.0);
  EXPECT_NE(down.pixel(90, 50), kWhite);
  EXPECT_EQ(down.pixel(20, 50), kWhite);
  Canvas up(101, 101, kWhite);
  draw_streamline_direction(up, l, line, nullptr, nullptr, 5.0, 5.0, -1.0);
  EXPECT_NE(up.pixel(10, 50), kWhite);
  EXPECT_EQ(up.pixel(80, 50), kWhite);
}

TEST(Streamlines, StopsAtMissingWindSlowWindAndWithoutSteps) {
  const MapLayout l = layout_of(101, 101);
  // One missing u at a corner of the seed's cell: nothing in either direction.
  auto line = stream_layer(11, 11, 5.0, 0.0);
  line.u[5 * 11 + 6] = kNaN;
  Canvas c(101, 101, kWhite);
  draw_streamline_direction(c, l, line, nullptr, nullptr, 5.0, 5.0, 1.0);
  draw_streamline_direction(c, l, line, nullptr, nullptr, 5.0, 5.0, -1.0);
  EXPECT_EQ(dark_pixels(c), 0u);
  // Below the minimum speed, and calm air with a minimum of 0 (0 / 0 would be NaN).
  auto slow = stream_layer(11, 11, 0.4, 0.0);
  draw_streamline_direction(c, l, slow, nullptr, nullptr, 5.0, 5.0, 1.0);
  auto calm = stream_layer(11, 11, 0.0, 0.0);
  calm.min_speed = 0.0;
  draw_streamline_direction(c, l, calm, nullptr, nullptr, 5.0, 5.0, 1.0);
  auto no_steps = stream_layer(11, 11, 5.0, 0.0);
  no_steps.steps = 0;
  draw_streamline_direction(c, l, no_steps, nullptr, nullptr, 5.0, 5.0, 1.0);
  EXPECT_EQ(dark_pixels(c), 0u);
}

TEST(Streamlines, StopAtTheEdgeOfMissingWindWithoutReachingIntoIt) {
  // 11 x 11 grid on a 101 x 101 map (one cell = 10 px). Wind missing in column 8, as the
  // below-ground mask leaves it: every cell with a corner there (x 70 to 90) is the ground fill,
  // and a line from the west stops before it. Steps of 0.3 cells from column 2 reach 6.8, then
  // would step to 7.1 (x 71), inside a cell with a missing corner: the line ends at 6.8 (x 68).
  const MapLayout l = layout_of(101, 101);
  auto line = stream_layer(11, 11, 5.0, 0.0);
  line.step_cells = 0.3;
  for (std::size_t row = 0; row < 11; ++row) line.v[row * 11 + 8] = kNaN;
  Canvas c(101, 101, kWhite);
  draw_streamline_direction(c, l, line, nullptr, nullptr, 2.0, 5.0, 1.0);
  EXPECT_NE(c.pixel(60, 50), kWhite);
  for (std::uint32_t x = 70; x <= 90; ++x) EXPECT_EQ(c.pixel(x, 50), kWhite) << x;
  // Seeded inside the missing cells: nothing either way.
  Canvas inside(101, 101, kWhite);
  draw_streamline_direction(inside, l, line, nullptr, nullptr, 7.5, 5.0, 1.0);
  draw_streamline_direction(inside, l, line, nullptr, nullptr, 8.0, 5.0, -1.0);
  EXPECT_EQ(dark_pixels(inside), 0u);
}

TEST(Streamlines, StepsOutsideTheMaskAreSkippedButTracingGoesOn) {
  const MapLayout l = layout_of(101, 101);
  const auto line = stream_layer(11, 11, 5.0, 0.0);
  // Mask open left of x = 30 and right of x = 60.
  LocalMask mask(101, 101, Rgba{0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 101; ++y)
    for (std::uint32_t x = 30; x <= 60; ++x) mask.set_pixel(x, y, Rgba{0, 0, 0, 0});
  Canvas c(101, 101, kWhite);
  draw_streamline_direction(c, l, line, nullptr, &mask, 1.0, 5.0, 1.0);
  EXPECT_NE(c.pixel(20, 50), kWhite);
  EXPECT_EQ(c.pixel(45, 50), kWhite);
  EXPECT_NE(c.pixel(80, 50), kWhite);
}

TEST(Streamlines, AllLayersSeedAndTraceBothWays) {
  const MapLayout l = layout_of(101, 101);
  auto line = stream_layer(11, 11, 5.0, 0.0);
  line.stride_x = 20;  // one seed column at min(10, 10) = 10: the east edge
  line.stride_y = 20;
  Canvas c(101, 101, kWhite);
  draw_streamlines(c, l, std::span(&line, 1), nullptr, nullptr);
  // Seed (10, 10): downstream leaves the grid at once; upstream runs west along row 10 (y = 0).
  EXPECT_NE(c.pixel(50, 0), kWhite);
  EXPECT_EQ(c.pixel(50, 50), kWhite);
}

}  // namespace
}  // namespace velmora_render
