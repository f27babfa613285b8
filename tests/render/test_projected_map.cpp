// The projected map: the geographic box, the resolved projector (kept on the map and the
// domain), grid projection, framing (pad, aspect, box sampling), the failures with their exact
// texts, and the basemap switch. Comparisons of a Lambert grid with pyproj are in
// tests/python/test_projected_map.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/geo/projected_map_cache.hpp"

namespace velmora_render {
namespace {

// Double NaN for the aspect, pad, latitude and width cases below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Float NaN for the grid arrays, which are float.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The 2 x 2 grid of the worked examples: latitudes 30..31, longitudes -100..-99.
const std::vector<float> kLat2 = {31, 31, 30, 30};
// Longitudes -100..-99 give a plate carree central meridian of -99.5, so the worked x values are
// lon + 99.5, that is -0.5 and 0.5.
const std::vector<float> kLon2 = {-100, -99, -100, -99};
// A 10-degree grid (latitudes 30..40, longitudes -100..-90) for basemap cases: on a plate
// carree map the jump limit is 0.3 x the frame size, so lines need a few degrees of frame.
const std::vector<float> kLat10 = {40, 40, 30, 30};
// With the frame centred at -95 these longitudes project to x = -5 and 5, which is the x[0] of
// -5.0 checked in the copy test.
const std::vector<float> kLon10 = {-100, -90, -100, -90};

// Only the projection, aspect and pad are set, so bounds and basemap style keep their defaults;
// the basemap test shows that this default style adds no basemap.
ProjectedMapOptions plate_carree(double aspect, double pad = 0.0) {
  ProjectedMapOptions o;
  o.projection = ProjectionSpec{ProjectionSpec::PlateCarree{}};
  o.target_aspect = aspect;
  o.frame_pad_fraction = pad;
  return o;
}

// Absolute tolerance on each side of the frame; cases with larger or derived coordinates pass
// 1e-9.
void expect_extent(const FrameExtent& got, const FrameExtent& want, double tol = 1e-12) {
  EXPECT_NEAR(got.x_min, want.x_min, tol);
  EXPECT_NEAR(got.x_max, want.x_max, tol);
  EXPECT_NEAR(got.y_min, want.y_min, tol);
  EXPECT_NEAR(got.y_max, want.y_max, tol);
}

// Longitudes are compared modulo 360 (185 is read as -175 and 230 as -130), edges are inclusive,
// and non-finite inputs are outside. A global box skips the longitude test but still tests
// latitude.
TEST(GeographicBounds, Contains) {
  struct Case {
    const char* name;
    GeographicBounds box;
    double lat, lon;
    bool inside;
  };
  // Fields are west, east, south, north; west past east means the box crosses the seam.
  const GeographicBounds dateline{170, -170, -10, 10};
  const GeographicBounds world{-180, 180, -90, 90};
  const GeographicBounds conus{-130, -60, 20, 55};
  const std::vector<Case> cases = {
      {"date line box holds 180", dateline, 0, 180, true},
      {"date line box holds -175", dateline, 0, -175, true},
      {"date line box holds 185 (wrapped to -175)", dateline, 0, 185, true},
      {"date line box misses 0", dateline, 0, 0, false},
      {"date line box misses 169", dateline, 0, 169, false},
      {"latitude above north", dateline, 10.5, 180, false},
      {"latitude on south edge", dateline, -10, 175, true},
      {"global box holds any longitude", world, 0, 12345, true},
      {"global box still tests latitude", {-180, 180, -10, 10}, 20, 0, false},
      {"box on its west edge", conus, 30, -130, true},
      {"box on its east edge", conus, 30, -60, true},
      {"box misses east of its east edge", conus, 30, -59.9, false},
      {"longitude 230 is -130", conus, 30, 230, true},
      {"NaN latitude", world, kNaN, 0, false},
      {"infinite longitude", world, 0, std::numeric_limits<double>::infinity(), false},
      {"wrapped width 359 is global", {0, 359, -90, 90}, 0, 359.5, true},
      {"|east - west| >= 359 is global", {-179.5, 179.5, -90, 90}, 0, 179.9, true},
  };
  // Each failure names its case.
  for (const auto& c : cases) EXPECT_EQ(c.box.contains(c.lat, c.lon), c.inside) << c.name;
  EXPECT_TRUE(world.is_global());
  EXPECT_FALSE(dateline.is_global());
  // -170 + 360 - 170 = 20.
  EXPECT_DOUBLE_EQ(dateline.wrapped_width(), 20.0);
}

// Checks how the longitude width of a box is read when west lies past east.
TEST(GeographicBounds, LongitudeWidthReadsWestPastEastAsTheSeam) {
  // (west, east, width, whole circle): west past east crosses the seam and is east + 360 - west
  // wide (modulo a turn), however narrow; west at or before east is east - west, capped at 360.
  struct Case {
    double west, east, width;
    bool whole;
  };
  // Worked widths: 10..9 gives 9 + 360 - 10 = 359, which counts as whole. -93..-107 gives 346.
  // 200..-200 gives -40, taken modulo a turn to 320. -300..300 gives 600, capped at 360. 180..-180
  // gives 0.
  const std::vector<Case> cases = {
      {179.5, -179.5, 1.0, false},  {179.95, -179.95, 0.1, false}, {179.5, 180.5, 1.0, false},
      {359.5, 0.5, 1.0, false},     {-0.5, 0.5, 1.0, false},       {359.95, 0.05, 0.1, false},
      {170.0, -170.0, 20.0, false}, {10.0, 9.0, 359.0, true},      {-93.0, -107.0, 346.0, false},
      {-180.0, 180.0, 360.0, true}, {0.0, 360.0, 360.0, true},     {-179.5, 179.5, 359.0, true},
      {-300.0, 300.0, 360.0, true}, {200.0, -200.0, 320.0, false}, {180.0, -180.0, 0.0, false},
      {-97.0, -97.0, 0.0, false},   {-360.0, -300.0, 60.0, false},
  };
  // Each pair is checked four ways: the free width and whole-circle functions, the box's own
  // members, and the clip bounds.
  for (const Case& c : cases) {
    EXPECT_NEAR(box_longitude_width(c.west, c.east), c.width, 1e-9) << c.west << "," << c.east;
    EXPECT_EQ(box_is_whole_circle(c.west, c.east), c.whole) << c.west << "," << c.east;
    const GeographicBounds box{c.west, c.east, 35.5, 36.5};
    EXPECT_EQ(box.is_global(), c.whole) << c.west << "," << c.east;
    EXPECT_NEAR(box.wrapped_width(), c.width, 1e-9) << c.west << "," << c.east;
    // The clip bounds hold longitude 0 exactly when the box is a whole circle or the plain box
    // already holds it.
    EXPECT_EQ(GeographicClipBounds({c.west, c.east, 35.5, 36.5}).contains(36.0, 0.0),
              c.whole || box.contains(36.0, 0.0))
        << c.west << "," << c.east;
  }
  // A narrow box across the seam holds the seam's points and nothing half a world away.
  const GeographicBounds across{179.5, -179.5, 35.5, 36.5};
  EXPECT_TRUE(across.contains(36.0, 180.0));
  EXPECT_TRUE(across.contains(36.0, -179.75));
  EXPECT_FALSE(across.contains(36.0, 0.0));
  const GeographicBounds greenwich{359.5, 0.5, 9.5, 11.5};
  EXPECT_TRUE(greenwich.contains(10.0, 0.0));
  EXPECT_FALSE(greenwich.contains(10.0, 180.0));
  // A NaN edge makes the width NaN; it does not fall back to 0 or 360.
  EXPECT_TRUE(std::isnan(box_longitude_width(kNaN, 0.0)));
}

TEST(GeographicBounds, CentreLongitudeIsHalfwayAlongTheWidth) {
  struct Case {
    double west, east, centre;
  };
  // The centre is west plus half the width, wrapped back onto the circle. 170..-170 gives 170 + 10
  // = 180, and 179.5..180.5 also stays 180. 100..300 gives 200, which wraps to -160. -360..-300
  // gives -330, which wraps to 30.
  const std::vector<Case> cases = {
      {-130.0, -60.0, -95.0}, {170.0, -170.0, 180.0}, {179.5, 180.5, 180.0},  {359.5, 0.5, 0.0},
      {-180.0, 180.0, 0.0},   {0.0, 360.0, 0.0},      {-360.0, 0.0, 0.0},     {-179.5, 179.5, 0.0},
      {-360.0, -300.0, 30.0}, {350.0, 10.0, 0.0},     {100.0, 300.0, -160.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(box_center_longitude(c.west, c.east), c.centre) << c.west << "," << c.east;
}

// The enum's numeric values index the texts, so adding an error means inserting its text at the
// matching position.
TEST(ProjectedMapErrors, TextsInOrder) {
  const std::vector<std::string> texts = {
      "lat/lon arrays must have the same length",
      "lat/lon arrays must not be empty",
      "projected map builder requires at least one finite lat/lon point",
      "projection requires at least one finite longitude",
      "projection template is not supported by velmora-render",
      "requested geographic bounds crop does not intersect the model grid",
      "projected extent produced no finite coordinates",
  };
  // Counts are checked first, so the loop never casts an index outside the enum.
  ASSERT_EQ(texts.size(), kProjectedMapErrorCount);
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(to_string(static_cast<ProjectedMapError>(i)), texts[i]);
}

// A box between the grid's points (none inside it, within their extent) frames the map on
// the box, as a box holding points does.
TEST(ProjectedMapBuild, ABoxBetweenThePointsFramesTheMap) {
  // Aspect 1, no pad.
  ProjectedMapOptions options = plate_carree(1.0);
  // This box lies inside the grid's 30..31 by -100..-99 span but holds none of its four points;
  // the "bounds miss the grid" failure below needs a box that does not meet the grid at all.
  options.bounds = GeographicBounds{-99.8, -99.2, 30.2, 30.8};
  // The build returns an expected-style result: a value, or an error read with error().
  const auto domain = build_projected_domain(kLat2, kLon2, options);
  ASSERT_TRUE(domain.has_value());
  EXPECT_GT(domain->extent.x_max - domain->extent.x_min, 0.0);
  EXPECT_GT(domain->extent.y_max - domain->extent.y_min, 0.0);
}

// Each bad input must give the same error from the full map builder and from the domain builder.
TEST(ProjectedMapBuild, Failures) {
  struct Case {
    const char* name;
    std::vector<float> lat, lon;
    ProjectedMapOptions options;
    ProjectedMapError error;
  };
  // Default options leave the projection to be inferred from the grid.
  ProjectedMapOptions inferred;
  ProjectedMapOptions pc = plate_carree(1.0);
  ProjectedMapOptions unsupported;
  // An unsupported template fails even though the grid itself is fine.
  unsupported.projection = ProjectionSpec{ProjectionSpec::Unsupported{std::uint16_t{90}}};
  ProjectedMapOptions outside = plate_carree(1.0);
  outside.bounds = GeographicBounds{10, 20, -10, 10};  // projects fine, holds no grid point
  ProjectedMapOptions mercator;
  // Mercator with finite longitudes passes the longitude check, but NaN latitudes project to NaN
  // everywhere, which yields the extent error.
  mercator.projection = ProjectionSpec{ProjectionSpec::Mercator{0, 0}};
  // Cases follow the enum order, so each later check is reached only with valid earlier inputs.
  const std::vector<Case> cases = {
      {"lengths differ", {1, 2}, {1}, inferred, ProjectedMapError::LengthMismatch},
      {"empty arrays", {}, {}, inferred, ProjectedMapError::EmptyArrays},
      {"nothing to infer from", {kNaNf, kNaNf}, {1, 2}, inferred, ProjectedMapError::NoFinitePoint},
      {"plate carree without finite longitudes", {1, 2}, {kNaNf, kNaNf}, pc, ProjectedMapError::NeedsFiniteLongitude},
      {"unsupported template", kLat2, kLon2, unsupported, ProjectedMapError::UnsupportedTemplate},
      {"bounds miss the grid", kLat2, kLon2, outside, ProjectedMapError::BoundsOutsideGrid},
      {"every projected point NaN", {kNaNf, kNaNf}, {1, 2}, mercator, ProjectedMapError::NoFiniteExtent},
  };
  // Empty basemap layers: only the framing and projection steps can fail.
  for (const auto& c : cases) {
    auto map = build_projected_map_with_basemap(c.lat, c.lon, c.options, {});
    ASSERT_FALSE(map.has_value()) << c.name;
    EXPECT_EQ(map.error(), c.error) << c.name;
    auto domain = build_projected_domain(c.lat, c.lon, c.options);
    ASSERT_FALSE(domain.has_value()) << c.name;
    EXPECT_EQ(domain.error(), c.error) << c.name;
  }
}

// The 2 x 2 grid spans x -0.5..0.5 and y 30..31, a 1 x 1 frame, before padding and aspect are
// applied.
TEST(ProjectedMapBuild, WorkedFramesOfTheTwoByTwoGrid) {
  struct Case {
    const char* name;
    double aspect;
    double pad;
    FrameExtent extent;
  };
  // Aspect is width over height, and the short side grows about its centre. Aspect 2 widens x to 2
  // units; aspect 0.5 makes y 2 tall. Pad adds pad x span / 2 to each side, here 0.05. A NaN
  // aspect of 1e-6 gives a height of 1 / 1e-6 = 1e6 around 30.5.
  const std::vector<Case> cases = {
      {"aspect 1", 1.0, 0.0, {-0.5, 0.5, 30, 31}},
      {"aspect 2 grows x", 2.0, 0.0, {-1, 1, 30, 31}},
      {"aspect 0.5 grows y", 0.5, 0.0, {-0.5, 0.5, 29.5, 31.5}},
      {"pad 0.1 then aspect 1", 1.0, 0.1, {-0.55, 0.55, 29.95, 31.05}},
      {"NaN aspect counts as 1e-6", kNaN, 0.0, {-0.5, 0.5, 30.5 - 0.5e6, 30.5 + 0.5e6}},
      {"NaN pad counts as 0", 1.0, kNaN, {-0.5, 0.5, 30, 31}},
      {"negative pad counts as 0", 1.0, -0.3, {-0.5, 0.5, 30, 31}},
  };
  for (const auto& c : cases) {
    auto map = build_projected_map_with_basemap(kLat2, kLon2, plate_carree(c.aspect, c.pad), {});
    ASSERT_TRUE(map.has_value()) << c.name;
    expect_extent(map->extent, c.extent, 1e-9);
    // get<> yields a pointer that is null when the projector is another kind, hence the ASSERT_NE
    // before dereferencing.
    const auto* pc = map->projector.get<ProjectionProjector::PlateCarree>();
    ASSERT_NE(pc, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(pc->central_meridian, -99.5) << c.name;
    // Exact comparison: plate carree with these inputs gives x and y without rounding error.
    EXPECT_EQ(map->x, (std::vector<double>{-0.5, 0.5, -0.5, 0.5})) << c.name;
    EXPECT_EQ(map->y, (std::vector<double>{31, 31, 30, 30})) << c.name;
  }
}

TEST(ProjectedMapBuild, PadOfATenWideExtentAddsHalfEachSide) {
  // A 10-degree-wide, 10-tall grid: pad 0.1 adds 0.5 on each side, aspect 1 then changes nothing.
  const std::vector<float> lat = {10, 10, 0, 0};
  const std::vector<float> lon = {0, 10, 0, 10};
  // lon 0..10 centres at 5, so x -5..5, and y is 0..10. Pad 0.1 adds 0.5 each side, giving 11 x
  // 11, which is already aspect 1.
  auto map = build_projected_map_with_basemap(lat, lon, plate_carree(1.0, 0.1), {});
  ASSERT_TRUE(map.has_value());
  expect_extent(map->extent, {-5.5, 5.5, -0.5, 10.5});
}

TEST(ProjectedMapBuild, ResolvedProjectorCentresPlateCarreeOnTheBox) {
  struct Case {
    const char* name;
    GeographicBounds box;
    double central;
  };
  // -29..-31 lies west past east: width -31 + 360 + 29 = 358, so the centre is -29 + 179 = 150.
  const std::vector<Case> cases = {
      {"box across the date line", {170, -170, -10, 10}, 180},
      {"global box", {-180, 180, -90, 90}, 0},
      {"box 10..30", {10, 30, -10, 10}, 20},
      {"box -29..-31 (358 wide)", {-29, -31, -90, 90}, 150},
  };
  // The grid sits at 175..176, so the centres in each case come from the box, not from the grid.
  const std::vector<float> lat = {0, 1};
  const std::vector<float> lon = {175, 176};
  for (const auto& c : cases) {
    ProjectedMapOptions o = plate_carree(1.0);
    o.bounds = c.box;
    // The projector is resolved without building the map, from the same inputs.
    auto projector = resolved_projector(lat, lon, o);
    ASSERT_TRUE(projector.has_value()) << c.name;
    EXPECT_DOUBLE_EQ(projector->get<ProjectionProjector::PlateCarree>()->central_meridian, c.central) << c.name;
  }
  // Other projections ignore the box: Robinson keeps its own central meridian.
  ProjectedMapOptions r;
  r.projection = ProjectionSpec{ProjectionSpec::Robinson{30}};
  r.bounds = GeographicBounds{170, -170, -10, 10};
  // The date-line box is ignored here, and 30 comes from the Robinson spec itself.
  EXPECT_EQ(resolved_projector(lat, lon, r)->get<ProjectionProjector::Robinson>()->central_meridian, 30);
}

TEST(ProjectedMapBuild, DateLineBoxFramesTheSampledBox) {
  // A grid around the date line; the box 170..-170 x -10..10 frames the map on a plate carree
  // projection centred at 180: the box's own extent, x -10..10, y -10..10.
  std::vector<float> lat;
  std::vector<float> lon;
  // One-degree points over latitudes -20..20 and longitudes 150..210, past 180, so the grid
  // reaches well beyond the box on every side.
  for (int i = -20; i <= 20; ++i) {
    for (int j = 150; j <= 210; ++j) {
      lat.push_back(static_cast<float>(i));
      lon.push_back(static_cast<float>(j));
    }
  }
  ProjectedMapOptions o = plate_carree(1.0);
  // The box is 20 wide and centred at 180, so it projects to x -10..10 and y -10..10; aspect 1 and
  // zero pad leave that frame unchanged.
  o.bounds = GeographicBounds{170, -170, -10, 10};
  auto map = build_projected_map_with_basemap(lat, lon, o, {});
  ASSERT_TRUE(map.has_value());
  // The frame matches the box, not the grid, which would give x -30..30.
  expect_extent(map->extent, {-10, 10, -10, 10}, 1e-9);
}

TEST(ProjectedMapBuild, InferredLambertKeepsItsProjector) {
  // A CONUS-like grid: inference picks a Lambert cone; the map and the domain keep the
  // projector they were built with, and it reproduces every grid point.
  std::vector<float> lat;
  std::vector<float> lon;
  // Latitudes 20..55 in steps of 5 and longitudes -130..-60 in steps of 10: an 8 x 8 grid.
  for (int i = 0; i <= 35; i += 5) {
    for (int j = -130; j <= -60; j += 10) {
      lat.push_back(static_cast<float>(20 + i));
      lon.push_back(static_cast<float>(j));
    }
  }
  // No projection is set, so inference chooses one.
  ProjectedMapOptions o;
  o.target_aspect = 1.3;
  o.frame_pad_fraction = 0.02;
  auto map = build_projected_map_with_basemap(lat, lon, o, {});
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->projector.kind(), ProjectionKind::LambertConformal);
  const LambertConformal* cone = map->projector.get<LambertConformal>();
  // The meridian is the midpoint of -130..-60. The two standard parallels lie one sixth of the
  // 35-degree latitude span inside each edge, and the reference latitude is the midpoint 37.5.
  EXPECT_NEAR(cone->central_meridian, -95.0, 1e-9);
  EXPECT_NEAR(cone->standard_parallel_1, 20 + 35.0 / 6, 1e-12);
  EXPECT_NEAR(cone->standard_parallel_2, 55 - 35.0 / 6, 1e-12);
  EXPECT_DOUBLE_EQ(cone->reference_latitude, 37.5);
  // Bitwise equality: the kept projector must give exactly the stored coordinates, not merely
  // close ones.
  for (std::size_t i = 0; i < lat.size(); ++i) {
    const ProjectedXY p = map->projector.project(lat[i], lon[i]);
    EXPECT_EQ(p.x, map->x[i]);
    EXPECT_EQ(p.y, map->y[i]);
  }
  // The domain builder and the map's own domain() must agree in full.
  auto domain = build_projected_domain(lat, lon, o);
  ASSERT_TRUE(domain.has_value());
  EXPECT_EQ(*domain, map->domain());
  // The aspect holds after padding, so padding comes before the aspect adjustment.
  const double width = map->extent.x_max - map->extent.x_min;
  const double height = map->extent.y_max - map->extent.y_min;
  EXPECT_NEAR(width / height, 1.3, 1e-12);
}

TEST(ProjectedMapBuild, NonFiniteGridPointsStayInXAndY) {
  // The NaN point keeps its index as NaN in x and y; the extent comes only from the finite points,
  // -100..-99 and 30..31.
  const std::vector<float> lat = {30, kNaNf, 31};
  const std::vector<float> lon = {-100, -99.5, -99};
  auto map = build_projected_map_with_basemap(lat, lon, plate_carree(1.0), {});
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->x.size(), 3u);
  EXPECT_TRUE(std::isnan(map->x[1]));
  EXPECT_TRUE(std::isnan(map->y[1]));
  expect_extent(map->extent, {-0.5, 0.5, 30, 31});
}

TEST(ProjectedMapBuild, WithoutStyleNoBasemapWhateverTheScope) {
  // Fields are points, colour, width and role, checked one by one once a style is set.
  const std::vector<StyledLonLatLayer> lines = {{{{{-100, 30}, {-99, 31}}}, {1, 2, 3, 255}, 2, LineRole::Coast}};
  const std::vector<StyledLonLatPolygonLayer> polygons = {
      {{{{-100, 30}, {-99, 30}, {-99, 31}, {-100, 30}}}, {4, 5, 6, 255}, PolygonRole::Land, {}}};
  // With no basemap style, the given layers are dropped for every scope.
  for (BasemapScope scope : {BasemapScope::Conus, BasemapScope::Broad, BasemapScope::Global}) {
    ProjectedMapOptions o = plate_carree(1.0);
    o.basemap_scope = scope;
    auto bare = build_projected_map_with_basemap(kLat10, kLon10, o, {lines, polygons});
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->line_overlays.empty());
    EXPECT_TRUE(bare->polygon_fills.empty());
    EXPECT_FALSE(bare->inverse_raster.has_value());
    // The process-wide sets are not read either.
    auto from_sets = build_projected_map_with_options(kLat10, kLon10, o);
    ASSERT_TRUE(from_sets.has_value());
    EXPECT_TRUE(from_sets->line_overlays.empty());
    EXPECT_TRUE(from_sets->polygon_fills.empty());

    // Setting a style makes the same layers pass through with their colour, width and role; no
    // inverse raster is built either way.
    o.basemap_style = BasemapStyle::Filled;
    auto styled = build_projected_map_with_basemap(kLat10, kLon10, o, {lines, polygons});
    ASSERT_TRUE(styled.has_value());
    ASSERT_EQ(styled->line_overlays.size(), 1u);
    EXPECT_EQ(styled->line_overlays[0].color, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(styled->line_overlays[0].width, 2u);
    EXPECT_EQ(styled->line_overlays[0].role, LineRole::Coast);
    ASSERT_EQ(styled->polygon_fills.size(), 1u);
    EXPECT_EQ(styled->polygon_fills[0].role, PolygonRole::Land);
    EXPECT_FALSE(styled->inverse_raster.has_value());
  }
}

TEST(ProjectedMapBuild, CopiesAreDeep) {
  const std::vector<StyledLonLatLayer> lines = {{{{{-100, 30}, {-99, 31}}}, {1, 2, 3, 255}, 2, LineRole::Coast}};
  ProjectedMapOptions o = plate_carree(1.0);
  o.basemap_style = BasemapStyle::White;
  auto map = build_projected_map_with_basemap(kLat10, kLon10, o, {lines, {}});
  ASSERT_TRUE(map.has_value());
  ASSERT_FALSE(map->line_overlays.empty());
  // The copy is changed in its coordinates, its overlay points and its inverse raster; the
  // original must keep all three.
  ProjectedMap copy = *map;
  copy.x[0] = 99;
  copy.line_overlays[0].points[0].first = 99;
  copy.inverse_raster = InverseRasterProjection{};
  // lon -100 minus the central meridian -95.
  EXPECT_EQ(map->x[0], -5.0);
  EXPECT_NE(map->line_overlays[0].points[0].first, 99);
  EXPECT_FALSE(map->inverse_raster.has_value());
}

// A map kept in the process cache is the map a fresh build gives; it is found only for the
// same coordinates bit for bit, options and basemap lists, and lists not kept for the process
// (the plain build with caller lists) are never cached.
TEST(ProjectedMapCache, ReusesOnlyTheSameInputs) {
  // Static storage gives these lines the life of the process, as the kept-basemap builder is used
  // with here.
  static const std::vector<StyledLonLatLayer> kept_lines = {
      {{{{-100, 30}, {-95, 35}, {-91, 39}}}, {1, 2, 3, 255}, 1, LineRole::Coast}};
  ProjectedMapOptions o = plate_carree(1.3, 0.02);
  o.basemap_style = BasemapStyle::White;
  const BasemapLayers layers{kept_lines, {}};

  // The cache is shared by the whole process, so counts start from a cleared state.
  clear_projected_map_cache();
  auto fresh = build_projected_map_with_basemap(kLat10, kLon10, o, layers);
  ASSERT_TRUE(fresh.has_value());
  // The plain builder with caller lists must leave the cache empty.
  EXPECT_EQ(projected_map_cache_usage().entries, 0u) << "lists not kept for the process are not cached";

  // The first kept build adds one entry and equals the uncached build.
  auto first = build_projected_map_with_kept_basemap(kLat10, kLon10, o, layers);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, *fresh);
  EXPECT_EQ(projected_map_cache_usage().entries, 1u);
  // Same inputs again: the entry is found, so the count stays at one.
  auto again = build_projected_map_with_kept_basemap(kLat10, kLon10, o, layers);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *fresh);
  EXPECT_EQ(projected_map_cache_usage().entries, 1u) << "found, not built again";

