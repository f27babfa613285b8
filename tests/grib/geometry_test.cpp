// Grid geometry, the row normaliser and the parameter and level names.
#include <gtest/gtest.h>

#include <cmath>

#include "kelvor/geometry.hpp"
#include "kelvor/names.hpp"
#include "kelvor/rows.hpp"

using namespace kelvor;

namespace {

GridDefinition latlon(std::uint32_t nx, std::uint32_t ny, double la1, double lo1, double la2, double lo2,
                      std::uint8_t scan = 0) {
  GridDefinition g;
  g.template_number = 0;
  g.nx = nx;
  g.ny = ny;
  g.la1 = la1;
  g.lo1 = lo1;
  g.la2 = la2;
  g.lo2 = lo2;
  g.scanning_mode = scan;
  return g;
}

}  // namespace

TEST(GribGeometry, GlobalQuarterDegree) {
  const auto g = latlon(1440, 721, 90, 0, -90, 359.75);
  const auto ll = grid_latlon(g);
  ASSERT_EQ(ll.lat.size(), 1440u * 721u);
  EXPECT_DOUBLE_EQ(ll.lat[0], 90.0);
  EXPECT_DOUBLE_EQ(ll.lat[1440], 89.75);
  EXPECT_DOUBLE_EQ(ll.lat.back(), -90.0);
  EXPECT_DOUBLE_EQ(ll.lon[1], 0.25);
  EXPECT_DOUBLE_EQ(ll.lon[1439], 359.75);
  EXPECT_TRUE(spans_full_circle(g));
}

TEST(GribGeometry, SeamCrossingRowStepsEastward) {
  const auto ll = grid_latlon(latlon(21, 1, 0, 350, 0, 10));
  std::vector<double> expected;
  for (int i = 0; i <= 10; ++i) expected.push_back(350 + i);
  for (int i = 1; i <= 10; ++i) expected.push_back(i);
  ASSERT_EQ(ll.lon.size(), 21u);
  for (std::size_t i = 0; i < 21; ++i) EXPECT_NEAR(ll.lon[i], expected[i], 1e-9) << i;
  EXPECT_FALSE(spans_full_circle(latlon(21, 1, 0, 350, 0, 10)));
}

TEST(GribGeometry, SingleRowAndColumn) {
  const auto row = grid_latlon(latlon(3, 1, 45, 10, 30, 12));
  for (double lat : row.lat) EXPECT_DOUBLE_EQ(lat, 45.0);
  const auto col = grid_latlon(latlon(1, 3, 45, 10, 43, 12));
  for (double lon : col.lon) EXPECT_DOUBLE_EQ(lon, 10.0);
}

TEST(GribGeometry, RotatedWithoutRotationIsRegular) {
  auto g = latlon(5, 4, 40, -20, 10, 20);
  g.template_number = 1;
  g.south_pole_lat = -90;
  g.south_pole_lon = 0;
  const auto r = grid_latlon(g);
  const auto plain = latlon_grid(g, 5, 4, 20);
  ASSERT_EQ(r.lat.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_NEAR(r.lat[k], plain.lat[k], 1e-9);
    EXPECT_NEAR(std::fmod(r.lon[k] - plain.lon[k] + 720.0, 360.0), 0.0, 1e-9);
    EXPECT_GE(r.lon[k], -180.0);
    EXPECT_LT(r.lon[k], 360.0);
  }
}

TEST(GribGeometry, PolarStereographicPole) {
  for (bool south : {false, true}) {
    GridDefinition g;
    g.template_number = 20;
    g.nx = 3;
    g.ny = 3;
    g.la1 = south ? -90 : 90;
    g.lo1 = 0;
    g.lad = 60;
    g.lov = 0;
    g.dx = g.dy = 10000;
    g.projection_centre = south ? 0x80 : 0;
    g.scanning_mode = 0x40;
    const auto ll = grid_latlon(g);
    ASSERT_EQ(ll.lat.size(), 9u);
    EXPECT_EQ(ll.lat[0], south ? -90.0 : 90.0);
  }
}

