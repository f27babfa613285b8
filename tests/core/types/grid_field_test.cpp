// Grid and field constructors' length checks, bundle identities.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "velmora_core/bundle.hpp"
#include "velmora_core/field.hpp"
#include "velmora_core/fnv.hpp"
#include "velmora_core/grid.hpp"

namespace {

using velmora_core::CanonicalBundleDescriptor;
using velmora_core::CanonicalBundleId;
using velmora_core::Field2D;
using velmora_core::LatLonGrid;
using velmora_core::ModelId;
using velmora_core::SelectedField2D;
using velmora_core::SourceId;

std::vector<float> filled(std::size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
  return v;
}

LatLonGrid grid_3x2() { return LatLonGrid::make(3, 2, filled(6, 40.0f), filled(6, -100.0f)).value(); }

struct GridCase {
  std::size_t nx, ny, lat_count, lon_count;
  const char* error;  // nullptr: valid
};

TEST(LatLonGrids, LengthChecks) {
  const GridCase cases[] = {
      {3, 2, 6, 6, nullptr},
      {0, 0, 0, 0, nullptr},
      {0, 5, 0, 0, nullptr},
      {1, 1, 1, 1, nullptr},
      {3, 2, 6, 5, "invalid grid shape: nx=3, ny=2"},
      {3, 2, 5, 5, "invalid grid shape: nx=3, ny=2"},
      {3, 2, 7, 7, "invalid grid shape: nx=3, ny=2"},
      {3, 2, 5, 6, "invalid grid shape: nx=3, ny=2"},
      {0, 0, 1, 1, "invalid grid shape: nx=0, ny=0"},
      // nx * ny overflows a machine word: refused, not wrapped around to a small count.
      {std::size_t(1) << 33, std::size_t(1) << 31, 0, 0, "invalid grid shape: nx=8589934592, ny=2147483648"},
  };
  for (const auto& c : cases) {
    auto grid = LatLonGrid::make(c.nx, c.ny, filled(c.lat_count), filled(c.lon_count));
    if (c.error == nullptr) {
      ASSERT_TRUE(grid.has_value()) << c.nx << "x" << c.ny;
      EXPECT_EQ(grid->nx(), c.nx);
      EXPECT_EQ(grid->ny(), c.ny);
      EXPECT_EQ(grid->size(), c.lat_count);
    } else {
      ASSERT_FALSE(grid.has_value()) << c.nx << "x" << c.ny;
      EXPECT_EQ(velmora_core::to_string(grid.error()), c.error);
    }
  }
}

TEST(LatLonGrids, KeepCoordinatesAndCopyDeeply) {
  LatLonGrid grid = grid_3x2();
  EXPECT_EQ(grid.lat()[5], 45.0f);
  EXPECT_EQ(grid.lon()[0], -100.0f);
  LatLonGrid copy = grid;
  EXPECT_EQ(copy, grid);
  auto [lat, lon] = std::move(copy).take_coordinates();
  EXPECT_EQ(lat.size(), 6u);
  EXPECT_EQ(grid.lat().size(), 6u);  // the original is untouched
}

TEST(LatLonGrids, CopiesShareOneCoordinateListAndItsDigest) {
  const LatLonGrid grid = grid_3x2();
  const LatLonGrid copy = grid;
  EXPECT_TRUE(copy.shares_coordinates_with(grid));
  EXPECT_EQ(&copy.lat(), &grid.lat());
  const LatLonGrid twin = grid_3x2();  // equal values, its own lists
  EXPECT_FALSE(twin.shares_coordinates_with(grid));
  EXPECT_EQ(twin, grid);
  EXPECT_FALSE(LatLonGrid().shares_coordinates_with(LatLonGrid()));

  // The digest is FNV-1a over nx, ny and every coordinate's bits widened to 8 bytes.
  velmora_core::Fnv1a64 h;
  h.add_u64_le(3);
  h.add_u64_le(2);
  for (const auto* list : {&grid.lat(), &grid.lon()})
    for (const float v : *list) h.add_u64_le(std::bit_cast<std::uint32_t>(v));
  EXPECT_EQ(grid.coordinate_digest(), h.value());
  EXPECT_EQ(copy.coordinate_digest(), h.value());  // kept with the shared lists
  EXPECT_EQ(twin.coordinate_digest(), h.value());
  velmora_core::Fnv1a64 empty;
  empty.add_u64_le(0);
  empty.add_u64_le(0);
  EXPECT_EQ(LatLonGrid().coordinate_digest(), empty.value());
  EXPECT_EQ(LatLonGrid::make(0, 0, {}, {})->coordinate_digest(), empty.value());

  // A weak reference gives the grid back while a copy lives, nothing after.
  auto held = std::make_optional(grid_3x2());
  const LatLonGrid::Weak weak = held->weak();
  ASSERT_TRUE(weak.lock().has_value());
  EXPECT_TRUE(weak.lock()->shares_coordinates_with(*held));
  held.reset();
  EXPECT_FALSE(weak.lock().has_value());
  EXPECT_FALSE(LatLonGrid::Weak().lock().has_value());

  // Taking the coordinates of a shared grid copies them; the sole owner's are moved.
  LatLonGrid taker = grid;
  auto [lat, lon] = std::move(taker).take_coordinates();
  EXPECT_EQ(lat, grid.lat());
  EXPECT_EQ(taker.size(), 0u);
  LatLonGrid sole = grid_3x2();
  const float* data = sole.lat().data();
  auto [moved_lat, moved_lon] = std::move(sole).take_coordinates();
  EXPECT_EQ(moved_lat.data(), data);

  // A sole owner whose grid was ever weakly referenced copies: a weak holder may lock the lists
  // at any moment and must find them whole.
  LatLonGrid watched = grid_3x2();
  const LatLonGrid::Weak watcher = watched.weak();
  const float* watched_data = watched.lat().data();
  auto [copied_lat, copied_lon] = std::move(watched).take_coordinates();
  EXPECT_NE(copied_lat.data(), watched_data);
  EXPECT_EQ(copied_lat, grid.lat());
}

TEST(Fields, SameMismatchReportedWithDifferentVariants) {
  auto field = Field2D::make("t2m", "K", grid_3x2(), filled(5));
  ASSERT_FALSE(field.has_value());
  EXPECT_EQ(velmora_core::to_string(field.error()), "invalid grid shape: nx=3, ny=2");

  velmora_core::FieldSelector selector{
      velmora_core::CanonicalField::Temperature, velmora_core::VerticalSelector::height_above_ground_m(2), {}};
  auto selected = SelectedField2D::make(selector, "K", grid_3x2(), filled(5));
  ASSERT_FALSE(selected.has_value());
  EXPECT_EQ(velmora_core::to_string(selected.error()), "invalid field data length: expected 6, got 5");
  auto too_many = SelectedField2D::make(selector, "K", grid_3x2(), filled(7));
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(velmora_core::to_string(too_many.error()), "invalid field data length: expected 6, got 7");
}

TEST(Fields, BuildWithMatchingCounts) {
  auto field = Field2D::make("t2m", "K", grid_3x2(), filled(6, 270.0f));
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field->name(), "t2m");
  EXPECT_EQ(field->units(), "K");
  EXPECT_EQ(field->values()[5], 275.0f);
  field->values_mut()[0] = 1.0f;
  EXPECT_EQ(field->values()[0], 1.0f);

