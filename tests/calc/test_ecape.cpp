// Entraining parcel, ECAPE/NCAPE of one column, and the gridded ECAPE triplet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "calvane/ecape_grid.hpp"
#include "calvane/wind.hpp"
#include "plumet/ecape.hpp"
#include "plumet/parcel.hpp"
#include "synthetic.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/severe.hpp"

using namespace plumet;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A grid column as the grid computation builds it, and the options its ECAPE takes there: a
// 100 hPa mixed layer and the column's right-moving storm motion.
struct GridColumn {
  calvane::severe::grid::EcapeColumn col;
  EcapeParcelOptions options;
};

GridColumn grid_column(const calvane::severe::grid::EcapeGridArgs& a, std::size_t c) {
  GridColumn out;
  calvane::severe::grid::build_surface_augmented_ecape_column(a, false, c, out.col);
  const auto [su, sv] = calvane::severe::grid::resolve_grid_storm_motion(out.col, "rm", {}, {});
  out.options.mixed_layer_depth_pa = 10000.0;
  out.options.storm_u_ms = su;
  out.options.storm_v_ms = sv;
  out.options.storm_motion_type = StormMotionType::UserDefined;
  return out;
}

TEST(StormMotionNames, FoldingTrimmingAndFailures) {
  struct Case {
    const char* text;
    std::optional<StormMotionType> expected;
  };
  const std::vector<Case> cases = {
      {"  Bunkers-RM", StormMotionType::RightMoving},
      {"Right Moving", StormMotionType::RightMoving},
      {"MEAN-WIND", StormMotionType::MeanWind},
      {"lm", StormMotionType::LeftMoving},
      {"custom", StormMotionType::UserDefined},
      {"\tmw\t", StormMotionType::MeanWind},
      {"\xE3\x80\x80right\xE3\x80\x80", StormMotionType::RightMoving},  // U+3000 on both sides
      {" storm ", std::nullopt},
      {"Left  Moving", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = parse_storm_motion_type(c.text);
    if (c.expected) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().text, c.text);
    }
  }
}

TEST(MixedPhase, IceFractionAndFormB) {
  EXPECT_EQ(ice_fraction(273.15), 0.0);
  EXPECT_EQ(ice_fraction(253.15), 1.0);
  EXPECT_NEAR(ice_fraction(263.15), 0.5, 1e-12);
  EXPECT_EQ(ice_fraction_slope(263.15), 1.0 / (253.15 - 273.15));
  EXPECT_EQ(ice_fraction_slope(280.0), 0.0);
  EXPECT_DOUBLE_EQ(saturation_vapor_pressure_liquid(273.15), 611.2);
  EXPECT_DOUBLE_EQ(saturation_vapor_pressure_ice(273.15), 611.2);
  for (double dt : {10.0, 20.0})
    EXPECT_LT(saturation_vapor_pressure_ice(273.15 - dt), saturation_vapor_pressure_liquid(273.15 - dt));
}

// Column in the parcel model's units, bottom first, heights above ground.
struct SiColumn {
  std::vector<double> h, p, t, td, u, v;
};

SiColumn si_column(std::size_t nz = 40, double t_sfc = 30.0, double rh = 0.8) {
  const auto c = calc_test::analytic_column(nz, t_sfc, rh);
  SiColumn s;
  for (std::size_t k = 0; k < nz; ++k) {
    s.h.push_back(c.h_m[k]);
    s.p.push_back(c.p_pa[k]);
    s.t.push_back(c.t_c[k] + 273.15);
    s.td.push_back(calvane::severe::grid::ecape_dewpoint_k(c.q_kgkg[k], c.p_pa[k]));
    s.u.push_back(c.u_ms[k]);
    s.v.push_back(c.v_ms[k]);
  }
  return s;
}

std::vector<double> q_of(const SiColumn& c) {
  std::vector<double> q;
  for (std::size_t i = 0; i < c.p.size(); ++i) {
    const double e = saturation_vapor_pressure_a(c.td[i]) / 100.0;
    const double w = 0.6219569100577033 * e / (c.p[i] / 100.0 - e);
    q.push_back(w / (1.0 + w));
  }
  return q;
}

TEST(ParcelStart, PressureAndHeightBrackets) {
  const SiColumn c = si_column(10);
  const auto q = q_of(c);
  EcapeParcelOptions o;
  o.start_pressure_pa = 100.0;  // above the top
  EXPECT_EQ(parcel_start(c.h, c.p, c.t, c.td, q, o)->level, 8u);
  o.start_pressure_pa = c.p[0] + 10.0;
  EXPECT_EQ(parcel_start(c.h, c.p, c.t, c.td, q, o)->level, 0u);
  o.start_pressure_pa = 0.5 * (c.p[3] + c.p[4]);
  EXPECT_EQ(parcel_start(c.h, c.p, c.t, c.td, q, o)->level, 3u);
  o.start_pressure_pa.reset();
  o.start_height_m = 1e6;
  EXPECT_EQ(parcel_start(c.h, c.p, c.t, c.td, q, o)->level, 8u);
  o.start_height_m.reset();
  o.parcel_kind = ParcelKind::UserDefined;
  EXPECT_EQ(parcel_start(c.h, c.p, c.t, c.td, q, o).error(), EcapeParcelError::MissingParcelStart);
}

