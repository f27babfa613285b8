// Map projections: the shared rules (longitude wrap, parallel fixing), projector set-up and
// its failures, the worked points and seams of each projection, and grid inference. The
// comparisons with an independent implementation (pyproj) are in
// tests/python/test_projection_pyproj.py.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "velmora_render/geographic_bounds.hpp"
#include "velmora_render/projection.hpp"

namespace velmora_render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDeg = std::numbers::pi / 180.0;

// Forwards to build_projector, and on failure records a non-fatal test failure carrying the error
// text. It then returns a default plate carree projector, so the calling test carries on rather
// than dereferencing an empty result.
ProjectionProjector build(const ProjectionSpec& spec, std::optional<double> ref = std::nullopt,
                          std::optional<double> lon0 = std::nullopt, std::vector<float> lats = {},
                          std::vector<float> lons = {}) {
  auto p = spec.build_projector(ref, lon0, lats, lons);
  EXPECT_TRUE(p.has_value()) << (p ? "" : std::string(p.error()));
  return p ? *p : ProjectionProjector{ProjectionProjector::PlateCarree{}};
}

// Results lie in (-180, 180]: -180 and -540 both give 180, and 725 gives 5 after two turns of 360.
// Worked case: -190 + 360 = 170. Non-finite input comes back as NaN rather than being reduced.
TEST(ProjectionRules, WrapLongitudeDifference) {
  struct Case {
    double in, out;
  };
  const std::vector<Case> cases = {
      {180, 180},       {-180, 180}, {540, 180},  {-190, 170}, {0, 0},   {179.5, 179.5},
      {-179.5, -179.5}, {360, 0},    {190, -170}, {-540, 180}, {725, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_longitude(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isnan(wrap_longitude(kNaN)));
  EXPECT_TRUE(std::isnan(wrap_longitude(kInf)));
}

// Magnitudes below 1, including 0 and -0, become 10 with the input's sign. Both zeros give +10,
// and 0.999 still counts as below 1. Magnitudes above 85 clamp to ±85, while 1, -1 and 33 pass
// through unchanged.
TEST(ProjectionRules, FixStandardParallel) {
  struct Case {
    double in, out;
  };
  const std::vector<Case> cases = {
      {0.4, 10}, {-0.4, -10}, {0, 10}, {-0.0, 10}, {88, 85}, {-88, -85}, {1, 1}, {-1, -1}, {0.999, 10}, {33, 33},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_standard_parallel(c.in), c.out) << c.in;
}

// projection_name is indexed by the enum's integer value, so this list must hold one name per kind
// in tag order, ending with the unsupported kind.
TEST(ProjectionRegistry, NamesInTagOrder) {
  const std::vector<std::string> names = {"plate_carree",        "robinson", "albers_equal_area", "lambert_conformal",
                                          "polar_stereographic", "mercator", "unsupported"};
  for (std::size_t i = 0; i < kProjectionKindCount; ++i) {
    EXPECT_EQ(projection_name(static_cast<ProjectionKind>(i)), names[i]);
  }
  EXPECT_EQ(ProjectionSpec{ProjectionSpec::Mercator{}}.kind(), ProjectionKind::Mercator);
  EXPECT_EQ(ProjectionSpec{ProjectionSpec::Unsupported{}}.kind(), ProjectionKind::Unsupported);
}

// Set-up failures come back as error text in the result, not as exceptions.
TEST(ProjectionBuild, Failures) {
  const std::vector<float> nan_lons = {std::nanf(""), std::nanf("")};
  const std::vector<float> lats = {10, 20};
  auto pc = ProjectionSpec{ProjectionSpec::PlateCarree{}}.build_projector(std::nullopt, std::nullopt, lats, nan_lons);
  ASSERT_FALSE(pc.has_value());
  EXPECT_EQ(pc.error(), "projection requires at least one finite longitude");
  // An unsupported template fails even when a reference latitude and a central longitude are both
  // supplied.
  auto un = ProjectionSpec{ProjectionSpec::Unsupported{std::uint16_t{90}}}.build_projector(1.0, 2.0, lats, lats);
  ASSERT_FALSE(un.has_value());
  EXPECT_EQ(un.error(), "projection template is not supported by velmora-render");
  // A central longitude makes the longitudes irrelevant.
  auto given = ProjectionSpec{ProjectionSpec::PlateCarree{}}.build_projector(std::nullopt, 200.0, lats, nan_lons);
  ASSERT_TRUE(given.has_value());
  // 200 is wrapped to (-180, 180]: 200 - 360 = -160.
  EXPECT_EQ(given->get<ProjectionProjector::PlateCarree>()->central_meridian, -160.0);
}

// The centre is a circular mean of the finite longitudes. For {170, -170} the sines cancel and the
// cosines point west, giving 180. For {0, 180} the vectors cancel entirely, and the expected
// centre is 0. NaN and infinity are dropped, so {10, 20} gives 15.
TEST(ProjectionBuild, PlateCarreeCentreIsCircularMean) {
  struct Case {
    std::string name;
    std::vector<float> lons;
    double centre;
  };
  const std::vector<Case> cases = {
      {"across the date line", {170, -170}, 180},
      {"plain", {-100, -90}, -95},
      {"opposite directions cancel", {0, 180}, 0},
      {"NaN and infinity skipped", {std::nanf(""), 10, INFINITY, 20}, 15},
  };
  for (const auto& c : cases) {
    const auto p = build(ProjectionSpec{ProjectionSpec::PlateCarree{}}, std::nullopt, std::nullopt, {}, c.lons);
    EXPECT_NEAR(p.get<ProjectionProjector::PlateCarree>()->central_meridian, c.centre, 1e-9) << c.name;
  }
}

// With central meridian 170, x is wrap_longitude(lon - 170): -175 - 170 = -345, which wraps to 15.
// y is the latitude, with 95 clamped to 89.999.
TEST(ProjectionPlateCarree, SeamAtTheAntimeridianOfTheCentre) {
  const auto p = build(ProjectionSpec{ProjectionSpec::PlateCarree{}}, std::nullopt, 170.0);
  EXPECT_EQ(p.project(5, -175).x, 15);
  EXPECT_EQ(p.project(5, -175).y, 5);
  EXPECT_EQ(p.project(95, 0).y, 89.999);
  // The seam lies at -10: just east of it x is -180 + e, just west +180 - e.
  EXPECT_EQ(p.project(0, -9.5).x, -179.5);
  EXPECT_EQ(p.project(0, -10.5).x, 179.5);
  // -10 - 170 = -180, and wrap_longitude maps -180 to 180.
  EXPECT_EQ(p.project(0, -10).x, 180.0);  // the seam itself belongs to the east edge
  // The inverse adds the central meridian back and wraps: 15 + 170 = 185, which becomes -175.
  const auto inv = p.inverse(15, 5);
  ASSERT_TRUE(inv.has_value());
  EXPECT_NEAR(inv->longitude, -175, 1e-12);
  EXPECT_EQ(inv->latitude, 5);
}

// make takes the two standard parallels, the central meridian and the reference latitude. A secant
// cone's constant lies strictly between the sines of its two parallels.
TEST(ProjectionLambert, ConeThroughTheOrigin) {
  const auto cone = LambertConformal::make(30, 60, -97, 40);
  EXPECT_GT(cone.cone_constant, std::sin(30 * kDeg));
  EXPECT_LT(cone.cone_constant, std::sin(60 * kDeg));
  // The reference latitude on the central meridian is the projection's origin, so it maps to (0,
  // 0).
  const auto xy = cone.forward(40, -97);
  EXPECT_NEAR(xy.x, 0.0, 1e-9);
  EXPECT_NEAR(xy.y, 0.0, 1e-6);
  EXPECT_EQ(cone.standard_parallel_1, 30);
  EXPECT_EQ(cone.reference_latitude, 40);
  EXPECT_NEAR(cone.central_meridian_rad, -97 * kDeg, 1e-15);
  const auto back = cone.inverse(xy.x, xy.y);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->latitude, 40, 1e-9);
  EXPECT_NEAR(back->longitude, -97, 1e-9);
}

// Each case's expected cone constant n shows which rule make picks when the secant formula cannot
// be used.
TEST(ProjectionLambert, TangentConeAndFallbacks) {
  struct Case {
    std::string name;
    double sp1, sp2, ref, n;
  };
  const std::vector<Case> cases = {
      {"equal parallels", 25, 25, 25, std::sin(25 * kDeg)},
      {"within 1e-10", 25, 25 + 5e-11, 30, std::sin(25 * kDeg)},
      {"southern tangent", -33, -33, -30, std::sin(-33 * kDeg)},
      // Both parallels become 85 once fixed; the secant formula would be 0/0.
      {"parallels fixed to one", 86, 88, 60, std::sin(85 * kDeg)},
      {"parallels fixed to 10", 0.2, 0.6, 5, std::sin(10 * kDeg)},
      // Symmetric secant cone: n = 0, replaced by sin of the reference latitude.
      {"symmetric about the equator", 30, -30, 20, std::sin(20 * kDeg)},
  };
  for (const auto& c : cases) {
    const auto cone = LambertConformal::make(c.sp1, c.sp2, 0, c.ref);
    EXPECT_NEAR(cone.cone_constant, c.n, 1e-12) << c.name;
    EXPECT_TRUE(std::isfinite(cone.f_factor) && std::isfinite(cone.rho0)) << c.name;
    // In every case the reference latitude lands on y = 0, which holds only if rho0 agrees with
    // forward's own radius.
    const auto xy = cone.forward(c.ref, 0);
    EXPECT_NEAR(xy.y, 0.0, 1e-6) << c.name;
  }
}

// The reference latitude is taken from the first of these that applies. The hint comes first, and
// even it passes through fix_standard_parallel. Next is the midpoint of the finite latitudes, (21
// + 53) / 2 = 37. Last is the mean of the parallels, (33 + 45) / 2 = 39.
TEST(ProjectionLambert, ReferenceLatitudeChoice) {
  const ProjectionSpec spec{ProjectionSpec::LambertConformal{33, 45, -97}};
  struct Case {
    std::string name;
    std::optional<double> hint;
    std::vector<float> lats;
    double reference;
  };
  const std::vector<Case> cases = {
      {"hint wins", 38.5, {10, 20}, 38.5},
      {"midpoint of the finite range", std::nullopt, {21, std::nanf(""), 53}, 37},
      {"mean of the parallels", std::nullopt, {std::nanf("")}, 39},
      {"hint is fixed", 0.5, {}, 10},
  };
  for (const auto& c : cases) {
    const auto p = build(spec, c.hint, std::nullopt, c.lats);
    EXPECT_EQ(p.get<LambertConformal>()->reference_latitude, c.reference) << c.name;
  }
}

// Robinson scales table rows spaced every 5 degrees: y = 8614151 * Y and x = 5406219 * X *
// longitude in radians. Between rows, both values are interpolated linearly.
TEST(ProjectionRobinson, RowsAndSigns) {
  const auto p = build(ProjectionSpec{ProjectionSpec::Robinson{0}});
  EXPECT_EQ(p.project(0, 0).y, 0);
  // 30 degrees is row 6 exactly: y = 8614151 * 0.3720.
  EXPECT_NEAR(p.project(30, 0).y, 8614151 * 0.3720, 1e-6);
  EXPECT_EQ(p.project(-30, 0).y, -p.project(30, 0).y);
  // The equator's length: x = 5406219 * 1.0 * pi at 180 degrees.
  EXPECT_NEAR(p.project(0, 180).x, 5406219 * std::numbers::pi, 1e-6);
  // 90 is clamped to 89.999, between rows 17 and 18.
  const double t = (89.999 - 85) / 5;
  // t is the fraction of the way from row 17 (85 degrees) to row 18 (90 degrees): t = 4.999 / 5.
  EXPECT_NEAR(p.project(90, 0).y, 8614151 * (0.9761 + t * (1.0 - 0.9761)), 1e-6);
  // At 90 degrees of longitude, x takes the interpolated X times pi / 2.
  EXPECT_NEAR(p.project(90, 90).x, 5406219 * (0.5722 + t * (0.5322 - 0.5722)) * std::numbers::pi / 2, 1e-6);
  // The sign of a negative zero latitude survives into y.
  EXPECT_EQ(p.project(-0.0, 0).y, -0.0);
  EXPECT_TRUE(std::signbit(p.project(-0.0, 0).y));
  EXPECT_TRUE(std::isnan(p.project(kNaN, 0).y));
}

// With central meridian -100, x = 5406219 * pi is 180 degrees east of it, so -100 + 180 = 80.
TEST(ProjectionRobinson, InverseOfTheTable) {
  const auto p = build(ProjectionSpec{ProjectionSpec::Robinson{-100}});
  struct Case {
    double x, y;
    std::optional<GeoLatLon> expected;
  };
  const std::vector<Case> cases = {
      {0, 0, GeoLatLon{0, -100}},
      {0, 8614151, GeoLatLon{90, -100}},
      {0, -8614151, GeoLatLon{-90, -100}},
      {0, 8614151 * 1.00000001, std::nullopt},  // above the pole
      {5406219 * std::numbers::pi, 0, GeoLatLon{0, 80}},
      {5406219 * std::numbers::pi * 1.001, 0, std::nullopt},  // off the oval
  };
  // Points above the pole or outside the oval give no result instead of a clamped one.
  for (const auto& c : cases) {
    const auto got = p.inverse(c.x, c.y);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x << " " << c.y;
    if (!got) continue;
    EXPECT_NEAR(got->latitude, c.expected->latitude, 1e-9);
    EXPECT_NEAR(got->longitude, c.expected->longitude, 1e-9);
  }
  // Round trips off the nodes (both directions are linear in the same table).
  for (double lat : {-72.5, -41.0, 3.0, 52.25, 87.0}) {
    for (double lon : {-170.0, -100.0, 0.0, 60.0}) {
      const auto xy = p.project(lat, lon);
      const auto back = p.inverse(xy.x, xy.y);
      ASSERT_TRUE(back.has_value());
      EXPECT_NEAR(back->latitude, lat, 1e-9);
      EXPECT_NEAR(back->longitude, lon, 1e-9);
    }
  }
}

// scale_k = (1 + sin 60°) / 2 ≈ 0.933. The radius used is 12740000, which is twice 6370000.
TEST(ProjectionPolarStereographic, PolesMapNearTheOrigin) {
  const auto north = build(ProjectionSpec{ProjectionSpec::PolarStereographic{60, -105, false}});
  const double k = (1 + std::sin(60 * kDeg)) / 2;
  EXPECT_EQ(north.get<ProjectionProjector::PolarStereographic>()->scale_k, k);
  // The pole is clamped to 89.999, so it lands about 104.5 m from the origin rather than exactly
  // on it.
  const double rho = 12740000.0 * k * std::tan(std::numbers::pi / 4 - 89.999 * kDeg / 2);
  EXPECT_NEAR(rho, 104.5, 1.0);  // about a hundred metres at k = 0.933
  const auto xy = north.project(90, -105);
  EXPECT_NEAR(xy.x, 0, 1e-9);
  // On the central meridian, a northern-hemisphere point sits straight below the origin, at y =
  // -rho.
  EXPECT_NEAR(xy.y, -rho, 1e-6);
  // In the southern case the clamped pole lies above the origin, a little over 100 m away.
  const auto south = build(ProjectionSpec{ProjectionSpec::PolarStereographic{-71, 0, true}});
  const auto s = south.project(-90, 0);
  EXPECT_NEAR(s.x, 0, 1e-9);
  EXPECT_GT(s.y, 0);
  EXPECT_LT(s.y, 120);
  // The raster inverse leaves polar stereographic maps alone; the unit's own inverse exists.
  EXPECT_FALSE(north.inverse(1000, 1000).has_value());
  const auto pt = north.project(55, -80);
  const auto back = north.get<ProjectionProjector::PolarStereographic>()->inverse(pt.x, pt.y);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->latitude, 55, 1e-9);
  EXPECT_NEAR(back->longitude, -80, 1e-9);
}

