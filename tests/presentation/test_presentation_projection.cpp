// The presentation projection of a box, its reference latitude and the geographic frame, as
// one table of the edge cases; the mesh and periodic-axis tests; the plan of a projected map.
// (The settings read from the environment are tested one process per case by
// tests/python/test_presentation_projection.py.)
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora_presentation/named_geometry.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_presentation/projected_sizes.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_render/map/frame_aspect.hpp"

namespace vp = velmora_presentation;
namespace vr = velmora_render;
namespace gp = velmora_core::grid_projection;

using vp::PresentationProjection;
using vp::PresentationVariant;
using vr::GeographicBounds;
using vr::ProjectionSpec;

namespace {

constexpr double kTol = 1e-9;

PresentationProjection lambert(double p1, double p2, double cm) {
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::LambertConformal{p1, p2, cm}});
}
PresentationProjection albers(double p1, double p2, double cm, double lat0) {
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::AlbersEqualArea{p1, p2, cm, lat0}});
}
PresentationProjection polar(double true_lat, double cm, bool south) {
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::PolarStereographic{true_lat, cm, south}});
}
PresentationProjection mercator(double true_lat, double cm) {
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::Mercator{true_lat, cm}});
}

// The numbers of a projection in a fixed order, for comparisons within a tolerance.
std::vector<double> numbers_of(const PresentationProjection& p) {
  std::vector<double> out;
  if (p.central_longitude) out.push_back(*p.central_longitude);
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ProjectionSpec::AlbersEqualArea>) {
          out.insert(out.end(),
                     {s.standard_parallel_1, s.standard_parallel_2, s.central_meridian, s.latitude_of_origin});
        } else if constexpr (std::is_same_v<T, ProjectionSpec::LambertConformal>) {
          out.insert(out.end(), {s.standard_parallel_1, s.standard_parallel_2, s.central_meridian});
        } else if constexpr (std::is_same_v<T, ProjectionSpec::PolarStereographic>) {
          out.insert(out.end(), {s.true_latitude, s.central_meridian, s.south_pole ? 1.0 : 0.0});
        } else if constexpr (std::is_same_v<T, ProjectionSpec::Mercator>) {
          out.insert(out.end(), {s.true_scale_latitude, s.central_meridian});
        } else if constexpr (std::is_same_v<T, ProjectionSpec::Unsupported>) {
          out.push_back(s.grid_template.value_or(0));
        }
      },
      p.spec.value);
  return out;
}

void expect_projection(const PresentationProjection& got, const PresentationProjection& want) {
  ASSERT_EQ(got.spec.kind(), want.spec.kind());
  ASSERT_EQ(got.central_longitude.has_value(), want.central_longitude.has_value());
  const auto a = numbers_of(got);
  const auto b = numbers_of(want);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], kTol) << "number " << i;
}

const std::optional<velmora_core::GridProjection> kNoNative;
const std::optional<velmora_core::GridProjection> kLatLon{gp::LatitudeLongitude{}};
const std::optional<velmora_core::GridProjection> kHrrrNative{gp::LambertConformal{38.5, 38.5, -97.5}};

const GeographicBounds kConus{-127.0, -66.0, 23.0, 51.5};
const GeographicBounds kGlobe{-180.0, 180.0, -90.0, 90.0};

// One edge case of the presentation projection: the box, the grid's native projection and the
// variant; the projection and reference latitude chosen; optionally the frame for an aspect
// ratio, and the default pad and extent class of the box.
struct EdgeCase {
  const char* name;
  GeographicBounds box;
  std::optional<velmora_core::GridProjection> native;
  PresentationVariant variant;
  PresentationProjection projection;
  std::optional<double> reference_latitude;
  std::optional<double> aspect = std::nullopt;           // frame check when present
  std::optional<GeographicBounds> frame = std::nullopt;  // expected frame (absent: the box)
  std::optional<vr::BasemapScope> extent_class = std::nullopt;
};