TEST(ReferenceStart, MostUnstableSearchStopsNear300HpaAboveGround) {
  const SiColumn c = si_column(40);
  auto t = c.t;
  auto td = c.td;
  // Make a level far above the search layer extremely warm and moist.
  t[35] = 330.0;
  td[35] = 320.0;
  EcapeParcelOptions o;
  o.parcel_kind = ParcelKind::MostUnstable;
  const auto r = reference_parcel_start(c.p, t, td, o);
  EXPECT_LT(r.level, 35u);
  o.parcel_kind = ParcelKind::MixedLayer;
  const auto ml = reference_parcel_start(c.p, c.t, c.td, o);
  EXPECT_EQ(ml.level, 0u);
  EXPECT_EQ(ml.pressure_hpa, c.p[0] / 100.0);
}

TEST(Ascent, StopsAfterFirstStepAboveTopAndDryRateHolds) {
  const SiColumn c = si_column(20);
  const auto q = q_of(c);
  const ParcelProfile prof = parcel_profile_from(c.h, c.p, c.t, q, ParcelStart{0, {}, {}, {}}, 0.0, true);
  ASSERT_GT(prof.size(), 2u);
  EXPECT_LT(prof.pressure_pa.back(), c.p.back());
  EXPECT_GE(prof.pressure_pa[prof.size() - 2], c.p.back());
  // First step of an unsaturated parcel: about g/c_pd * 20 m of cooling.
  EXPECT_NEAR(prof.temperature_k[0] - prof.temperature_k[1], 20.0 * 0.009761194029850746, 0.01);
  EXPECT_EQ(prof.qv_kgkg[1], prof.qv_kgkg[0]);
}

TEST(EcapeParcel, ValidationOrder) {
  const SiColumn c = si_column(10);
  EcapeParcelOptions o;
  auto run = [&](const SiColumn& s) { return calc_ecape_parcel(s.h, s.p, s.t, s.td, s.u, s.v, o); };
  SiColumn longer = c;
  longer.td.push_back(280.0);
  EXPECT_TRUE(run(longer));
  SiColumn shorter = c;
  shorter.td.pop_back();
  EXPECT_EQ(run(shorter).error(), EcapeParcelError::LengthMismatch);
  SiColumn empty;
  EXPECT_EQ(run(empty).error(), EcapeParcelError::EmptyProfile);
  SiColumn a = c;
  a.h[2] = a.h[1];
  a.t[3] = kNaN;
  EXPECT_EQ(run(a).error(), EcapeParcelError::HeightNotIncreasing);
  SiColumn b = c;
  b.t[2] = kNaN;
  b.h[3] = b.h[2] - 1.0;
  EXPECT_EQ(run(b).error(), EcapeParcelError::NonFiniteValue);
  SiColumn d = c;
  d.p[4] = d.p[3];
  EXPECT_EQ(run(d).error(), EcapeParcelError::PressureNotDecreasing);
}

// The reported ECAPE, NCAPE and CAPE describe the undiluted reference parcel; the
// entraining parcel supplies the profile, LFC, EL and CIN.
TEST(EcapeParcel, ReportsReferenceEcapeAndEntrainingPath) {
  const SiColumn c = si_column(40);
  const auto q = q_of(c);
  EcapeParcelOptions o;
  o.parcel_kind = ParcelKind::SurfaceBased;
  const auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  ASSERT_TRUE(r);
  ParcelProfile ref = parcel_profile_from(c.h, c.p, c.t, q, ParcelStart{0, {}, {}, {}}, 0.0, true);
  const CapeCinLfcEl sref = summarize_parcel_profile(ref, c.h, c.t, q);
  const EcapeNcapeValues vref = calc_ecape_ncape_from_reference(c.h, c.p, c.t, q, c.u, c.v, o, sref);
  ASSERT_GT(sref.cape_jkg, 500.0);
  EXPECT_EQ(r->cape_jkg, sref.cape_jkg);
  EXPECT_EQ(r->ecape_jkg, vref.ecape_jkg);
  EXPECT_EQ(r->ncape_jkg, vref.ncape_jkg);
  EXPECT_GT(r->ecape_jkg, 0.0);
  EXPECT_LT(r->ecape_jkg, r->cape_jkg);
  // The profile is the entraining one: cooler aloft than the undiluted parcel.
  ASSERT_GT(r->profile.size(), 100u);
  EXPECT_LT(r->profile.temperature_k[100], ref.temperature_k[100]);
  const CapeCinLfcEl sent = summarize_parcel_profile(const_cast<ParcelProfile&>(r->profile), c.h, c.t, q);
  EXPECT_EQ(r->cin_jkg, sent.cin_jkg);
  EXPECT_EQ(r->el_m, sent.el_m);
  // Bunkers right mover of the column's own winds.
  EXPECT_EQ(r->storm_u_ms, vref.storm_u_ms);
}