// Mercator takes the true-scale latitude and then the central meridian. scale_k = cos(true-scale
// latitude). x = 6370000 * k * (lon - lon0) in radians, so -50 - (-60) gives 10 degrees.
TEST(ProjectionMercator, ScaleAndFloor) {
  const auto p = build(ProjectionSpec{ProjectionSpec::Mercator{20, -60}});
  EXPECT_EQ(p.get<ProjectionProjector::Mercator>()->scale_k, std::cos(20 * kDeg));
  EXPECT_NEAR(p.project(0, -50).x, 6370000.0 * std::cos(20 * kDeg) * 10 * kDeg, 1e-6);
  // True-scale latitude 88 is fixed to 85: k = cos 85 deg, above the 1e-6 floor.
  const auto q = build(ProjectionSpec{ProjectionSpec::Mercator{88, 0}});
  EXPECT_NEAR(q.get<ProjectionProjector::Mercator>()->scale_k, std::cos(85 * kDeg), 1e-15);
  const auto back = p.inverse(p.project(71, 100).x, p.project(71, 100).y);
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->latitude, 71, 1e-9);
  EXPECT_NEAR(back->longitude, 100, 1e-9);
}

// The arguments are the two parallels, the central meridian and the latitude of origin. n is the
// mean of the parallels' sines, and the origin maps to y = 0.
TEST(ProjectionAlbers, ConstantsAndFallback) {
  const auto p = build(ProjectionSpec{ProjectionSpec::AlbersEqualArea{29.5, 45.5, -96, 23}});
  const auto* a = p.get<ProjectionProjector::AlbersEqualArea>();
  EXPECT_NEAR(a->cone_constant, (std::sin(29.5 * kDeg) + std::sin(45.5 * kDeg)) / 2, 1e-15);
  EXPECT_NEAR(p.project(23, -96).y, 0, 1e-6);
  // Parallels symmetric about the equator: n = sin(phi1).
  const auto q = build(ProjectionSpec{ProjectionSpec::AlbersEqualArea{20, -20, 0, 0}});
  EXPECT_NEAR(q.get<ProjectionProjector::AlbersEqualArea>()->cone_constant, std::sin(20 * kDeg), 1e-15);
  // The latitude of origin is clamped, not fixed: 0.5 stays 0.5.
  const auto r = build(ProjectionSpec{ProjectionSpec::AlbersEqualArea{29.5, 45.5, -96, 0.5}});
  EXPECT_NEAR(r.project(0.5, -96).y, 0, 1e-6);
}