const std::vector<EdgeCase>& edge_cases() {
  using V = PresentationVariant;
  static const std::vector<EdgeCase> cases = {
      // CONUS: a candidate; r = 28.5 / 6 = 4.75; centre -96.5; origin 39.
      {"conus_automatic", kConus, kNoNative, V::Automatic, lambert(27.75, 46.75, -96.5), 39.0, 1.4, std::nullopt,
       vr::BasemapScope::Conus},
      {"conus_latlon_grid", kConus, kLatLon, V::Automatic, lambert(27.75, 46.75, -96.5), 39.0},
      {"conus_lambert", kConus, kNoNative, V::FixedLambert, lambert(33.0, 45.0, -96.0), 39.0},
      {"conus_albers", kConus, kNoNative, V::FixedAlbers, albers(29.5, 45.5, -96.0, 23.0), 39.0},
      // A native projection is carried over whatever the variant; no reference latitude.
      {"conus_native_hrrr", kConus, kHrrrNative, V::FixedAlbers, lambert(38.5, 38.5, -97.5), std::nullopt},
      {"native_other_template", kConus, std::optional<velmora_core::GridProjection>{gp::Other{90}}, V::Automatic,
       PresentationProjection::of(ProjectionSpec{ProjectionSpec::Unsupported{90}}), std::nullopt},
      // Across the antimeridian: not a candidate; span 20, centre 180, r = 20 / 6.
      {"antimeridian_box",
       {170.0, -170.0, 40.0, 60.0},
       kNoNative,
       V::Automatic,
       lambert(40.0 + 10.0 / 3.0, 60.0 - 10.0 / 3.0, 180.0),
       std::nullopt},
      // Poleward boxes: polar stereographic true at +-71, also under the Mercator variant.
      {"north_polar", {0.0, 40.0, 60.0, 80.0}, kNoNative, V::Automatic, polar(71.0, 20.0, false), std::nullopt},
      {"south_polar", {0.0, 40.0, -80.0, -60.0}, kNoNative, V::Automatic, polar(-71.0, 20.0, true), std::nullopt},
      {"north_polar_mercator", {0.0, 40.0, 60.0, 80.0}, kNoNative, V::Mercator, polar(71.0, 20.0, false), std::nullopt},
      {"south_polar_mercator",
       {0.0, 40.0, -80.0, -60.0},
       kNoNative,
       V::Mercator,
       polar(-71.0, 20.0, true),
       std::nullopt},
      // Large boxes: geographic auto-centred; Mercator true at the middle latitude.
      {"tropics_automatic",
       {0.0, 60.0, -30.0, 30.0},
       kNoNative,
       V::Automatic,
       PresentationProjection::geographic_auto(),
       std::nullopt,
       std::nullopt,
       std::nullopt,
       vr::BasemapScope::Broad},
      {"tropics_mercator", {0.0, 60.0, -30.0, 30.0}, kNoNative, V::Mercator, mercator(0.0, 30.0), std::nullopt},
      // Small box: r = 2, parallels 42 and 40 kept in that order.
      {"small_box", {10.0, 20.0, 40.0, 42.0}, kNoNative, V::Automatic, lambert(42.0, 40.0, 15.0), std::nullopt},
      // Inset parallel within 1 of the equator: 0 becomes 10; 4 stays.
      {"equatorial_parallel", {20.0, 30.0, -2.0, 6.0}, kNoNative, V::Automatic, lambert(10.0, 4.0, 25.0), std::nullopt},
      // The whole globe: centred on 0 whatever the variant or native projection; frame unchanged.
      {"globe_automatic", kGlobe, kNoNative, V::Automatic, PresentationProjection::geographic_centred(0.0),
       std::nullopt, 2.0, std::nullopt, vr::BasemapScope::Global},
      {"globe_mercator", kGlobe, kNoNative, V::Mercator, PresentationProjection::geographic_centred(0.0), std::nullopt},
      {"globe_native_hrrr", kGlobe, kHrrrNative, V::Automatic, PresentationProjection::geographic_centred(0.0),
       std::nullopt},
      // North America (not CONUS): the fixed Lambert variant's second cone, origin 45.
      {"north_america_lambert",
       {-170.0, -50.0, 10.0, 75.0},
       kNoNative,
       V::FixedLambert,
       lambert(25.0, 60.0, -100.0),
       45.0},
      {"north_america_automatic",
       {-170.0, -50.0, 10.0, 75.0},
       kNoNative,
       V::Automatic,
       PresentationProjection::geographic_auto(),
       45.0},
      // A box in one hemisphere so wide that a 4:3 geographic frame would more than double its
      // latitude span takes the regional Lambert cone: r = 30 / 6, centre 104.9 E across the
      // antimeridian. The same width across the equator stays geographic; so does a box the fit
      // heightens less than one and a half times (North America above, 1.38).
      {"wide_one_hemisphere_box",
       {13.66, -163.9, 20.0, 50.0},
       kNoNative,
       V::Automatic,
       lambert(25.0, 45.0, (13.66 + 196.1) / 2.0),
       std::nullopt},
      // A cone whose 4:3 frame would hold its pole (Russia, 182 by 45 degrees up to 83.7 N: the
      // frame reaches past the pole into the wedge of the cone that is no part of the globe)
      // gives way to the polar view on the box's centre longitude; so does its mirror image.
      {"cone_frame_round_the_pole",
       {13.66, -163.9, 38.75, 83.66},
       kNoNative,
       V::Automatic,
       polar(71.0, (13.66 + 196.1) / 2.0, false),
       std::nullopt},
      {"cone_frame_round_the_south_pole",
       {13.66, -163.9, -83.66, -38.75},
       kNoNative,
       V::Automatic,
       polar(-71.0, (13.66 + 196.1) / 2.0, true),
       std::nullopt},
      // Canada (39 to 86 N, 99 degrees wide): the geographic fit would heighten it 1.6 times, so it
      // takes the cone, whose frame on a 1100 x 850 map (about 1.28) reaches past the pole: the
      // polar view on its centre longitude (a North American box: origin 45).
      {"canada_frame_past_the_pole",
       {-146.3, -47.35, 39.18, 85.73},
       kNoNative,
       V::Automatic,
       polar(71.0, (-146.3 - 47.35) / 2.0, false),
       45.0},
      {"wide_box_across_the_equator",
       {13.66, -163.9, -20.0, 24.91},
       kNoNative,
       V::Automatic,
       PresentationProjection::geographic_auto(),
       std::nullopt},
      // Crop (2) widens a 20 x 10 box to the aspect ratio; atlas (5) centres and leaves it.
      {"crop_wider_frame",
       {0.0, 20.0, 40.0, 50.0},
       kNoNative,
       V::Crop,
       PresentationProjection::geographic_auto(),
       std::nullopt,
       3.0,
       GeographicBounds{-5.0, 25.0, 40.0, 50.0}},
      {"crop_taller_frame",
       {0.0, 20.0, 40.0, 50.0},
       kNoNative,
       V::Crop,
       PresentationProjection::geographic_auto(),
       std::nullopt,
       1.0,
       GeographicBounds{0.0, 20.0, 35.0, 55.0}},
      {"atlas_frame_unchanged",
       {0.0, 20.0, 40.0, 50.0},
       kNoNative,
       V::Atlas,
       PresentationProjection::geographic_centred(10.0),
       std::nullopt,
       3.0,
       std::nullopt},
      // A box reaching 89.9 N with a tall frame: latitudes stop at 89.5 and the height lost
      // there is added at the southern edge (40 high: 49.5 to 89.5).
      {"tall_frame_at_pole",
       {0.0, 40.0, 30.0, 89.9},
       kNoNative,
       V::Crop,
       PresentationProjection::geographic_auto(),
       std::nullopt,
       0.5,
       GeographicBounds{0.0, 40.0, 9.5, 89.5}},
      // A wider frame across the antimeridian keeps its east edge past 180.
      {"crop_wider_across_antimeridian",
       {170.0, -170.0, 0.0, 10.0},
       kNoNative,
       V::Crop,
       PresentationProjection::geographic_auto(),
       std::nullopt,
       4.0,
       GeographicBounds{160.0, 200.0, 0.0, 10.0}},
  };
  return cases;
}

