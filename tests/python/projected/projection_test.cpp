// The WRF projector: constants, formulas, the antimeridian, descriptions and errors.
#include "velmora_projected/projection.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spec_support.hpp"

namespace velmora_projected {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parameters are positional in ProjectionSpec's order. Any left out stay empty, which is what the
// "Missing projection parameter" errors report.
ProjectionSpec spec(std::int32_t map_proj, std::optional<double> truelat1 = {}, std::optional<double> truelat2 = {},
                    std::optional<double> stand_lon = {}, std::optional<double> cen_lat = {},
                    std::optional<double> cen_lon = {}) {
  return {map_proj, truelat1, truelat2, stand_lon, cen_lat, cen_lon};
}

// On failure the EXPECT records the error text, and a LatLon projector is returned so the caller
// still gets a value.
Projector build(const ProjectionSpec& s) {
  auto p = projector_from_spec(s);
  EXPECT_TRUE(p) << projected_test::outcome(p);
  return p ? *p : Projector(Projector::LatLon{});
}

TEST(WrfProjection, TangentConeWhenParallelsAgreeWithin1e10) {
  // Parallels closer than 1e-10 take the tangent formula, n = sin(truelat1). Parallels 5e-11 apart
  // count as equal, while 1e-9 apart do not.
  EXPECT_EQ(LambertProjector::make(30, 30, -98, 39).n, std::sin(30 * kDegToRad));
  EXPECT_DOUBLE_EQ(LambertProjector::make(30, 30, -98, 39).n, 0.5);
  EXPECT_EQ(LambertProjector::make(30, 30 + 5e-11, -98, 39).n, std::sin(30 * kDegToRad));
  EXPECT_NE(LambertProjector::make(30, 30 + 1e-9, -98, 39).n, std::sin(30 * kDegToRad));
  // A NaN parallel takes the secant branch (and gives NaN constants).
  EXPECT_TRUE(std::isnan(LambertProjector::make(30, kNaN, -98, 39).n));
}

TEST(WrfProjection, LambertOriginAndEast) {
  const Projector p = build(spec(1, 30, 60, -98, 39));
  // cen_lat 39 on stand_lon -98 is the cone's origin, so it projects to (0, 0).
  const PlaneXY origin = p.project(39, -98);
  EXPECT_NEAR(origin.x, 0.0, 1e-6);
  EXPECT_NEAR(origin.y, 0.0, 1e-6);
  // x grows eastward: -90 lies east of -98, and -105 lies west.
  EXPECT_GT(p.project(39, -90).x, 0.0);
  EXPECT_LT(p.project(39, -105).x, 0.0);
  const PlaneXY nan = p.project(kNaN, -98);
  // A NaN latitude gives NaN in both coordinates instead of an error.
  EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y));
}

// A domain across the antimeridian stays whole: 52N 175E on an Alaska cone (tangent at 60N,
// STAND_LON -150) is 35 degrees west of the central meridian, not 325 east.
TEST(WrfProjection, LambertWrapsTheLongitudeDifferenceAcross180) {
  // Equal parallels at 60 make a tangent cone, and cen_lat 60 puts the origin at latitude 60.
  const Projector p = build(spec(1, 60, 60, -150, 60));
  // 175 - (-150) = 325 degrees is wrapped by -360 to -35, so x comes out negative.
  const PlaneXY east = p.project(52, 175);
  EXPECT_NEAR(east.x / 1000.0, -2306.386, 1e-3);
  EXPECT_NEAR(east.y / 1000.0, -267.463, 1e-3);
  // -185 - (-150) = -35 directly, so both spellings give the same point.
  const PlaneXY same = p.project(52, -185);  // the same point written west
  EXPECT_NEAR(same.x, east.x, 1e-6);
  EXPECT_NEAR(same.y, east.y, 1e-6);
}

