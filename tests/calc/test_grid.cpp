// Gridded entries of the calculation layer: behaviour per point, terrain, level order,
// composites, surface fields, window operations, and thread-count independence.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "calvane/atmo.hpp"
#include "calvane/wind.hpp"
#include "synthetic.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/dynamics.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"
#include "velmora_calc/windowed.hpp"

using namespace velmora_calc;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

ThermoVolumeInputs volume_of(const calc_test::Grid3& g) { return {g.p, g.t, g.q, g.h, g.u, g.v, g.nz}; }
SurfaceInputs surface_of(const calc_test::Grid3& g) { return {g.psfc, g.t2, g.q2, g.u10, g.v10}; }

// Reverses the level order of every volume (top first).
calc_test::Grid3 top_first(const calc_test::Grid3& g) {
  calc_test::Grid3 r = g;
  const std::size_t plane = g.nx * g.ny;
  for (auto [src, dst] :
       {std::pair{&g.p, &r.p}, {&g.t, &r.t}, {&g.q, &r.q}, {&g.h, &r.h}, {&g.u, &r.u}, {&g.v, &r.v}}) {
    for (std::size_t k = 0; k < g.nz; ++k)
      for (std::size_t c = 0; c < plane; ++c) (*dst)[k * plane + c] = (*src)[(g.nz - 1 - k) * plane + c];
  }
  return r;
}

TEST(GridCapeCin, TopFirstVolumesAndLevelListsGiveTheSameGrids) {
  const auto g = calc_test::analytic_grid(3, 2, 30);
  const auto a = severe::compute_cape_cin(3, 2, volume_of(g), surface_of(g), "mu");
  const auto rev = top_first(g);
  const auto b = severe::compute_cape_cin(3, 2, volume_of(rev), surface_of(rev), "mu");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(same_bits(a->cape_jkg, b->cape_jkg));
  EXPECT_TRUE(same_bits(a->cin_jkg, b->cin_jkg));
  EXPECT_TRUE(same_bits(a->lcl_m, b->lcl_m));
  // A level list that matches the volume at every point (a 1 x 1 grid) agrees too.
  const auto one = calc_test::analytic_grid(1, 1, 30);
  auto v = volume_of(one);
  const auto vol = severe::compute_cape_cin(1, 1, v, surface_of(one), "sb");
  std::vector<double> levels_desc(one.p.rbegin(), one.p.rend());
  const auto rev_one = top_first(one);
  auto v2 = volume_of(rev_one);
  v2.pressure_pa = levels_desc;
  const auto list = severe::compute_cape_cin(1, 1, v2, surface_of(rev_one), "sb");
  ASSERT_TRUE(vol && list);
  EXPECT_EQ(vol->cape_jkg[0], list->cape_jkg[0]);
  EXPECT_GT(vol->cape_jkg[0], 100.0);
}