TEST(PresentationProjectionEdges, Table) {
  for (const EdgeCase& c : edge_cases()) {
    SCOPED_TRACE(c.name);
    const PresentationProjection got = vp::presentation_projection_for_bounds(c.native, c.box, c.variant);
    expect_projection(got, c.projection);
    EXPECT_EQ(vp::reference_latitude_for_projection_variant(c.native, c.box), c.reference_latitude);
    if (c.aspect) {
      const GeographicBounds frame = vp::presentation_frame_bounds_for_projection(c.box, got, *c.aspect);
      const GeographicBounds want = c.frame.value_or(c.box);
      EXPECT_NEAR(frame.west, want.west, kTol);
      EXPECT_NEAR(frame.east, want.east, kTol);
      EXPECT_NEAR(frame.south, want.south, kTol);
      EXPECT_NEAR(frame.north, want.north, kTol);
    }
    if (c.extent_class) {
      EXPECT_EQ(vp::extent_class(c.box), *c.extent_class);
    }
  }
}

TEST(PresentationProjectionEdges, TallFrameAtThePoleAddsTheLostHeightSouth) {
  // 40 wide and 59.5 high after clamping to 89.5; aspect 0.5 asks for 80 degrees of height
  // about 59.75: the north edge stops at 89.5, the south edge goes to 9.5.
  const GeographicBounds box{0.0, 40.0, 30.0, 89.9};
  const auto frame = vp::presentation_frame_bounds_for_projection(box, PresentationProjection::geographic_auto(), 0.5);
  EXPECT_DOUBLE_EQ(frame.north, 89.5);
  EXPECT_DOUBLE_EQ(frame.south, 9.5);
  EXPECT_EQ(frame.west, 0.0);
  EXPECT_EQ(frame.east, 40.0);
  // A box that the 40 x 9.5 rule heightens to 40: 49.5 to 89.5.
  const auto polar_cap = vp::presentation_frame_bounds_for_projection({0.0, 40.0, 80.0, 89.9},
                                                                      PresentationProjection::geographic_auto(), 1.0);
  EXPECT_DOUBLE_EQ(polar_cap.north, 89.5);
  EXPECT_DOUBLE_EQ(polar_cap.south, 49.5);
}

TEST(PresentationProjectionEdges, FrameOnlyForAutoCentredGeographic) {
  const GeographicBounds box{0.0, 20.0, 50.0, 40.0};  // south above north
  EXPECT_EQ(vp::presentation_frame_bounds_for_projection(box, std::nullopt, 3.0), box);
  EXPECT_EQ(vp::presentation_frame_bounds_for_projection(box, lambert(30, 40, 10), 3.0), box);
  // The auto-centred frame orders the latitudes.
  const auto frame = vp::presentation_frame_bounds_for_projection(box, PresentationProjection::geographic_auto(), 3.0);
  EXPECT_DOUBLE_EQ(frame.south, 40.0);
  EXPECT_DOUBLE_EQ(frame.north, 50.0);
  // A zero-height box is opened by half a degree each way before the fit.
  const auto flat = vp::presentation_frame_bounds_for_projection({0.0, 1.0, 10.0, 10.0},
                                                                 PresentationProjection::geographic_auto(), 1.0);
  EXPECT_DOUBLE_EQ(flat.south, 9.5);
  EXPECT_DOUBLE_EQ(flat.north, 10.5);
}

TEST(PresentationProjection, SpansAndCentres) {
  EXPECT_DOUBLE_EQ(vp::box_lon_span({10.0, 9.0, 0.0, 1.0}), 359.0);
  EXPECT_DOUBLE_EQ(vp::box_lon_span({170.0, -170.0, 0.0, 1.0}), 20.0);
  EXPECT_DOUBLE_EQ(vp::box_lon_span({-180.0, 180.0, 0.0, 1.0}), 360.0);
  EXPECT_DOUBLE_EQ(vp::box_center_longitude({170.0, -170.0, 0.0, 1.0}), 180.0);
  EXPECT_DOUBLE_EQ(vp::box_center_longitude({-180.0, 180.0, 0.0, 1.0}), 0.0);
  EXPECT_TRUE(vp::is_conus_lambert_candidate(kConus));
  EXPECT_FALSE(vp::is_conus_lambert_candidate({170.0, -170.0, 40.0, 60.0}));
}