  velmora_core::FieldSelector selector{
      velmora_core::CanonicalField::UWind, velmora_core::VerticalSelector::height_above_ground_m(10), {}};
  auto selected = SelectedField2D::make(selector, "m/s", grid_3x2(), filled(6));
  ASSERT_TRUE(selected.has_value());
  EXPECT_EQ(selected->selector(), selector);
  EXPECT_FALSE(selected->projection().has_value());
  selected->set_projection(velmora_core::grid_projection::LambertConformal{38.5, 38.5, -97.5});
  ASSERT_TRUE(selected->projection().has_value());
  EXPECT_EQ(selected->projection()->index(), 1u);

  auto empty = Field2D::make("none", "", LatLonGrid::make(0, 0, {}, {}).value(), {});
  EXPECT_TRUE(empty.has_value());
}

CanonicalBundleId bundle(ModelId model, const char* date, std::uint8_t hour, std::uint16_t fh, SourceId source,
                         CanonicalBundleDescriptor kind, const char* product) {
  return CanonicalBundleId{model, date, hour, fh, source, kind, product};
}

TEST(BundleIds, TextForm) {
  EXPECT_EQ(velmora_core::to_string(bundle(ModelId::Hrrr, "20240101", 12, 6, SourceId::Aws,
                                           CanonicalBundleDescriptor::SurfaceAnalysis, "sfc")),
            "surface_analysis@hrrr:2024010112z+f006:sfc");
  EXPECT_EQ(velmora_core::to_string(bundle(ModelId::Gfs, "20240301", 0, 0, SourceId::Nomads,
                                           CanonicalBundleDescriptor::SurfaceAnalysis, "pgrb2.0p25")),
            "surface_analysis@gfs:2024030100z+f000:pgrb2.0p25");
  EXPECT_EQ(velmora_core::to_string(bundle(ModelId::Aifs, "20240301", 6, 1234, SourceId::Earth2Archive,
                                           CanonicalBundleDescriptor::NativeAnalysis, "oper")),
            "native_analysis@aifs:2024030106z+f1234:oper");
  EXPECT_EQ(velmora_core::slug(CanonicalBundleDescriptor::PressureAnalysis), "pressure_analysis");
}

