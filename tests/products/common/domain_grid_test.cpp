// Whether a domain's box meets the model grid: the grid's extent (the shorter longitude arc, so a
// grid across 180 degrees is not taken for a global one), the test against the grid's own points
// and outline (a Lambert grid leaves the corners of its extent empty), and the domain's blocker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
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

// The map frame's width / height of a 1100 x 850 product map (about 1.28); a latitude/longitude
// grid (no native projection) is framed on the box, a Lambert grid on its own projection.
constexpr double kAspect = 1.28;
const std::optional<velmora_core::GridProjection> kLatLon;
const std::optional<velmora_core::GridProjection> kHrrrLambert{
    velmora_core::grid_projection::LambertConformal{38.5, 38.5, -97.5}};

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

// A regular latitude/longitude mesh, north row first, from west eastward to east (longitudes
// brought into (-180, 180]) and from north to south, nx x ny points, the last column and row on
// east and south exactly.
LatLonGrid mesh(double west, double east, double south, double north, std::size_t nx, std::size_t ny) {
  std::vector<float> lat, lon;
  for (std::size_t r = 0; r < ny; ++r)
    for (std::size_t c = 0; c < nx; ++c) {
      const double y = r + 1 == ny ? south : north - (north - south) * static_cast<double>(r) / (ny - 1);
      double x = c + 1 == nx ? east : west + (east - west) * static_cast<double>(c) / (nx - 1);
      if (x > 180.0) x -= 360.0;
      lat.push_back(static_cast<float>(y));
      lon.push_back(static_cast<float>(x));
    }
  return *LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
}

// The HRRR grid at ten times its spacing: Lambert conformal on a sphere, one standard parallel
// 38.5 N, central meridian 97.5 W, first point 21.138 N 122.72 W, 30 km apart, 180 x 106 points,
// north row first. Its extent is about 134.0 W to 61.3 W and 21.1 N to 52.4 N; the corners of
// that box outside the cone's fan hold no point.
LatLonGrid coarse_hrrr() {
  constexpr double pi = std::numbers::pi;
  constexpr double radius = 6371229.0;
  constexpr double rad = pi / 180.0;
  const double phi1 = 38.5 * rad, lambda0 = -97.5 * rad;
  const double n = std::sin(phi1);
  const double f = std::cos(phi1) * std::pow(std::tan(pi / 4 + phi1 / 2), n) / n;
  const auto rho = [&](double phi) { return radius * f / std::pow(std::tan(pi / 4 + phi / 2), n); };
  const double rho0 = rho(phi1);
  const double x0 = rho(21.138 * rad) * std::sin(n * (-122.72 * rad - lambda0));
  const double y0 = rho0 - rho(21.138 * rad) * std::cos(n * (-122.72 * rad - lambda0));
  constexpr std::size_t nx = 180, ny = 106;
  constexpr double dx = 30000.0;
  std::vector<float> lat, lon;
  for (std::size_t r = 0; r < ny; ++r)
    for (std::size_t c = 0; c < nx; ++c) {
      const double x = x0 + dx * static_cast<double>(c);
      const double y = y0 + dx * static_cast<double>(ny - 1 - r);
      const double p = std::hypot(x, rho0 - y);
      const double theta = std::atan2(x, rho0 - y);
      lat.push_back(static_cast<float>((2.0 * std::atan(std::pow(radius * f / p, 1.0 / n)) - pi / 2) / rad));
      lon.push_back(static_cast<float>((lambda0 + theta / n) / rad));
    }
  return *LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
}