TEST(PresentationProjection, VariantKeywords) {
  struct Row {
    const char* text;
    PresentationVariant variant;
  };
  const Row rows[] = {
      {"aea", PresentationVariant::FixedAlbers},
      {"Albers-Equal-Area", PresentationVariant::FixedAlbers},
      {" albers ", PresentationVariant::FixedAlbers},
      {"plate_carree", PresentationVariant::Crop},
      {"CROP", PresentationVariant::Crop},
      {"Rectangular", PresentationVariant::Crop},
      {"geographic", PresentationVariant::Crop},
      {"web-mercator", PresentationVariant::Mercator},
      {"WebMap", PresentationVariant::Mercator},
      {"mercator", PresentationVariant::Mercator},
      {"lambert", PresentationVariant::FixedLambert},
      {"Robinson", PresentationVariant::Atlas},
      {"atlas", PresentationVariant::Atlas},
      {"", PresentationVariant::Automatic},
      {"polar", PresentationVariant::Automatic},
      {"lambert conformal", PresentationVariant::Automatic},
  };
  for (const Row& r : rows) EXPECT_EQ(vp::presentation_variant_from_text(r.text), r.variant) << r.text;
}

TEST(PresentationProjection, FrameSourceWords) {
  using S = vp::ProjectedFrameSource;
  EXPECT_EQ(vp::projected_frame_source_from_text("domain"), S::Bounds);
  EXPECT_EQ(vp::projected_frame_source_from_text("Native-Domain"), S::Native);
  EXPECT_EQ(vp::projected_frame_source_from_text("AUTO"), std::nullopt);
  EXPECT_EQ(vp::projected_frame_source_from_text("  "), std::nullopt);
  EXPECT_EQ(vp::projected_frame_source_from_text("0"), S::Bounds);
  EXPECT_EQ(vp::projected_frame_source_from_text(" full_domain "), S::Native);
}

// ---------------------------------------------------------------------------------------------
// Mesh test and periodic axis.

struct Mesh {
  std::vector<float> lat;
  std::vector<float> lon;
  std::size_t nx = 0;
  std::size_t ny = 0;
};

// A north-first regular mesh: nx columns from lon0 by dlon, ny rows from lat0 down by 1.
Mesh regular_mesh(std::size_t nx, std::size_t ny, double lon0, double dlon, double lat0 = 50.0) {
  Mesh m{{}, {}, nx, ny};
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      m.lat.push_back(static_cast<float>(lat0 - static_cast<double>(j)));
      m.lon.push_back(static_cast<float>(lon0 + dlon * static_cast<double>(i)));
    }
  }
  return m;
}

TEST(PresentationMesh, RectilinearTest) {
  const Mesh three = regular_mesh(3, 3, 0.0, 1.0);
  EXPECT_TRUE(vp::rectilinear_latlon_mesh_for_inverse(three.lat, three.lon));
  const Mesh small = regular_mesh(2, 4, 0.0, 1.0);  // 8 points
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(small.lat, small.lon));
  Mesh varying = regular_mesh(3, 3, 0.0, 1.0);
  varying.lat[1] += 0.5f;  // nx would be 1
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(varying.lat, varying.lon));
  // Longitudes that wrap across 360 within a column still match.
  Mesh wrapped = regular_mesh(3, 3, 0.0, 1.0);
  wrapped.lon[8] = static_cast<float>(wrapped.lon[2] + 360.0);
  EXPECT_TRUE(vp::rectilinear_latlon_mesh_for_inverse(wrapped.lat, wrapped.lon));
  // A skewed last row fails; lists of different length fail.
  Mesh skewed = regular_mesh(3, 3, 0.0, 1.0);
  skewed.lon[8] += 0.01f;
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(skewed.lat, skewed.lon));
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(three.lat, std::span<const float>(three.lon).first(8)));
}

TEST(PresentationMesh, InfiniteLongitudeFailsTheMeshTestAndReturns) {
  // Folding an infinite difference by repeated subtraction of 360 would never end.
  Mesh m = regular_mesh(3, 3, 0.0, 1.0);
  m.lon[7] = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(m.lat, m.lon));
  m.lon[7] = std::nanf("");
  EXPECT_FALSE(vp::rectilinear_latlon_mesh_for_inverse(m.lat, m.lon));
}

velmora_core::SelectedField2D field_on(const Mesh& m, std::optional<velmora_core::GridProjection> native) {
  auto grid = velmora_core::LatLonGrid::make(m.nx, m.ny, m.lat, m.lon);
  EXPECT_TRUE(grid.has_value());
  auto field = velmora_core::SelectedField2D::make({}, "K", *grid, std::vector<float>(m.nx * m.ny, 0.0f));
  EXPECT_TRUE(field.has_value());
  field->set_projection(std::move(native));
  return *field;
}

