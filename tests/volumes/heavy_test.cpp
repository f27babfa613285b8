// The heavy compute domain: classification of a grid against a projected frame, the crop of
// the surface and pressure volumes, the prepared volume with height above ground, and the core
// projection of a surface volume. (The cell limit is read from the environment: tested one
// process per case by tests/python/test_presentation_projection.py.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "velmora_volumes/heavy.hpp"

using namespace velmora_volumes;

namespace {

// Projected coordinates of an nx x ny grid: x = column, y = row.
struct Coordinates {
  // Both vectors are flattened row by row, with point index j*nx+i.
  std::vector<double> x;
  std::vector<double> y;
};
// Each point gets x as its column and y as its row. For example, with nx=3, index 4 is (1, 1), so
// a frame in x/y picks columns and rows directly.
Coordinates grid_coordinates(std::size_t nx, std::size_t ny) {
  Coordinates c;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      c.x.push_back(static_cast<double>(i));
      c.y.push_back(static_cast<double>(j));
    }
  }
  return c;
}

// Fills n values with start, start+1 and so on, so each field gets its own offset and any mix-up
// between fields shows in a comparison.
std::vector<double> iota(std::size_t n, double start = 0.0) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Latitude falls by one per row from 50 and longitude rises by one per column from -120, so a
// cropped corner shows exactly which row and column it started from.
SurfaceFields surface_of(std::size_t nx, std::size_t ny) {
  const std::size_t n = nx * ny;
  SurfaceFields s;
  s.nx = nx;
  s.ny = ny;
  for (std::size_t j = 0; j < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      s.lat_deg.push_back(50.0 - static_cast<double>(j));
      s.lon_deg.push_back(-120.0 + static_cast<double>(i));
    }
  }
  s.projection = LambertConformalProjection{38.5, 38.5, -97.5};
  s.psfc_pa = iota(n, 1000.0);
  s.orog_m = iota(n);
  s.t2_k = iota(n, 2.0);
  s.q2_kgkg = iota(n, 3.0);
  s.u10_ms = iota(n, 4.0);
  s.v10_ms = iota(n, 5.0);
  // Only the ML CAPE native field is set, and the crop test checks that the unset SB CAPE field
  // stays unset.
  s.native_mlcape_jkg = iota(n, 6.0);
  return s;
}

// Levels run 1000, 900 and 800 hPa downward, and every volume holds nx*ny*nz values.
// pressure_3d_pa is left unset, and rain is never set.
PressureFields pressure_of(std::size_t nx, std::size_t ny, std::size_t nz) {
  const std::size_t n = nx * ny * nz;
  PressureFields p;
  for (std::size_t k = 0; k < nz; ++k) p.pressure_levels_hpa.push_back(1000.0 - 100.0 * static_cast<double>(k));
  p.temperature_c_3d = iota(n, 1.0);
  p.qvapor_kgkg_3d = iota(n, 2.0);
  p.u_ms_3d = iota(n, 3.0);
  p.v_ms_3d = iota(n, 4.0);
  p.gh_m_3d = iota(n, 5.0);
  p.omega_pa_s_3d = iota(n, 6.0);
  return p;
}

struct ClassifyCase {
  const char* name;
  std::size_t nx, ny;
  ProjectedExtent extent;
  std::size_t pad;
  // The result is a whole grid, a crop window, or nothing inside the frame.
  ProjectedGridIntersection expected;
};

// Crop windows have inclusive starts and exclusive ends. For columns 10..20 and rows 5..8 with pad
// 6, the window is columns 4..26 and rows -1..14, and the rows are clamped to 0..14, which gives
// {4, 27, 0, 15}. A padded window that covers the whole grid is reported as WholeGrid, not as a
// window.
TEST(HeavyDomain, ClassifyTable) {
  const ClassifyCase cases[] = {
      {"frame holds every point", 100, 50, {-1.0, 200.0, -1.0, 100.0}, 6, WholeGrid{}},
      {"first three columns left out", 100, 50, {3.0, 99.0, 0.0, 49.0}, 6, WholeGrid{}},
      {"columns 10-20 rows 5-8", 100, 50, {10.0, 20.0, 5.0, 8.0}, 6, GridCropWindow{4, 27, 0, 15}},
      {"bounds included", 100, 50, {10.0, 10.0, 5.0, 5.0}, 0, GridCropWindow{10, 11, 5, 6}},
      {"frame beside the grid", 100, 50, {200.0, 300.0, 0.0, 49.0}, 6, OutsideFrame{}},
      {"empty grid", 0, 0, {0.0, 1.0, 0.0, 1.0}, 6, OutsideFrame{}},
      {"one short edge", 10, 10, {0.0, 9.0, 0.0, 6.0}, 2, GridCropWindow{0, 10, 0, 9}},
      {"pad past the size type", 10, 10, {2.0, 3.0, 2.0, 3.0}, std::numeric_limits<std::size_t>::max(), WholeGrid{}},
  };
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Coordinates xy = grid_coordinates(c.nx, c.ny);
    // Success holds the classification, and the expected-style error is reserved for bad input
    // sizes.
    const auto got = classify_projected_grid_intersection(c.nx, c.ny, xy.x, xy.y, c.extent, c.pad);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
  }
}