TEST(EcapeParcel, NoCapeResult) {
  const SiColumn c = si_column(30, 0.0, 0.2);
  EcapeParcelOptions o;
  auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ecape_jkg, 0.0);
  EXPECT_EQ(r->cape_jkg, 0.0);
  EXPECT_FALSE(r->lfc_m);
  EXPECT_FALSE(r->el_m);
  EXPECT_EQ(r->profile.size(), 0u);
  o.entrainment_rate_per_m = 0.0;  // a zero rate still lifts and summarizes
  r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  EXPECT_GT(r->profile.size(), 0u);
  EXPECT_TRUE(r->lfc_m);
  o.entrainment_rate_per_m = 1e-4;
  r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  EXPECT_EQ(r->profile.size(), 0u);
}

// The undiluted reference summary and its analytic ECAPE (the formula alone) of a parcel.
struct Reference {
  CapeCinLfcEl summary;
  EcapeNcapeValues values;
};
Reference reference_of(const SiColumn& c, const EcapeParcelOptions& o) {
  const auto q = q_of(c);
  const auto start = parcel_start(c.h, c.p, c.t, c.td, q, o);
  EXPECT_TRUE(start);
  ParcelProfile ref = parcel_profile_from(c.h, c.p, c.t, q, *start, 0.0, true);
  Reference r;
  r.summary = summarize_parcel_profile(ref, c.h, c.t, q);
  r.values = calc_ecape_ncape_from_reference(c.h, c.p, c.t, q, c.u, c.v, o, r.summary);
  return r;
}

// Entrainment only dilutes: a parcel's ECAPE never exceeds its own (undiluted) CAPE. Where the
// analytic formula gives more (its inflow term V^2/2 outweighs a small CAPE: a strong storm
// motion against weak instability), the ECAPE is the CAPE; elsewhere it is the formula's.
TEST(EcapeParcel, NeverAboveTheCapeOfItsOwnParcel) {
  const SiColumn columns[] = {si_column(40, 30.0, 0.8), si_column(40, 25.0, 0.7), si_column(40, 27.0, 0.65)};
  const std::optional<std::pair<double, double>> storms[] = {std::nullopt, std::pair{30.0, -25.0}};
  int capped = 0, formula = 0;
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    const SiColumn& c = columns[i];
    for (const ParcelKind kind : {ParcelKind::SurfaceBased, ParcelKind::MixedLayer, ParcelKind::MostUnstable}) {
      for (const auto& storm : storms) {
        SCOPED_TRACE(testing::Message() << "column " << i << " kind " << static_cast<int>(kind) << " storm "
                                        << (storm ? storm->first : 0.0));
        EcapeParcelOptions o;
        o.parcel_kind = kind;
        if (storm) {
          o.storm_u_ms = storm->first;
          o.storm_v_ms = storm->second;
        }
        const auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
        ASSERT_TRUE(r);
        const Reference ref = reference_of(c, o);
        ASSERT_GT(r->cape_jkg, 0.0);
        EXPECT_EQ(r->cape_jkg, ref.summary.cape_jkg);
        EXPECT_LE(r->ecape_jkg, r->cape_jkg);
        if (ref.values.ecape_jkg > ref.summary.cape_jkg) {
          EXPECT_EQ(r->ecape_jkg, r->cape_jkg);
          ++capped;
        } else {
          EXPECT_EQ(r->ecape_jkg, ref.values.ecape_jkg);
          ++formula;
        }
      }
    }
  }
  EXPECT_GT(capped, 0);  // the table holds both cases
  EXPECT_GT(formula, 0);
}