// A rotated mesh: rotated latitudes and longitudes -10..10 every 2 degrees about 55 N 113 W (the
// southern pole of RRFS-A's North American grid, 35 S 247 E), north row first.
Mesh rotated_mesh() {
  constexpr double kRad = 3.141592653589793 / 180.0;
  const double sn = std::sin(35.0 * kRad), cs = std::cos(35.0 * kRad);
  Mesh m{{}, {}, 11, 11};
  for (std::size_t j = 0; j < m.ny; ++j) {
    for (std::size_t i = 0; i < m.nx; ++i) {
      const double phi = (10.0 - 2.0 * static_cast<double>(j)) * kRad;
      const double lam = (-10.0 + 2.0 * static_cast<double>(i)) * kRad;
      const double lat = std::asin(cs * std::cos(phi) * std::cos(lam) + sn * std::sin(phi));
      const double lon =
          std::atan2(std::cos(phi) * std::sin(lam), sn * std::cos(phi) * std::cos(lam) - cs * std::sin(phi)) / kRad +
          247.0;
      m.lat.push_back(static_cast<float>(lat / kRad));
      m.lon.push_back(static_cast<float>(std::remainder(lon, 360.0)));
    }
  }
  return m;
}

// A rotated grid (of the latitude/longitude kind by its projection) lies off the graticule; a
// regular mesh, one row or one column of one, and a mesh too small to tell do not. A rotated grid
// gets no inverse-raster record (it is drawn by its points' positions) and no periodic axis.
TEST(PresentationMesh, RotatedMeshIsOffTheGraticule) {
  const Mesh rotated = rotated_mesh();
  EXPECT_TRUE(vp::latlon_mesh_off_graticule(rotated.lat, rotated.lon));
  const Mesh regular = regular_mesh(20, 10, -130.0, 1.0);
  const Mesh row = regular_mesh(20, 1, -130.0, 1.0);
  const Mesh column = regular_mesh(1, 20, -130.0, 1.0);
  const Mesh small = regular_mesh(2, 4, 0.0, 1.0);
  for (const Mesh* m : {&regular, &row, &column, &small})
    EXPECT_FALSE(vp::latlon_mesh_off_graticule(m->lat, m->lon)) << m->nx << " x " << m->ny;
  EXPECT_FALSE(vp::inverse_raster_projection_for_latlon_mesh(kLatLon, kConus, rotated.lat, rotated.lon));
  EXPECT_FALSE(
      vp::inverse_raster_projection_for_latlon_mesh(kLatLon, {-170.0, -50.0, 10.0, 75.0}, rotated.lat, rotated.lon));
  EXPECT_TRUE(
      vp::inverse_raster_projection_for_latlon_mesh(kLatLon, {-170.0, -50.0, 10.0, 75.0}, regular.lat, regular.lon));
  EXPECT_FALSE(vp::direct_field_has_periodic_geographic_axis(field_on(rotated, kLatLon)));
}

// The shapes real latitude/longitude grids come in stay on the graticule whichever way their rows
// and columns run, with a coordinate missing at a sampled point or steps below 1e-4 degrees; a
// rotated grid is off it with a coordinate missing too.
TEST(PresentationMesh, GraticuleShapesAreNotTakenForRotated) {
  const auto mesh = [](std::size_t nx, std::size_t ny, double lon0, double dlon, double lat0, double dlat) {
    Mesh m{{}, {}, nx, ny};
    for (std::size_t j = 0; j < ny; ++j) {
      for (std::size_t i = 0; i < nx; ++i) {
        m.lat.push_back(static_cast<float>(lat0 + dlat * static_cast<double>(j)));
        m.lon.push_back(static_cast<float>(lon0 + dlon * static_cast<double>(i)));
      }
    }
    return m;
  };
  const auto transposed = [](const Mesh& m) {
    Mesh t{{}, {}, m.ny, m.nx};
    for (std::size_t i = 0; i < m.nx; ++i) {
      for (std::size_t j = 0; j < m.ny; ++j) {
        t.lat.push_back(m.lat[j * m.nx + i]);
        t.lon.push_back(m.lon[j * m.nx + i]);
      }
    }
    return t;
  };
  const auto with_nan = [](Mesh m, bool lat, std::size_t k) {
    (lat ? m.lat : m.lon)[k] = std::nanf("");
    return m;
  };
  const Mesh gfs_quarter = mesh(1440, 721, 0.0, 0.25, 90.0, -0.25);
  const Mesh gfs_one = mesh(360, 181, 0.0, 1.0, -90.0, 1.0);
  struct Case {
    const char* name;
    Mesh m;
  };
  const std::vector<Case> on_graticule{
      {"GFS 0.25, rows north to south, 0..359.75", gfs_quarter},
      {"GFS 1, rows south to north", gfs_one},
      {"1 degree with the seam column repeated (0..360)", mesh(361, 181, 0.0, 1.0, 90.0, -1.0)},
      {"-180..179.75", mesh(1440, 40, -180.0, 0.25, 60.0, -0.25)},
      {"across 0 as 350..370", mesh(21, 11, 350.0, 1.0, 50.0, -1.0)},
      {"across 0 wrapped (350..359, 0..10)",
       [&] {
         Mesh m = mesh(21, 11, 350.0, 1.0, 50.0, -1.0);
         for (float& lon : m.lon) lon = std::fmod(lon, 360.0f);
         return m;
       }()},
      {"columns running west", mesh(30, 10, 20.0, -1.0, 50.0, -1.0)},
      {"one row", mesh(40, 1, -130.0, 1.0, 50.0, -1.0)},
      {"one column", mesh(1, 40, -130.0, 1.0, 50.0, -1.0)},
      {"2 x n", mesh(2, 20, -130.0, 1.0, 50.0, -1.0)},
      {"n x 2", mesh(20, 2, -130.0, 1.0, 50.0, -1.0)},
      {"3 x 3", mesh(3, 3, -130.0, 1.0, 50.0, -1.0)},
      {"steps of 5e-5 degrees", mesh(30, 20, -100.0, 5e-5, 40.0, -5e-5)},
      {"transposed (columns along the parallels)", transposed(mesh(30, 20, -130.0, 1.0, 50.0, -1.0))},
      {"transposed GFS 1", transposed(gfs_one)},
      {"first latitude missing", with_nan(mesh(30, 20, -130.0, 1.0, 50.0, -1.0), true, 0)},
      {"last longitude missing", with_nan(mesh(30, 20, -130.0, 1.0, 50.0, -1.0), false, 599)},
      {"middle sample missing", with_nan(mesh(30, 20, -130.0, 1.0, 50.0, -1.0), true, 10 * 30 + 15)},
      {"GFS 0.25 with its last longitude missing", with_nan(gfs_quarter, false, 1440 * 721 - 1)},
  };
  for (const Case& c : on_graticule) {
    ASSERT_EQ(c.m.lat.size(), c.m.nx * c.m.ny) << c.name;
    EXPECT_FALSE(vp::latlon_mesh_off_graticule(c.m.lat, c.m.lon)) << c.name;
  }
  const Mesh rotated = rotated_mesh();
  for (const Mesh& m : {rotated, transposed(rotated), with_nan(rotated, true, 0), with_nan(rotated, false, 60),
                        with_nan(rotated, true, 120)})
    EXPECT_TRUE(vp::latlon_mesh_off_graticule(m.lat, m.lon));
}

