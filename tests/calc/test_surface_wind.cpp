// The surface-based wind layers: columns that start with the 10 m wind at the ground and use
// only the levels above the surface pressure, whatever the levels under the ground hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "calvane/wind.hpp"
#include "trevan_math/composite.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/severe.hpp"

using namespace velmora_calc;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A 3 x 2 grid on 12 isobaric levels (1000 to 450 hPa), the ground under a different number of
// them at each point: kUnder[c] levels lie at or below the surface pressure, with the heights the
// derived lane gives them (0, 1, 2 ... m), and the levels above rise 450 m apart from 300 m above
// ground. The wind veers and strengthens with height; the 10 m wind differs from the lowest level.
constexpr std::size_t kNx = 3, kNy = 2, kPlane = kNx * kNy, kNz = 12;
constexpr std::size_t kUnder[kPlane] = {0, 1, 3, 5, 8, 11};

struct Case {
  std::vector<double> levels_pa, h, u, v, psfc, u10, v10, lat;
};

double wind_u(double z, double f) { return (4.0 + 2.5e-3 * z) * std::cos(0.9 + z / 4000.0) * (0.7 + f); }
double wind_v(double z, double f) { return (4.0 + 2.5e-3 * z) * std::sin(0.9 + z / 4000.0) * (0.7 + f); }

Case make_case() {
  Case c;
  for (std::size_t k = 0; k < kNz; ++k) c.levels_pa.push_back((1000.0 - 50.0 * static_cast<double>(k)) * 100.0);
  c.h.resize(kPlane * kNz);
  c.u.resize(kPlane * kNz);
  c.v.resize(kPlane * kNz);
  for (std::size_t p = 0; p < kPlane; ++p) {
    const double f = static_cast<double>(p) / static_cast<double>(kPlane - 1);
    const std::size_t under = kUnder[p];
    // 10 hPa above the highest level under the ground (1005 hPa when none is); one point's
    // surface pressure equals a level's, which then counts as under the ground.
    c.psfc.push_back(under == 0 ? 100500.0 : under == 3 ? c.levels_pa[2] : c.levels_pa[under - 1] - 1000.0);
    for (std::size_t k = 0; k < kNz; ++k) {
      const std::size_t i = k * kPlane + p;
      c.h[i] = k < under ? static_cast<double>(k) : 300.0 + 450.0 * static_cast<double>(k - under);
      c.u[i] = wind_u(c.h[i], f);
      c.v[i] = wind_v(c.h[i], f);
    }
    c.u10.push_back(1.5 - f);
    c.v10.push_back(2.0 + f);
    c.lat.push_back(p == 4 ? -35.0 : 40.0);
  }
  return c;
}

SurfaceWindInputs inputs_of(const Case& c) {
  return {WindVolumeInputs{c.u, c.v, c.h, kNx, kNy, kNz}, c.levels_pa, c.psfc, c.u10, c.v10};
}

constexpr derived::SurfaceWindWants kAll{true, true, true, true};

// Every grid of both entries, in one list.
std::vector<std::vector<double>> all_grids(const Case& c) {
  const auto d = derived::compute_surface_wind_diagnostics(inputs_of(c), c.lat, kAll);
  const auto b = severe::compute_surface_wind_diagnostics_bundle(inputs_of(c));
  EXPECT_TRUE(d && b);
  if (!d || !b) return {};
  return {*d->shear_01km_ms, *d->shear_06km_ms, *d->srh_01km_m2s2, *d->srh_03km_m2s2,
          b->srh_01km_m2s2,  b->srh_03km_m2s2,  b->shear_06km_ms};
}

}  // namespace