  struct Case {
    const char* name;
    std::vector<float> lat;
    std::vector<float> lon;
    double aspect;
  };
  // The float one step above 40, so a key differing in a single bit must miss.
  const float nudged = std::nextafter(40.0f, 41.0f);
  const std::vector<Case> misses = {
      {"a latitude one bit apart", {nudged, 40, 30, 30}, kLon10, 1.3},
      {"other longitudes", kLat10, {-101, -90, -101, -90}, 1.3},
      {"another aspect (another map size)", kLat10, kLon10, 1.5},
  };
  // Each miss adds one entry. Clearing then building plainly must give an equal map and leave the
  // cache empty.
  for (const Case& c : misses) {
    ProjectedMapOptions oc = o;
    oc.target_aspect = c.aspect;
    const std::size_t before = projected_map_cache_usage().entries;
    auto map = build_projected_map_with_kept_basemap(c.lat, c.lon, oc, layers);
    ASSERT_TRUE(map.has_value()) << c.name;
    EXPECT_EQ(projected_map_cache_usage().entries, before + 1) << c.name;
    clear_projected_map_cache();
    auto uncached = build_projected_map_with_basemap(c.lat, c.lon, oc, layers);
    ASSERT_TRUE(uncached.has_value()) << c.name;
    EXPECT_EQ(*map, *uncached) << c.name;
    EXPECT_EQ(projected_map_cache_usage().entries, 0u) << c.name;
  }