// The three parcels of one pass (one profile per column, a surface most-unstable parcel
// reusing the surface-based result) give the bits of three separate passes. Cases: a plain
// grid; a cooled, dried surface so that the most-unstable parcel starts aloft; high terrain
// with levels below ground; a top-down level list; an integration top.
TEST(GridCapeCin, TripletEqualsSeparateKindsBitForBit) {
  struct Case {
    const char* name;
    double surface_dt, surface_q_factor, psfc_pa;
    bool level_list;
    std::optional<double> top_m;
  };
  const Case cases[] = {
      {"plain", 0.0, 1.0, 100120.0, false, std::nullopt},
      {"most unstable aloft", -6.0, 0.3, 100120.0, false, std::nullopt},
      {"terrain", 0.0, 1.0, 80000.0, false, std::nullopt},
      {"level list, top down", 0.0, 1.0, 100120.0, true, std::nullopt},
      {"integration top", 0.0, 1.0, 100120.0, false, 3000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = calc_test::analytic_grid(c.level_list ? 1 : 4, c.level_list ? 1 : 3, 30);
    for (std::size_t i = 0; i < g.psfc.size(); ++i) {
      g.t2[i] += c.surface_dt;
      g.q2[i] *= c.surface_q_factor;
      g.psfc[i] = c.psfc_pa;
    }
    std::vector<double> levels;
    if (c.level_list) g = top_first(g);
    auto v = volume_of(g);
    if (c.level_list) {
      levels.assign(g.p.begin(), g.p.end());
      v.pressure_pa = levels;
    }
    const auto triplet = severe::compute_cape_cin_triplet(g.nx, g.ny, v, surface_of(g), c.top_m);
    ASSERT_TRUE(triplet);
    const std::pair<const char*, const CapeCinOutputs*> kinds[] = {
        {"sb", &triplet->sb}, {"ml", &triplet->ml}, {"mu", &triplet->mu}};
    for (const auto& [kind, got] : kinds) {
      SCOPED_TRACE(kind);
      const auto want = severe::compute_cape_cin(g.nx, g.ny, v, surface_of(g), kind, c.top_m);
      ASSERT_TRUE(want);
      EXPECT_TRUE(same_bits(got->cape_jkg, want->cape_jkg));
      EXPECT_TRUE(same_bits(got->cin_jkg, want->cin_jkg));
      EXPECT_TRUE(same_bits(got->lcl_m, want->lcl_m));
      EXPECT_TRUE(same_bits(got->lfc_m, want->lfc_m));
    }
    // Any list of kinds, in any order, gives each kind's bits too.
    using velmora_core::ParcelKind;
    const std::vector<std::vector<ParcelKind>> lists = {{ParcelKind::MixedLayer},
                                                        {ParcelKind::MostUnstable, ParcelKind::SurfaceBased},
                                                        {ParcelKind::SurfaceBased, ParcelKind::MixedLayer}};
    for (const auto& list : lists) {
      const auto got = severe::compute_cape_cin_kinds(g.nx, g.ny, v, surface_of(g), list, c.top_m);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->size(), list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto want = severe::compute_cape_cin(g.nx, g.ny, v, surface_of(g), list[i], c.top_m);
        ASSERT_TRUE(want);
        EXPECT_TRUE(same_bits((*got)[i].cape_jkg, want->cape_jkg));
        EXPECT_TRUE(same_bits((*got)[i].cin_jkg, want->cin_jkg));
        EXPECT_TRUE(same_bits((*got)[i].lcl_m, want->lcl_m));
        EXPECT_TRUE(same_bits((*got)[i].lfc_m, want->lfc_m));
      }
    }
    if (c.surface_dt < 0.0) {
      EXPECT_FALSE(same_bits(triplet->mu.cape_jkg, triplet->sb.cape_jkg));
    }
    if (c.surface_dt == 0.0 && !c.top_m) {
      EXPECT_GT(triplet->sb.cape_jkg.back(), 100.0);
    }
  }
  // The entry's checks are those of the single-kind entry.
  const auto g = calc_test::analytic_grid(2, 2, 10);
  auto v = volume_of(g);
  v.temperature_c = std::span<const double>(g.t).first(5);
  EXPECT_FALSE(severe::compute_cape_cin_triplet(2, 2, v, surface_of(g)));
  const velmora_core::ParcelKind one[] = {velmora_core::ParcelKind::MixedLayer};
  const auto short_kinds = severe::compute_cape_cin_kinds(2, 2, v, surface_of(g), one);
  ASSERT_FALSE(short_kinds);
  EXPECT_EQ(to_string(short_kinds.error()), "length mismatch for temperature_c: expected 40, got 5");
}

// A column's parcels give the same bits whatever column the thread computed before it: after a
// column at the same isobaric levels (the Poisson factors of its levels are reused) and after one
// at other pressures.
TEST(GridCapeCin, ColumnsDoNotDependOnTheColumnBefore) {
  const auto g = calc_test::analytic_grid(3, 2, 30);
  const std::size_t plane = g.nx * g.ny;
  const auto whole = severe::compute_cape_cin_triplet(g.nx, g.ny, volume_of(g), surface_of(g));
  ASSERT_TRUE(whole);
  auto column = [&](std::size_t c, double pressure_scale) {
    calc_test::Grid3 one;
    one.nx = one.ny = 1;
    one.nz = g.nz;
    for (std::size_t k = 0; k < g.nz; ++k) {
      const std::size_t i = k * plane + c;
      one.p.push_back(g.p[i] * pressure_scale);
      one.t.push_back(g.t[i]);
      one.q.push_back(g.q[i]);
      one.h.push_back(g.h[i]);
      one.u.push_back(g.u[i]);
      one.v.push_back(g.v[i]);
    }
    for (auto [src, dst] : {std::pair{&g.psfc, &one.psfc},
                            {&g.t2, &one.t2},
                            {&g.q2, &one.q2},
                            {&g.u10, &one.u10},
                            {&g.v10, &one.v10},
                            {&g.lat, &one.lat}})
      dst->push_back((*src)[c]);
    return one;
  };
  for (std::size_t c = 0; c < plane; ++c) {
    SCOPED_TRACE(c);
    for (const double before_scale : {1.0, 0.97}) {
      const auto before = column((c + 1) % plane, before_scale);
      ASSERT_TRUE(severe::compute_cape_cin_triplet(1, 1, volume_of(before), surface_of(before)));
      const auto one = column(c, 1.0);
      const auto alone = severe::compute_cape_cin_triplet(1, 1, volume_of(one), surface_of(one));
      ASSERT_TRUE(alone);
      for (const auto& [got, want] :
           {std::pair{&alone->sb, &whole->sb}, {&alone->ml, &whole->ml}, {&alone->mu, &whole->mu}}) {
        EXPECT_EQ(std::memcmp(&got->cape_jkg[0], &want->cape_jkg[c], sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&got->cin_jkg[0], &want->cin_jkg[c], sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&got->lfc_m[0], &want->lfc_m[c], sizeof(double)), 0);
      }
    }
  }
}

