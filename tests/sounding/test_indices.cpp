// Indices, the two plain composites and the watch tree.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "columns.hpp"
#include "sondrel/params/composites.hpp"
#include "sondrel/params/indices.hpp"
#include "sondrel/watch_type.hpp"

namespace {

namespace indices = sondrel::params::indices;
namespace composites = sondrel::params::composites;
using sondrel_test::build;
using sondrel_test::kNaN;
using sondrel_test::make_column;

// The column stops at 600 hPa, so in pressure mode (true) the 700-500 layer has no value while
// 850-700 has one; in height mode (false) a half-metre layer is refused and 0-3000 m yields a
// rate.
TEST(LapseRate, RefusedLayers) {
  const auto low = build(make_column(25, 5, 6.5, 1000, 600, 25));
  EXPECT_FALSE(indices::lapse_rate(low, true, 700, 500));
  EXPECT_TRUE(indices::lapse_rate(low, true, 850, 700));
  EXPECT_FALSE(indices::lapse_rate(low, false, 1000, 1000.5));
  const auto lr = indices::lapse_rate(low, false, 0, 3000);
  ASSERT_TRUE(lr);
  // Virtual temperature: more than the column's 6.5 as the air dries with height.
  EXPECT_NEAR(*lr, 6.5, 1.0);
  EXPECT_GT(*lr, 6.5);
}

// Theta-e here never falls with height, and thetae_diff gives exactly 0 rather than a negative
// number; the Omaha sounding, by contrast, shows a drop of more than 20.
TEST(ThetaEDiff, ZeroWhenThetaERisesWithHeight) {
  // Warming with height and drying: theta-e increases.
  const auto prof = build(make_column(0, 10, -3.0, 1000, 500, 25, -1.0));
  const auto d = indices::thetae_diff(prof);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, 0.0);
  const auto oax = sondrel_test::oax();
  EXPECT_GT(*indices::thetae_diff(oax), 20.0);
}

// Each variant below is compared with an explicit bound on the intact column, so equality shows
// where the integration starts and stops when both bounds are left as nullopt.
TEST(PrecipWater, MissingDewpointAndTopOfData) {
  auto c = make_column(25, 5, 6.5, 1000, 500, 25);
  const auto prof = build(c);
  const auto pw = indices::precip_water(prof, std::nullopt, std::nullopt);
  ASSERT_TRUE(pw);
  EXPECT_EQ(*pw, *indices::precip_water(prof, std::nullopt, 500.0));  // 400 raised to the data's 500
  // A level without a dewpoint is bridged by its neighbours (a gap does not blank the layer)...
  auto gap = c;
  // Blanking one interior dewpoint may change the total by at most 1 %.
  gap.dwpc[5] = kNaN;
  const auto bridged = indices::precip_water(build(gap), std::nullopt, std::nullopt);
  ASSERT_TRUE(bridged);
  EXPECT_NEAR(*bridged, *pw, 0.01 * *pw);
  // ...the water starts at the lowest level holding a dewpoint...
  auto no_ground = c;
  // With the lowest dewpoint blanked, the sum must equal one started explicitly at the second
  // level, c.pres[1].
  no_ground.dwpc[0] = kNaN;
  const auto from_next = indices::precip_water(build(no_ground), std::nullopt, std::nullopt);
  ASSERT_TRUE(from_next);
  EXPECT_EQ(*from_next, *indices::precip_water(prof, c.pres[1], std::nullopt));
  // ...and ends at the highest.
  auto dry_aloft = c;
  // Every level with pressure under 600 hPa loses its dewpoint, so 600 hPa becomes the highest
  // moist level and the explicit top used for comparison.
  for (std::size_t i = 0; i < c.pres.size(); ++i) {
    if (c.pres[i] < 600.0) dry_aloft.dwpc[i] = kNaN;
  }
  const auto to_last = indices::precip_water(build(dry_aloft), std::nullopt, std::nullopt);
  ASSERT_TRUE(to_last);
  EXPECT_EQ(*to_last, *indices::precip_water(prof, std::nullopt, 600.0));
}