// Every projection except plate carree is built with reference latitude 40 and central longitude
// 0. A NaN or infinite input must leave at least one output coordinate non-finite, and the inverse
// of NaN gives nothing.
TEST(ProjectionProject, NonFiniteInputGivesNonFiniteOutput) {
  const std::vector<ProjectionSpec> specs = {
      {ProjectionSpec::Robinson{0}},
      {ProjectionSpec::AlbersEqualArea{29.5, 45.5, -96, 23}},
      {ProjectionSpec::LambertConformal{30, 60, -97}},
      {ProjectionSpec::PolarStereographic{60, 0, false}},
      {ProjectionSpec::Mercator{0, 0}},
  };
  for (const auto& spec : specs) {
    const auto p = build(spec, 40.0, 0.0);
    for (const auto& [lat, lon] : std::vector<std::pair<double, double>>{{kNaN, 0}, {0, kNaN}, {kInf, 0}, {0, -kInf}}) {
      const auto xy = p.project(lat, lon);
      EXPECT_FALSE(std::isfinite(xy.x) && std::isfinite(xy.y))
          << projection_name(spec.kind()) << " " << lat << " " << lon;
    }
    EXPECT_FALSE(p.inverse(kNaN, 0).has_value());
  }
}

TEST(ProjectionInfer, WorkedGrids) {
  // The step / 4 slack keeps b in the list despite float rounding as the steps add up.
  auto span = [](float a, float b, float step) {
    std::vector<float> v;
    for (float x = a; x <= b + step / 4; x += step) v.push_back(x);
    return v;
  };
  struct Case {
    std::string name;
    std::vector<float> lats, lons;
    std::optional<ProjectionSpec> expected;
  };
  // d is one sixth of the CONUS latitude span of 35. Each parallel is set in from its edge of the
  // range by d, so the parallels are 25.83 and 49.17. For -80..-5 the sixth would be 12.5, which
  // is capped at 12, giving -68 and -17.
  const double d = 35.0 / 6.0;
  const std::vector<Case> cases = {
      {"global quarter degree", span(-90, 90, 0.25f), span(0, 359.75f, 0.25f),
       ProjectionSpec{ProjectionSpec::PlateCarree{}}},
      {"CONUS", {20, 55}, span(-130, -60, 0.5f), ProjectionSpec{ProjectionSpec::LambertConformal{20 + d, 55 - d, -95}}},
      {"across the equator, south heavier",
       {-40, 10},
       {0, 10},
       ProjectionSpec{ProjectionSpec::LambertConformal{-30, -30, 5}}},
      {"across the equator, small", {-4, 2}, {0, 10}, ProjectionSpec{ProjectionSpec::LambertConformal{-5, -5, 5}}},
      {"narrow band near the equator",
       {0.1f, 1.5f},
       {0, 10},
       ProjectionSpec{ProjectionSpec::LambertConformal{10, 10, 5}}},
      {"wide span capped at 12", {-80, -5}, {0, 10}, ProjectionSpec{ProjectionSpec::LambertConformal{-68, -17, 5}}},
      // 84.875 and 88 (fixed to 85) lie 0.125 apart: the second takes the first.
      {"parallels closer than 0.25 merge",
       {82.875f, 90},
       {0, 10},
       ProjectionSpec{ProjectionSpec::LambertConformal{84.875, 84.875, 5}}},
      {"half the globe of longitude is not global", span(-90, 90, 1), span(0, 180, 1),
       ProjectionSpec{ProjectionSpec::LambertConformal{67.5, 67.5, 90}}},
      {"no finite longitude", {10, 20}, {std::nanf(""), std::nanf("")}, std::nullopt},
      {"no finite latitude", {std::nanf("")}, {10, 20}, std::nullopt},
  };
  // Only Lambert results are compared field by field. A plate carree result is checked by kind
  // alone.
  for (const auto& c : cases) {
    const auto got = ProjectionSpec::infer_from_latlon_grid(c.lats, c.lons);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    ASSERT_EQ(got->kind(), c.expected->kind()) << c.name;
    if (const auto* lcc = std::get_if<ProjectionSpec::LambertConformal>(&got->value)) {
      const auto& want = std::get<ProjectionSpec::LambertConformal>(c.expected->value);
      EXPECT_NEAR(lcc->standard_parallel_1, want.standard_parallel_1, 1e-9) << c.name;
      EXPECT_NEAR(lcc->standard_parallel_2, want.standard_parallel_2, 1e-9) << c.name;
      EXPECT_NEAR(lcc->central_meridian, want.central_meridian, 1e-6) << c.name;
    }
  }
}