// Over high terrain (surface 800 hPa, model levels from 1000 hPa) the levels below
// ground are left out of every thermodynamic column diagnostic.
TEST(GridTerrain, BelowGroundLevelsAreLeftOut) {
  const auto col = calc_test::analytic_column(40);
  std::size_t first_above = 0;
  while (col.p_pa[first_above] >= 80000.0) ++first_above;
  const std::size_t nz_full = col.p_pa.size(), nz_above = nz_full - first_above;
  auto grid_of = [&](std::size_t from) {
    calc_test::Grid3 g;
    g.nx = 1;
    g.ny = 1;
    g.nz = nz_full - from;
    for (std::size_t k = from; k < nz_full; ++k) {
      g.p.push_back(col.p_pa[k]);
      g.t.push_back(col.t_c[k]);
      g.q.push_back(col.q_kgkg[k]);
      g.h.push_back(col.h_m[k] - 2000.0);  // height above the high ground
      g.u.push_back(col.u_ms[k]);
      g.v.push_back(col.v_ms[k]);
    }
    g.psfc = {80000.0};
    g.t2 = {287.0};
    g.q2 = {0.008};
    g.u10 = {2.0};
    g.v10 = {3.0};
    return g;
  };
  const auto full = grid_of(0), above = grid_of(first_above);
  ASSERT_EQ(above.nz, nz_above);
  ASSERT_GT(first_above, 3u);
  for (const char* kind : {"sb", "ml", "mu"}) {
    const auto a = severe::compute_cape_cin(1, 1, volume_of(full), surface_of(full), kind);
    const auto b = severe::compute_cape_cin(1, 1, volume_of(above), surface_of(above), kind);
    EXPECT_EQ(a->cape_jkg[0], b->cape_jkg[0]) << kind;
    EXPECT_EQ(a->cin_jkg[0], b->cin_jkg[0]) << kind;
  }
  EXPECT_EQ(derived::compute_dcape(1, 1, volume_of(full), surface_of(full))->at(0),
            derived::compute_dcape(1, 1, volume_of(above), surface_of(above))->at(0));
  EXPECT_EQ(derived::compute_lifted_index(1, 1, volume_of(full), surface_of(full))->at(0),
            derived::compute_lifted_index(1, 1, volume_of(above), surface_of(above))->at(0));
  const double lr_full = derived::compute_lapse_rate_0_3km(1, 1, volume_of(full), surface_of(full))->at(0);
  EXPECT_TRUE(std::isfinite(lr_full));
  EXPECT_EQ(lr_full, derived::compute_lapse_rate_0_3km(1, 1, volume_of(above), surface_of(above))->at(0));
  const auto ea =
      ecape::compute_ecape_triplet_with_failure_mask_from_parts(1, 1, volume_of(full), surface_of(full), {});
  const auto eb =
      ecape::compute_ecape_triplet_with_failure_mask_from_parts(1, 1, volume_of(above), surface_of(above), {});
  EXPECT_EQ(ea->ml.ecape_jkg[0], eb->ml.ecape_jkg[0]);
}

TEST(GridDcape, NaNAnywhereAndShortColumns) {
  auto g = calc_test::analytic_grid(1, 1, 20);
  EXPECT_TRUE(std::isfinite(derived::compute_dcape(1, 1, volume_of(g), surface_of(g))->at(0)));
  auto bad = g;
  bad.t[17] = kNaN;
  EXPECT_TRUE(std::isnan(derived::compute_dcape(1, 1, volume_of(bad), surface_of(bad))->at(0)));
  auto two = calc_test::analytic_grid(1, 1, 2);
  EXPECT_TRUE(std::isfinite(derived::compute_dcape(1, 1, volume_of(two), surface_of(two))->at(0)));
  auto one = calc_test::analytic_grid(1, 1, 1);
  EXPECT_TRUE(std::isnan(derived::compute_dcape(1, 1, volume_of(one), surface_of(one))->at(0)));
}

TEST(GridIndices, LiftedIndexAndLapseRatesNeedTheirLayers) {
  const auto shallow = calc_test::analytic_grid(1, 1, 6);  // tops out near 2.1 km, ~780 hPa
  EXPECT_TRUE(std::isnan(derived::compute_lifted_index(1, 1, volume_of(shallow), surface_of(shallow))->at(0)));
  EXPECT_TRUE(std::isnan(derived::compute_lapse_rate_0_3km(1, 1, volume_of(shallow), surface_of(shallow))->at(0)));
  EXPECT_TRUE(std::isnan(derived::compute_lapse_rate_700_500(1, 1, volume_of(shallow))->at(0)));
  const auto deep = calc_test::analytic_grid(1, 1, 40);
  const double li = derived::compute_lifted_index(1, 1, volume_of(deep), surface_of(deep))->at(0);
  EXPECT_LT(li, 0.0);
  const double lr = derived::compute_lapse_rate_0_3km(1, 1, volume_of(deep), surface_of(deep))->at(0);
  EXPECT_NEAR(lr, (19.5 - 0.65 + 0.6) / 3.0, 1e-9);  // 6.5 K/km; 2 m air 0.6 K warmer than 100 m
  const double lr75 = derived::compute_lapse_rate_700_500(1, 1, volume_of(deep))->at(0);
  EXPECT_NEAR(lr75, 6.5, 0.6);  // virtual temperature adds a little
}