TEST(SurfaceWind, LevelsUnderTheGroundChangeNothing) {
  const Case c = make_case();
  const auto reference = all_grids(c);
  ASSERT_EQ(reference.size(), 7u);
  const double nonsense[][2] = {{250.0, -180.0}, {-1e6, 1e6}, {kNaN, kNaN}, {0.0, 0.0}};
  for (const auto& [nu, nv] : nonsense) {
    SCOPED_TRACE(nu);
    Case bad = c;
    for (std::size_t p = 0; p < kPlane; ++p)
      for (std::size_t k = 0; k < kUnder[p]; ++k) {
        bad.u[k * kPlane + p] = nu;
        bad.v[k * kPlane + p] = nv;
      }
    const auto got = all_grids(bad);
    ASSERT_EQ(got.size(), reference.size());
    for (std::size_t g = 0; g < got.size(); ++g) EXPECT_TRUE(same_bits(got[g], reference[g])) << "grid " << g;
  }
  // The levels do count above the ground: a wind changed there (the second level above it, at
  // 750 m) moves the layers.
  Case above = c;
  above.u[(kUnder[2] + 1) * kPlane + 2] += 5.0;
  const auto moved = all_grids(above);
  EXPECT_NE(moved[0][2], reference[0][2]);
  EXPECT_NE(moved[2][2], reference[2][2]);
}

TEST(SurfaceWind, EachPointIsItsSurfaceColumn) {
  const Case c = make_case();
  const auto d = derived::compute_surface_wind_diagnostics(inputs_of(c), c.lat, kAll);
  const auto b = severe::compute_surface_wind_diagnostics_bundle(inputs_of(c));
  ASSERT_TRUE(d && b);
  namespace composite = trevan_math::composite;
  for (std::size_t p = 0; p < kPlane; ++p) {
    SCOPED_TRACE(p);
    // The 10 m wind at 0 m, then the levels above the ground.
    std::vector<double> h{0.0}, u{c.u10[p]}, v{c.v10[p]};
    for (std::size_t k = kUnder[p]; k < kNz; ++k) {
      h.push_back(c.h[k * kPlane + p]);
      u.push_back(c.u[k * kPlane + p]);
      v.push_back(c.v[k * kPlane + p]);
    }
    for (const auto& [top, grid] : {std::pair{1000.0, &*d->shear_01km_ms}, std::pair{6000.0, &*d->shear_06km_ms}}) {
      const double du = composite::interp_at_height(h, u, top) - c.u10[p];
      const double dv = composite::interp_at_height(h, v, top) - c.v10[p];
      EXPECT_EQ((*grid)[p], std::sqrt(du * du + dv * dv)) << top;
    }
    const bool south = c.lat[p] < 0.0;
    for (const auto& [depth, grid] : {std::pair{1000.0, &*d->srh_01km_m2s2}, std::pair{3000.0, &*d->srh_03km_m2s2}}) {
      const double srh = composite::compute_srh_column_for_motion(h, u, v, depth, south);
      EXPECT_EQ((*grid)[p], south ? -srh : srh) << depth;
    }
    EXPECT_EQ(b->srh_01km_m2s2[p], calvane::severe::grid::compute_srh_column(h, u, v, 1000.0));
    EXPECT_EQ(b->srh_03km_m2s2[p], calvane::severe::grid::compute_srh_column(h, u, v, 3000.0));
    EXPECT_EQ(b->shear_06km_ms[p], d->shear_06km_ms->at(p));
  }
  // A veering profile: positive helicity of the right mover.
  EXPECT_GT(d->srh_01km_m2s2->at(0), 0.0);
}

TEST(SurfaceWind, LevelOrderPressureFormAndMissingSurface) {
  const Case c = make_case();
  const auto reference = all_grids(c);
  // Levels stored top first.
  Case top_first = c;
  std::reverse(top_first.levels_pa.begin(), top_first.levels_pa.end());
  for (std::size_t k = 0; k < kNz; ++k)
    for (std::size_t p = 0; p < kPlane; ++p) {
      const std::size_t from = (kNz - 1 - k) * kPlane + p, to = k * kPlane + p;
      top_first.h[to] = c.h[from];
      top_first.u[to] = c.u[from];
      top_first.v[to] = c.v[from];
    }
  const auto reversed = all_grids(top_first);
  // A pressure per point instead of one list.
  std::vector<double> volume_pa;
  for (double level : c.levels_pa) volume_pa.insert(volume_pa.end(), kPlane, level);
  SurfaceWindInputs per_point = inputs_of(c);
  per_point.pressure_pa = volume_pa;
  const auto d = derived::compute_surface_wind_diagnostics(per_point, c.lat, kAll);
  ASSERT_TRUE(d);
  ASSERT_EQ(reversed.size(), reference.size());
  for (std::size_t g = 0; g < reference.size(); ++g) EXPECT_TRUE(same_bits(reversed[g], reference[g])) << g;
  EXPECT_TRUE(same_bits(*d->srh_03km_m2s2, reference[3]));
  EXPECT_TRUE(same_bits(*d->shear_06km_ms, reference[1]));
  // A point without a surface pressure or 10 m wind has no layer to start: NaN there only.
  Case missing = c;
  missing.psfc[1] = kNaN;
  missing.v10[3] = kNaN;
  const auto holes = all_grids(missing);
  for (std::size_t g = 0; g < holes.size(); ++g) {
    for (std::size_t p = 0; p < kPlane; ++p) {
      if (p == 1 || p == 3)
        EXPECT_TRUE(std::isnan(holes[g][p])) << g << " " << p;
      else
        EXPECT_EQ(holes[g][p], reference[g][p]) << g << " " << p;
    }
  }
}