// A level without a dewpoint takes its neighbours' in ln p, no higher than its temperature: the
// README column at 850 hPa cooled to 12 degC, where the neighbours give 12.6 degC. Every sum and
// index reading the moisture is that of the column with 12 degC given there, and none that of
// the column with the 12.6 degC that would exceed the temperature.
TEST(MoistureSums, AGapLevelTakesNoDewpointAboveItsTemperature) {
  using V = std::vector<double>;
  const V pres{1000, 925, 850, 700, 500, 400, 300}, hght{110, 780, 1500, 3110, 5780, 7400, 9400};
  const V tmpc{30, 24, 12, 8, -10, -21, -36};
  // Builds the same column each time, varying only the 850 hPa dewpoint; the four trailing empty
  // inputs are left unset.
  const auto with = [&](double td850) {
    return *sondrel::profile::Profile::create(pres, hght, tmpc, V{22, 19, td850, -2, -25, -35, -48}, {}, {}, {}, {});
  };
  const auto gap = with(kNaN), capped = with(12.0);
  // Linear in ln p between 925 hPa (19) and 700 hPa (-2): ln(850/925) / ln(700/925) is about
  // 0.0846 / 0.2787 = 0.3035, so 19 - 21 * 0.3035 is about 12.63 degC, above the 12 degC
  // temperature.
  const double above = 19.0 + (-2.0 - 19.0) * std::log(850.0 / 925.0) / std::log(700.0 / 925.0);
  const auto over = with(above);
  // Captureless lambdas convert to plain function pointers, which lets one table hold all five
  // readers.
  const struct {
    const char* name;
    std::optional<double> (*value)(const sondrel::profile::Profile&);
  } sums[] = {
      {"precipitable water", [](const auto& p) { return indices::precip_water(p, std::nullopt, std::nullopt); }},
      {"mean mixing ratio 925-700", [](const auto& p) { return indices::mean_mixratio(p, 925.0, 700.0); }},
      {"mean relative humidity 925-700", [](const auto& p) { return indices::mean_relh(p, 925.0, 700.0); }},
      {"K index", [](const auto& p) { return indices::k_index(p); }},
      {"total totals", [](const auto& p) { return indices::t_totals(p); }},
  };
  // The gap must match the capped column exactly and stay below the uncapped one, for every sum.
  for (const auto& sum : sums) {
    const auto g = sum.value(gap), c = sum.value(capped), o = sum.value(over);
    ASSERT_TRUE(g && c && o) << sum.name;
    EXPECT_EQ(*g, *c) << sum.name;
    EXPECT_LT(*g, *o) << sum.name;
  }
}

// A layer from 900 to 900 hPa holds nothing and gives no value; with both bounds nullopt,
// mean_relh still finds a layer.
TEST(LayerMeans, EmptyLayerHasNoValue) {
  const auto prof = build(make_column(25, 5));
  EXPECT_FALSE(indices::mean_mixratio(prof, 900.0, 900.0));
  EXPECT_FALSE(indices::mean_relh(prof, 900.0, 900.0));
  EXPECT_TRUE(indices::mean_relh(prof, std::nullopt, std::nullopt));
}

TEST(TempLevel, ExactLevelWinsOverACrossingBelow) {
  // 2 degC at 1000, -1 at 900 (a crossing of 0 below), then 0 exactly at 800.
  const auto prof = *sondrel::profile::Profile::create(
      std::vector<double>{1000, 900, 800, 700}, std::vector<double>{0, 900, 1900, 3000},
      std::vector<double>{2, -1, 0, -8}, std::vector<double>{0, -3, -2, -12}, {}, {}, {}, {});
  // Returns 800, not the 0 degC crossing between 1000 and 900 hPa.
  EXPECT_EQ(*indices::temp_lvl(prof, false, 0.0), 800.0);
  // The warmest level is 2 degC, so 10 degC is never reached.
  EXPECT_FALSE(indices::temp_lvl(prof, false, 10.0));  // colder everywhere
  EXPECT_TRUE(indices::temp_lvl(prof, true, -2.0));
}

