// Point keys, ring sanitising, the shoelace area, and the grid and field constructors with
// their cell queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "velmora_contour/cell.hpp"
#include "velmora_contour/geometry.hpp"
#include "velmora_contour/grid.hpp"

namespace {

using namespace velmora_contour;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The int64 limits a saturated key must reach.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct KeyCase {
  Point2 point;
  PointKey key;
};

// The scale of 1e9 shows in 1.0 giving 1000000000; 1.4e-9 scales to 1.4 and rounds to 1, while
// 5e-10 and -2.5e-9 land on exact halves and round outward to 1 and -3.
TEST(PointKey, ScaledRoundedHalfAwayFromZeroAndSaturated) {
  const KeyCase cases[] = {
      {{0.0, -0.0}, {0, 0}},        {{1.0, -2.0}, {1000000000, -2000000000}},
      {{5e-10, -2.5e-9}, {1, -3}},                                    // x * 1e9 is exactly 0.5 and -2.5: away from zero
      {{1.4e-9, -1.4e-9}, {1, -1}}, {{1e300, -1e300}, {kMax, kMin}},  // saturated
      {{kNaN, 3e-9}, {0, 3}},                                         // NaN gives 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
    const PointKey k = PointKey::of(c.point);
    EXPECT_EQ(k.x, c.key.x);
    EXPECT_EQ(k.y, c.key.y);
  }
  // Comparison is lexicographic: x decides first, so {1, 5} sorts before {2, 0}.
  EXPECT_LT((PointKey{1, 5}), (PointKey{2, 0}));  // ordered by x, then y
  EXPECT_LT((PointKey{1, 5}), (PointKey{1, 6}));
}

// key_unit must equal saturating_round on every input listed. 4503599627370495.5 is 2^52 - 0.5,
// the largest half below 2^52; from 2^52 up every double is a whole number. 2^63 lies one past the
// int64 maximum and must saturate.
TEST(PointKey, FastUnitEqualsTheGeneralRoundingEverywhere) {
  // Halves, their neighbours one bit either side, the 2^52 and 2^53 boundaries, saturation,
  // infinities and NaN, then a spread of map-sized coordinates in key units.
  std::vector<double> values = {0.0,
                                -0.0,
                                0x1p52,
                                -0x1p52,
                                0x1p53,
                                -0x1p53,
                                0x1p63,
                                -0x1p63,
                                1e300,
                                -1e300,
                                kNaN,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  for (double base : {0.5, 1.5, 2.5, 1e6 + 0.5, 4503599627370495.5, 0x1p51 + 0.5}) {
    // Each half and its nearest doubles toward zero and toward +1e300 are tested, with both signs.
    for (double v : {base, std::nextafter(base, 0.0), std::nextafter(base, 1e300)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  values.push_back(std::nextafter(0x1p52, 0.0));
  values.push_back(-std::nextafter(0x1p52, 0.0));
  for (int i = 0; i < 20000; ++i) {
    // Metres run from -5e6 to about 8.7e6 with uneven fractions; scaled by kPointKeyScale they
    // give many non-integer key values to round.
    const double metres = -5e6 + 1e10 / 20000.0 * i * 0.0013717 + 0.37 * i;
    values.push_back(metres * kPointKeyScale);
    values.push_back(static_cast<double>(i) * 0.30000000000000004 * kPointKeyScale);
  }
  for (double v : values) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << v);
    EXPECT_EQ(PointKey::key_unit(v), velmora_core::numeric::saturating_round<std::int64_t>(v));
  }
}

struct SanitizeCase {
  const char* name;
  std::vector<Point2> in;
  std::vector<Point2> out;
};

// Points within 1e-9 of the last kept point in both coordinates are dropped. In the last case
// 0.6e-9 is dropped against 0, then 1.2e-9 is 1.2e-9 from 0 and kept. With a doubled closing point
// the final copy repeats the third point and goes first, then the third point equals the first and
// goes as the closing point.
TEST(SanitizeRing, DropsRepeatsWithinTheToleranceAndAClosingPoint) {
  const SanitizeCase cases[] = {
      {"empty", {}, {}},
      {"single point", {{1, 1}}, {{1, 1}}},
      {"two equal points", {{1, 1}, {1, 1}}, {{1, 1}}},
      {"repeat within 1e-9 in both", {{0, 0}, {1e-9, 1e-9}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"apart by more than 1e-9 in one coordinate", {{0, 0}, {2e-9, 0}, {1, 1}}, {{0, 0}, {2e-9, 0}, {1, 1}}},
      {"closing point repeats the first", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}}},
      {"only the last closing copy is dropped", {{0, 0}, {1, 0}, {0, 0}, {0, 0}}, {{0, 0}, {1, 0}}},
      {"compared with the last kept point", {{0, 0}, {0.6e-9, 0}, {1.2e-9, 0}, {1, 1}}, {{0, 0}, {1.2e-9, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_ring(c.in), c.out);
  }
}

TEST(ShoelaceArea, SignFollowsWinding) {
  const std::vector<Point2> ccw = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  const std::vector<Point2> cw = {{0, 0}, {0, 1}, {2, 1}, {2, 0}};
  // The 2 by 1 rectangle has area 2; listed counterclockwise it is positive, clockwise negative.
  EXPECT_DOUBLE_EQ(shoelace_area(ccw), 2.0);
  EXPECT_DOUBLE_EQ(shoelace_area(cw), -2.0);
  // Empty and two-point rings enclose nothing and give exactly 0.
  EXPECT_EQ(shoelace_area(std::vector<Point2>{}), 0.0);
  EXPECT_EQ(shoelace_area(std::vector<Point2>{{0, 0}, {1, 1}}), 0.0);
}

TEST(ProjectedGrid, CountsAreCheckedWhenMade) {
  // make compares nx * ny with the point count: 3 x 2 wants 6, so 5 points fail with the mismatch
  // text.
  EXPECT_EQ(to_string(ProjectedGrid::make(3, 2, std::vector<Point2>(5)).error()),
            "projected grid point count mismatch: expected 6, got 5");
  // An overflowing shape can never match.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2 + 1;
  EXPECT_FALSE(ProjectedGrid::make(huge, 4, std::vector<Point2>(4)).has_value());
  // One row or one column is a grid without cells.
  EXPECT_TRUE(ProjectedGrid::make(4, 1, std::vector<Point2>(4)).has_value());
  EXPECT_TRUE(ProjectedGrid::make(0, 0, {}).has_value());

  auto grid = *ProjectedGrid::make(2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  // The field must hold one value per grid point, 4 for a 2 x 2 grid.
  EXPECT_EQ(to_string(ScalarField2D::make(grid, {1, 2, 3}).error()), "field value count mismatch: expected 4, got 3");
  EXPECT_TRUE(ScalarField2D::make(grid, {1, 2, 3, 4}).has_value());
}

struct AxesCase {
  const char* name;
  std::vector<double> x, y;
  const char* error;
};

TEST(ProjectedGrid, FromAxesChecksEachAxis) {
  // Both increasing and decreasing axes pass; length is checked before finiteness and
  // monotonicity, and x before y.
  const AxesCase cases[] = {
      {"increasing and decreasing", {0, 1, 2}, {5, 4}, nullptr},
      {"x too short", {0}, {0, 1}, "x axis must contain at least 2 values, got 1"},
      {"y too short", {0, 1}, {}, "y axis must contain at least 2 values, got 0"},
      {"x not finite", {0, kNaN, 2}, {0, 1}, "x axis value at 1 was not finite: NaN"},
      {"y turns back", {0, 1}, {0, 1, 0.5}, "y axis must be strictly monotonic; values at 1 and 2 were 1 and 0.5"},
      {"x starts flat", {1, 1, 2}, {0, 1}, "x axis must be strictly monotonic; values at 0 and 1 were 1 and 1"},
      {"x checked before y", {0}, {0}, "x axis must contain at least 2 values, got 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = ProjectedGrid::from_axes(c.x, c.y);
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(to_string(got.error()), c.error);
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->nx(), 3u);
      EXPECT_EQ(got->ny(), 2u);
      // Point (col, row) takes x from the x axis and y from the y axis, so (2, 1) is (x[2], y[1])
      // = (2, 4).
      EXPECT_EQ(got->point(2, 1), (Point2{2, 4}));
    }
  }
}

TEST(Grid2D, CellCornersAndValuesInCornerOrder) {
  // 3 x 2 grid: point (c, r) at (10 c, 100 r), value c + 10 r.
  std::vector<Point2> points;
  std::vector<double> values;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      points.push_back({10.0 * c, 100.0 * r});
      values.push_back(c + 10.0 * r);
    }
  }
  const auto field = *ScalarField2D::make(*ProjectedGrid::make(3, 2, points), values);
  const auto corners = field.grid().cell_corners(1, 0);
  ASSERT_TRUE(corners.has_value());
  // Corners run (col, row), (col + 1, row), (col + 1, row + 1), (col, row + 1); for cell (1, 0)
  // that is (10, 0), (20, 0), (20, 100), (10, 100).
  EXPECT_EQ(*corners, (std::array<Point2, 4>{{{10, 0}, {20, 0}, {20, 100}, {10, 100}}}));
  // Values follow the same corner order: 1, 2, then 12 and 11 from row 1.
  EXPECT_EQ(*field.cell_values(1, 0), (std::array<double, 4>{1, 2, 12, 11}));
  EXPECT_FALSE(field.grid().cell_corners(2, 0).has_value());  // col + 1 >= nx
  EXPECT_FALSE(field.grid().cell_corners(0, 1).has_value());  // row + 1 >= ny
  EXPECT_FALSE(field.cell_values(2, 0).has_value());
  // col + 1 wraps to 0 for this column, and the cell must still be rejected.
  EXPECT_FALSE(field.grid().cell_corners(std::numeric_limits<std::size_t>::max(), 0).has_value());

  const auto cell = CellSample::of_cell(field, 0, 0);
  ASSERT_TRUE(cell.has_value());
  // The centre is the mean of the corners, (0 + 10 + 10 + 0) / 4 = 5 and (0 + 0 + 100 + 100) / 4 =
  // 50; the centre value is likewise the corner mean, 22 / 4 = 5.5.
  EXPECT_EQ(cell->centre, (Point2{5, 50}));
  EXPECT_EQ(cell->centre_value, (0.0 + 1.0 + 11.0 + 10.0) * 0.25);
  EXPECT_FALSE(CellSample::of_cell(field, 2, 0).has_value());
}

}  // namespace