// Only buoyancy met once the parcel has condensed is CAPE. Over a stable, dry surface layer the
// mixed-layer parcel (the layer's mean potential temperature, warmer than the ground air) is
// buoyant for a few hundred metres long before its condensation level, then sinks back: it has
// no CAPE, no EL and no ECAPE (the classic mixed-layer CAPE, from its LFC above the LCL, is 0 as
// well), however strong the inflow.
TEST(EcapeParcel, BuoyancyBeforeCondensationIsNoCape) {
  SiColumn c;
  double p = 100000.0, t_prev = 300.0;
  for (int k = 0; k <= 70; ++k) {
    const double z = 200.0 * k;
    const double theta = 300.0 + (z < 11000.0 ? 4e-3 * z : 44.0 + 12e-3 * (z - 11000.0));
    double t = theta;
    if (k > 0) {
      // Hydrostatic: two passes on the layer's mean temperature.
      double p_new = p;
      for (int pass = 0; pass < 2; ++pass) {
        t = theta * std::pow(p_new / 100000.0, 0.2857142857142857);
        p_new = p * std::exp(-9.80665 * 200.0 / (287.04 * 0.5 * (t + t_prev)));
      }
      p = p_new;
      t = theta * std::pow(p / 100000.0, 0.2857142857142857);
    }
    t_prev = t;
    c.h.push_back(z);
    c.p.push_back(p);
    c.t.push_back(t);
    c.td.push_back(t - 35.0);
    c.u.push_back(5.0 + 2e-3 * z);
    c.v.push_back(1e-3 * z);
  }
  EcapeParcelOptions o;
  o.parcel_kind = ParcelKind::MixedLayer;
  o.storm_u_ms = -20.0;  // a strong inflow: the formula alone would give ECAPE of tens of J/kg
  o.storm_v_ms = 0.0;
  const auto q = q_of(c);
  const auto start = parcel_start(c.h, c.p, c.t, c.td, q, o);
  ASSERT_TRUE(start);
  ParcelProfile ref = parcel_profile_from(c.h, c.p, c.t, q, *start, 0.0, true);
  const CapeCinLfcEl summary = summarize_parcel_profile(ref, c.h, c.t, q);
  // The parcel is buoyant near the ground while still unsaturated.
  double unsaturated_lift = 0.0;
  for (std::size_t j = 1; j < ref.size() && ref.height_m[j] < 1000.0; ++j) {
    const bool unsaturated =
        saturation_specific_humidity(ref.temperature_k[j], ref.pressure_pa[j], ref.qt_kgkg[j]) > ref.qv_kgkg[j];
    if (unsaturated) unsaturated_lift = std::max(unsaturated_lift, ref.buoyancy_ms2[j]);
  }
  EXPECT_GT(unsaturated_lift, 0.01);
  EXPECT_EQ(summary.cape_jkg, 0.0);
  EXPECT_FALSE(summary.el_m);
  const auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cape_jkg, 0.0);
  EXPECT_EQ(r->ecape_jkg, 0.0);
  EXPECT_FALSE(r->el_m);
}

TEST(EcapeFormula, ZeroWindGivesZeroAndLayerMeanCollapses) {
  EXPECT_EQ(analytic_ecape(2000.0, 100.0, 0.0, 0.01), 0.0);
  EXPECT_EQ(analytic_ecape(2000.0, 100.0, 10.0, 0.0), 0.0);
  EXPECT_GT(analytic_ecape(2000.0, 100.0, 10.0, 0.01), 0.0);
  const std::vector<double> p = {100000.0, 90000.0}, z = {0.0, 1000.0}, f = {3.0, 7.0};
  EXPECT_EQ(inflow_layer_weighted_average_height(p, z, f, 2000.0, 0.0), 3.0);
}

TEST(EcapeGrid, LevelListVolumeTopDownAndFailures) {
  calc_test::Grid3 g = calc_test::analytic_grid(2, 1, 30);
  // Same pressures at both points so that a level list describes the volume.
  for (std::size_t k = 0; k < g.nz; ++k) g.p[k * 2 + 1] = g.p[k * 2];
  std::vector<double> levels(g.nz);
  for (std::size_t k = 0; k < g.nz; ++k) levels[k] = g.p[k * 2];
  velmora_calc::ThermoVolumeInputs vol{g.p, g.t, g.q, g.h, g.u, g.v, g.nz};
  velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
  const auto a = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, vol, sfc, {});
  auto vl = vol;
  vl.pressure_pa = levels;
  const auto b = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, vl, sfc, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->mu.ecape_jkg, b->mu.ecape_jkg);
  EXPECT_EQ(a->total_failure_count(), 0u);
  EXPECT_GT(a->sb.ecape_jkg[1], 0.0);
  // A point whose levels all lie below ground fails for all three parcels.
  auto low = g;
  low.psfc[0] = 50000.0;
  for (std::size_t k = 0; k < g.nz; ++k) low.p[k * 2] = 60000.0 - 100.0 * static_cast<double>(k);
  velmora_calc::ThermoVolumeInputs lv{low.p, low.t, low.q, low.h, low.u, low.v, low.nz};
  velmora_calc::SurfaceInputs ls{low.psfc, low.t2, low.q2, low.u10, low.v10};
  const auto f = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, lv, ls, {});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->total_failure_count(), 3u);
  EXPECT_TRUE(f->sb.failure_mask[0]);
  EXPECT_EQ(f->ml.ecape_jkg[0], 0.0);
  EXPECT_FALSE(f->mu.failure_mask[1]);
  // Storm-motion types: a spelled-out name and a given motion.
  velmora_calc::ecape::EcapeGridOptions o;
  o.storm_motion_type = "Bunkers RM";
  EXPECT_EQ(velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, vol, sfc, o)->sb.ecape_jkg,
            a->sb.ecape_jkg);
  o.storm_motion = std::pair{0.0, 0.0};
  const auto fixed = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 1, vol, sfc, o);
  EXPECT_NE(fixed->sb.ecape_jkg, a->sb.ecape_jkg);
}

