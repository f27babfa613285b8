// Thermodynamic kernels and the CAPE/CIN and DCAPE integrals on single columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "synthetic.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/thermo.hpp"

using namespace trevan_math::thermo;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Satlift, At1000HpaReturnsTheLabel) {
  EXPECT_EQ(satlift(1000.0, 21.5), 21.5);
  // Converges (or stops after seven passes) at lower pressures, onto the same adiabat
  // as the Runge-Kutta moist adiabat within a few tenths of a degree.
  const std::vector<double> p = {1000.0, 850.0, 700.0, 500.0, 300.0};
  const auto rk = moist_lapse(p, 20.0);
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_NEAR(satlift(p[i], 20.0), rk[i], 0.6) << p[i];
}

// Above 1000 hPa the parcel is warmer than the label: the adiabat is followed down to
// the pressure instead of stopping at its 1000 hPa temperature.
TEST(Satlift, AboveThousandHpaFollowsTheAdiabat) {
  for (double label : {-10.0, 5.0, 20.0, 28.0}) {
    const std::vector<double> p = {1000.0, 1013.25, 1030.0, 1060.0};
    const auto rk = moist_lapse(p, label);
    for (std::size_t i = 1; i < p.size(); ++i) {
      EXPECT_GT(satlift(p[i], label), label) << p[i];
      EXPECT_NEAR(satlift(p[i], label), rk[i], 0.25) << label << " " << p[i];
    }
  }
}

// The wet bulb of saturated air is its temperature, also at surface pressures above
// 1000 hPa; of unsaturated air it lies between the dewpoint and the temperature.
TEST(WetBulb, SaturatedAirAtHighPressureKeepsItsTemperature) {
  for (double p : {1000.0, 1013.25, 1030.0, 1045.0}) {
    for (double t : {0.0, 15.0, 25.0}) {
      EXPECT_NEAR(wet_bulb_temperature(p, t, t), t, 0.01) << p << " " << t;
      const double tw = wet_bulb_temperature(p, t, t - 8.0);
      EXPECT_GT(tw, t - 8.0) << p << " " << t;
      EXPECT_LT(tw, t) << p << " " << t;
    }
  }
}

TEST(MoistLapse, EqualPressuresRepeatAndSinglePressureReturnsStart) {
  const std::vector<double> p = {900.0, 900.0, 850.0};
  const auto t = moist_lapse(p, 15.0);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], 15.0);
  EXPECT_EQ(t[1], 15.0);
  EXPECT_LT(t[2], 15.0);
  EXPECT_EQ(moist_lapse(std::vector<double>{700.0}, 3.0), std::vector<double>{3.0});
  EXPECT_TRUE(moist_lapse(std::vector<double>{}, 3.0).empty());
}

TEST(MoistLapse, SubStepRule) {
  // 10 hPa takes 4 sub-steps; splitting it into two 5 hPa intervals takes 8 and differs
  // only in the last bits; 100 hPa takes 20 sub-steps of 5 hPa, the same as 20 intervals
  // of 5 hPa with 4 sub-steps of 1.25 hPa each to within RK4 truncation.
  const auto one = moist_lapse(std::vector<double>{900.0, 800.0}, 20.0);
  std::vector<double> fine;
  for (double p = 900.0; p >= 800.0 - 1e-9; p -= 5.0) fine.push_back(p);
  const auto many = moist_lapse(fine, 20.0);
  EXPECT_NEAR(one[1], many.back(), 1e-6);
}