// Within 180 degrees of the central meridian the direct formula's bits are kept.
TEST(WrfProjection, PointsWithin180KeepTheDirectFormulasBits) {
  const auto t = [](double phi) { return std::tan(0.7853981633974483 + phi / 2.0); };
  const LambertProjector cone = LambertProjector::make(30, 60, -98, 39);
  const Projector p = build(spec(1, 30, 60, -98, 39));
  // The differences from -98 are -180, -102, 0, 88, 148 and 180, so both ends of the +-180 range
  // are taken unwrapped and must match exactly.
  for (const double lon : {-278.0, -200.0, -98.0, -10.0, 50.0, 82.0}) {
    const double lat = 45.0;
    // rho and theta are recomputed from the constants the projector holds, with the radius 6370000
    // m that the description also reports.
    const double rho = 6370000.0 * cone.f / std::pow(t(lat * kDegToRad), cone.n);
    const double theta = cone.n * (lon * kDegToRad - cone.lambda0);
    const PlaneXY got = p.project(lat, lon);
    EXPECT_EQ(got.x, rho * std::sin(theta)) << lon;
    EXPECT_EQ(got.y, cone.rho0 - rho * std::cos(theta)) << lon;
  }
  const Projector m = build(spec(3, 0, {}, {}, {}, 170));
  // For Mercator, 10 - 170 = -160 degrees lies inside the range, so the formula's product is
  // matched bit for bit.
  EXPECT_EQ(m.project(0, 10).x, 6370000.0 * (10 * kDegToRad - 170 * kDegToRad));
  // -170 - 170 = -340 wraps to 20.
  EXPECT_NEAR(m.project(0, -170).x, 6370000.0 * 20 * kDegToRad, 1e-6);  // wrapped: 20 degrees east
}

TEST(WrfProjection, PolarStereographicHemisphereAndScale) {
  // A negative truelat1 and cen_lat choose the south pole, and lat_0 -90 appears in the info.
  const Projector south = build(spec(2, -60, {}, -100, -60));
  EXPECT_EQ(south.kind_word(), "polar_stereographic_south");
  EXPECT_EQ(south.projection_info().at("lat_0"), velmora_core::json::Value(-90.0));
  // The hemisphere follows cen_lat: 0 counts as north, and NaN gives south.
  EXPECT_EQ(build(spec(2, 60, {}, -100, 0)).kind_word(), "polar_stereographic_north");
  EXPECT_EQ(build(spec(2, 60, {}, -100, kNaN)).kind_word(), "polar_stereographic_south");
  const PlaneXY a = build(spec(2, 60, {}, -100, 90)).project(50, -80);
  const PlaneXY b = build(spec(2, -60, {}, -100, 90)).project(50, -80);
  // With cen_lat 90 both are north, and truelat1 60 or -60 gives the same point, so the parallel's
  // sign does not change the scale.
  EXPECT_EQ(a, b);
  const PlaneXY pole = build(spec(2, 60, {}, -100, 90)).project(90, 0);
  // The north pole projects to the origin.
  EXPECT_NEAR(pole.x, 0.0, 1e-6);
  EXPECT_NEAR(pole.y, 0.0, 1e-6);
}

TEST(WrfProjection, MercatorAndLatLon) {
  const Projector m = build(spec(3, 0, {}, {}, {}, -100));
  // Mercator x is the radius times the longitude difference in radians.
  EXPECT_EQ(m.project(0, -90).x, 6370000.0 * (-90 * kDegToRad - -100 * kDegToRad));
  EXPECT_NEAR(m.project(0, -90).y, 0.0, 1e-6);  // ln tan(pi/4) rounds to -1.1e-16
  // map_proj 6 needs no parameters and maps (lat, lon) to (lon, lat) unchanged.
  const Projector ll = build(spec(6));
  EXPECT_EQ(ll.project(40, -100), (PlaneXY{-100, 40}));
  const FreeFormObject info = ll.projection_info();
  std::vector<std::string> keys;
  for (const auto& [k, v] : info) keys.push_back(k);
  // Only a, b and proj appear: latitude-longitude has no units or centre entries.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "proj"}));
}