// The saturation humidity reads its vapour pressures from a table: within 1e-5 of the Form B
// formulas over liquid (above 0 C) and ice (below -20 C) from 190 to 330 K, 3e-5 from 150 K.
TEST(MixedPhase, TabulatedVapourPressuresFollowTheFormulas) {
  constexpr double eps = constants::kEps;
  double worst = 0.0;
  for (double t = 150.0; t <= 330.0; t += 0.0137) {
    if (t > 253.15 && t < 273.15) continue;
    const double p = 60000.0;
    const double e = t >= 273.15 ? saturation_vapor_pressure_liquid(t) : saturation_vapor_pressure_ice(t);
    const double want = eps * e / (p - e);
    const double got = saturation_specific_humidity(t, p, 0.0);
    const double error = std::fabs(got / want - 1.0);
    EXPECT_LT(error, t < 190.0 ? 3e-5 : 1e-5) << t;
    worst = std::max(worst, error);
  }
  EXPECT_GT(worst, 0.0);  // the table is in use
}

// The grid keeps only each ascent's summary and ends an ascent where the rest cannot change it
// (a cold parcel left behind above a stable top layer); the single-column entry keeps the whole
// entraining profile. Both give the same bits for every parcel.
TEST(EcapeGrid, SummaryAscentMatchesTheFullProfile) {
  const calc_test::Grid3 g = calc_test::analytic_grid(4, 1, 40);
  calvane::severe::grid::EcapeGridArgs a{g.p, g.t, g.q, g.h,  g.u, g.v, g.psfc, g.t2, g.q2, g.u10, g.v10,
                                         4,   1,   40,  "rm", {},  {},  {},     {},   {},   {},    {}};
  const auto grid = calvane::severe::grid::compute_ecape_triplet_with_failure_mask(a);
  ASSERT_TRUE(grid);
  int buoyant = 0;
  for (std::size_t c = 0; c < 4; ++c) {
    auto [col, o] = grid_column(a, c);
    const struct {
      ParcelKind kind;
      const calvane::severe::grid::EcapeGridFieldsWithFailureMask* f;
    } kinds[] = {{ParcelKind::SurfaceBased, &grid->sb}, {ParcelKind::MixedLayer, &grid->ml}};
    for (const auto& k : kinds) {
      o.parcel_kind = k.kind;
      const auto r =
          calc_ecape_parcel(col.height_m, col.pressure_pa, col.temperature_k, col.dewpoint_k, col.u_ms, col.v_ms, o);
      ASSERT_TRUE(r);
      if (r->cape_jkg > 500.0) {
        ++buoyant;
        EXPECT_GT(r->profile.height_m.back(), 14000.0);  // the whole ascent, past the stable top at 12 km
      }
      EXPECT_EQ(k.f->ecape_jkg[c], r->ecape_jkg);
      EXPECT_EQ(k.f->ncape_jkg[c], r->ncape_jkg);
      EXPECT_EQ(k.f->cape_jkg[c], r->cape_jkg);
      EXPECT_EQ(k.f->cin_jkg[c], r->cin_jkg);
      EXPECT_EQ(k.f->lfc_m[c], r->lfc_m.value_or(0.0));
      EXPECT_EQ(k.f->el_m[c], r->el_m.value_or(0.0));
    }
  }
  EXPECT_GE(buoyant, 4);
}