// The tabulated curves against the Runge-Kutta integration they replace: parcels from
// surfaces at 500-1100 hPa and -40 to 45 C, lifted from their LCLs to 10 hPa in 10 hPa steps,
// stay within 0.01 K (the table's stated accuracy to 100 hPa is 0.003 K); a start the table
// does not hold (too warm, or below 1100 hPa) is integrated and matches to the last bit.
TEST(MoistLapse, TableFollowsTheRungeKuttaCurve) {
  double worst = 0.0;
  for (double ps = 500.0; ps <= 1100.0; ps += 50.0) {
    for (double t0 = -40.0; t0 <= 45.0; t0 += 5.0) {
      for (double depression : {0.0, 3.0, 12.0, 30.0}) {
        const Lcl lcl = lcl_of(ps, t0, t0 - depression);
        std::vector<double> p{lcl.pressure_hpa};
        for (double q = std::floor(lcl.pressure_hpa / 10.0) * 10.0; q >= 10.0; q -= 10.0) {
          if (q < lcl.pressure_hpa) p.push_back(q);
        }
        const auto table = moist_lapse(p, lcl.temperature_c);
        std::vector<double> rk;
        moist_lapse_rk4_into(p, lcl.temperature_c, rk);
        for (std::size_t k = 0; k < p.size(); ++k) {
          if (p[k] < 100.0) continue;
          worst = std::max(worst, std::fabs(table[k] - rk[k]));
          ASSERT_NEAR(table[k], rk[k], 0.01)
              << ps << " hPa, " << t0 << " C, depression " << depression << ", at " << p[k] << " hPa";
        }
      }
    }
  }
  EXPECT_LT(worst, 0.003);
  for (const std::vector<double>& p : {std::vector<double>{1150.0, 1000.0, 800.0}, std::vector<double>{900.0, 5.0}}) {
    std::vector<double> rk;
    moist_lapse_rk4_into(p, 20.0, rk);
    EXPECT_EQ(moist_lapse(p, 20.0), rk);
  }
  const std::vector<double> hot = {500.0, 400.0, 300.0};
  std::vector<double> rk;
  moist_lapse_rk4_into(hot, 45.0, rk);
  EXPECT_EQ(moist_lapse(hot, 45.0), rk);
}

// A surface pressure of +inf makes the moist path start at an infinite pressure: the
// integration gives NaN at once instead of running 2^32 sub-steps.
TEST(MoistLapse, InfiniteIntervalGivesNaNWithoutSubSteps) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto t = moist_lapse(std::vector<double>{inf, 900.0, 800.0}, 20.0);
  EXPECT_TRUE(std::isnan(t[1]));
  EXPECT_TRUE(std::isnan(t[2]));
  const std::vector<double> p = {900.0, 800.0, 700.0}, tt = {20.0, 12.0, 5.0}, td = {15.0, 5.0, -5.0},
                            h = {1000.0, 2000.0, 3000.0};
  const auto r = cape_cin_core(p, tt, td, h, inf, 25.0, 18.0, "sb", 100.0, 300.0, std::nullopt);
  (void)r;  // reaching this line is the test: the call returns
}

TEST(LiftedIndex, DryBranchWhenLclAbove500Hpa) {
  // A very dry surface parcel: LCL above 500 hPa, so the parcel follows its dry adiabat.
  const std::vector<double> p = {1000.0, 700.0, 500.0, 300.0};
  const std::vector<double> t = {30.0, 5.0, -15.0, -40.0};
  const std::vector<double> td = {-60.0, -60.0, -60.0, -60.0};
  ASSERT_LE(lcl_pressure(1000.0, 30.0, -60.0), 500.0);
  const double parcel = (30.0 + 273.15) * 0.820335356007638 - 273.15;
  EXPECT_DOUBLE_EQ(lifted_index(p, t, td), -15.0 - parcel);
}

TEST(EnvAtPres, ClampsToLastLevel) {
  const std::vector<double> p = {1000.0, 850.0, 700.0}, t = {20.0, 10.0, 0.0}, td = {15.0, 5.0, -5.0};
  EXPECT_EQ(get_env_at_pres(p, t, td, 600.0).temperature_c, 0.0);
  EXPECT_EQ(get_env_at_pres(p, t, td, 1050.0).temperature_c, 0.0);
  EXPECT_EQ(
      get_env_at_pres(std::vector<double>{900.0}, std::vector<double>{4.0}, std::vector<double>{1.0}, 900.0).dewpoint_c,
      1.0);
}

TEST(HeightAtPres, EndsAndNaN) {
  const std::vector<double> p = {1000.0, 900.0, 800.0}, h = {0.0, 1000.0, 2000.0};
  EXPECT_EQ(get_height_at_pres(p, h, 1010.0), 0.0);
  EXPECT_EQ(get_height_at_pres(p, h, 700.0), 2000.0);
  EXPECT_TRUE(std::isnan(get_height_at_pres(p, h, kNaN)));
  EXPECT_DOUBLE_EQ(get_height_at_pres(p, h, 950.0), 500.0);
}