// One pass over the surface columns gives each wanted diagnostic the bits of its own entry and
// leaves the others absent; cases: deep and shallow columns, a NaN in one column, terrain.
TEST(GridIndices, SurfaceColumnPassEqualsTheSeparateEntries) {
  struct Case {
    const char* name;
    std::size_t nz;
    double psfc_pa;
    bool nan_point;
  };
  const Case cases[] = {{"deep", 40, 100120.0, false},
                        {"shallow", 6, 100120.0, false},
                        {"a NaN temperature", 30, 100120.0, true},
                        {"terrain", 30, 80000.0, false}};
  const derived::SurfaceColumnWants wants[] = {{true, true, true}, {true, false, false}, {false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = calc_test::analytic_grid(3, 2, c.nz);
    for (double& p : g.psfc) p = c.psfc_pa;
    if (c.nan_point) g.t[4 * 6 + 2] = kNaN;
    const auto v = volume_of(g);
    const auto dcape = derived::compute_dcape(3, 2, v, surface_of(g));
    const auto li = derived::compute_lifted_index(3, 2, v, surface_of(g));
    const auto lapse = derived::compute_lapse_rate_0_3km(3, 2, v, surface_of(g));
    ASSERT_TRUE(dcape && li && lapse);
    for (const auto& want : wants) {
      const auto got = derived::compute_surface_column_diagnostics(3, 2, v, surface_of(g), want);
      ASSERT_TRUE(got);
      ASSERT_EQ(got->dcape_jkg.has_value(), want.dcape);
      ASSERT_EQ(got->lifted_index_c.has_value(), want.lifted_index);
      ASSERT_EQ(got->lapse_rate_0_3km_cpkm.has_value(), want.lapse_rate_0_3km);
      if (want.dcape) {
        EXPECT_TRUE(same_bits(*got->dcape_jkg, *dcape));
      }
      if (want.lifted_index) {
        EXPECT_TRUE(same_bits(*got->lifted_index_c, *li));
      }
      if (want.lapse_rate_0_3km) {
        EXPECT_TRUE(same_bits(*got->lapse_rate_0_3km_cpkm, *lapse));
      }
    }
  }
  // The checks are the single entries' (a level list is refused).
  auto g = calc_test::analytic_grid(2, 2, 6);
  auto v = volume_of(g);
  std::vector<double> levels(6, 50000.0);
  v.pressure_pa = levels;
  const auto refused = derived::compute_surface_column_diagnostics(2, 2, v, surface_of(g), {true, true, true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "length mismatch for pressure_pa: expected 24, got 6");
}

TEST(GridWind, ShearHelicityAndHemisphere) {
  const auto g = calc_test::analytic_grid(3, 3, 30);
  WindVolumeInputs w{g.u, g.v, g.h, 3, 3, 30};
  const auto rev = top_first(g);
  WindVolumeInputs wr{rev.u, rev.v, rev.h, 3, 3, 30};
  EXPECT_TRUE(same_bits(*derived::compute_shear_06km(w), *derived::compute_shear_06km(wr)));
  const auto srh = derived::compute_srh_01km_hemispheric(w, g.lat);
  ASSERT_TRUE(srh);
  std::vector<double> south(9, -30.0), north(9, 0.0), nan_lat(9, kNaN);
  const auto s = derived::compute_srh_03km_hemispheric(w, south);
  const auto n = derived::compute_srh_03km_hemispheric(w, north);
  const auto x = derived::compute_srh_03km_hemispheric(w, nan_lat);
  EXPECT_TRUE(same_bits(*n, *x));
  std::vector<double> col_u(30), col_v(30), col_h(30);
  for (std::size_t k = 0; k < 30; ++k) {
    col_u[k] = g.u[k * 9 + 4];
    col_v[k] = g.v[k * 9 + 4];
    col_h[k] = g.h[k * 9 + 4];
  }
  EXPECT_EQ(s->at(4), -trevan_math::composite::compute_srh_column_for_motion(col_h, col_u, col_v, 3000.0, true));
  EXPECT_EQ(n->at(4), trevan_math::composite::compute_srh_column_for_motion(col_h, col_u, col_v, 3000.0, false));
  EXPECT_GT(n->at(4), 0.0);  // veering profile
  const auto bundle = severe::compute_wind_diagnostics_bundle(w);
  const auto bundle_rev = severe::compute_wind_diagnostics_bundle(wr);
  EXPECT_TRUE(same_bits(bundle->srh_03km_m2s2, bundle_rev->srh_03km_m2s2));
  EXPECT_TRUE(same_bits(bundle->shear_06km_ms, *derived::compute_shear_06km(w)));
}

TEST(GridWind, WeakShearUsesMeanWindAndOneLevelGivesZero) {
  const std::vector<double> h = {0.0, 1000.0, 3000.0, 6000.0};
  const std::vector<double> u = {5.0, 5.05, 5.0, 5.05}, v = {2.0, 2.0, 2.0, 2.0};
  const auto m = trevan_math::composite::srh_storm_motion(h, u, v, false);
  ASSERT_TRUE(m);
  EXPECT_NEAR(m->second, 2.0, 1e-12);  // no 7.5 m/s deviation
  EXPECT_EQ(trevan_math::composite::compute_srh_column_for_motion(std::vector<double>{0.0}, std::vector<double>{1.0},
                                                                  std::vector<double>{1.0}, 1000.0, false),
            0.0);
  EXPECT_EQ(trevan_math::composite::interp_at_height(h, u, -50.0), 5.0);
}

// The ECAPE-product bundle: a one-level column has SRH 0 and shear 0 (both ends are the
// single level); a column that tops out below 6 km takes its top wind as the 6 km wind.
TEST(GridWind, BundleOneLevelAndShallowColumns) {
  const std::vector<double> u1{7.0}, v1{-3.0}, h1{250.0};
  const auto one = severe::compute_wind_diagnostics_bundle({u1, v1, h1, 1, 1, 1});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->srh_01km_m2s2[0], 0.0);
  EXPECT_EQ(one->srh_03km_m2s2[0], 0.0);
  EXPECT_EQ(one->shear_06km_ms[0], 0.0);
  const std::vector<double> h{0.0, 1000.0, 2000.0, 4000.0}, u{0.0, 5.0, 10.0, 14.0}, v{0.0, 3.0, 4.0, 2.0};
  const auto shallow = severe::compute_wind_diagnostics_bundle({u, v, h, 1, 1, 4});
  ASSERT_TRUE(shallow);
  EXPECT_DOUBLE_EQ(shallow->shear_06km_ms[0], std::hypot(14.0, 2.0));
  EXPECT_EQ(shallow->srh_03km_m2s2[0], calvane::severe::grid::compute_srh_column(h, u, v, 3000.0));
}

TEST(Gradients, EdgesAndNarrowFields) {
  const std::vector<double> f = {1.0, 3.0, 10.0, 20.0};  // 2 x 2
  const auto gx = trevan_math::dynamics::gradient_x(f, 2, 2, 2.0);
  EXPECT_EQ(gx, (std::vector<double>{1.0, 1.0, 5.0, 5.0}));
  EXPECT_EQ(trevan_math::dynamics::gradient_x(std::vector<double>{4.0, 5.0}, 1, 2, 1.0),
            (std::vector<double>{0.0, 0.0}));
  const std::vector<double> row = {0.0, 1.0, 4.0, 9.0, 16.0};
  const auto g = trevan_math::dynamics::gradient_x(row, 5, 1, 1.0);
  EXPECT_EQ(g, (std::vector<double>{0.0, 2.0, 4.0, 6.0, 8.0}));
  const auto adv =
      trevan_math::dynamics::advection(row, std::vector<double>(5, 2.0), std::vector<double>(5, 0.0), 5, 1, 1.0, 1.0);
  EXPECT_EQ(adv[2], -8.0);
}

TEST(Composites, EdgeValues) {
  auto stp = [](double cape, double lcl, double srh, double shear) {
    const std::vector<double> a{cape}, b{lcl}, c{srh}, d{shear};
    return severe::compute_stp_fixed(1, 1, {a, b, c, d})->at(0);
  };
  EXPECT_DOUBLE_EQ(stp(1500.0, 1000.0, 150.0, 20.0), 1.0);
  EXPECT_DOUBLE_EQ(stp(1500.0, 1500.0, 150.0, 20.0), 0.5);
  EXPECT_DOUBLE_EQ(stp(1500.0, 2000.0, 150.0, 20.0), 0.0);
  EXPECT_DOUBLE_EQ(stp(1500.0, 900.0, 150.0, 12.4), 0.0);
  EXPECT_DOUBLE_EQ(stp(1500.0, 900.0, 150.0, 30.0), 1.5);
  // A missing CAPE (NaN) is no value, not a CAPE factor of 0.
  EXPECT_TRUE(std::isnan(stp(kNaN, 900.0, 150.0, 20.0)));
  auto scp = [](double cape, double srh, double shear) {
    const std::vector<double> a{cape}, b{srh}, c{shear};
    return severe::compute_scp_effective(1, 1, {a, b, c})->at(0);
  };
  EXPECT_DOUBLE_EQ(scp(1000.0, 50.0, 20.0), 1.0);
  EXPECT_DOUBLE_EQ(scp(1000.0, 50.0, 20.1), 1.0);
  EXPECT_DOUBLE_EQ(scp(1000.0, 50.0, 9.9), 0.0);
  EXPECT_TRUE(std::isnan(scp(kNaN, 50.0, 15.0)));
  auto stpe = [](double cin) {
    const std::vector<double> cape{1500.0}, c{cin}, lcl{500.0}, srh{150.0}, sh{20.0};
    return severe::compute_stp_effective(1, 1, {cape, c, lcl, srh, sh})->at(0);
  };
  EXPECT_DOUBLE_EQ(stpe(-200.0), 0.0);
  EXPECT_DOUBLE_EQ(stpe(-250.0), 0.0);
  EXPECT_DOUBLE_EQ(stpe(-50.0), 1.0);
  EXPECT_TRUE(std::isnan(stpe(kNaN)));
  const std::vector<double> nan_cape{kNaN}, srh{-100.0}, sh{25.0};
  const auto se = severe::compute_scp_ehi(1, 1, {nan_cape, srh, sh, nan_cape, srh});
  EXPECT_TRUE(std::isnan(se->scp[0]));
  EXPECT_TRUE(std::isnan(se->ehi[0]));
  EXPECT_DOUBLE_EQ(derived::compute_ehi_01km(1, 1, std::vector<double>{1600.0}, srh)->at(0), -1.0);
}

TEST(SurfaceThermo, EdgeCases) {
  // Supersaturated: RH above 100 % and a depression of 0.
  const std::vector<double> ps{100000.0, 100000.0, 100000.0}, t2{280.0, 294.261, 303.15}, q2{0.02, 0.008, kNaN},
      u{0.0, 3.0, 10.0}, v{0.0, 4.0, 0.0};
  const auto st = derived::compute_surface_thermo_state(3, 1, {ps, t2, q2, u, v});
  ASSERT_TRUE(st);
  EXPECT_GT(st->relative_humidity_pct[0], 100.0);
  EXPECT_EQ(st->dewpoint_depression_c[0], 0.0);
  EXPECT_EQ(st->vpd_hpa[0], 0.0);
  // A missing mixing ratio (NaN) gives no dewpoint (not one from the vapour-pressure floor).
  EXPECT_TRUE(std::isnan(st->dewpoint_c[2]));
  // No wind chill at 30 C (June heat), nor in calm air at 6.85 C.
  EXPECT_TRUE(std::isnan(st->wind_chill_c[2]));
  EXPECT_TRUE(std::isnan(st->wind_chill_c[0]));
  EXPECT_TRUE(std::isnan(st->fire_weather_composite[2]));
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_GE(st->fire_weather_composite[c], 0.0);
    EXPECT_LE(st->fire_weather_composite[c], 100.0);
  }
  // Heat index at 70 F and 50 %: the simple form below 80 F is returned.
  const double t70 = (70.0 - 32.0) * 5.0 / 9.0;
  const double simple = (0.5 * (70.0 + 61.0 + 2.0 * 1.2 + 50.0 * 0.094) + 70.0) / 2.0;
  EXPECT_NEAR(calvane::atmo::heat_index(t70, 50.0), (simple - 32.0) * 5.0 / 9.0, 1e-12);
  // Apparent temperature at 40 F: unchanged with 2 mph of wind, the wind chill with 10 mph.
  const double t40 = (40.0 - 32.0) * 5.0 / 9.0;
  EXPECT_EQ(calvane::atmo::apparent_temperature(t40, 60.0, 2.0 / 2.23694), t40);
  EXPECT_EQ(calvane::atmo::apparent_temperature(t40, 60.0, 10.0 / 2.23694),
            calvane::atmo::wind_chill(t40, 10.0 / 2.23694));
}