TEST(SurfaceWind, WantsAndLengthChecks) {
  const Case c = make_case();
  const auto only = derived::compute_surface_wind_diagnostics(inputs_of(c), {}, {false, true, false, false});
  ASSERT_TRUE(only);  // no helicity: the latitudes are not read
  EXPECT_TRUE(only->shear_06km_ms && !only->shear_01km_ms && !only->srh_01km_m2s2 && !only->srh_03km_m2s2);

  // A short list in each place, the first wrong length named with the one expected.
  const std::vector<double> short_list(5, 1.0);
  const std::pair<Slice SurfaceWindInputs::*, std::string> flat[] = {
      {&SurfaceWindInputs::pressure_pa, "length mismatch for pressure_pa: expected 72, got 5"},
      {&SurfaceWindInputs::psfc_pa, "length mismatch for psfc_pa: expected 6, got 5"},
      {&SurfaceWindInputs::v10_ms, "length mismatch for v10_ms: expected 6, got 5"},
  };
  std::vector<std::pair<SurfaceWindInputs, std::string>> refusals;
  for (const auto& [member, text] : flat) {
    SurfaceWindInputs in = inputs_of(c);
    in.*member = short_list;
    refusals.emplace_back(in, text);
  }
  SurfaceWindInputs volume = inputs_of(c);
  volume.wind.height_agl_3d_m = short_list;
  refusals.emplace_back(volume, "length mismatch for height_agl_3d_m: expected 72, got 5");
  for (const auto& [in, expected] : refusals) {
    SCOPED_TRACE(expected);
    const auto d = derived::compute_surface_wind_diagnostics(in, c.lat, kAll);
    ASSERT_FALSE(d);
    EXPECT_EQ(to_string(d.error()), expected);
    const auto b = severe::compute_surface_wind_diagnostics_bundle(in);
    ASSERT_FALSE(b);
    EXPECT_EQ(to_string(b.error()), expected);
  }
  const auto no_lat = derived::compute_surface_wind_diagnostics(inputs_of(c), short_list, {false, false, true, false});
  ASSERT_FALSE(no_lat);
  EXPECT_EQ(to_string(no_lat.error()), "length mismatch for lat_deg: expected 6, got 5");
}

// A point whose levels are all missing (their heights NaN: no orography there) has no layer
// above its 10 m wind: every grid is missing there, not a calm layer's 0, and the other points
// are as they were.
TEST(SurfaceWind, APointWithoutLevelsHasNoLayers) {
  const Case c = make_case();
  const auto reference = all_grids(c);
  ASSERT_EQ(reference.size(), 7u);
  Case bare = c;
  for (std::size_t k = 0; k < kNz; ++k) bare.h[k * kPlane + 1] = kNaN;
  const auto got = all_grids(bare);
  ASSERT_EQ(got.size(), reference.size());
  for (std::size_t g = 0; g < got.size(); ++g) {
    SCOPED_TRACE(g);
    for (std::size_t p = 0; p < kPlane; ++p) {
      if (p == 1)
        EXPECT_TRUE(std::isnan(got[g][p]));
      else
        EXPECT_EQ(got[g][p], reference[g][p]) << p;
    }
  }
}