TEST(ParcelChoice, MostUnstableTiesKeepLowerLevel) {
  const std::vector<double> p = {1000.0, 1000.0, 900.0}, t = {25.0, 25.0, 10.0}, td = {20.0, 20.0, 0.0};
  const Parcel mu = get_most_unstable_parcel(p, t, td, 300.0);
  EXPECT_EQ(mu.pressure_hpa, 1000.0);
  EXPECT_EQ(mu.temperature_c, 25.0);
}

TEST(ParcelChoice, MixedLayerDeeperThanSoundingUsesTopLevel) {
  const std::vector<double> p = {1000.0, 950.0}, t = {25.0, 21.0}, td = {15.0, 14.0};
  const Parcel ml = get_mixed_layer_parcel(p, t, td, 200.0);
  EXPECT_EQ(ml.pressure_hpa, 1000.0);
  // The layer top (800 hPa) lies above the sounding: it takes the top level's values.
  const double td_m = (15.0 + 14.0 + 2.0 * 14.0) / 4.0, p_m = (1000.0 + 800.0 + 2.0 * 950.0) / 4.0;
  EXPECT_DOUBLE_EQ(ml.dewpoint_c, temperature_at_mixing_ratio(mixing_ratio_enhanced(p_m, td_m), 1000.0));
  const double th = [](double p, double t) { return (t + 273.15) * std::pow(1000.0 / p, kKappa); }(1000.0, 25.0);
  const double th_top = (21.0 + 273.15) * std::pow(1000.0 / 800.0, kKappa);
  const double th_950 = (21.0 + 273.15) * std::pow(1000.0 / 950.0, kKappa);
  EXPECT_NEAR(ml.temperature_c, (th + th_top + 2.0 * th_950) / 4.0 - 273.15, 1e-9);
}

// Surface + column of an analytic sounding in hPa and degrees C.
struct HpaColumn {
  std::vector<double> p, t, td, h;
  double psfc, t2, td2;
};

HpaColumn hpa_column(const calc_test::Column& c) {
  HpaColumn o;
  for (std::size_t k = 0; k < c.p_pa.size(); ++k) {
    o.p.push_back(c.p_pa[k] / 100.0);
    o.t.push_back(c.t_c[k]);
    o.td.push_back(trevan_math::composite::dewpoint_from_mixing_ratio(c.q_kgkg[k], c.p_pa[k] / 100.0));
    o.h.push_back(c.h_m[k]);
  }
  o.psfc = 1001.0;
  o.t2 = c.t_c[0] + 0.7;
  o.td2 = o.td[0];
  return o;
}

TEST(CapeCinCore, UnitsInPaAndKelvinGiveTheSameResult) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40));
  const auto a = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  std::vector<double> p_pa, t_k, td_k;
  for (std::size_t k = 0; k < c.p.size(); ++k) {
    p_pa.push_back(c.p[k] * 100.0);
    t_k.push_back(c.t[k] + 273.15);
    td_k.push_back(c.td[k] + 273.15);
  }
  const auto b = cape_cin_core(p_pa, t_k, td_k, c.h, c.psfc * 100.0, c.t2 + 273.15, c.td2 + 273.15, "sb", 100.0, 300.0,
                               std::nullopt);
  EXPECT_GT(a.cape_jkg, 500.0);
  EXPECT_NEAR(a.cape_jkg, b.cape_jkg, 1e-6 * a.cape_jkg);
  EXPECT_NEAR(a.cin_jkg, b.cin_jkg, 1e-6);
  EXPECT_NEAR(a.lcl_m, b.lcl_m, 1e-6);
  EXPECT_NEAR(a.lfc_m, b.lfc_m, 1e-6);
}

TEST(CapeCinCore, UpperCaseKindIsSurfaceBased) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40));
  const auto sb = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  const auto upper = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "ML", 100.0, 300.0, std::nullopt);
  const auto ml = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "ml", 100.0, 300.0, std::nullopt);
  EXPECT_EQ(sb.cape_jkg, upper.cape_jkg);
  EXPECT_NE(sb.cape_jkg, ml.cape_jkg);
}

