// Level slices and grid spacing: exact levels within 0.25 hPa, log-pressure interpolation
// through a 3-D pressure volume, the spacing means and their failures, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "velmora_products/derived/levels.hpp"

namespace {

using velmora_products::derived::estimate_grid_spacing_m;
using velmora_products::derived::haversine_distance_m;
using velmora_products::derived::pressure_level_slice_or_interp;
using velmora_volumes::PressureFields;

// NaN in the expected slices means "must be NaN", not "anything".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One slice case. expected holds no value when no slice may be returned at all.
struct SliceCase {
  const char* name;
  std::vector<double> levels_hpa;
  // Per-point pressures in Pa, level-major like the volume. When present they enable
  // interpolation.
  std::optional<std::vector<double>> pressure_3d_pa;
  std::vector<double> volume;  // n = 2 points per level
  double target_hpa;
  std::optional<std::vector<double>> expected;  // NaN compares equal to NaN
};

// Exact matches need a level strictly within 0.25 hPa, taken in list order. The log-pressure
// weight for 700 between 1000 and 500 hPa is ln 0.7 / ln 0.5, about 0.515, so values of 10 and 0
// give about 4.85. Unbracketed columns and NaN pressures give NaN, and equal pressures give the
// mean (1 and 3 give 2). A single level gives NaN, and pressure lengths that disagree with the
// volume give no slice.
const SliceCase kSliceCases[] = {
    {"700.2 hPa is the 700 hPa level", {850.0, 700.2}, std::nullopt, {1, 2, 3, 4}, 700.0, std::vector<double>{3, 4}},
    {"700.25 hPa is not (strictly below 0.25)", {850.0, 700.25}, std::nullopt, {1, 2, 3, 4}, 700.0, std::nullopt},
    {"first of two near levels wins", {700.1, 699.9}, std::nullopt, {1, 2, 3, 4}, 700.0, std::vector<double>{1, 2}},
    {"no level, no 3-D pressure", {850.0, 500.0}, std::nullopt, {1, 2, 3, 4}, 700.0, std::nullopt},
    {"volume too short for the matched level falls to interpolation (none)",
     {850.0, 700.0},
     std::nullopt,
     {1, 2},
     700.0,
     std::nullopt},
    {"log-pressure interpolation",
     {1000.0, 500.0},
     std::vector<double>{100000, 100000, 50000, 50000},
     {10, 20, 0, 0},
     700.0,
     std::vector<double>{10.0 * (1.0 - std::log(0.7) / std::log(0.5)), 20.0 * (1.0 - std::log(0.7) / std::log(0.5))}},
    {"NaN where the column misses the target or the pressure is unusable",
     {1000.0, 900.0},
     std::vector<double>{100000, kNaN, 90000, 80000},
     {1, 2, 3, 4},
     700.0,
     std::vector<double>{kNaN, kNaN}},
    {"equal pressures give the mean",
     {1000.0, 1001.0},
     std::vector<double>{70000, 70000, 70000, 70000},
     {1, 2, 3, 6},
     700.0,
     std::vector<double>{2, 4}},
    {"a target equal to a level's pressure takes the first bracketing pair",
     {1000.0, 700.5, 500.0},
     std::vector<double>{100000, 100000, 70000, 70000, 50000, 50000},
     {1, 2, 7, 8, 5, 6},
     700.0,
     std::vector<double>{7, 8}},
    {"one level of 3-D pressure gives NaN",
     {900.0},
     std::vector<double>{90000, 90000},
     {1, 2},
     700.0,
     std::vector<double>{kNaN, kNaN}},
    {"lengths that disagree give nothing",
     {1000.0, 500.0},
     std::vector<double>{100000, 50000},
     {1, 2, 3, 4},
     700.0,
     std::nullopt},
};

TEST(LevelSlices, Cases) {
  for (const SliceCase& c : kSliceCases) {
    SCOPED_TRACE(c.name);
    PressureFields pressure;
    pressure.pressure_levels_hpa = c.levels_hpa;
    pressure.pressure_3d_pa = c.pressure_3d_pa;
    // 2 is the number of points per level, matching the volumes in the table.
    auto slice = pressure_level_slice_or_interp(pressure, c.volume, 2, c.target_hpa);
    // Presence must agree before any value is compared.
    ASSERT_EQ(slice.has_value(), c.expected.has_value());
    if (!slice) continue;
    ASSERT_EQ(slice->size(), c.expected->size());
    for (std::size_t i = 0; i < slice->size(); ++i) {
      // NaN never equals itself, so NaN positions are checked with isnan and the rest with a 1e-12
      // tolerance.
      if (std::isnan((*c.expected)[i]))
        EXPECT_TRUE(std::isnan((*slice)[i])) << i;
      else
        EXPECT_NEAR((*slice)[i], (*c.expected)[i], 1e-12) << i;
    }
  }
}

// A surface with only the shape and coordinates set, enough for the spacing estimate.
velmora_volumes::SurfaceFields grid(std::size_t nx, std::size_t ny, std::vector<double> lat, std::vector<double> lon) {
  velmora_volumes::SurfaceFields s;
  s.nx = nx;
  s.ny = ny;
  s.lat_deg = std::move(lat);
  s.lon_deg = std::move(lon);
  return s;
}

struct SpacingFailure {
  const char* name;
  velmora_volumes::SurfaceFields surface;
  std::string expected;
};

// A single column or a single row gives no usable pair for one direction. Points that all
// coincide, or rows that share one latitude and longitude, give no nonzero distance. Each of these
// fails with an error naming grid_spacing. Coordinates shorter than nx * ny fail first, naming
// lat_deg.
TEST(GridSpacing, Failures) {
  const SpacingFailure cases[] = {
      {"one column", grid(1, 3, {1, 2, 3}, {0, 0, 0}), "length mismatch for grid_spacing: expected 4, got 3"},
      {"one row", grid(3, 1, {0, 0, 0}, {1, 2, 3}), "length mismatch for grid_spacing: expected 4, got 3"},
      {"all points at one position", grid(2, 2, {5, 5, 5, 5}, {7, 7, 7, 7}),
       "length mismatch for grid_spacing: expected 2, got 0"},
      {"no dy: both rows at one latitude and longitude", grid(2, 2, {5, 5, 5, 5}, {1, 2, 1, 2}),
       "length mismatch for grid_spacing: expected 2, got 0"},
      {"coordinates too short", grid(2, 2, {5, 5, 5}, {1, 2, 1, 2}), "length mismatch for lat_deg: expected 4, got 3"},
  };
  for (const SpacingFailure& c : cases) {
    SCOPED_TRACE(c.name);
    auto spacing = estimate_grid_spacing_m(c.surface);
    ASSERT_FALSE(spacing.has_value());
    EXPECT_EQ(to_string(spacing.error()), c.expected);
  }
}

// Each row gets its own dx. dy is signed: negative when the rows run north to south, positive when
// they run south to north.
TEST(GridSpacing, OneDxPerRowAndSignedDy) {
  // Rows north to south at 60 N and 0 N, 1 degree apart in longitude.
  auto north_first = estimate_grid_spacing_m(grid(2, 2, {60, 60, 0, 0}, {10, 11, 10, 11}));
  ASSERT_TRUE(north_first.has_value());
  ASSERT_EQ(north_first->dx_row_m.size(), 2u);
  EXPECT_DOUBLE_EQ(north_first->dx_row_m[0], haversine_distance_m(60, 10, 60, 11));
  EXPECT_DOUBLE_EQ(north_first->dx_row_m[1], haversine_distance_m(0, 10, 0, 11));
  // On the sphere a degree of longitude at 60 N is cos 60 = 0.5 of its length at the equator.
  EXPECT_NEAR(north_first->dx_row_m[0] / north_first->dx_row_m[1], 0.5, 1e-4);
  // Rows from 60 N down to 0 N give a negative dy of the full 60-degree meridian distance.
  EXPECT_DOUBLE_EQ(north_first->dy_m, -haversine_distance_m(60, 10, 0, 10));
  auto south_first = estimate_grid_spacing_m(grid(2, 2, {0, 0, 60, 60}, {10, 11, 10, 11}));
  ASSERT_TRUE(south_first.has_value());
  EXPECT_DOUBLE_EQ(south_first->dy_m, haversine_distance_m(60, 10, 0, 10));
}

TEST(GridSpacing, PoleRowAndNanPointsAreLeftOut) {
  // A pole row has no finite positive distance along it: its dx is NaN, the others stay.
  auto spacing = estimate_grid_spacing_m(grid(3, 2, {90, 90, 90, 89, 89, 89}, {0, 1, 2, 0, 1, 2}));
  ASSERT_TRUE(spacing.has_value());
  EXPECT_TRUE(std::isnan(spacing->dx_row_m[0]));
  EXPECT_DOUBLE_EQ(spacing->dx_row_m[1], haversine_distance_m(89, 0, 89, 1));
  // A NaN coordinate drops the pairs it is in from both means.
  auto with_nan = estimate_grid_spacing_m(grid(3, 2, {10, 10, 10, 9, kNaN, 9}, {0, 1, 2, 0, 1, 2}));
  ASSERT_TRUE(with_nan.has_value());
  EXPECT_DOUBLE_EQ(with_nan->dx_row_m[0], haversine_distance_m(10, 0, 10, 1));
  EXPECT_TRUE(std::isnan(with_nan->dx_row_m[1]));  // both pairs of row 1 touch the NaN point
  EXPECT_DOUBLE_EQ(with_nan->dy_m, -haversine_distance_m(10, 0, 9, 0));
}

}  // namespace