TEST(PresentationMesh, PeriodicGeographicAxis) {
  struct Row {
    const char* name;
    std::size_t nx;
    double dlon;
    bool periodic;
  };
  const Row rows[] = {
      {"quarter_degree_1440", 1440, 0.25, true},
      {"quarter_degree_1441_repeating", 1441, 0.25, true},
      {"quarter_degree_1000", 1000, 0.25, false},
      {"one_degree_360", 360, 1.0, true},
  };
  for (const Row& r : rows) {
    const Mesh m = regular_mesh(r.nx, 3, 0.0, r.dlon);
    EXPECT_EQ(vp::direct_field_has_periodic_geographic_axis(field_on(m, std::nullopt)), r.periodic) << r.name;
    EXPECT_EQ(vp::direct_field_has_periodic_geographic_axis(field_on(m, kLatLon)), r.periodic) << r.name;
    EXPECT_FALSE(vp::direct_field_has_periodic_geographic_axis(field_on(m, kHrrrNative))) << r.name;
  }
  // Spacing taken across 360 (359.75 to 0.0 is 0.25).
  Mesh across = regular_mesh(1440, 3, 0.0, 0.25);
  for (std::size_t j = 0; j < 3; ++j) {
    across.lon[j * 1440] = 359.75f;
    across.lon[j * 1440 + 1] = 0.0f;
  }
  EXPECT_TRUE(vp::direct_field_has_periodic_geographic_axis(field_on(across, kLatLon)));
}

// ---------------------------------------------------------------------------------------------
// Inverse-raster record and plans (the environment unset; see the Python tests for the knobs).

TEST(PresentationMap, InverseRasterRecord) {
  const Mesh global = regular_mesh(360, 181, 0.0, 1.0, 90.0);
  // CONUS from a latitude/longitude grid: the CONUS Lambert, origin 39, no clip.
  const auto conus = vp::inverse_raster_projection_for_latlon_mesh(kLatLon, kConus, global.lat, global.lon);
  ASSERT_TRUE(conus.has_value());
  EXPECT_EQ(conus->projection, lambert(27.75, 46.75, -96.5).spec);
  EXPECT_EQ(conus->reference_latitude, 39.0);
  EXPECT_FALSE(conus->central_longitude.has_value());
  EXPECT_FALSE(conus->clip_bounds.has_value());
  // A large box: auto-centred plate carree with the box's centre and clip.
  const GeographicBounds tropics{0.0, 60.0, 30.0, -30.0};
  const auto geo = vp::inverse_raster_projection_for_latlon_mesh(std::nullopt, tropics, global.lat, global.lon);
  ASSERT_TRUE(geo.has_value());
  EXPECT_EQ(geo->central_longitude, 30.0);
  ASSERT_TRUE(geo->clip_bounds.has_value());
  EXPECT_EQ(*geo->clip_bounds, (vr::GeographicClipBounds{0.0, 60.0, -30.0, 30.0}));
  // Polar boxes, projected native grids and irregular meshes get none.
  EXPECT_FALSE(vp::inverse_raster_projection_for_latlon_mesh(kLatLon, {0, 40, 60, 80}, global.lat, global.lon));
  EXPECT_FALSE(vp::inverse_raster_projection_for_latlon_mesh(kHrrrNative, kConus, global.lat, global.lon));
  const Mesh tiny = regular_mesh(2, 4, 0.0, 1.0);
  EXPECT_FALSE(vp::inverse_raster_projection_for_latlon_mesh(std::nullopt, kConus, tiny.lat, tiny.lon));
  // The globe: centred on 0, carried as the central longitude.
  const auto globe = vp::inverse_raster_projection_for_latlon_mesh(kLatLon, kGlobe, global.lat, global.lon);
  ASSERT_TRUE(globe.has_value());
  EXPECT_EQ(globe->central_longitude, 0.0);
  EXPECT_FALSE(globe->clip_bounds.has_value());
}