// Setting every x to NaN must leave every point outside, even in a frame of ±1e9, so NaN never
// passes a bounds test.
TEST(HeavyDomain, NanCoordinatesAreNeverInside) {
  Coordinates xy = grid_coordinates(4, 4);
  for (double& v : xy.x) v = std::nan("");
  const auto got = classify_projected_grid_intersection(4, 4, xy.x, xy.y, {-1e9, 1e9, -1e9, 1e9}, 0);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::holds_alternative<OutsideFrame>(*got));
}

// Fifteen x values for a 4x4 grid must fail before any classification.
TEST(HeavyDomain, ClassifyInputSizeMismatch) {
  Coordinates xy = grid_coordinates(4, 4);
  xy.x.pop_back();
  const auto got = classify_projected_grid_intersection(4, 4, xy.x, xy.y, {0, 3, 0, 3}, 0);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(to_string(got.error()), "projected crop inputs did not match surface grid size");
}

// A frame that holds the whole grid is a success with an empty inner optional, meaning nothing is
// cut.
TEST(HeavyDomain, CropWholeGridGivesNothing) {
  const SurfaceFields s = surface_of(20, 10);
  const PressureFields p = pressure_of(20, 10, 3);
  const Coordinates xy = grid_coordinates(20, 10);
  const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, {-1, 100, -1, 100}, 6);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->has_value());
}

// Unlike the classifier, the crop treats a frame that misses the grid as an error.
TEST(HeavyDomain, CropBesideTheGridFails) {
  const SurfaceFields s = surface_of(20, 10);
  const PressureFields p = pressure_of(20, 10, 3);
  const Coordinates xy = grid_coordinates(20, 10);
  const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, {50, 60, 0, 9}, 6);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(to_string(got.error()), "requested projected crop produced an empty heavy-compute domain");
}

TEST(HeavyDomain, CropCutsEveryFieldToTheWindow) {
  const std::size_t nx = 20, ny = 10, nz = 3;
  const SurfaceFields s = surface_of(nx, ny);
  PressureFields p = pressure_of(nx, ny, nz);
  // Setting the optional pressure volume lets the test check that it is cropped as well.
  p.pressure_3d_pa = iota(nx * ny * nz, 7.0);
  const Coordinates xy = grid_coordinates(nx, ny);
  // Inside: columns 8..10, rows 4..5; pad 1: columns 7..11, rows 3..6.
  const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, {8, 10, 4, 5}, 1);
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->has_value());
  const CroppedHeavyDomain& d = **got;
  // Columns 7..11 and rows 3..6 with exclusive ends give a cropped grid of 5 by 4.
  const GridCropWindow w{7, 12, 3, 7};
  EXPECT_EQ(d.surface.nx, 5u);
  EXPECT_EQ(d.surface.ny, 4u);
  EXPECT_EQ(d.surface.lat_deg, crop_2d_values(s.lat_deg, nx, w));
  EXPECT_EQ(d.surface.lon_deg, crop_2d_values(s.lon_deg, nx, w));
  EXPECT_EQ(d.surface.psfc_pa, crop_2d_values(s.psfc_pa, nx, w));
  EXPECT_EQ(d.surface.v10_ms, crop_2d_values(s.v10_ms, nx, w));
  EXPECT_EQ(d.surface.native_mlcape_jkg, crop_2d_values(*s.native_mlcape_jkg, nx, w));
  // Optional fields that are absent in the source stay absent after the crop.
  EXPECT_FALSE(d.surface.native_sbcape_jkg.has_value());
  EXPECT_EQ(d.surface.projection, s.projection);
  // The crop is only horizontal, so the pressure levels carry over unchanged.
  EXPECT_EQ(d.pressure.pressure_levels_hpa, p.pressure_levels_hpa);
  EXPECT_EQ(d.pressure.gh_m_3d, crop_3d_values(p.gh_m_3d, nx, ny, nz, w));
  EXPECT_EQ(d.pressure.pressure_3d_pa, crop_3d_values(*p.pressure_3d_pa, nx, ny, nz, w));
  EXPECT_EQ(d.pressure.omega_pa_s_3d, crop_3d_values(*p.omega_pa_s_3d, nx, ny, nz, w));
  EXPECT_FALSE(d.pressure.rain_kgkg_3d.has_value());
  EXPECT_EQ(d.grid.nx(), 5u);
  EXPECT_EQ(d.grid.ny(), 4u);
  // The first cropped point is row 3, column 7, so its latitude is 50-3=47 and its longitude is
  // -120+7=-113, stored as float.
  EXPECT_EQ(d.grid.lat()[0], 47.0f);
  EXPECT_EQ(d.grid.lon()[0], -113.0f);
}