// A point where the file holds no value for one input (NaN, a bitmap's missing point) has no
// value in every grid that reads that input, however the grid floors or clips: the floored
// dewpoint depression and vapour pressure deficit were 0 there (the saturated colour), the
// dewpoint came from the vapour-pressure floor (bone-dry air), and the fire weather composite
// and apparent temperature fell back to numbers. The point: 5 C, 4 g/kg, 1000 hPa, 10 m/s, so
// that the wind chill and every other grid are defined when nothing is missing.
TEST(SurfaceThermo, AMissingInputLeavesEveryGridThatReadsItEmpty) {
  enum Input { Psfc, T2, Q2, U10, V10 };
  struct Grids {
    const char* name;
    std::vector<double> derived::SurfaceThermoState::*grid;
    bool reads[5];  // psfc, t2, q2, u10, v10
  };
  const Grids grids[] = {
      {"dewpoint", &derived::SurfaceThermoState::dewpoint_c, {true, false, true, false, false}},
      {"relative humidity", &derived::SurfaceThermoState::relative_humidity_pct, {true, true, true, false, false}},
      {"theta-e", &derived::SurfaceThermoState::theta_e_k, {true, true, true, false, false}},
      {"wet bulb", &derived::SurfaceThermoState::wetbulb_c, {true, true, true, false, false}},
      {"dewpoint depression", &derived::SurfaceThermoState::dewpoint_depression_c, {true, true, true, false, false}},
      {"vapour pressure deficit", &derived::SurfaceThermoState::vpd_hpa, {true, true, true, false, false}},
      {"fire weather composite", &derived::SurfaceThermoState::fire_weather_composite, {true, true, true, true, true}},
      {"heat index", &derived::SurfaceThermoState::heat_index_c, {true, true, true, false, false}},
      {"wind chill", &derived::SurfaceThermoState::wind_chill_c, {false, true, false, true, true}},
      {"apparent temperature", &derived::SurfaceThermoState::apparent_temperature_c, {true, true, true, true, true}},
  };
  const char* input_names[] = {"psfc", "t2", "q2", "u10", "v10"};
  for (int missing = -1; missing < 5; ++missing) {
    std::vector<double> inputs[5] = {{100000.0}, {278.15}, {0.004}, {6.0}, {8.0}};
    if (missing >= 0) inputs[missing][0] = kNaN;
    const auto st =
        derived::compute_surface_thermo_state(1, 1, {inputs[Psfc], inputs[T2], inputs[Q2], inputs[U10], inputs[V10]});
    ASSERT_TRUE(st);
    for (const Grids& g : grids) {
      const double value = ((*st).*(g.grid))[0];
      const bool empty = missing >= 0 && g.reads[missing];
      EXPECT_EQ(std::isnan(value), empty)
          << g.name << " with " << (missing >= 0 ? input_names[missing] : "nothing") << " missing: " << value;
    }
  }
  // The scalar apparent temperature alike: each of its three inputs missing gives no value.
  EXPECT_TRUE(std::isnan(calvane::atmo::apparent_temperature(20.0, kNaN, 5.0)));
  EXPECT_TRUE(std::isnan(calvane::atmo::apparent_temperature(20.0, 50.0, kNaN)));
  EXPECT_TRUE(std::isnan(calvane::atmo::apparent_temperature(kNaN, 50.0, 5.0)));
}