// The grid's parcels share the steps of ascents from one height (surface-based and mixed-layer
// parcels, reference and entraining ascents) within a column and forget them at the next: each
// parcel's result is still that of its own single-column ascent, to the bit, with the
// most-unstable parcel above a dry surface layer (its own track) and columns of different depth.
TEST(EcapeGrid, SharedAscentStepsKeepEachParcelsResult) {
  calc_test::Grid3 g = calc_test::analytic_grid(6, 1, 40);
  for (std::size_t c = 0; c < 6; ++c) {
    if (c % 2 == 1) {  // dry, cool surface air: the most unstable parcel starts aloft
      g.q2[c] *= 0.3;
      g.t2[c] -= 3.0;
    }
  }
  calvane::severe::grid::EcapeGridArgs a{g.p, g.t, g.q, g.h,  g.u, g.v, g.psfc, g.t2, g.q2, g.u10, g.v10,
                                         6,   1,   40,  "rm", {},  {},  {},     {},   {},   {},    {}};
  const auto grid = calvane::severe::grid::compute_ecape_triplet_with_failure_mask(a);
  ASSERT_TRUE(grid);
  int aloft = 0;
  for (std::size_t c = 0; c < 6; ++c) {
    auto [col, o] = grid_column(a, c);
    o.parcel_kind = ParcelKind::MostUnstable;
    if (reference_parcel_start(col.pressure_pa, col.temperature_k, col.dewpoint_k, o).level != 0) ++aloft;
    const struct {
      ParcelKind kind;
      const calvane::severe::grid::EcapeGridFieldsWithFailureMask* f;
    } kinds[] = {{ParcelKind::SurfaceBased, &grid->sb},
                 {ParcelKind::MixedLayer, &grid->ml},
                 {ParcelKind::MostUnstable, &grid->mu}};
    for (const auto& k : kinds) {
      o.parcel_kind = k.kind;
      const auto r =
          calc_ecape_parcel(col.height_m, col.pressure_pa, col.temperature_k, col.dewpoint_k, col.u_ms, col.v_ms, o);
      ASSERT_TRUE(r);
      EXPECT_FALSE(k.f->failure_mask[c]);
      EXPECT_EQ(k.f->ecape_jkg[c], r->ecape_jkg) << c;
      EXPECT_EQ(k.f->cape_jkg[c], r->cape_jkg) << c;
      EXPECT_EQ(k.f->cin_jkg[c], r->cin_jkg) << c;
      EXPECT_EQ(k.f->lfc_m[c], r->lfc_m.value_or(0.0)) << c;
      EXPECT_EQ(k.f->el_m[c], r->el_m.value_or(0.0)) << c;
    }
  }
  EXPECT_GE(aloft, 2);
}

// The undiluted CAPE a caller gives (the CAPE shown beside the ECAPE) is the CAPE of the
// formula: the ECAPE is eq. 55 on it with the reference pass's NCAPE, inflow wind and EL, and at
// most it; the entraining ascent (LFC, EL, CIN) is the one without it. Its own CAPE, or none (NaN),
// gives the result without it to the bit.
TEST(EcapeParcel, GivenUndilutedCapeFeedsTheFormulaAndCapsTheEcape) {
  const SiColumn c = si_column(40, 30.0, 0.8);
  EcapeParcelOptions o;
  o.parcel_kind = ParcelKind::MixedLayer;
  const auto own = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
  ASSERT_TRUE(own);
  ASSERT_GT(own->cape_jkg, 1000.0);
  ASSERT_GT(own->ecape_jkg, 0.0);
  const auto q = q_of(c);
  const auto start = parcel_start(c.h, c.p, c.t, c.td, q, o);
  ParcelProfile ref = parcel_profile_from(c.h, c.p, c.t, q, *start, 0.0, true);
  const CapeCinLfcEl summary = summarize_parcel_profile(ref, c.h, c.t, q);
  const EcapeNcapeValues values = calc_ecape_ncape_from_reference(c.h, c.p, c.t, q, c.u, c.v, o, summary);
  ASSERT_TRUE(summary.el_m);
  const struct {
    double given, cape;
  } cases[] = {{0.8 * own->cape_jkg, 0.8 * own->cape_jkg},
               {0.3 * own->cape_jkg, 0.3 * own->cape_jkg},
               {5.0, 5.0},
               {0.0, 0.0},
               {-3.0, 0.0},
               {1.2 * own->cape_jkg, 1.2 * own->cape_jkg}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.given);
    o.undiluted_cape_jkg = k.given;
    const auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cape_jkg, k.cape);
    const double formula =
        analytic_ecape(k.cape, values.ncape_jkg, values.inflow_storm_relative_wind_ms, ecape_psi(*summary.el_m));
    EXPECT_EQ(r->ecape_jkg, k.cape > 0.0 ? std::min(formula, k.cape) : 0.0);
    EXPECT_LE(r->ecape_jkg, k.cape);
    EXPECT_EQ(r->ncape_jkg, own->ncape_jkg);
    EXPECT_EQ(r->cin_jkg, own->cin_jkg);
    EXPECT_EQ(r->lfc_m, own->lfc_m);
    EXPECT_EQ(r->el_m, own->el_m);
    EXPECT_EQ(r->profile.temperature_k, own->profile.temperature_k);
  }
  // A small CAPE under the column's inflow: the formula gives more than the CAPE, which holds it.
  EXPECT_GT(analytic_ecape(5.0, values.ncape_jkg, values.inflow_storm_relative_wind_ms, ecape_psi(*summary.el_m)), 5.0);
  for (const double same : {own->cape_jkg, kNaN}) {
    o.undiluted_cape_jkg = same;
    const auto r = calc_ecape_parcel(c.h, c.p, c.t, c.td, c.u, c.v, o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ecape_jkg, own->ecape_jkg);
    EXPECT_EQ(r->cape_jkg, own->cape_jkg);
  }
}