// Both indices are rebuilt from the same pressure-interpolated temperatures and dewpoints, so they
// must agree to double precision.
TEST(Totals, KIndexAndTotalTotals) {
  const auto prof = build(make_column(25, 5));
  const double t850 = prof.interp_by_pressure(prof.tmpc, 850), t700 = prof.interp_by_pressure(prof.tmpc, 700);
  const double t500 = prof.interp_by_pressure(prof.tmpc, 500);
  const double td850 = prof.interp_by_pressure(prof.dwpc, 850), td700 = prof.interp_by_pressure(prof.dwpc, 700);
  EXPECT_DOUBLE_EQ(*indices::k_index(prof), (t850 - t500) + td850 - (t700 - td700));
  EXPECT_DOUBLE_EQ(*indices::t_totals(prof), (t850 - t500) + (td850 - t500));
  // This column ends at 600 hPa and lacks the 500 hPa level that the K index reads.
  EXPECT_FALSE(indices::k_index(build(make_column(25, 5, 6.5, 1000, 600))));
}

TEST(Ship, Band) {
  // A sixth argument of -9999.5 or NaN gives no value, while -9997.5 (2 away from -9999) gives
  // one.
  EXPECT_FALSE(composites::ship(3000, 13, 7, -15, 20, -9999.5));
  EXPECT_FALSE(composites::ship(3000, 13, 7, -15, 20, kNaN));
  EXPECT_TRUE(composites::ship(3000, 13, 7, -15, 20, -9997.5));  // outside the band of width 1
  const double full = 650.0 * 12.0 * 7.0 * -15.0 * -20.0 / 42000000.0;
  // The unscaled product is 650 * 12 * 7 * 15 * 20 / 42e6 = 0.39, and the expected result is half
  // of that, 0.195.
  EXPECT_DOUBLE_EQ(*composites::ship(650, 12, 7, -15, 20, 3000), full * 0.5);
  // Clamps: mixing ratio to 11..13.6, shear to 7..27, t500 to -5.5 at most.
  EXPECT_DOUBLE_EQ(*composites::ship(2000, 20, 7, 0, 40, 3000), 2000.0 * 13.6 * 7.0 * -5.5 * -27.0 / 42000000.0);
}

TEST(VtpMod, ShearTermAtTwenty) {
  const double base_args[] = {1700, 250, 20, 700, -10, 120, 8.5};
  // A shear of exactly 20 zeroes the result; 20.0001 gives 20.0001 / 30 times the other factors, 1
  // * 1 * 2 * 2.
  EXPECT_EQ(
      *composites::vtp_mod(base_args[0], base_args[1], 20.0, base_args[3], base_args[4], base_args[5], base_args[6]),
      0.0);
  const double just_above = *composites::vtp_mod(1700, 250, 20.0001, 700, -10, 120, 8.5);
  EXPECT_NEAR(just_above, 20.0001 / 30.0 * 1.0 * 1.0 * 2.0 * 2.0, 1e-9);
  // The LCL term jumps just above 750 m.
  EXPECT_NEAR(*composites::vtp_mod(1700, 250, 45, 750.001, -10, 120, 8.5) /
                  *composites::vtp_mod(1700, 250, 45, 750, -10, 120, 8.5),
              (1750.0 - 750.001) / 750.0, 1e-9);
  // A fifth argument of -9999 leaves the index absent.
  EXPECT_FALSE(composites::vtp_mod(1700, 250, 45, 750, -9999, 120, 8.5));
}

using sondrel::watch_type::possible_watch;
using sondrel::watch_type::WatchInputs;
using Codes = std::vector<std::uint8_t>;