// A grid point whose surface values, or every level, the file holds no value for has no parcel:
// CAPE, CIN, LCL and LFC are NaN there for each parcel kind (the kernel gave CAPE and CIN 0, a
// column without an LFC), while the other points keep their values; one missing level leaves
// the point its parcel.
TEST(GridCapeCin, APointWithoutItsSurfaceOrItsLevelsHasNoParcel) {
  auto g = calc_test::analytic_grid(4, 1, 20);
  const std::size_t plane = 4;
  g.psfc[0] = kNaN;                                                  // point 0: no surface pressure
  g.q2[1] = kNaN;                                                    // point 1: no 2 m humidity
  for (std::size_t k = 0; k < g.nz; ++k) g.t[k * plane + 2] = kNaN;  // point 2: no level
  for (const char* kind : {"sb", "ml", "mu"}) {
    const auto out = severe::compute_cape_cin(4, 1, volume_of(g), surface_of(g), kind);
    ASSERT_TRUE(out) << kind;
    EXPECT_GT(out->cape_jkg[3], 100.0) << kind;
    for (std::size_t c = 0; c < 3; ++c) {
      for (const auto* grid : {&out->cape_jkg, &out->cin_jkg, &out->lcl_m, &out->lfc_m})
        EXPECT_TRUE(std::isnan((*grid)[c])) << kind << " point " << c << ": " << (*grid)[c];
    }
  }
  auto one_level = calc_test::analytic_grid(1, 1, 20);
  one_level.t[10] = kNaN;
  const auto kept = severe::compute_cape_cin(1, 1, volume_of(one_level), surface_of(one_level), "sb");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(std::isfinite(kept->cape_jkg[0]));
}