// The gridded triplet gives each parcel's ECAPE against its CAPE as the CAPE diagnostics compute
// it: the triplet's CAPE grids are those grids, bit for bit, and no ECAPE exceeds them. Each point
// is calc_ecape_parcel given that CAPE, the most-unstable parcel too where it starts at the
// surface with a CAPE of its own.
TEST(EcapeGrid, EcapeIsGivenAgainstTheCapeDiagnosticsCape) {
  calc_test::Grid3 g = calc_test::analytic_grid(6, 1, 40);
  for (std::size_t c = 0; c < 6; ++c) {
    g.t2[c] -= 2.0 * static_cast<double>(c);  // from strongly to weakly unstable
    if (c % 3 == 1) g.q2[c] *= 0.5;
  }
  const velmora_calc::ThermoVolumeInputs vol{g.p, g.t, g.q, g.h, g.u, g.v, g.nz};
  const velmora_calc::SurfaceInputs sfc{g.psfc, g.t2, g.q2, g.u10, g.v10};
  const auto e = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(6, 1, vol, sfc, {});
  const auto cape = velmora_calc::severe::compute_cape_cin_triplet(6, 1, vol, sfc);
  ASSERT_TRUE(e && cape);
  calvane::severe::grid::EcapeGridArgs a{g.p, g.t, g.q, g.h,  g.u, g.v, g.psfc, g.t2, g.q2, g.u10, g.v10,
                                         6,   1,   40,  "rm", {},  {},  {},     {},   {},   {},    {}};
  int positive = 0;
  const struct {
    ParcelKind kind;
    const velmora_calc::ecape::EcapeFieldsWithFailureMask* f;
    const std::vector<double>* cape;
  } kinds[] = {{ParcelKind::SurfaceBased, &e->sb, &cape->sb.cape_jkg},
               {ParcelKind::MixedLayer, &e->ml, &cape->ml.cape_jkg},
               {ParcelKind::MostUnstable, &e->mu, &cape->mu.cape_jkg}};
  for (const auto& k : kinds) EXPECT_EQ(k.f->cape_jkg, *k.cape);
  for (std::size_t c = 0; c < 6; ++c) {
    auto [col, o] = grid_column(a, c);
    for (const auto& k : kinds) {
      SCOPED_TRACE(c);
      o.parcel_kind = k.kind;
      o.undiluted_cape_jkg = (*k.cape)[c];
      const auto r =
          calc_ecape_parcel(col.height_m, col.pressure_pa, col.temperature_k, col.dewpoint_k, col.u_ms, col.v_ms, o);
      ASSERT_TRUE(r);
      EXPECT_FALSE(k.f->failure_mask[c]);
      EXPECT_LE(k.f->ecape_jkg[c], (*k.cape)[c]);
      EXPECT_EQ(k.f->ecape_jkg[c], r->ecape_jkg);
      EXPECT_EQ(k.f->cin_jkg[c], r->cin_jkg);
      EXPECT_EQ(k.f->el_m[c], r->el_m.value_or(0.0));
      if (k.f->ecape_jkg[c] > 0.0) ++positive;
    }
  }
  EXPECT_GE(positive, 9);
}

TEST(EcapeGrid, DriverMessages) {
  const auto g = calc_test::analytic_grid(2, 1, 5);
  calvane::severe::grid::EcapeGridArgs a{g.p,  g.t,   g.q,   g.h, g.u, g.v, g.psfc,         g.t2,
                                         g.q2, g.u10, g.v10, 2,   1,   5,   "right_moving", {},
                                         {},   {},    {},    {},  {},  {}};
  a.storm_u = 1.0;
  EXPECT_EQ(calvane::severe::grid::compute_ecape_triplet_with_failure_mask(a).error(),
            "storm_u and storm_v must either both be provided or both be omitted");
  a.storm_u.reset();
  EXPECT_EQ(calvane::severe::grid::compute_ecape_triplet_with_failure_mask_levels(a).error(),
            "ECAPE pressure levels input must have length nz");
  const std::vector<double> short_t(3, 0.0), short_s(1, 0.0);
  auto b = a;
  b.temperature_c = short_t;
  EXPECT_EQ(calvane::severe::grid::compute_ecape_triplet_with_failure_mask(b).error(),
            "ECAPE 3-D inputs must all have length nx*ny*nz");
  b = a;
  b.v10 = short_s;
  EXPECT_EQ(calvane::severe::grid::compute_ecape_triplet_with_failure_mask(b).error(),
            "ECAPE surface inputs must all have length nx*ny");
}

TEST(Bunkers, FallsBackToMeanWindWithoutShear) {
  const std::vector<double> p = {1000.0, 900.0, 700.0, 500.0}, h = {0.0, 1000.0, 3000.0, 6000.0};
  const std::vector<double> u(4, 5.0), v(4, -2.0);
  const auto m = calvane::wind::bunkers_storm_motion(p, u, v, h);
  EXPECT_DOUBLE_EQ(m.right_mover.first, 5.0);
  EXPECT_DOUBLE_EQ(m.left_mover.second, -2.0);
}

}  // namespace