// Boxes list west, east, south and north, and all four edges are inclusive. Longitudes are
// compared modulo 360, so 260 matches -100 and an east edge of 190 means -170. When east is less
// than west, the box crosses 180 degrees. A 359-degree span counts as the whole globe, and any
// non-finite latitude or longitude is outside.
TEST(GeographicClip, Contains) {
  struct Case {
    std::string name;
    GeographicClipBounds box;
    double lat, lon;
    bool inside;
  };
  const std::vector<Case> cases = {
      {"plain inside", {-130, -60, 20, 55}, 40, -100, true},
      {"plain west of it", {-130, -60, 20, 55}, 40, -131, false},
      {"longitude given as 260", {-130, -60, 20, 55}, 40, 260, true},
      {"latitude above", {-130, -60, 20, 55}, 55.5, -100, false},
      {"edges included", {-130, -60, 20, 55}, 20, -60, true},
      {"across 180, east side", {170, -170, -10, 10}, 0, 175, true},
      {"across 180, west side", {170, -170, -10, 10}, 0, -175, true},
      {"across 180, outside", {170, -170, -10, 10}, 0, 0, false},
      {"east given past 180", {170, 190, -10, 10}, 0, -175, true},
      {"global span", {-180, 180, -90, 90}, 0, 123, true},
      {"359 degrees is global", {0, 359, -90, 90}, 0, 359.5, true},
      {"NaN latitude", {-180, 180, -90, 90}, kNaN, 0, false},
      {"infinite longitude", {-180, 180, -90, 90}, 0, kInf, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.box.contains(c.lat, c.lon), c.inside) << c.name;
}

}  // namespace
}  // namespace velmora_render