// The wind chill grid holds a value only at or below 10 C (50 F) with wind above 4.8 km/h
// (3 mph), the range in which the apparent temperature takes the wind chill; elsewhere NaN.
TEST(SurfaceThermo, WindChillOnlyWhereDefined) {
  struct Case {
    double t_c;
    double wind_kmh;
    bool defined;
  };
  const Case cases[] = {
      {30.0, 20.0, false},  // a June afternoon
      {10.5, 30.0, false},  // just above 50 F
      {9.9, 30.0, true},    // just below 50 F
      {-10.0, 4.8, false},  // at 4.8 km/h (below 3 mph)
      {-10.0, 4.9, true},   // just above 3 mph
      {-10.0, 0.0, false},  // calm
      {-25.0, 40.0, true},  // a winter gale
      {0.0, 15.0, true},
  };
  std::vector<double> ps, t2, q2, u, v;
  for (const Case& c : cases) {
    ps.push_back(100000.0);
    t2.push_back(c.t_c + 273.15);
    q2.push_back(0.002);
    u.push_back(c.wind_kmh / 3.6);
    v.push_back(0.0);
  }
  const auto st = derived::compute_surface_thermo_state(std::size(cases), 1, {ps, t2, q2, u, v});
  ASSERT_TRUE(st);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.t_c << " C, " << c.wind_kmh << " km/h");
    EXPECT_EQ(calvane::atmo::wind_chill_defined(c.t_c, c.wind_kmh / 3.6), c.defined);
    if (c.defined) {
      EXPECT_NEAR(st->wind_chill_c[i], calvane::atmo::wind_chill(c.t_c, c.wind_kmh / 3.6), 1e-9);
    } else {
      EXPECT_TRUE(std::isnan(st->wind_chill_c[i]));
    }
  }
  // 50 F itself still has a wind chill; a NaN temperature or wind gives none.
  EXPECT_TRUE(calvane::atmo::wind_chill_defined(10.0, 10.0));
  EXPECT_TRUE(std::isnan(calvane::atmo::wind_chill_where_defined(kNaN, 5.0)));
  EXPECT_TRUE(std::isnan(calvane::atmo::wind_chill_where_defined(-5.0, kNaN)));
}

