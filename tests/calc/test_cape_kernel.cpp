// The CAPE kernel's contract (hPa and C) and its one unit-detecting adapter, the moist path's
// two lookups, the parcel kind at the calculation layer's entry, and the ranges documented for
// the closed-form formulas (each against the reference it names).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic.hpp"
#include "trevan_math/composite.hpp"
#include "trevan_math/thermo.hpp"
#include "velmora_calc/severe.hpp"

using namespace trevan_math::thermo;

namespace {

using velmora_core::ParcelKind;

struct HpaColumn {
  std::vector<double> p, t, td, h;
  SurfaceValues surface;
};

HpaColumn hpa_column(const calc_test::Column& c) {
  HpaColumn o;
  for (std::size_t k = 0; k < c.p_pa.size(); ++k) {
    o.p.push_back(c.p_pa[k] / 100.0);
    o.t.push_back(c.t_c[k]);
    o.td.push_back(trevan_math::composite::dewpoint_from_mixing_ratio(c.q_kgkg[k], c.p_pa[k] / 100.0));
    o.h.push_back(c.h_m[k]);
  }
  o.surface = {c.p_pa[0] / 100.0 + 1.0, c.t_c[0] + 0.7, o.td[0]};
  return o;
}

CapeCinResult column(const HpaColumn& c, ParcelKind kind) {
  return cape_cin_column(c.p, c.t, c.td, c.h, c.surface, {kind, 100.0, 300.0}, std::nullopt);
}

void expect_same(const CapeCinResult& a, const CapeCinResult& b, std::string_view what) {
  EXPECT_EQ(a.cape_jkg, b.cape_jkg) << what;
  EXPECT_EQ(a.cin_jkg, b.cin_jkg) << what;
  EXPECT_EQ(a.lcl_m, b.lcl_m) << what;
  EXPECT_TRUE(a.lfc_m == b.lfc_m || (std::isnan(a.lfc_m) && std::isnan(b.lfc_m))) << what;
}

// In hPa and C the adapter passes the column through unchanged; its text reads as the
// calculation layer reads it (anything but "ml" and "mu" is surface-based).
TEST(CapeKernel, AdapterInHpaAndCelsiusIsTheKernel) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40));
  const struct {
    const char* text;
    ParcelKind kind;
  } cases[] = {{"sb", ParcelKind::SurfaceBased},
               {"ml", ParcelKind::MixedLayer},
               {"mu", ParcelKind::MostUnstable},
               {"ML", ParcelKind::SurfaceBased},
               {"xx", ParcelKind::SurfaceBased}};
  for (const auto& k : cases) {
    const auto a = cape_cin_core(c.p, c.t, c.td, c.h, c.surface.pressure_hpa, c.surface.temperature_c,
                                 c.surface.dewpoint_c, k.text, 100.0, 300.0, std::nullopt);
    expect_same(a, column(c, k.kind), k.text);
  }
  // A user-defined parcel has no start here: the kernel lifts the surface parcel.
  expect_same(column(c, ParcelKind::UserDefined), column(c, ParcelKind::SurfaceBased), "user-defined");
  EXPECT_GT(column(c, ParcelKind::SurfaceBased).cape_jkg, 500.0);
}

// A level written twice makes the moist path's pressures stop falling strictly, so its
// temperatures are found by the bracket search instead of by each level's place on the path.
// The repeated level adds a layer of no depth and changes nothing.
TEST(CapeKernel, RepeatedLevelTakesTheBracketSearchWithTheSameResult) {
  const HpaColumn c = hpa_column(calc_test::analytic_column(40));
  for (std::size_t k : {std::size_t{5}, std::size_t{20}, c.p.size() - 1}) {
    HpaColumn twice = c;
    twice.p.insert(twice.p.begin() + static_cast<std::ptrdiff_t>(k), c.p[k]);
    twice.t.insert(twice.t.begin() + static_cast<std::ptrdiff_t>(k), c.t[k]);
    twice.td.insert(twice.td.begin() + static_cast<std::ptrdiff_t>(k), c.td[k]);
    twice.h.insert(twice.h.begin() + static_cast<std::ptrdiff_t>(k), c.h[k]);
    ASSERT_LT(c.p[k], lcl_pressure(c.surface.pressure_hpa, c.surface.temperature_c, c.surface.dewpoint_c));
    expect_same(column(twice, ParcelKind::SurfaceBased), column(c, ParcelKind::SurfaceBased),
                "level " + std::to_string(k));
  }
}