// Fields not assigned here, such as stp_cin, ship or precip_type, keep the initial values
// WatchInputs gives them.
WatchInputs zeros() {
  WatchInputs w;
  w.tor_speed = 0;
  w.sb_lcl_hght = w.ml_lcl_hght = w.ml_cin = w.mu_cin = w.eff_base = 0;
  w.sfc_tmpc = w.sfc_dwpc = w.sfc_pres = w.sfc_wspd = 0;
  return w;
}

// Every expected list ends with code 8, the all-zero input included; vector equality also checks
// the order of the codes.
TEST(WatchType, Cases) {
  const struct {
    const char* name;
    WatchInputs in;
    Codes expect;
  } cases[] = {
      {"all zero", zeros(), {8}},
      {"strong effective STP",
       [] {
         auto w = zeros();
         w.stp_cin = 3.5;
         w.stp_fixed = 2;
         w.ml_cin = -100;
         return w;
       }(),
       {1, 3, 8}},
      {"NaN speed, deep shear still fires rule 3",
       [] {
         auto w = zeros();
         w.stp_cin = 1.5;
         // A NaN storm speed does not block code 3 when the 0-8 km shear is 41.
         w.tor_speed = kNaN;
         w.shear_0_8km = 41;
         w.ml_cin = -10;
         return w;
       }(),
       {1, 3, 8}},
      {"marginal by helicity",
       [] {
         auto w = zeros();
         w.stp_cin = 0.8;
         w.srh_0_1km = 150;
         w.ml_cin = -40;
         w.mu_cin = -100;
         return w;
       }(),
       {2, 8}},
      {"not surface based",
       [] {
         auto w = zeros();
         w.stp_cin = 5;
         w.stp_fixed = 5;
         // A NaN or a 250 m effective base removes code 1 but keeps code 3.
         w.eff_base = kNaN;
         return w;
       }(),
       {3, 8}},
      {"raised base",
       [] {
         auto w = zeros();
         w.stp_cin = 5;
         w.stp_fixed = 5;
         w.eff_base = 250.0;
         return w;
       }(),
       {3, 8}},
      {"blizzard",
       [] {
         auto w = zeros();
         w.precip_type = "Light Snow";
         w.sfc_wspd = 31;
         w.sfc_tmpc = -2;
         return w;
       }(),
       {6, 8}},
      {"lower-case snow",
       [] {
         auto w = zeros();
         // The same case in lower case gets no code 6, so the precipitation-type match depends on
         // case.
         w.precip_type = "light snow";
         w.sfc_wspd = 31;
         w.sfc_tmpc = -2;
         return w;
       }(),
       {8}},
      {"heat",
       [] {
         auto w = zeros();
         w.sfc_tmpc = 35;
         w.sfc_dwpc = 25;
         return w;
       }(),
       {7, 8}},
      {"cool day",
       [] {
         auto w = zeros();
         w.sfc_tmpc = 4;
         w.sfc_dwpc = 3;
         return w;
       }(),
       {8}},
      {"code 5",
       [] {
         auto w = zeros();
         w.code5_level = 2;
         w.code5_value = 10;
         return w;
       }(),
       {5, 8}},
      {"marginal severe",
       [] {
         auto w = zeros();
         w.ship = 0.6;
         w.mu_cin = -60;
         return w;
       }(),
       {4, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(possible_watch(c.in), c.expect) << c.name;
}

TEST(WatchType, HeatIndexBelowFortyIsTheTemperature) {
  // At 4 degC the result is the plain conversion, 39.2 degF, below the 40 degF threshold.
  EXPECT_DOUBLE_EQ(sondrel::watch_type::heat_index_f(4.0, 3.0), 4.0 * 9.0 / 5.0 + 32.0);
  // At 35 degC with a 25 degC dewpoint, the heat index exceeds 105 degF, the same inputs that gave
  // code 7 above.
  EXPECT_GT(sondrel::watch_type::heat_index_f(35.0, 25.0), 105.0);
}

}  // namespace