TEST(PresentationMap, PlanForBoundsAndNativeFrames) {
  const Mesh global = regular_mesh(360, 181, -180.0, 1.0, 90.0);
  const auto conus = vp::plan_projected_map(global.lat, global.lon, kLatLon, 1.5, kConus);
  EXPECT_EQ(conus.frame_source, vp::ProjectedFrameSource::Bounds);
  EXPECT_EQ(conus.options.projection, lambert(27.75, 46.75, -96.5).spec);
  EXPECT_EQ(conus.options.reference_latitude, 39.0);
  EXPECT_EQ(conus.options.bounds, kConus);
  EXPECT_EQ(conus.extent_box, kConus);
  EXPECT_DOUBLE_EQ(conus.options.frame_pad_fraction, 0.025);
  EXPECT_EQ(conus.options.basemap_scope, vr::BasemapScope::Conus);
  EXPECT_DOUBLE_EQ(conus.options.polygon_margin_fraction, 0.5);
  EXPECT_DOUBLE_EQ(conus.options.line_margin_fraction, 0.1);
  EXPECT_EQ(conus.options.basemap_style, vr::BasemapStyle::Filled);
  EXPECT_DOUBLE_EQ(conus.options.target_aspect, 1.5);

  const auto globe = vp::plan_projected_map(global.lat, global.lon, kLatLon, 2.0, kGlobe);
  EXPECT_DOUBLE_EQ(globe.options.frame_pad_fraction, 0.06);
  EXPECT_EQ(globe.options.basemap_scope, vr::BasemapScope::Global);
  EXPECT_FALSE(globe.options.reference_latitude.has_value());

  // A projected native grid is framed on its own domain: no bounds, the native cone, the grid's
  // finite bounding box as the extent box, pad 0.02.
  Mesh lambert_grid = regular_mesh(10, 10, -120.0, 5.0, 55.0);
  lambert_grid.lat[3] = std::nanf("");
  const auto native = vp::plan_projected_map(lambert_grid.lat, lambert_grid.lon, kHrrrNative, 1.5, kConus);
  EXPECT_EQ(native.frame_source, vp::ProjectedFrameSource::Native);
  EXPECT_FALSE(native.options.bounds.has_value());
  EXPECT_FALSE(native.options.reference_latitude.has_value());
  EXPECT_EQ(native.options.projection, lambert(38.5, 38.5, -97.5).spec);
  EXPECT_EQ(native.extent_box, (GeographicBounds{-120.0, -75.0, 46.0, 55.0}));
  EXPECT_DOUBLE_EQ(native.options.frame_pad_fraction, 0.02);
  EXPECT_EQ(native.options.basemap_scope, vr::BasemapScope::Conus);
}

TEST(PresentationMap, BuildKeepsTheLambertProjectorOnLatLonGrids) {
  // CONUS from a 1-degree global grid: every grid point projected with the CONUS Lambert
  // (origin 39), the same projector kept on the map; an inverse-raster record attached.
  const Mesh global = regular_mesh(360, 181, -180.0, 1.0, 90.0);
  auto map = vp::build_projected_map_with_projection(global.lat, global.lon, kLatLon, 1.5, kConus);
  ASSERT_TRUE(map.has_value());
  const auto* lcc = map->projector.get<vr::LambertConformal>();
  ASSERT_NE(lcc, nullptr);
  EXPECT_DOUBLE_EQ(lcc->standard_parallel_1, 27.75);
  EXPECT_DOUBLE_EQ(lcc->standard_parallel_2, 46.75);
  EXPECT_DOUBLE_EQ(lcc->central_meridian, -96.5);
  EXPECT_DOUBLE_EQ(lcc->reference_latitude, 39.0);
  // The point (39 N, 96.5 W) is the cone's origin.
  const auto origin = map->projector.project(39.0, -96.5);
  EXPECT_NEAR(origin.x, 0.0, 1e-6);
  EXPECT_NEAR(origin.y, 0.0, 1e-6);
  ASSERT_TRUE(map->inverse_raster.has_value());
  EXPECT_EQ(map->inverse_raster->reference_latitude, 39.0);
  EXPECT_FALSE(map->line_overlays.empty());  // basemap drawn (Filled)
  // Errors of the builder come back unchanged.
  const std::vector<float> none;
  auto empty = vp::build_projected_map_with_projection(none, none, kLatLon, 1.5, kConus);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), vr::ProjectedMapError::EmptyArrays);
  auto unsupported = vp::build_projected_map_with_projection(
      global.lat, global.lon, std::optional<velmora_core::GridProjection>{gp::Other{90}}, 1.5, kConus);
  ASSERT_FALSE(unsupported.has_value());
  EXPECT_EQ(unsupported.error(), vr::ProjectedMapError::UnsupportedTemplate);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Per-size maps and the direct products' frame.

namespace {

TEST(PresentationSizes, EachSizeBuiltOnce) {
  const Mesh global = regular_mesh(360, 181, -180.0, 1.0, 90.0);
  const std::vector<double> lat(global.lat.begin(), global.lat.end());
  const std::vector<double> lon(global.lon.begin(), global.lon.end());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1200, 900}, {0, 900}, {1200, 900}, {800, 0}};
  auto context = vp::build_projected_maps_for_sizes(lat, lon, kLatLon, kConus, sizes);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->maps.size(), 1u);
  const vr::ProjectedMap* map = context->find(1200, 900);
  ASSERT_NE(map, nullptr);
  // The same map as built directly with the product frame of a filled-meteorology 1200 x 900 map.
  const double aspect = vp::product_map_frame_aspect(vr::ProductVisualMode::FilledMeteorology, 1200, 900);
  auto direct = vp::build_projected_map_with_projection(global.lat, global.lon, kLatLon, aspect, kConus);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(*map, *direct);

  const std::vector<std::pair<std::uint32_t, std::uint32_t>> two = {{1200, 900}, {600, 600}};
  auto both = vp::build_projected_maps_for_sizes(lat, lon, kLatLon, kConus, two);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->maps.size(), 2u);
  EXPECT_NE(both->find(600, 600)->extent, both->find(1200, 900)->extent);
}