// The source volume is 20*10*3=600 values, and each field is checked against that length before
// cutting.
TEST(HeavyDomain, CropVolumeLengthMismatches) {
  const std::size_t nx = 20, ny = 10, nz = 3;
  const SurfaceFields s = surface_of(nx, ny);
  const Coordinates xy = grid_coordinates(nx, ny);
  const ProjectedExtent frame{8, 10, 4, 5};
  {
    PressureFields p = pressure_of(nx, ny, nz);
    p.omega_pa_s_3d->pop_back();
    const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, frame, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(to_string(got.error()),
              "pressure field omega_pa_s_3d length 599 did not match expected source volume length 600");
  }
  {
    // With both pressure_3d_pa and u_ms_3d wrong, the error names pressure_3d_pa, so that field is
    // checked before u_ms_3d.
    PressureFields p = pressure_of(nx, ny, nz);
    p.pressure_3d_pa = std::vector<double>(5, 0.0);
    p.u_ms_3d.pop_back();
    const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, frame, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(to_string(got.error()),
              "pressure field pressure_3d_pa length 5 did not match expected source volume length 600");
  }
  {
    PressureFields p = pressure_of(nx, ny, nz);
    p.u_ms_3d.pop_back();
    const auto got = crop_heavy_domain_for_projected_extent(s, p, xy.x, xy.y, frame, 1);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(to_string(got.error()),
              "pressure field u_ms_3d length 599 did not match expected source volume length 600");
  }
}

// Each level in hPa is multiplied by 100 to give Pa and repeated n times, level by level. With n=0
// the result is empty.
TEST(HeavyDomain, BroadcastLevels) {
  const std::vector<double> levels = {1000.0, 850.0};
  EXPECT_EQ(broadcast_levels_pa(levels, 3), (std::vector<double>{100000, 100000, 100000, 85000, 85000, 85000}));
  EXPECT_TRUE(broadcast_levels_pa(levels, 0).empty());
}

TEST(HeavyDomain, HeightAboveGround) {
  // Two points, four levels. Point 0: orography 100, heights 50 (below ground), 300, 250
  // (falls), 1000. Point 1 with the orography missing is tested below.
  SurfaceFields s = surface_of(2, 1);
  s.orog_m = {100.0, 0.0};
  PressureFields p = pressure_of(2, 1, 4);
  // Heights are stored level by level: point 0 sits at even indices and point 1 at odd ones.
  p.gh_m_3d = {50.0, 10.0, 300.0, 20.0, 250.0, 30.0, 1000.0, std::nan("")};
  const auto h = compute_height_agl_3d(s, p, 2, 1, {2, 1, 4});
  ASSERT_EQ(h.size(), 8u);
  // A height below the orography is clamped to zero above ground.
  EXPECT_EQ(h[0], 0.0);    // 50 - 100 below ground
  EXPECT_EQ(h[2], 200.0);  // 300 - 100
  EXPECT_EQ(h[4], 201.0);  // 150 would fall: previous + 1
  EXPECT_EQ(h[6], 900.0);
  EXPECT_EQ(h[1], 10.0);
  EXPECT_EQ(h[3], 20.0);
  EXPECT_EQ(h[5], 30.0);
  EXPECT_TRUE(std::isnan(h[7]));  // a missing height stays missing, not the ground

  // Orography missing: the base is the lowest finite height of the column; a column of NaN
  // heights has none.
  s.orog_missing = true;
  // The lowest finite height of point 0 is 100. So 120 becomes 20, 100 would fall to 0 and is
  // raised to 20+1=21, 400 becomes 300 and 900 becomes 800.
  p.gh_m_3d = {120.0, std::nan(""), 100.0, std::nan(""), 400.0, std::nan(""), 900.0, std::nan("")};
  const auto m = compute_height_agl_3d(s, p, 2, 1, {2, 1, 4});
  EXPECT_EQ(m[0], 20.0);
  EXPECT_EQ(m[2], 21.0);
  EXPECT_EQ(m[4], 300.0);
  EXPECT_EQ(m[6], 800.0);
  for (const std::size_t k : {1u, 3u, 5u, 7u}) EXPECT_TRUE(std::isnan(m[k])) << k;

  // A level without a height between two with one: missing, and the level above rises from
  // the one below it.
  s.orog_missing = false;
  s.orog_m = {0.0, 0.0};
  // Point 0 has 100, then a gap, then 90, which would fall below 100 and so becomes 101. Point 1's
  // 400 would fall below 500 and so becomes 501.
  p.gh_m_3d = {100.0, 100.0, std::nan(""), 500.0, 90.0, 400.0, 800.0, 900.0};
  const auto g = compute_height_agl_3d(s, p, 2, 1, {2, 1, 4});
  EXPECT_TRUE(std::isnan(g[2]));
  EXPECT_EQ(g[4], 101.0);
  EXPECT_EQ(g[6], 800.0);
  EXPECT_EQ(g[5], 501.0);
}