TEST(CapeCinCore, StableColumnHasNoLfc) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40, 5.0, 0.2));
  std::vector<double> warm = c.t;
  for (std::size_t k = 0; k < warm.size(); ++k) warm[k] += 0.004 * c.h[k];  // strong inversion aloft
  const auto r = cape_cin_core(c.p, warm, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  EXPECT_EQ(r.cape_jkg, 0.0);
  EXPECT_EQ(r.cin_jkg, 0.0);
  EXPECT_TRUE(std::isfinite(r.lcl_m));
  EXPECT_TRUE(std::isnan(r.lfc_m));
}

// A warm layer at 2.5-3.7 km splits the positive area in two: the LFC is the base of
// the upper layer, the lower positive layer is left out of CAPE and the warm layer's
// negative area counts as CIN.
TEST(CapeCinCore, TwoPositiveLayersReportTheUpperLfc) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40, 30.0, 0.85));
  std::vector<double> warm = c.t;
  for (std::size_t k = 0; k < warm.size(); ++k)
    if (c.h[k] >= 2500.0 && c.h[k] <= 3700.0) warm[k] += 9.0;
  const auto one = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  const auto two = cape_cin_core(c.p, warm, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  ASSERT_LT(one.lfc_m, 2500.0);
  EXPECT_GT(two.lfc_m, 3700.0);
  EXPECT_LT(two.lfc_m, 4100.0);
  EXPECT_EQ(two.lcl_m, one.lcl_m);
  EXPECT_LT(two.cin_jkg, one.cin_jkg - 50.0);
  EXPECT_GT(two.cape_jkg, 0.0);
  EXPECT_LT(two.cape_jkg, one.cape_jkg - 300.0);
}

TEST(CapeCinCore, ZeroHeightsUseHypsometricThicknesses) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40));
  const std::vector<double> zeros(c.h.size(), 0.0);
  const auto with_h = cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  const auto hyps = cape_cin_core(c.p, c.t, c.td, zeros, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, std::nullopt);
  EXPECT_EQ(hyps.lcl_m, 0.0);
  EXPECT_EQ(hyps.lfc_m, 0.0);
  EXPECT_NEAR(hyps.cape_jkg, with_h.cape_jkg, 0.05 * with_h.cape_jkg);
}

// Levels below ground (pressure at or above the surface pressure) are left out: a
// column over high terrain with levels from 1000 hPa gives the same result as the
// column that starts above the ground.
TEST(CapeCinCore, LevelsBelowGroundAreLeftOut) {
  const HpaColumn full = hpa_column(calc_test::analytic_column(40));
  HpaColumn above;
  const double psfc = 800.0;
  for (std::size_t k = 0; k < full.p.size(); ++k) {
    if (full.p[k] >= psfc) continue;
    above.p.push_back(full.p[k]);
    above.t.push_back(full.t[k]);
    above.td.push_back(full.td[k]);
    above.h.push_back(full.h[k] - 2000.0);
  }
  std::vector<double> h_full = full.h;
  for (double& h : h_full) h -= 2000.0;  // heights above this higher ground (negative below it)
  const double t2 = 14.0, td2 = 8.0;
  ASSERT_GT(full.p.size(), above.p.size() + 3);
  for (const char* kind : {"sb", "ml", "mu"}) {
    const auto a = cape_cin_core(full.p, full.t, full.td, h_full, psfc, t2, td2, kind, 100.0, 300.0, std::nullopt);
    const auto b = cape_cin_core(above.p, above.t, above.td, above.h, psfc, t2, td2, kind, 100.0, 300.0, std::nullopt);
    EXPECT_EQ(a.cape_jkg, b.cape_jkg) << kind;
    EXPECT_EQ(a.cin_jkg, b.cin_jkg) << kind;
    EXPECT_EQ(a.lcl_m, b.lcl_m) << kind;
    EXPECT_TRUE((std::isnan(a.lfc_m) && std::isnan(b.lfc_m)) || a.lfc_m == b.lfc_m) << kind;
  }
}

// The column without the levels strictly between heights `lo` and `hi` (m).
HpaColumn without_levels_between(const HpaColumn& c, double lo, double hi) {
  HpaColumn o = c;
  o.p.clear();
  o.t.clear();
  o.td.clear();
  o.h.clear();
  for (std::size_t k = 0; k < c.p.size(); ++k) {
    if (c.h[k] > lo && c.h[k] < hi) continue;
    o.p.push_back(c.p[k]);
    o.t.push_back(c.t[k]);
    o.td.push_back(c.td[k]);
    o.h.push_back(c.h[k]);
  }
  return o;
}