TEST(BundleIds, OrderFieldByField) {
  using D = CanonicalBundleDescriptor;
  // Listed in ascending order; each differs from the previous in one later field at most.
  const std::vector<CanonicalBundleId> ascending = {
      bundle(ModelId::Hrrr, "2024", 23, 999, SourceId::Earth2Archive, D::NativeAnalysis, "z"),
      bundle(ModelId::Hrrr, "20240101", 0, 0, SourceId::Aws, D::SurfaceAnalysis, "a"),
      bundle(ModelId::Hrrr, "20240101", 0, 0, SourceId::Aws, D::SurfaceAnalysis, "b"),
      bundle(ModelId::Hrrr, "20240101", 0, 0, SourceId::Aws, D::PressureAnalysis, "a"),
      bundle(ModelId::Hrrr, "20240101", 0, 0, SourceId::Nomads, D::SurfaceAnalysis, "a"),
      bundle(ModelId::Hrrr, "20240101", 0, 1, SourceId::Aws, D::SurfaceAnalysis, "a"),
      bundle(ModelId::Hrrr, "20240101", 1, 0, SourceId::Aws, D::SurfaceAnalysis, "a"),
      bundle(ModelId::Hrrr, "20240102", 0, 0, SourceId::Aws, D::SurfaceAnalysis, "a"),
      bundle(ModelId::HrrrAk, "19990101", 0, 0, SourceId::Aws, D::SurfaceAnalysis, "a"),
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
    EXPECT_NE(ascending[i], ascending[i + 1]);
  }
  std::map<CanonicalBundleId, int> plan;
  for (auto it = ascending.rbegin(); it != ascending.rend(); ++it) plan[*it] = 1;
  std::size_t i = 0;
  for (const auto& [id, _] : plan) EXPECT_EQ(id, ascending[i++]);
}

}  // namespace

