// Whether a domain's box meets the model grid: the grid's extent (the shorter longitude arc, so a
// grid across 180 degrees is not taken for a global one) and the domain's blocker text.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../../core/models/env_guard.hpp"
#include "velmora_products/common/domain_grid.hpp"

namespace {

namespace vc = velmora_products::common;
using velmora_core::LatLonGrid;
using velmora_core::ModelId;
using velmora_models::testing::ScopedEnv;
using velmora_presentation::DomainSpec;

// A 2 x 2 grid of the four corners (NaN points may be added as a third column).
LatLonGrid corners(float west, float east, float south, float north, bool with_nan = false) {
  const float nan = std::nanf("");
  std::vector<float> lat = {north, north, south, south};
  std::vector<float> lon = {west, east, west, east};
  std::size_t nx = 2;
  if (with_nan) {
    lat = {north, north, nan, south, south, 10.0f};
    lon = {west, east, 0.0f, west, east, nan};
    nx = 3;
  }
  return *LatLonGrid::make(nx, 2, std::move(lat), std::move(lon));
}

// One row of points every 30 degrees of longitude from 0 to 330 on 0..360, at latitudes -90 and 90.
LatLonGrid around_the_globe() {
  std::vector<float> lat, lon;
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 12; ++i) {
      lat.push_back(row == 0 ? 90.0f : -90.0f);
      lon.push_back(30.0f * static_cast<float>(i));
    }
  return *LatLonGrid::make(12, 2, std::move(lat), std::move(lon));
}

TEST(DomainGrid, ExtentTakesTheShorterLongitudeArc) {
  struct Case {
    const char* name;
    LatLonGrid grid;
    double west, east, south, north;
  };
  const Case cases[] = {
      {"hrrr-like, negative longitudes", corners(-134.1f, -60.92f, 21.14f, 52.62f), -134.1, -60.92, 21.14, 52.62},
      {"the same on 0..360", corners(225.9f, 299.08f, 21.14f, 52.62f), -134.1, -60.92, 21.14, 52.62},
      {"across 180 (Alaska-like)", corners(170.0f, -130.0f, 40.0f, 75.0f), 170.0, -130.0, 40.0, 75.0},
      // 0..330 on 0..360 and -150..180 on (-180, 180] are both 330 wide: the signed one.
      {"around the globe", around_the_globe(), -150.0, 180.0, -90.0, 90.0},
      {"NaN points left out", corners(-10.0f, 20.0f, 40.0f, 55.0f, true), -10.0, 20.0, 40.0, 55.0},
  };
  for (const Case& c : cases) {
    const auto extent = vc::grid_extent(c.grid);
    ASSERT_TRUE(extent) << c.name;
    EXPECT_NEAR(extent->west, c.west, 1e-4) << c.name;
    EXPECT_NEAR(extent->east, c.east, 1e-4) << c.name;
    EXPECT_NEAR(extent->south, c.south, 1e-4) << c.name;
    EXPECT_NEAR(extent->north, c.north, 1e-4) << c.name;
  }
  EXPECT_FALSE(vc::grid_extent(LatLonGrid{}));
  const std::vector<double> lat = {30.0, 31.0}, lon = {-100.0, -99.5};
  const auto from_lists = vc::grid_extent(lat, lon);
  ASSERT_TRUE(from_lists);
  EXPECT_EQ(from_lists->west, -100.0);
  EXPECT_EQ(from_lists->north, 31.0);
}

TEST(DomainGrid, BoxesOffTheGridAreBlockedWithTheirBoxAndTheGridsExtent) {
  const LatLonGrid hrrr = corners(-134.1f, -60.92f, 21.14f, 52.62f);
  const std::string extent = "(-134.10,-60.92,21.14,52.62)";
  struct Case {
    DomainSpec domain;
    std::optional<std::string> blocker;
  };
  const Case cases[] = {
      // Inside, partly inside, touching an edge: drawn.
      {{"custom", -107.0, -93.0, 25.5, 36.7}, std::nullopt},
      {{"west", -150.0, -120.0, 10.0, 30.0}, std::nullopt},
      {{"edge", -60.92, -50.0, 30.0, 40.0}, std::nullopt},
      // West past east runs across 180 from west eastward: 93 W round to 107 W meets the grid.
      {{"custom", -93.0, -107.0, 25.5, 36.7}, std::nullopt},
      {{"world", -180.0, 180.0, -90.0, 90.0}, std::nullopt},
      // Off the grid.
      {{"custom", -10.0, 20.0, 40.0, 55.0},
       "domain 'custom' (bounds -10.00,20.00,40.00,55.00) does not overlap the hrrr grid " + extent},
      {{"fra", -58.37, 13.41, -0.89, 54.09},
       "domain 'fra' (bounds -58.37,13.41,-0.89,54.09) does not overlap the hrrr grid " + extent},
      {{"south", -107.0, -93.0, -40.0, 0.0},
       "domain 'south' (bounds -107.00,-93.00,-40.00,0.00) does not overlap the hrrr grid " + extent},
      // Across 180 from 150 E to 170 W: misses a grid that ends at 134.1 W.
      {{"pacific", 150.0, -170.0, 30.0, 50.0},
       "domain 'pacific' (bounds 150.00,-170.00,30.00,50.00) does not overlap the hrrr grid " + extent},
  };
  for (const Case& c : cases) EXPECT_EQ(vc::domain_off_grid(ModelId::Hrrr, c.domain, hrrr), c.blocker) << c.domain.slug;
  // The operator's native frame draws the whole grid for any box, as before; "auto" is the default.
  const DomainSpec europe{"custom", -10.0, 20.0, 40.0, 55.0};
  {
    const ScopedEnv native("VELMORA_PROJECTED_FRAME_SOURCE", "native");
    EXPECT_EQ(vc::domain_off_grid(ModelId::Hrrr, europe, hrrr), std::nullopt);
  }
  {
    const ScopedEnv automatic("VELMORA_PROJECTED_FRAME_SOURCE", "auto");
    EXPECT_TRUE(vc::domain_off_grid(ModelId::Hrrr, europe, hrrr));
  }
  // A grid with no finite point has no extent: nothing is blocked.
  EXPECT_EQ(vc::domain_off_grid(ModelId::Gfs, {"x", 0.0, 1.0, 0.0, 1.0}, std::nullopt), std::nullopt);
  const LatLonGrid alaska = corners(170.0f, -130.0f, 40.0f, 75.0f);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"ak", -160.0, -140.0, 55.0, 70.0}, alaska), std::nullopt);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"conus", -107.0, -93.0, 25.5, 36.7}, alaska),
            "domain 'conus' (bounds -107.00,-93.00,25.50,36.70) does not overlap the hrrr-ak grid "
            "(170.00,-130.00,40.00,75.00)");
}

}  // namespace