// Every lane fits its maps to this ratio: the map rectangle that the renderer lays out for a
// product map (colour bar, title and domain frame on, the static chrome scale), in every full-map
// mode alike, so that all maps of one domain and size put their data in one rectangle.
TEST(PresentationSizes, ProductFrameAspectIsTheRenderedMapRectangle) {
  for (const auto& [w, h] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1400, 1100}, {1100, 850}, {800, 600}}) {
    const vr::MapRect rect =
        vr::render_map_rect(vr::RenderPresentation::for_mode_with_style(vr::ProductVisualMode::FilledMeteorology,
                                                                        vr::StaticPlotStyle::from_env()),
                            w, h, true, true, true, vp::static_chrome_scale(), 1);
    const double expected = static_cast<double>(rect.width()) / static_cast<double>(rect.height());
    for (const auto mode : {vr::ProductVisualMode::FilledMeteorology, vr::ProductVisualMode::UpperAirAnalysis,
                            vr::ProductVisualMode::OverlayAnalysis, vr::ProductVisualMode::SevereDiagnostic}) {
      EXPECT_EQ(vp::product_map_frame_aspect(mode, w, h), expected) << w << "x" << h;
    }
  }
}

TEST(PresentationMap, RussiaIsFramedNorthOf20OnItsCentralMeridian) {
  // Russia (the country catalogue's box, 38.7 to 83.7 N across the antimeridian) on a 1-degree
  // global grid and a 1100 x 850 map: the polar view frames it from north of 20 N on the central
  // meridian (the geographic frame reached 58 S) with the pole inside the frame, where a Lambert
  // cone would show a wedge beyond the pole that is no part of the globe.
  const auto rus = vp::find_built_in_named_geometry("rus");
  ASSERT_TRUE(rus.has_value());
  const GeographicBounds box = *rus->bounds();
  const Mesh global = regular_mesh(360, 181, -180.0, 1.0, 90.0);
  const double aspect =
      vr::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
          vr::ProductVisualMode::FilledMeteorology, 1100, 850, true, true, true, vp::static_chrome_scale())
          .ratio;
  auto map = vp::build_projected_map_with_projection(global.lat, global.lon, kLatLon, aspect, box);
  ASSERT_TRUE(map.has_value());
  ASSERT_EQ(map->projector.kind(), vr::ProjectionKind::PolarStereographic);
  const vr::ProjectedXY pole = map->projector.project(90.0, 0.0);
  EXPECT_TRUE(pole.x > map->extent.x_min && pole.x < map->extent.x_max && pole.y > map->extent.y_min &&
              pole.y < map->extent.y_max);
  // The frame's bottom edge where the central meridian crosses it (the middle of the edge).
  const auto* polar = map->projector.get<vr::ProjectionProjector::PolarStereographic>();
  ASSERT_NE(polar, nullptr);
  const auto bottom = polar->inverse((map->extent.x_min + map->extent.x_max) / 2.0, map->extent.y_min);
  ASSERT_TRUE(bottom.has_value());
  EXPECT_GT(bottom->latitude, 20.0);
  EXPECT_LT(bottom->latitude, 30.0);
  EXPECT_NEAR(bottom->longitude, vp::box_center_longitude(box), 1e-6);
}

TEST(PresentationSizes, FirstFailureEndsTheOperation) {
  const std::vector<double> none;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1200, 900}};
  auto context = vp::build_projected_maps_for_sizes(none, none, kLatLon, kConus, sizes);
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error(), vr::ProjectedMapError::EmptyArrays);
  // No size asked: an empty context, even for unusable arrays.
  auto empty = vp::build_projected_maps_for_sizes(none, none, kLatLon, kConus, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->maps.empty());
}

TEST(PresentationMap, RenderBoundsForDirectField) {
  const Mesh global = regular_mesh(360, 181, -180.0, 1.0, 90.0);
  const auto field = field_on(global, kLatLon);
  const double aspect =
      vr::map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
          vr::ProductVisualMode::FilledMeteorology, 1100, 850, true, true, true, vp::static_chrome_scale())
          .ratio;
  // A large box is drawn auto-centred: the frame is fitted to the map frame's aspect ratio.
  const GeographicBounds tropics{0.0, 60.0, -30.0, 30.0};
  const auto fitted =
      vp::render_bounds_for_direct_field(tropics, field, vr::ProductVisualMode::FilledMeteorology, 1100, 850);
  EXPECT_EQ(fitted,
            vp::presentation_frame_bounds_for_projection(tropics, PresentationProjection::geographic_auto(), aspect));
  EXPECT_NE(fitted, tropics);
  // CONUS is drawn in its Lambert cone: the box stays.
  EXPECT_EQ(vp::render_bounds_for_direct_field(kConus, field, vr::ProductVisualMode::FilledMeteorology, 1100, 850),
            kConus);
}

}  // namespace