// The column up to and including level `last`.
HpaColumn up_to_level(const HpaColumn& c, std::size_t last) {
  HpaColumn o = c;
  o.p.resize(last + 1);
  o.t.resize(last + 1);
  o.td.resize(last + 1);
  o.h.resize(last + 1);
  return o;
}

// Buoyancy of the surface parcel at each column level, worked out from the kernels: the
// integral's (Runge-Kutta moist path from the LCL, fraction of the environment's virtual
// temperature) and the EL scan's (closed-form saturated adiabat, degrees). Every level of
// these columns lies above the LCL.
struct SurfaceParcelBuoyancy {
  std::vector<double> integral, scan;
};

SurfaceParcelBuoyancy surface_parcel_buoyancy(const HpaColumn& c) {
  const double t0 = c.t2, td0 = std::min(c.td2, c.t2);
  const double t_lcl = lcl_temperature(t0, td0);
  const double theta = (t0 + kCelsiusOffset) * std::pow(1000.0 / c.psfc, kKappa);
  const double p_lcl = 1000.0 * std::pow((t_lcl + kCelsiusOffset) / theta, kInverseKappa);
  const double thetam = thetam_from_lcl(p_lcl, t_lcl);
  std::vector<double> moist_p = {p_lcl};
  for (double p : c.p) {
    EXPECT_LT(p, p_lcl);
    moist_p.push_back(p);
  }
  const auto moist_t = moist_lapse(moist_p, t_lcl);
  SurfaceParcelBuoyancy b;
  for (std::size_t k = 0; k < c.p.size(); ++k) {
    const double tve = virtual_temperature_approx(c.p[k], c.t[k], c.td[k]);
    const double tvp = virtual_temperature_approx(c.p[k], moist_t[k + 1], moist_t[k + 1]);
    b.integral.push_back((tvp - tve) / (tve + kCelsiusOffset));
    const double tp = satlift(c.p[k], thetam);
    b.scan.push_back(virtual_temperature_approx(c.p[k], tp, tp) - tve);
  }
  return b;
}

// A column whose equilibrium level falls inside a thick layer (no level between 206 and
// 127 hPa, as in soundings with a sparse top) gets that layer's area from its base up to
// the EL: the trapezoid of the buoyancy interpolated linearly in pressure to the scan's
// EL, over the matching fraction of the layer's depth.
TEST(CapeCinCore, EquilibriumLevelInsideAThickLayerCountsThePartialLayer) {
  HpaColumn full = hpa_column(calc_test::analytic_column(40));
  full.psfc = 1001.0;
  full.td2 = full.t2 - 0.3;  // LCL below the first level
  const HpaColumn thick = without_levels_between(full, 12100.0, 15300.0);
  std::size_t top = 0;  // upper end of the thick layer
  while (thick.h[top] < 15300.0) ++top;
  const SurfaceParcelBuoyancy b = surface_parcel_buoyancy(thick);
  ASSERT_GT(b.integral[top - 1], 0.0);
  ASSERT_LT(b.integral[top], 0.0);
  ASSERT_GT(b.scan[top - 1], 0.0);
  ASSERT_LT(b.scan[top], 0.0);
  const double el_p =
      thick.p[top - 1] + (thick.p[top] - thick.p[top - 1]) * (0.0 - b.scan[top - 1]) / (b.scan[top] - b.scan[top - 1]);
  const double f = (thick.p[top - 1] - el_p) / (thick.p[top - 1] - thick.p[top]);
  const double b_el = b.integral[top - 1] + f * (b.integral[top] - b.integral[top - 1]);
  const double partial = kGravity * (b.integral[top - 1] + b_el) / 2.0 * f * (thick.h[top] - thick.h[top - 1]);

  const auto r = cape_cin_core(thick.p, thick.t, thick.td, thick.h, thick.psfc, thick.t2, thick.td2, "sb", 100.0, 300.0,
                               std::nullopt);
  const HpaColumn below = up_to_level(thick, top - 1);  // parcel still positive at its top
  const auto base = cape_cin_core(below.p, below.t, below.td, below.h, below.psfc, below.t2, below.td2, "sb", 100.0,
                                  300.0, std::nullopt);
  EXPECT_GT(partial, 300.0);
  EXPECT_NEAR(r.cape_jkg - base.cape_jkg, partial, 1e-9 * r.cape_jkg);
  EXPECT_EQ(r.cin_jkg, base.cin_jkg);
  // With the partial layer the sparse column's CAPE is close to the full column's.
  const auto dense =
      cape_cin_core(full.p, full.t, full.td, full.h, full.psfc, full.t2, full.td2, "sb", 100.0, 300.0, std::nullopt);
  EXPECT_NEAR(r.cape_jkg, dense.cape_jkg, 0.03 * dense.cape_jkg);
}