TEST(WrfProjection, ProjectionInfoPairs) {
  using velmora_core::json::Value;
  // cen_lon 5 is not reported for Lambert: lon_0 comes from stand_lon -98, and lat_0 from cen_lat.
  const FreeFormObject lcc = build(spec(1, 30, 60, -98, 39, 5)).projection_info();
  EXPECT_EQ(lcc, (FreeFormObject{{"proj", "lcc"},
                                 {"lat_1", 30.0},
                                 {"lat_2", 60.0},
                                 {"lat_0", 39.0},
                                 {"lon_0", -98.0},
                                 {"a", 6370000.0},
                                 {"b", 6370000.0},
                                 {"units", "m"}}));
  // For Mercator, lat_ts comes from truelat1 and lon_0 from cen_lon; truelat2, stand_lon and
  // cen_lat are not reported.
  const FreeFormObject merc = build(spec(3, 10, 20, -5, 7, -100)).projection_info();
  EXPECT_EQ(
      merc,
      (FreeFormObject{
          {"proj", "merc"}, {"lat_ts", 10.0}, {"lon_0", -100.0}, {"a", 6370000.0}, {"b", 6370000.0}, {"units", "m"}}));
  // A non-finite parameter is left out.
  const FreeFormObject holes = build(spec(1, 30, kNaN, -98, std::numeric_limits<double>::infinity())).projection_info();
  EXPECT_EQ(holes.count("lat_2"), 0u);
  EXPECT_EQ(holes.count("lat_0"), 0u);
  EXPECT_EQ(holes.count("lat_1"), 1u);
}

TEST(WrfProjection, Errors) {
  struct Case {
    ProjectionSpec spec;
    std::string message;
  };
  // Each projection checks its parameters in a fixed order and reports the first missing one.
  // Lambert needs TRUELAT1, TRUELAT2, STAND_LON and CEN_LAT but not CEN_LON, and Mercator needs
  // TRUELAT1 before CEN_LON.
  const std::vector<Case> cases = {
      {spec(1), "Missing projection parameter TRUELAT1"},
      {spec(1, 30), "Missing projection parameter TRUELAT2"},
      {spec(1, 30, 60, {}, 39, -98), "Missing projection parameter STAND_LON"},
      {spec(1, 30, 60, -98), "Missing projection parameter CEN_LAT"},
      {spec(2, 60, 30, {}, 90), "Missing projection parameter STAND_LON"},
      {spec(2, 60, {}, -100), "Missing projection parameter CEN_LAT"},
      {spec(3, {}, {}, {}, {}, -100), "Missing projection parameter TRUELAT1"},
      {spec(3, 10), "Missing projection parameter CEN_LON"},
      {spec(0), "Unsupported MAP_PROJ value 0; expected one of 1, 2, 3, 6"},
      {spec(4), "Unsupported MAP_PROJ value 4; expected one of 1, 2, 3, 6"},
      {spec(5), "Unsupported MAP_PROJ value 5; expected one of 1, 2, 3, 6"},
      {spec(7), "Unsupported MAP_PROJ value 7; expected one of 1, 2, 3, 6"},
      {spec(-1), "Unsupported MAP_PROJ value -1; expected one of 1, 2, 3, 6"},
  };
  for (const auto& c : cases) {
    auto p = projector_from_spec(c.spec);
    ASSERT_FALSE(p) << c.message;
    // Each of these is a Value error, whether a parameter is missing or map_proj is unsupported.
    EXPECT_EQ(p.error().kind(), ProjectedErrorKind::Value);
    EXPECT_EQ(to_string(p.error()), c.message);
  }
  EXPECT_TRUE(projector_from_spec(spec(6)));
}

TEST(WrfProjection, DescriptionEchoesTheSpec) {
  const ProjectionSpec s = spec(3, 10, 20, -5, 7, -100);
  auto report = projection_description(s);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->kind, "projected_projection");
  EXPECT_EQ(report->schema_version, 1);
  EXPECT_EQ(report->projection.kind, "mercator");
  EXPECT_EQ(report->projection.map_proj, 3);
  EXPECT_EQ(report->projection.earth_radius_m, 6370000.0);
  // The spec is echoed whole, including parameters Mercator does not use.
  EXPECT_EQ(report->projection.parameters, s);
  // projected_crs holds the same pairs as projection_info, so lat_2 is absent from both.
  EXPECT_EQ(report->projection.projected_crs, report->projection_info);
  EXPECT_EQ(report->projection_info.count("lat_2"), 0u);
  // An unsupported map_proj fails the description with the projector's own text.
  EXPECT_EQ(to_string(projection_description(spec(9)).error()),
            "Unsupported MAP_PROJ value 9; expected one of 1, 2, 3, 6");
}

}  // namespace
}  // namespace velmora_projected