// The blocker's text for a domain on a grid, the grid's extent as the lanes print it.
std::string blocker(const char* slug, const char* bounds, const char* model, const LatLonGrid& grid) {
  const auto extent = velmora_products::common::grid_extent(grid);
  char text[96];
  std::snprintf(text, sizeof text, "(%.2f,%.2f,%.2f,%.2f)", extent->west, extent->east, extent->south, extent->north);
  return std::string("domain '") + slug + "' (bounds " + bounds + ") does not overlap the " + model + " grid " + text;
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
  const LatLonGrid hrrr = mesh(-134.1, -60.92, 21.14, 52.62, 74, 32);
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
  for (const Case& c : cases)
    EXPECT_EQ(vc::domain_off_grid(ModelId::Hrrr, c.domain, hrrr, kLatLon, kAspect), c.blocker) << c.domain.slug;
  // The operator's native frame draws the whole grid for any box, as before; "auto" is the default.
  const DomainSpec europe{"custom", -10.0, 20.0, 40.0, 55.0};
  {
    const ScopedEnv native("VELMORA_PROJECTED_FRAME_SOURCE", "native");
    EXPECT_EQ(vc::domain_off_grid(ModelId::Hrrr, europe, hrrr, kLatLon, kAspect), std::nullopt);
  }
  {
    const ScopedEnv automatic("VELMORA_PROJECTED_FRAME_SOURCE", "auto");
    EXPECT_TRUE(vc::domain_off_grid(ModelId::Hrrr, europe, hrrr, kLatLon, kAspect));
  }
  // A grid with no finite point has no extent: nothing is blocked.
  const float nan = std::nanf("");
  EXPECT_EQ(vc::domain_off_grid(ModelId::Gfs, {"x", 0.0, 1.0, 0.0, 1.0}, LatLonGrid{}, kLatLon, kAspect), std::nullopt);
  EXPECT_EQ(vc::domain_off_grid(ModelId::Gfs, {"x", 0.0, 1.0, 0.0, 1.0}, *LatLonGrid::make(1, 1, {nan}, {nan}), kLatLon,
                                kAspect),
            std::nullopt);
  const LatLonGrid alaska = mesh(170.0, 230.0, 40.0, 75.0, 61, 36);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"ak", -160.0, -140.0, 55.0, 70.0}, alaska, kLatLon, kAspect),
            std::nullopt);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"conus", -107.0, -93.0, 25.5, 36.7}, alaska, kLatLon, kAspect),
            "domain 'conus' (bounds -107.00,-93.00,25.50,36.70) does not overlap the hrrr-ak grid "
            "(170.00,-130.00,40.00,75.00)");
}