// An integration top inside a layer ends the integral there the same way. The buoyancy is
// linear in height across the layer, so the energy E(s) gained from the layer's base up to
// the fraction s of its depth is quadratic in s: E(1/4) = (6 E(1/2) - E(1)) / 8.
TEST(CapeCinCore, TopInsideALayerCountsThePartialLayer) {
  const HpaColumn full = hpa_column(calc_test::analytic_column(40));
  const HpaColumn c = without_levels_between(full, 4200.0, 6100.0);
  std::size_t hi = 0;
  while (c.h[hi] < 6100.0) ++hi;
  const double z_lo = c.h[hi - 1], dz = c.h[hi] - c.h[hi - 1];
  auto cape_to = [&](double s) {
    return cape_cin_core(c.p, c.t, c.td, c.h, c.psfc, c.t2, c.td2, "sb", 100.0, 300.0, z_lo + s * dz).cape_jkg;
  };
  const double e0 = cape_to(0.0);
  const double e_quarter = cape_to(0.25) - e0, e_half = cape_to(0.5) - e0, e_one = cape_to(1.0) - e0;
  ASSERT_GT(e0, 0.0);
  EXPECT_GT(e_quarter, 0.0);
  EXPECT_GT(e_half, e_quarter);
  EXPECT_GT(e_one, e_half);
  EXPECT_NEAR(e_quarter, (6.0 * e_half - e_one) / 8.0, 1e-9 * e_one);
}

TEST(DowndraftCape, FewLevelsOrSurfaceSourceGiveZero) {
  EXPECT_EQ(downdraft_cape(std::vector<double>{1000.0, 900.0}, std::vector<double>{20.0, 10.0},
                           std::vector<double>{10.0, 0.0}),
            0.0);
  // theta-e grows with height: the surface is the source.
  const std::vector<double> p = {1000.0, 900.0, 800.0}, t = {20.0, 25.0, 30.0}, td = {0.0, 20.0, 25.0};
  EXPECT_EQ(downdraft_cape(p, t, td), 0.0);
}

// The downdraft leaves its source level at the wet-bulb temperature and descends
// moist-adiabatically; the sum is the lower-level difference times ln-p thickness.
TEST(DowndraftCape, StartsAtSourceWetBulb) {
  const std::vector<double> p = {1000.0, 900.0, 800.0, 700.0};
  const std::vector<double> t = {30.0, 22.0, 14.0, 8.0};
  const std::vector<double> td = {20.0, 12.0, -10.0, -20.0};
  // Lowest theta-e within 400 hPa is level 2 or 3.
  std::size_t src = 0;
  double best = 1e9;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const double te = theta_e_choice(p[i], t[i], td[i]);
    if (te < best) {
      best = te;
      src = i;
    }
  }
  ASSERT_GT(src, 0u);
  std::vector<double> down;
  for (std::size_t i = src + 1; i-- > 0;) down.push_back(p[i]);
  const double tw = wet_bulb_temperature(p[src], t[src], td[src]);
  EXPECT_LT(tw, t[src]);
  const auto path = moist_lapse(down, tw);
  double expected = 0.0;
  for (std::size_t j = 1; j < down.size(); ++j) {
    const std::size_t m = src - j;
    const double pv = virtual_temperature_approx(p[m], path[j], path[j]);
    const double ev = virtual_temperature_approx(p[m], t[m], td[m]);
    if (pv < ev) expected += (ev - pv) * kRd * std::fabs(std::log(p[m]) - std::log(p[m + 1]));
  }
  EXPECT_GT(expected, 0.0);
  EXPECT_DOUBLE_EQ(downdraft_cape(p, t, td), expected);
}

}  // namespace