TEST(GribGeometry, LambertTangentCone) {
  // Equal standard parallels: the cone constant is sin(latin1); the first point is exact.
  GridDefinition g;
  g.template_number = 30;
  g.nx = 4;
  g.ny = 3;
  g.la1 = 21.138123;
  g.lo1 = 237.280472;
  g.latin1 = g.latin2 = 38.5;
  g.lov = 262.5;
  g.dx = g.dy = 3000;
  g.scanning_mode = 0x40;
  const auto ll = grid_latlon(g);
  EXPECT_NEAR(ll.lat[0], 21.138123, 1e-9);
  EXPECT_NEAR(ll.lon[0], 237.280472, 1e-9);
  EXPECT_GT(ll.lat[4], ll.lat[0]);  // rows run north
}

TEST(GribGeometry, SpaceViewCornerOffTheDisc) {
  GridDefinition g;
  g.template_number = 90;
  g.nx = 100;
  g.ny = 100;
  g.dx = g.dy = 100;  // apparent diameter of the Earth in grid lengths
  g.xp = g.yp = 50;
  g.camera_altitude = 35785831.0;
  const auto ll = grid_latlon(g);
  ASSERT_EQ(ll.lat.size(), 10000u);
  EXPECT_TRUE(std::isnan(ll.lat[0]));
  EXPECT_TRUE(std::isnan(ll.lon[0]));
  EXPECT_NEAR(ll.lat[50 * 100 + 50], 0.0, 1e-9);
  // The disc spans dx grid lengths: two grid lengths inside its western limb is still on
  // the Earth, far to the west of the sub-satellite point.
  EXPECT_TRUE(std::isfinite(ll.lat[50 * 100 + 2]));
  EXPECT_NEAR(ll.lat[50 * 100 + 2], 0.0, 1e-9);
  EXPECT_LT(ll.lon[50 * 100 + 2], -50.0);
}

TEST(GribGeometry, UnplaceableGridsGiveNoCoordinates) {
  GridDefinition ps;
  ps.template_number = 20;
  ps.ny = 4;
  EXPECT_TRUE(grid_latlon(ps).lat.empty());
  GridDefinition t12;
  t12.template_number = 12;
  t12.nx = t12.ny = 4;
  EXPECT_TRUE(grid_latlon(t12).lat.empty());
  GridDefinition reduced;
  reduced.template_number = 40;
  reduced.is_reduced = true;
  EXPECT_TRUE(grid_latlon(reduced).lat.empty());
  reduced.ny = 2;
  reduced.la1 = 45;
  reduced.la2 = -45;
  reduced.lo2 = 270;
  reduced.points_per_row = std::vector<std::uint32_t>{4, 1};
  const auto ll = grid_latlon(reduced);
  EXPECT_EQ(ll.lat, (std::vector<double>{45, 45, 45, 45, -45}));
  EXPECT_EQ(ll.lon, (std::vector<double>{0, 90, 180, 270, 0}));
  // A row list past the 100M-point limit (as a corrupt section can declare) places nothing.
  reduced.ny = 1527;
  reduced.points_per_row = std::vector<std::uint32_t>(1527, 65535);  // 100,071,945 points
  EXPECT_TRUE(grid_latlon(reduced).lat.empty());
}