// The box is tested against the grid's cells, not against its extent: on a Lambert grid the
// corners of the extent are off the grid. A box between the points lies in a cell: the Lambert
// grid (framed on its own projection) draws the cells across it; framed on the box (as a
// latitude/longitude grid is), a frame that shows no point says so and gives the spacing.
TEST(DomainGrid, BoxesAreTestedAgainstTheGridsCellsNotItsExtent) {
  const LatLonGrid hrrr = coarse_hrrr();
  const auto extent = vc::grid_extent(hrrr);
  ASSERT_TRUE(extent);
  ASSERT_NEAR(extent->west, -133.97, 0.01);
  ASSERT_NEAR(extent->east, -61.33, 0.01);
  struct Case {
    DomainSpec domain;
    std::optional<velmora_core::GridProjection> native;
    const char* off_grid;  // the bounds of an off-grid blocker
    const char* no_point;  // the bounds of a "shows no grid point" blocker
  };
  const Case cases[] = {
      // Inside the extent, outside the fan: south-west and north-east corners, a sliver by the
      // south-west point of the extent.
      {{"custom", -134.0, -128.0, 21.5, 24.0}, kHrrrLambert, "-134.00,-128.00,21.50,24.00", nullptr},
      {{"custom", -66.0, -62.0, 49.0, 52.0}, kHrrrLambert, "-66.00,-62.00,49.00,52.00", nullptr},
      {{"sliver", -133.9, -133.89, 21.5, 21.51}, kHrrrLambert, "-133.90,-133.89,21.50,21.51", nullptr},
      {{"custom", -66.0, -62.0, 49.0, 52.0}, kLatLon, "-66.00,-62.00,49.00,52.00", nullptr},
      // Inside the fan between its points: drawn on the grid's own frame; framed on the box it
      // shows no point.
      {{"tiny", -97.01, -97.0, 35.0, 35.01}, kHrrrLambert, nullptr, nullptr},
      {{"sub_cell", -97.35, -97.25, 38.61, 38.71}, kHrrrLambert, nullptr, nullptr},
      {{"tiny", -97.01, -97.0, 35.0, 35.01}, kLatLon, nullptr, "-97.01,-97.00,35.00,35.01"},
      // On the grid: inside, across its edge, one holding the whole grid, and west past east
      // running from 93 W round to 107 W.
      {{"custom", -107.0, -93.0, 25.5, 36.7}, kHrrrLambert, nullptr, nullptr},
      {{"west", -128.0, -118.0, 40.0, 50.0}, kHrrrLambert, nullptr, nullptr},
      {{"big", -150.0, -40.0, 10.0, 70.0}, kHrrrLambert, nullptr, nullptr},
      {{"custom", -93.0, -107.0, 25.5, 36.7}, kHrrrLambert, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = vc::domain_off_grid(ModelId::Hrrr, c.domain, hrrr, c.native, kAspect);
    if (c.off_grid != nullptr) {
      EXPECT_EQ(got, blocker(c.domain.slug.c_str(), c.off_grid, "hrrr", hrrr)) << c.domain.slug;
    } else if (c.no_point != nullptr) {
      ASSERT_TRUE(got) << c.domain.slug;
      EXPECT_EQ(got->rfind("domain '" + c.domain.slug + "' (bounds " + c.no_point +
                               ") lies inside the hrrr grid but its map would show no grid point: the points lie 0.",
                           0),
                0u)
          << *got;
      EXPECT_TRUE(got->ends_with(" degrees apart there; give a box larger than that")) << *got;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.domain.slug;
    }
    // The coordinate lists of a decoded volume give the same answer.
    const std::vector<double> lat(hrrr.lat().begin(), hrrr.lat().end()), lon(hrrr.lon().begin(), hrrr.lon().end());
    EXPECT_EQ(vc::domain_off_grid(ModelId::Hrrr, c.domain, lat, lon, hrrr.nx(), hrrr.ny(), c.native, kAspect), got)
        << c.domain.slug;
  }
}

// The cells a lane keeps: the points in the box, else the corners of the cells across it (the
// cells between the last column and the first on a grid round the globe), else none.
TEST(DomainGrid, BoxCellsArePointsInTheBoxOrTheCellsAcrossIt) {
  const LatLonGrid globe = mesh(0.0, 359.0, -90.0, 90.0, 360, 181);  // row r at 90 - r
  struct Case {
    velmora_render::GeographicBounds box;
    bool covering;
    std::size_t min_x, max_x, min_y, max_y;
  };
  const Case cases[] = {
      {{-100.0, -90.0, 35.0, 36.0}, false, 260, 270, 54, 55},
      // Between two rows: the cells across, rows 54 and 55.
      {{-100.0, -90.0, 35.2, 35.4}, true, 259, 271, 54, 55},
      // Inside one cell.
      {{-97.35, -97.25, 38.61, 38.71}, true, 262, 263, 51, 52},
      // In the sector between the last column (359) and the first (0): both columns, every
      // column between them on the other side being left out only by the window's plain form.
      {{359.2, 359.8, 10.2, 10.8}, true, 0, 359, 79, 80},
      {{-0.8, -0.2, 10.2, 10.8}, true, 0, 359, 79, 80},
  };
  for (const Case& c : cases) {
    const vc::BoxCells cells = vc::box_cells(c.box, globe.lat(), globe.lon(), globe.nx(), globe.ny());
    ASSERT_TRUE(cells.inside.any) << c.box.west;
    EXPECT_EQ(cells.covering, c.covering) << c.box.west;
    EXPECT_EQ(cells.inside.min_x, c.min_x) << c.box.west;
    EXPECT_EQ(cells.inside.max_x, c.max_x) << c.box.west;
    EXPECT_EQ(cells.inside.min_y, c.min_y) << c.box.west;
    EXPECT_EQ(cells.inside.max_y, c.max_y) << c.box.west;
  }
  const vc::BoxCells seam = vc::box_cells({359.2, 359.8, 10.2, 10.8}, globe.lat(), globe.lon(), 360, 181);
  EXPECT_EQ(seam.columns[0] + seam.columns[359], 2);
  EXPECT_EQ(std::count(seam.columns.begin(), seam.columns.end(), 1), 2);
  EXPECT_NEAR(seam.spacing_deg, 1.0, 1e-6);
  // Off a regional grid: nothing.
  const LatLonGrid regional = mesh(-100.0, -90.0, 30.0, 40.0, 11, 11);
  EXPECT_FALSE(vc::box_cells({-80.0, -70.0, 30.0, 40.0}, regional.lat(), regional.lon(), 11, 11).inside.any);
  EXPECT_FALSE(vc::box_cells({-89.8, -89.2, 35.2, 35.4}, regional.lat(), regional.lon(), 11, 11).inside.any);
}

TEST(DomainGrid, GridsAcross180AndAroundTheGlobe) {
  // A 1-degree mesh from 170 E eastward to 130 W: boxes across 180 and on either side of it.
  const LatLonGrid alaska = mesh(170.0, 230.0, 40.0, 75.0, 61, 36);
  const std::string alaska_extent = " does not overlap the hrrr-ak grid (170.00,-130.00,40.00,75.00)";
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"aleutians", 175.0, -175.0, 50.0, 55.0}, alaska, kLatLon, kAspect),
            std::nullopt);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"at180", 179.9, -179.9, 50.0, 50.2}, alaska, kLatLon, kAspect),
            std::nullopt);
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"east", -179.2, -178.9, 50.0, 50.2}, alaska, kLatLon, kAspect),
            std::nullopt);
  EXPECT_EQ(
      vc::domain_off_grid(ModelId::HrrrAk, {"between", 179.2, 179.4, 50.1, 50.2}, alaska, kLatLon, kAspect),
      "domain 'between' (bounds 179.20,179.40,50.10,50.20) lies inside the hrrr-ak grid but its map would show no "
      "grid point: the points lie 1.00 degrees apart there; give a box larger than that");
  EXPECT_EQ(vc::domain_off_grid(ModelId::HrrrAk, {"west", 160.0, 169.5, 50.0, 55.0}, alaska, kLatLon, kAspect),
            "domain 'west' (bounds 160.00,169.50,50.00,55.00)" + alaska_extent);
  // A periodic global grid on 0..359 and the same with its rows from -179 to 180 (as the decoders
  // turn them): boxes at its seam and across 180 meet it, given either way; a box between its
  // points does not.
  for (const LatLonGrid& globe :
       {mesh(0.0, 359.0, -90.0, 90.0, 360, 181), mesh(-179.0, 180.0, -90.0, 90.0, 360, 181)}) {
    for (const DomainSpec& d : std::vector<DomainSpec>{{"seam", 359.2, 360.5, 10.0, 10.8},
                                                       {"seam_signed", -0.8, 0.5, 10.0, 10.8},
                                                       {"across", 179.2, -179.8, 10.0, 10.8},
                                                       {"across_360", 179.2, 180.2, 10.0, 10.8},
                                                       {"pole", -20.0, 20.0, 89.5, 90.0},
                                                       {"world", -180.0, 180.0, -90.0, 90.0}})
      EXPECT_EQ(vc::domain_off_grid(ModelId::Gfs, d, globe, kLatLon, kAspect), std::nullopt) << d.slug;
    // A box inside one cell whose frame shows no point: the spacing is named.
    const auto between =
        vc::domain_off_grid(ModelId::Gfs, {"between", 10.2, 10.4, 10.2, 10.4}, globe, kLatLon, kAspect);
    EXPECT_EQ(between,
              "domain 'between' (bounds 10.20,10.40,10.20,10.40) lies inside the gfs grid but its map would "
              "show no grid point: the points lie 1.00 degrees apart there; give a box larger than that");
    // Between two rows, the frame fitted to the canvas holds points: drawn.
    EXPECT_EQ(vc::domain_off_grid(ModelId::Gfs, {"rows", -100.0, -90.0, 35.2, 35.4}, globe, kLatLon, kAspect),
              std::nullopt);
  }
}

}  // namespace