// The gridded drivers take Pa and K from the input records and hand the kernel hPa and C: a
// surface pressure of 2100 hPa (a deep synthetic column) is not read a second time as Pa.
TEST(CapeKernel, GridUnitsAreFixedByTheInputRecords) {
  const calc_test::Column col = calc_test::analytic_column(40, 30.0, 0.8, 400.0, 100.0, 210000.0);
  const std::vector<double> psfc{211000.0}, t2{col.t_c[0] + 273.15 + 0.5}, q2{col.q_kgkg[0]}, zero{0.0};
  const std::vector<double> u(col.p_pa.size(), 0.0);
  const velmora_calc::ThermoVolumeInputs vol{col.p_pa, col.t_c, col.q_kgkg, col.h_m, u, u, col.p_pa.size()};
  const velmora_calc::SurfaceInputs sfc{psfc, t2, q2, zero, zero};
  const auto grid = velmora_calc::severe::compute_cape_cin(1, 1, vol, sfc, ParcelKind::SurfaceBased);
  const auto text = velmora_calc::severe::compute_cape_cin(1, 1, vol, sfc, "sb");
  ASSERT_TRUE(grid && text);
  EXPECT_EQ(grid->cape_jkg[0], text->cape_jkg[0]);

  HpaColumn c = hpa_column(col);
  c.surface = {2110.0, t2[0] - 273.15, trevan_math::composite::dewpoint_from_mixing_ratio(q2[0], 2110.0)};
  const CapeCinResult kernel = column(c, ParcelKind::SurfaceBased);
  EXPECT_EQ(grid->cape_jkg[0], kernel.cape_jkg);
  EXPECT_EQ(grid->cin_jkg[0], kernel.cin_jkg);
  EXPECT_EQ(grid->lcl_m[0], kernel.lcl_m);
  EXPECT_TRUE(std::isnan(grid->lfc_m[0]) && std::isnan(kernel.lfc_m));
  EXPECT_GT(kernel.lcl_m, 100.0);
  EXPECT_LT(kernel.lcl_m, 1000.0);
  // The unit-detecting adapter reads these hPa as Pa: another column altogether.
  const auto guessed = cape_cin_core(c.p, c.t, c.td, c.h, 2110.0, c.surface.temperature_c, c.surface.dewpoint_c, "sb",
                                     100.0, 300.0, std::nullopt);
  EXPECT_NE(guessed.cape_jkg, kernel.cape_jkg);
}

// --- Closed forms against their references ------------------------------------------------

// Saturation vapour pressure over water (hPa) by Goff and Gratch (1946), the formula behind
// the Smithsonian tables (List 1951).
double goff_gratch_hpa(double t_c) {
  const double t = t_c + 273.15, ts = 373.16;
  const double l = -7.90298 * (ts / t - 1.0) + 5.02808 * std::log10(ts / t) -
                   1.3816e-7 * (std::pow(10.0, 11.344 * (1.0 - t / ts)) - 1.0) +
                   8.1328e-3 * (std::pow(10.0, -3.49149 * (ts / t - 1.0)) - 1.0) + std::log10(1013.246);
  return std::pow(10.0, l);
}

TEST(ClosedForms, VapourPressuresAgainstGoffGratch) {
  for (double t = -50.0; t <= 100.0; t += 2.5) {
    EXPECT_NEAR(vapor_pressure_poly(t) / goff_gratch_hpa(t), 1.0, 0.0012) << t;
    if (t >= -40.0 && t <= 40.0) {
      EXPECT_NEAR(saturation_vapor_pressure(t + 273.15) / 100.0 / goff_gratch_hpa(t), 1.0, 0.005) << t;
    }
  }
}

// Bolton (1980) eq. 15: T_L = 1 / (1 / (Td - 56) + ln(T / Td) / 800) + 56, in K.
TEST(ClosedForms, LclTemperatureAgainstBoltonEq15) {
  for (double t : {-40.0, -20.0, 0.0, 15.0, 30.0, 45.0}) {
    for (double depression : {0.0, 2.0, 5.0, 10.0, 20.0, 30.0, 40.0}) {
      const double tk = t + 273.15, tdk = tk - depression;
      const double bolton = 1.0 / (1.0 / (tdk - 56.0) + std::log(tk / tdk) / 800.0) + 56.0 - 273.15;
      EXPECT_NEAR(lcl_temperature(t, t - depression), bolton, 0.1) << t << " " << depression;
    }
  }
}

TEST(ClosedForms, TemperatureAtMixingRatioInvertsTheMixingRatio) {
  for (double p : {200.0, 500.0, 850.0, 1050.0}) {
    for (double td = -60.0; td <= 40.0; td += 5.0) {
      EXPECT_NEAR(temperature_at_mixing_ratio(mixing_ratio_enhanced(p, td), p), td, 0.18) << p << " " << td;
    }
  }
}

// Bolton (1980) eq. 39 with his eqs. 10, 15 and 24; the choice formula reads low.
TEST(ClosedForms, ChoiceThetaEAgainstBoltonEq39) {
  for (double p : {500.0, 700.0, 850.0, 1000.0}) {
    for (double t = -30.0; t <= 35.0; t += 5.0) {
      for (double depression : {0.0, 5.0, 15.0}) {
        const double td = t - depression;
        if (mixing_ratio_enhanced(p, td) >= 10.0) continue;
        const double tk = t + 273.15, tdk = td + 273.15;
        const double e = 6.112 * std::exp(17.67 * td / (td + 243.5));
        const double r = 0.622 * e / (p - e);
        const double tl = 1.0 / (1.0 / (tdk - 56.0) + std::log(tk / tdk) / 800.0) + 56.0;
        const double theta_dl = tk * std::pow(1000.0 / (p - e), 0.2854) * std::pow(tk / tl, 0.28 * r);
        const double bolton = theta_dl * std::exp((3036.0 / tl - 1.78) * r * (1.0 + 0.448 * r)) - 273.15;
        EXPECT_NEAR(theta_e_choice(p, t, td), bolton, 3.3) << p << " " << t << " " << td;
      }
    }
  }
}

}  // namespace