TEST(GribRows, NormaliserPermutations) {
  // 3 x 2 values stored in each scanning mode come out north up, west to east.
  struct Case {
    std::uint8_t scan;
    std::vector<int> stored;
  };
  // Logical grid (north row first): 1 2 3 / 4 5 6.
  const Case cases[] = {
      {0x00, {1, 2, 3, 4, 5, 6}}, {0x40, {4, 5, 6, 1, 2, 3}}, {0x80, {3, 2, 1, 6, 5, 4}}, {0xC0, {6, 5, 4, 3, 2, 1}},
      {0x10, {1, 2, 3, 6, 5, 4}}, {0x20, {1, 4, 2, 5, 3, 6}}, {0x60, {4, 1, 5, 2, 6, 3}}, {0x30, {1, 4, 5, 2, 3, 6}},
  };
  for (const auto& c : cases) {
    auto v = c.stored;
    reorder_north_up(v, 3, 2, c.scan);
    EXPECT_EQ(v, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "scan " << int(c.scan);
    // Only the plain scans keep whole eastward rows; for them reversing the row order of
    // south-to-north rows is the whole reordering.
    EXPECT_EQ(only_row_order_differs(c.scan), c.scan == 0x00 || c.scan == 0x40) << "scan " << int(c.scan);
    EXPECT_EQ(rows_south_to_north(c.scan), (c.scan & 0x40) != 0) << "scan " << int(c.scan);
    if (only_row_order_differs(c.scan)) {
      auto rows = c.stored;
      if (rows_south_to_north(c.scan)) reverse_row_order(rows, 3, 2);
      EXPECT_EQ(rows, v) << "scan " << int(c.scan);
    }
  }
  std::vector<int> wrong = {1, 2, 3};
  reorder_north_up(wrong, 3, 2, 0x40);
  EXPECT_EQ(wrong, (std::vector<int>{1, 2, 3}));
}

TEST(GribRows, OnlyFullCircleLatLonGridsRotate) {
  auto g = latlon(4, 1, 0, 0, 0, 270);
  EXPECT_TRUE(spans_full_circle(g));
  auto nu = north_up_grid(g);
  ASSERT_EQ(nu.status, NorthUpResult::Status::Ok);
  EXPECT_EQ(nu.grid.shift, 3u);
  EXPECT_EQ(nu.grid.lon, (std::vector<double>{-90, 0, 90, 180}));
  std::vector<double> values = {0, 1, 2, 3};
  nu.grid.apply(values);
  EXPECT_EQ(values, (std::vector<double>{3, 0, 1, 2}));
  // A Lambert grid across the 180th meridian keeps its column order.
  std::vector<double> lat = {60, 60, 60}, lon = {170, 179, 188};
  EXPECT_EQ(normalise_longitudes(lat, lon, 3, 1, false), 0u);
  EXPECT_EQ(lon, (std::vector<double>{170, 179, -172}));
  GridDefinition empty;
  EXPECT_EQ(north_up_grid(empty).status, NorthUpResult::Status::EmptyShape);
}

TEST(GribRows, FullCircleShiftFromOneRowMatchesTheWholeGrid) {
  // Every scanning mode, grids that start east, west and on the seam, westward rows that
  // cross it, regional and Gaussian grids, and grids that cannot be placed.
  struct Case {
    std::uint32_t nx, ny;
    double lo1, lo2;
    std::uint16_t template_number;
  };
  const Case cases[] = {
      {4, 3, 0, 270, 0},       {8, 2, 90, 45, 0},   {8, 2, 180, 135, 0}, {8, 3, -180, 135, 0},
      {8, 2, 270, 225, 40},    {6, 2, 300, 240, 0}, {5, 4, 10, 50, 0},   {4, 2, 170, 200, 0},
      {1440, 3, 0, 359.75, 0}, {1, 3, 0, 0, 0},     {4, 0, 0, 270, 0},   {4, 3, 0, 270, 30},
  };
  for (const Case& c : cases) {
    for (unsigned scan = 0; scan < 256; scan += 0x10) {
      // A westward scan runs from lo1 down to lo2.
      GridDefinition g = (scan & kScanINegative) ? latlon(c.nx, c.ny, 10, c.lo2, -10, c.lo1)
                                                 : latlon(c.nx, c.ny, 10, c.lo1, -10, c.lo2);
      g.scanning_mode = static_cast<std::uint8_t>(scan);
      g.template_number = c.template_number;
      const NorthUpResult nu = north_up_grid(g);
      const std::size_t expected = nu.status == NorthUpResult::Status::Ok ? nu.grid.shift : 0;
      EXPECT_EQ(full_circle_shift(g), expected)
          << "nx " << c.nx << " lo1 " << c.lo1 << " template " << c.template_number << " scan " << scan;
    }
  }
}

TEST(GribNames, ParametersAndLevels) {
  EXPECT_EQ(parameter_name(0, 2, 2), "U-Component of Wind");
  EXPECT_EQ(parameter_name(0, 6, 2), "Unknown");
  EXPECT_EQ(parameter_name(1, 0, 0), "Unknown");
  EXPECT_EQ(parameter_name(0, 0, 33), "Unknown");
  EXPECT_EQ(parameter_name(0, 0, 205), "Unknown");
  EXPECT_EQ(parameter_name(0, 0, 192), "Snow Phase Change Heat Flux");
  EXPECT_EQ(parameter_name(0, 0, 16), "Snow Phase Change Heat Flux");
  EXPECT_EQ(parameter_name(10, 0, 3), "Significant Height of Combined Wind Waves and Swell");
  EXPECT_EQ(level_name(110), "Unknown Level Type");
  EXPECT_EQ(level_name(118), "Unknown Level Type");
  EXPECT_EQ(level_name(4), "Level of 0\u00b0C Isotherm");
  EXPECT_EQ(level_name(243), "Convective Cloud Top Level");
}