// The angle of a grid's x axis clockwise from east (NCEP's rule for turning grid-relative
// winds): a Lambert cone's n (lon - LoV) with n = sin(latin) on a tangent cone (HRRR's 38.5 N at
// 262.5 E), the secant cone's n from its two parallels, a polar stereographic grid's lon - LoV
// (its negative round the south pole), 0 for latitude/longitude and Mercator grids, nothing for
// another projection.
TEST(GridXAxisAngle, TableOfProjections) {
  namespace gp = velmora_core::grid_projection;
  constexpr double kRad = 3.141592653589793 / 180.0;
  struct Case {
    const char* name;
    velmora_core::GridProjection projection;
    double lon;
    std::optional<double> angle_deg;
  };
  const double secant_n = std::log(std::cos(25.0 * kRad) / std::cos(45.0 * kRad)) /
                          std::log(std::tan((45.0 + 22.5) * kRad) / std::tan((45.0 + 12.5) * kRad));
  const std::vector<Case> cases = {
      {"HRRR west", gp::LambertConformal{38.5, 38.5, 262.5}, -122.5, std::sin(38.5 * kRad) * -25.0},
      {"HRRR east", gp::LambertConformal{38.5, 38.5, 262.5}, -72.5, std::sin(38.5 * kRad) * 25.0},
      {"HRRR across the date line", gp::LambertConformal{38.5, 38.5, 262.5}, 262.5 + 10.0 - 360.0,
       std::sin(38.5 * kRad) * 10.0},
      {"secant cone", gp::LambertConformal{25.0, 45.0, -95.0}, -105.0, secant_n * -10.0},
      {"north polar", gp::PolarStereographic{60.0, -105.0, false}, -135.0, -30.0},
      {"south polar", gp::PolarStereographic{-60.0, 0.0, true}, 30.0, -30.0},
      {"latitude/longitude", gp::LatitudeLongitude{}, 120.0, 0.0},
      {"Mercator", gp::Mercator{20.0, -157.0}, -150.0, 0.0},
      {"other", gp::Other{90}, -100.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = velmora_core::grid_x_axis_angle_rad(c.projection, c.lon);
    ASSERT_EQ(got.has_value(), c.angle_deg.has_value()) << c.name;
    if (got) EXPECT_NEAR(*got / kRad, *c.angle_deg, 1e-9) << c.name;
  }
  // West of LoV the grid's y axis leans west of north: a wind along it has a westward part.
  const auto [u, v] = velmora_core::earth_relative_wind(
      0.0, 10.0, *velmora_core::grid_x_axis_angle_rad(gp::LambertConformal{38.5, 38.5, 262.5}, -122.5));
  EXPECT_NEAR(u, 10.0 * std::sin(std::sin(38.5 * kRad) * -25.0 * kRad), 1e-12);
  EXPECT_LT(u, 0.0);
  EXPECT_NEAR(std::hypot(u, v), 10.0, 1e-12);
  // Turning back onto the grid's axes gives the grid-relative wind again.
  const auto [ug, vg] = velmora_core::grid_relative_wind(u, v, std::sin(38.5 * kRad) * -25.0 * kRad);
  EXPECT_NEAR(ug, 0.0, 1e-12);
  EXPECT_NEAR(vg, 10.0, 1e-12);
}

// A rotated latitude/longitude grid as the decoder places it: southern pole at 35 S 113 W,
// rotated longitudes -40..40 and latitudes 30..-30 every 0.5 degrees (north row first). Its x
// axis at a point is turned from east by the bearing of the rotated north pole (35 N 67 E).
struct RotatedGrid {
  static constexpr double kRad = 3.141592653589793 / 180.0;
  static constexpr std::size_t nx = 161, ny = 121;
  std::vector<float> lats, lons;

  RotatedGrid() {
    const double s = std::sin(35.0 * kRad), c = std::cos(35.0 * kRad);
    for (std::size_t j = 0; j < ny; ++j) {
      for (std::size_t i = 0; i < nx; ++i) {
        const double phi = (30.0 - 0.5 * static_cast<double>(j)) * kRad;
        const double lam = (-40.0 + 0.5 * static_cast<double>(i)) * kRad;
        const double lat = std::asin(c * std::cos(phi) * std::cos(lam) + s * std::sin(phi));
        const double lon =
            std::atan2(std::cos(phi) * std::sin(lam), s * std::cos(phi) * std::cos(lam) - c * std::sin(phi)) +
            247.0 * kRad;
        lats.push_back(static_cast<float>(lat / kRad));
        lons.push_back(static_cast<float>(std::remainder(lon / kRad, 360.0)));
      }
    }
  }
  // The bearing (degrees) of the rotated north pole from point k.
  double bearing_deg(std::size_t k) const {
    const double pole_lat = 35.0 * kRad, pole_lon = 67.0 * kRad;
    const double lat = lats[k] * kRad, lon = lons[k] * kRad;
    return std::atan2(
               std::sin(pole_lon - lon) * std::cos(pole_lat),
               std::cos(lat) * std::sin(pole_lat) - std::sin(lat) * std::cos(pole_lat) * std::cos(pole_lon - lon)) /
           kRad;
  }
};

// The angle at a grid point. A rotated latitude/longitude grid (GRIB2 template 3.1: its
// southern pole at 35 S 113 W, so its rotated origin lies at 55 N 113 W) has its rows along the
// rotated parallels: its x axis at each point is turned from east by the bearing of the rotated
// north pole (35 N 67 E), the great-circle bearing written out here, to within the 32-bit
// coordinates' hundredth of a degree, at the first and last columns too. A regular grid's angle
// is exactly 0 at every point, its first and last columns and across the date line included; a
// Lambert grid's is the longitude formula's.
TEST(GridXAxisAngle, AtAPointFromTheGridsOwnPositions) {
  namespace gp = velmora_core::grid_projection;
  constexpr double kRad = 3.141592653589793 / 180.0;
  const double sp_lat = -35.0, sp_lon = 247.0;
  const RotatedGrid grid;
  const std::size_t nx = RotatedGrid::nx, ny = RotatedGrid::ny;
  const std::vector<float>& lats = grid.lats;
  const std::vector<float>& lons = grid.lons;
  const auto rotated = LatLonGrid::make(nx, ny, lats, lons);
  ASSERT_TRUE(rotated);
  const double pole_lat = -sp_lat * kRad, pole_lon = (sp_lon + 180.0) * kRad;
  double widest = 0.0;
  for (const std::size_t k : {std::size_t{0}, nx / 2, nx - 1, 60 * nx + 3, 60 * nx + 80, 60 * nx + 157, (ny - 1) * nx,
                              ny * nx - 1, 17 * nx + 131}) {
    const double lat = lats[k] * kRad, lon = lons[k] * kRad;
    const double bearing =
        std::atan2(std::sin(pole_lon - lon) * std::cos(pole_lat),
                   std::cos(lat) * std::sin(pole_lat) - std::sin(lat) * std::cos(pole_lat) * std::cos(pole_lon - lon));
    const auto got = velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *rotated, k);
    ASSERT_TRUE(got) << k;
    EXPECT_NEAR(*got / kRad, bearing / kRad, 0.01) << k << " at " << lats[k] << " N " << lons[k] << " E";
    widest = std::max(widest, std::abs(bearing / kRad));
  }
  EXPECT_GT(widest, 25.0);
  // A regular grid across the date line: 0 everywhere.
  std::vector<float> rlat, rlon;
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < 5; ++i) {
      rlat.push_back(60.0f - 0.25f * static_cast<float>(j));
      rlon.push_back(static_cast<float>(std::remainder(179.5 + 0.25 * static_cast<double>(i), 360.0)));
    }
  }
  const auto regular = LatLonGrid::make(5, 3, rlat, rlon);
  ASSERT_TRUE(regular);
  for (std::size_t k = 0; k < 15; ++k)
    EXPECT_EQ(velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *regular, k), 0.0) << k;
  // A Lambert grid's from the longitude; another projection's unknown; a point off the grid none.
  const gp::LambertConformal hrrr{38.5, 38.5, 262.5};
  EXPECT_EQ(velmora_core::grid_x_axis_angle_at(hrrr, *regular, 2), velmora_core::grid_x_axis_angle_rad(hrrr, rlon[2]));
  EXPECT_FALSE(velmora_core::grid_x_axis_angle_at(gp::Other{90}, *regular, 2));
  EXPECT_FALSE(velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *regular, 15));
}