TEST(WindowFields, MaxAndSum) {
  const std::vector<double> a{1.0, kNaN, 3.0, kNaN}, b{2.0, 5.0, 1.0, kNaN};
  const auto m = windowed::max_window_fields(2, 2, {a, b});
  EXPECT_EQ((*m)[0], 2.0);
  EXPECT_EQ((*m)[1], 5.0);
  EXPECT_EQ((*m)[2], 3.0);
  EXPECT_EQ((*m)[3], -std::numeric_limits<double>::infinity());
  const auto s = windowed::sum_window_fields(2, 2, {a, b});
  EXPECT_EQ((*s)[0], 3.0);
  EXPECT_TRUE(std::isnan((*s)[1]));
}

TEST(WindowFields, MinKeepsNumbersOverMissingValues) {
  const std::vector<double> a{1.0, kNaN, 3.0, kNaN}, b{2.0, 5.0, -1.0, kNaN};
  const auto m = windowed::min_window_fields(2, 2, {a, b});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[0], 1.0);
  EXPECT_EQ((*m)[1], 5.0);
  EXPECT_EQ((*m)[2], -1.0);
  EXPECT_EQ((*m)[3], std::numeric_limits<double>::infinity());
}

// Every gridded entry writes each point's own slot: one thread and many threads give
// the same bits.
TEST(GridThreads, ParallelEqualsSequentialBitForBit) {
  const auto g = calc_test::analytic_grid(7, 5, 30);
  const auto vol = volume_of(g);
  const auto sfc = surface_of(g);
  WindVolumeInputs w{g.u, g.v, g.h, 7, 5, 30};
  auto run = [&]() {
    std::vector<std::vector<double>> out;
    for (const char* kind : {"sb", "ml", "mu"}) {
      auto r = severe::compute_cape_cin(7, 5, vol, sfc, kind);
      out.push_back(r->cape_jkg);
      out.push_back(r->cin_jkg);
      out.push_back(r->lfc_m);
    }
    out.push_back(*derived::compute_dcape(7, 5, vol, sfc));
    out.push_back(*derived::compute_lifted_index(7, 5, vol, sfc));
    out.push_back(*derived::compute_srh_03km_hemispheric(w, g.lat));
    out.push_back(*derived::compute_shear_06km(w));
    auto b = severe::compute_wind_diagnostics_bundle(w);
    out.push_back(b->srh_01km_m2s2);
    auto e = ecape::compute_ecape_triplet_with_failure_mask_from_parts(7, 5, vol, sfc, {});
    for (auto* f : {&e->sb, &e->ml, &e->mu}) {
      out.push_back(f->ecape_jkg);
      out.push_back(f->cape_jkg);
      out.push_back(f->cin_jkg);
      out.push_back(f->el_m);
    }
    return out;
  };
  std::vector<std::vector<double>> one;
  {
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = run();
  }
  const auto many = run();
  ASSERT_EQ(one.size(), many.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_TRUE(same_bits(one[i], many[i])) << i;
}

}  // namespace

namespace {

// No model levels: nothing fails and nothing reads past the empty volumes.
TEST(GridNoLevels, EveryEntryAnswersWithoutLevels) {
  const std::vector<double> empty, ps{90000.0, 95000.0}, t2{290.0, 295.0}, q2{0.01, 0.012}, w{1.0, 2.0};
  const ThermoVolumeInputs vol{empty, empty, empty, empty, empty, empty, 0};
  const SurfaceInputs sfc{ps, t2, q2, w, w};
  const auto cape = severe::compute_cape_cin(2, 1, vol, sfc, "sb");
  ASSERT_TRUE(cape);
  EXPECT_EQ(cape->cape_jkg[0], 0.0);
  EXPECT_TRUE(std::isnan(derived::compute_dcape(2, 1, vol, sfc)->at(1)));
  EXPECT_TRUE(std::isnan(derived::compute_lapse_rate_700_500(2, 1, vol)->at(0)));
  const auto e = ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, vol, sfc, {});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->total_failure_count(), 6u);
  const auto b = severe::compute_wind_diagnostics_bundle({empty, empty, empty, 2, 1, 0});
  EXPECT_EQ(b->srh_01km_m2s2[0], 0.0);
  EXPECT_TRUE(std::isnan(b->shear_06km_ms[0]));
}

}  // namespace