// With one height short, the test requires both levels of point 1 to be NaN while point 0's lowest
// level stays finite.
TEST(HeavyDomain, HeightAboveGroundShortListsGiveNaN) {
  SurfaceFields s = surface_of(2, 1);
  PressureFields p = pressure_of(2, 1, 2);
  p.gh_m_3d.pop_back();  // point 1 of the top level missing
  const auto h = compute_height_agl_3d(s, p, 2, 1, {2, 1, 2});
  ASSERT_EQ(h.size(), 4u);
  EXPECT_FALSE(std::isnan(h[0]));
  EXPECT_TRUE(std::isnan(h[1]));
  EXPECT_TRUE(std::isnan(h[3]));
}

// The prepared volume turns the levels into Pa, takes nx, ny and nz from the inputs, and uses the
// same heights as compute_height_agl_3d.
TEST(HeavyDomain, PreparedVolume) {
  const SurfaceFields s = surface_of(3, 2);
  const PressureFields p = pressure_of(3, 2, 2);
  // Without the broadcast flag, there is no 3-D pressure, and its timing and byte count are zero.
  const auto without = prepare_heavy_volume_timed(s, p, false);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->levels_pa, (std::vector<double>{100000.0, 90000.0}));
  EXPECT_EQ(without->shape, (VolumeShape{3, 2, 2}));
  EXPECT_EQ(without->grid, (GridShape{3, 2}));
  EXPECT_EQ(without->height_agl_3d, compute_height_agl_3d(s, p, 3, 2, {3, 2, 2}));
  EXPECT_FALSE(without->pressure_3d_pa.has_value());
  EXPECT_EQ(without->broadcast_pressure_ms, 0u);
  EXPECT_EQ(without->pressure_3d_bytes, 0u);

  const auto with = prepare_heavy_volume_timed(s, p, true);
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(with->pressure_3d_pa, broadcast_levels_pa(p.pressure_levels_hpa, 6));
  // 3*2*2 = 12 values, at 8 bytes per double, make 96 bytes.
  EXPECT_EQ(with->pressure_3d_bytes, 8u * 12u);
  PressureFields own = p;
  // A pressure volume given in the input is used as it is, and the levels are not broadcast.
  own.pressure_3d_pa = iota(12, 5.0);
  EXPECT_EQ(prepare_heavy_volume_timed(s, own, true)->pressure_3d_pa, own.pressure_3d_pa);

  PressureFields no_levels = p;
  no_levels.pressure_levels_hpa.clear();
  const auto none = prepare_heavy_volume_timed(s, no_levels, false);
  ASSERT_FALSE(none.has_value());
  // An empty level list fails the nz length check, which expects at least one level.
  EXPECT_EQ(to_string(none.error()), "length mismatch for nz: expected 1, got 0");

  SurfaceFields empty = s;
  empty.nx = 0;
  const auto shape = prepare_heavy_volume_timed(empty, p, false);
  ASSERT_FALSE(shape.has_value());
  // A zero dimension fails the grid-shape check, and the message gives both sizes.
  EXPECT_EQ(to_string(shape.error()), "invalid grid shape: nx=0, ny=2");
}

// Each projection variant maps to its core counterpart with its parameters unchanged, and an
// unsupported projection passes its number through as Other.
TEST(HeavyDomain, CoreGridProjection) {
  namespace gp = velmora_core::grid_projection;
  EXPECT_EQ(core_grid_projection(LatLonProjection{}), velmora_core::GridProjection{gp::LatitudeLongitude{}});
  EXPECT_EQ(core_grid_projection(LambertConformalProjection{38.5, 38.5, -97.5}),
            velmora_core::GridProjection{(gp::LambertConformal{38.5, 38.5, -97.5})});
  EXPECT_EQ(core_grid_projection(PolarStereographicProjection{60.0, -105.0, false}),
            velmora_core::GridProjection{(gp::PolarStereographic{60.0, -105.0, false})});
  EXPECT_EQ(core_grid_projection(MercatorProjection{20.0, 10.0}),
            velmora_core::GridProjection{(gp::Mercator{20.0, 10.0})});
  EXPECT_EQ(core_grid_projection(UnsupportedProjection{90}), velmora_core::GridProjection{gp::Other{90}});
}

}  // namespace