// Where the row gives no direction the column does, and a row running west is half a turn from
// east: a one-column grid (a column of the rotated grid alone), a point whose neighbour along
// the row has no coordinates (either side, inside and at the ends), a row on a parallel running
// west; a point without coordinates of its own, or a single point, has no angle.
TEST(GridXAxisAngle, FromTheColumnOrTheOtherNeighbourWhereTheRowGivesNone) {
  namespace gp = velmora_core::grid_projection;
  constexpr double kRad = RotatedGrid::kRad;
  const RotatedGrid g;
  const std::size_t nx = RotatedGrid::nx, ny = RotatedGrid::ny;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One column of the grid, at its west edge, middle and east edge: rows 0, 60 and ny - 1.
  for (const std::size_t i : {std::size_t{0}, nx / 2, nx - 1}) {
    std::vector<float> lat, lon;
    for (std::size_t j = 0; j < ny; ++j) {
      lat.push_back(g.lats[j * nx + i]);
      lon.push_back(g.lons[j * nx + i]);
    }
    const auto column = LatLonGrid::make(1, ny, lat, lon);
    ASSERT_TRUE(column);
    for (const std::size_t j : {std::size_t{0}, ny / 2, ny - 1}) {
      const auto got = velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *column, j);
      ASSERT_TRUE(got) << i << "," << j;
      EXPECT_NEAR(*got / kRad, g.bearing_deg(j * nx + i), 0.02) << "column " << i << " row " << j;
    }
  }
  // A neighbour without coordinates (its latitude, or its longitude) beside an inner point and
  // beside the ends' second point.
  struct Case {
    std::size_t k;
    std::size_t blank;
    bool latitude;
  };
  const std::size_t row = 60 * nx;
  for (const Case c :
       {Case{row + 80, row + 81, false}, Case{row + 80, row + 79, true}, Case{row, row + 1, false},
        Case{row, row + 2, true}, Case{row + nx - 1, row + nx - 2, false}, Case{17 * nx, 17 * nx + 1, true}}) {
    std::vector<float> lat = g.lats, lon = g.lons;
    (c.latitude ? lat : lon)[c.blank] = nan;
    const auto holed = LatLonGrid::make(nx, ny, lat, lon);
    ASSERT_TRUE(holed);
    const auto got = velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *holed, c.k);
    ASSERT_TRUE(got) << c.k;
    EXPECT_NEAR(*got / kRad, g.bearing_deg(c.k), 0.05) << c.k << " beside " << c.blank;
  }
  // A whole row without coordinates but the point: the column gives the angle.
  {
    std::vector<float> lat = g.lats, lon = g.lons;
    for (std::size_t i = 0; i < nx; ++i) {
      if (i != 50) lon[row + i] = nan;
    }
    const auto holed = LatLonGrid::make(nx, ny, lat, lon);
    ASSERT_TRUE(holed);
    const auto got = velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *holed, row + 50);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got / kRad, g.bearing_deg(row + 50), 0.02);
  }
  // Rows on parallels running west, across the date line and not: half a turn at every point.
  std::vector<float> wlat, wlon;
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t i = 0; i < 4; ++i) {
      wlat.push_back(40.0f - static_cast<float>(j));
      wlon.push_back(static_cast<float>(std::remainder(-179.0 - static_cast<double>(i), 360.0)));
    }
  }
  const auto west = LatLonGrid::make(4, 3, wlat, wlon);
  ASSERT_TRUE(west);
  for (std::size_t k = 0; k < 12; ++k) {
    const auto got = velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *west, k);
    ASSERT_TRUE(got) << k;
    EXPECT_NEAR(std::abs(*got), 3.141592653589793, 1e-12) << k;
  }
  // No angle without the point's own coordinates, nor for a single point.
  std::vector<float> lat = g.lats, lon = g.lons;
  lon[row + 80] = nan;
  const auto holed = LatLonGrid::make(nx, ny, lat, lon);
  ASSERT_TRUE(holed);
  EXPECT_FALSE(velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *holed, row + 80));
  const auto point = LatLonGrid::make(1, 1, {45.0f}, {10.0f});
  ASSERT_TRUE(point);
  EXPECT_FALSE(velmora_core::grid_x_axis_angle_at(gp::LatitudeLongitude{}, *point, 0));
}

// Rows on parallels mark a regular grid, whose winds need no per-point turn; a rotated grid's
// rows cross them.
TEST(GridXAxisAngle, RowsOnParallels) {
  const RotatedGrid g;
  const auto rotated = LatLonGrid::make(RotatedGrid::nx, RotatedGrid::ny, g.lats, g.lons);
  ASSERT_TRUE(rotated);
  EXPECT_FALSE(velmora_core::grid_rows_lie_on_parallels(*rotated));
  const auto regular = LatLonGrid::make(3, 2, {50, 50, 50, 49, 49, 49}, {-1, 0, 1, -1, 0, 1});
  ASSERT_TRUE(regular);
  EXPECT_TRUE(velmora_core::grid_rows_lie_on_parallels(*regular));
  const auto one_off = LatLonGrid::make(3, 2, {50, 50, 50, 49, 49.01f, 49}, {-1, 0, 1, -1, 0, 1});
  ASSERT_TRUE(one_off);
  EXPECT_FALSE(velmora_core::grid_rows_lie_on_parallels(*one_off));
  EXPECT_FALSE(velmora_core::grid_rows_lie_on_parallels(LatLonGrid{}));
}