  // Failures are not cached; the domain-only map (no style) is.
  clear_projected_map_cache();
  // A failing build returns no value and adds no entry.
  EXPECT_FALSE(build_projected_map_with_kept_basemap(std::vector<float>{kNaNf}, std::vector<float>{kNaNf}, o, layers));
  EXPECT_EQ(projected_map_cache_usage().entries, 0u);
  ProjectedMapOptions bare = plate_carree(1.0);
  // A build with no style goes through the cache as well.
  auto domain_only = build_projected_map_with_options(kLat10, kLon10, bare);
  ASSERT_TRUE(domain_only.has_value());
  EXPECT_EQ(projected_map_cache_usage().entries, 1u);
  // Leaves the process cache empty for later tests.
  clear_projected_map_cache();
}

TEST(ProjectedMapCache, KeepsAtMostEightMaps) {
  clear_projected_map_cache();
  // Twelve grids shifted one degree apart are twelve distinct keys. The count rises to 8 and stays
  // there, and the byte total is non-zero throughout.
  for (int k = 0; k < 12; ++k) {
    const auto shift = static_cast<float>(k);
    const std::vector<float> lon = {-100 + shift, -90 + shift, -100 + shift, -90 + shift};
    ASSERT_TRUE(build_projected_map_with_options(kLat10, lon, plate_carree(1.0)).has_value());
    EXPECT_EQ(projected_map_cache_usage().entries, static_cast<std::size_t>(std::min(k + 1, 8))) << k;
    EXPECT_GT(projected_map_cache_usage().bytes, 0u);
  }
  // The most recently used stay: the last grid is found, the first was evicted.
  const std::vector<float> last = {-89, -79, -89, -79};
  // The grid for k = 11 is rebuilt. It is a hit, so the byte total must not change.
  const std::size_t bytes = projected_map_cache_usage().bytes;
  ASSERT_TRUE(build_projected_map_with_options(kLat10, last, plate_carree(1.0)).has_value());
  EXPECT_EQ(projected_map_cache_usage().bytes, bytes);
  clear_projected_map_cache();
  // Clearing also resets the byte total to zero.
  EXPECT_EQ(projected_map_cache_usage().bytes, 0u);
}

}  // namespace
}  // namespace velmora_render