namespace {

TEST(EcapeGrid, ColumnBuilderDropsBelowGroundAndWalksTopDownVolumes) {
  auto g = calc_test::analytic_grid(1, 1, 12);
  g.psfc[0] = g.p[2] + 1.0;                           // levels 0 and 1 lie below ground
  g.h[3] = g.h[2];                                    // level 3 does not rise above level 2
  g.q[5] = std::numeric_limits<double>::quiet_NaN();  // a missing humidity (no dewpoint: not dry, not saturated)
  g.t[6] = std::numeric_limits<double>::quiet_NaN();  // a missing temperature
  calvane::severe::grid::EcapeGridArgs a{g.p, g.t, g.q, g.h,  g.u, g.v, g.psfc, g.t2, g.q2, g.u10, g.v10,
                                         1,   1,   12,  "rm", {},  {},  {},     {},   {},   {},    {}};
  calvane::severe::grid::EcapeColumn col;
  calvane::severe::grid::build_surface_augmented_ecape_column(a, false, 0, col);
  ASSERT_EQ(col.size(), 1u + 12u - 2u - 1u - 1u - 1u);
  EXPECT_EQ(col.height_m[0], 0.0);
  EXPECT_EQ(col.pressure_pa[1], g.p[2]);
  EXPECT_EQ(col.pressure_pa[2], g.p[4]);
  EXPECT_EQ(col.pressure_pa[3], g.p[7]);
  // The same data stored top-down gives the same column.
  auto r = g;
  for (auto [src, dst] : {std::pair{&g.p, &r.p}, {&g.t, &r.t}, {&g.q, &r.q}, {&g.h, &r.h}, {&g.u, &r.u}, {&g.v, &r.v}})
    for (std::size_t k = 0; k < 12; ++k) (*dst)[k] = (*src)[11 - k];
  calvane::severe::grid::EcapeGridArgs b{r.p, r.t, r.q, r.h,  r.u, r.v, r.psfc, r.t2, r.q2, r.u10, r.v10,
                                         1,   1,   12,  "rm", {},  {},  {},     {},   {},   {},    {}};
  calvane::severe::grid::EcapeColumn col2;
  calvane::severe::grid::build_surface_augmented_ecape_column(b, false, 0, col2);
  EXPECT_EQ(col.pressure_pa, col2.pressure_pa);
  EXPECT_EQ(col.temperature_k, col2.temperature_k);
  // Storm motion: given pair, else the named Bunkers mover.
  EXPECT_EQ(calvane::severe::grid::resolve_grid_storm_motion(col, "rm", 1.0, 2.0), (std::pair{1.0, 2.0}));
  const auto right = calvane::severe::grid::resolve_grid_storm_motion(col, "rm", {}, {});
  const auto left = calvane::severe::grid::resolve_grid_storm_motion(col, "left_moving", {}, {});
  const auto user = calvane::severe::grid::resolve_grid_storm_motion(col, "user", {}, {});
  EXPECT_EQ(user, right);
  EXPECT_NE(left, right);
}

// A point whose surface values the file does not hold (any of the five missing: a bitmap's
// point) has no column, and fails for all three parcels (its values NaN in the maps) instead of
// lifting parcels from the levels alone, or from a surface made bone-dry or saturated by the
// dewpoint's floor and cap.
TEST(EcapeGrid, APointWithoutItsSurfaceHasNoColumnAndFails) {
  const auto g = calc_test::analytic_grid(1, 1, 12);
  for (int missing = 0; missing < 5; ++missing) {
    auto m = g;
    std::vector<double>* surface[] = {&m.psfc, &m.t2, &m.q2, &m.u10, &m.v10};
    (*surface[missing])[0] = std::numeric_limits<double>::quiet_NaN();
    calvane::severe::grid::EcapeGridArgs a{m.p, m.t, m.q, m.h,  m.u, m.v, m.psfc, m.t2, m.q2, m.u10, m.v10,
                                           1,   1,   12,  "rm", {},  {},  {},     {},   {},   {},    {}};
    calvane::severe::grid::EcapeColumn col;
    calvane::severe::grid::build_surface_augmented_ecape_column(a, false, 0, col);
    EXPECT_EQ(col.size(), 0u) << "surface input " << missing;
    velmora_calc::ThermoVolumeInputs vol{m.p, m.t, m.q, m.h, m.u, m.v, m.nz};
    velmora_calc::SurfaceInputs sfc{m.psfc, m.t2, m.q2, m.u10, m.v10};
    const auto out = velmora_calc::ecape::compute_ecape_triplet_with_failure_mask_from_parts(1, 1, vol, sfc, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->total_failure_count(), 3u) << "surface input " << missing;
  }
}

}  // namespace
