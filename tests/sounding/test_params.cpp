// The parameter set: SPC's printed table for Omaha 2014-06-16 19Z, the cases without wind,
// without an inflow layer and without the 500 hPa level, and the set's own composites.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "columns.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/winds.hpp"

namespace {

namespace compositor = sondrel::render::compositor;
using compositor::ComputedParams;
using sondrel_test::build;
using sondrel_test::kNaN;
using sondrel_test::make_column;

constexpr double kKt = 0.514444;  // m/s per kt
constexpr double kFt = 0.3048;    // m per ft

double mag(const compositor::Pair& v) { return std::hypot(v.first, v.second); }
double dir(const compositor::Pair& v) {
  double d = std::atan2(v.first, v.second) * 57.29577951308232 + 180.0;
  return d >= 360.0 ? d - 360.0 : d;
}
double val(const std::optional<double>& x) { return x.value_or(kNaN); }

const ComputedParams& omaha() {
  static const ComputedParams params = compositor::compute_all_params(sondrel_test::oax());
  return params;
}

struct SpcRow {
  const char* name;
  std::function<double(const ComputedParams&)> get;
  double spc;
  double tolerance;  // absolute, in the unit SPC prints
};

// SPC's table as printed (units as printed: J/kg, m, ft, in, degF, g/kg, %, degC/km, m2/s2,
// kt, deg). Tolerances: what the printed rounding allows plus the interpolation and
// virtual-temperature choices that differ between the two analyses (a few per cent for
// energies, a few units for helicity); wider where SPC's definition differs from ours:
//   DCAPE   SPC's source layer and descent differ slightly (4 %);
//   ConvT   SPC lifts a slightly different mixing ratio (3 degF);
//   MidRH, LowRH  SPC averages other layers than 700-500 hPa and the lowest 100 hPa;
//   TEI     SPC interpolates theta-e to the 3 km top, we take the levels below it;
//   Bunkers, critical angle: the non-parcel 0-6 km method against SPC's parcel-based one.
const SpcRow kSpcRows[] = {
    {"SB CAPE", [](const auto& c) { return c.sb_parcel.cape; }, 5765, 120},
    {"SB CIN", [](const auto& c) { return c.sb_parcel.cin; }, -1, 2},
    {"SB LCL", [](const auto& c) { return c.sb_parcel.lcl_hght; }, 513, 15},
    {"SB LI", [](const auto& c) { return c.sb_parcel.li_500; }, -14, 1},
    {"SB LFC", [](const auto& c) { return c.sb_parcel.lfc_hght; }, 613, 20},
    {"SB EL (ft)", [](const auto& c) { return c.sb_parcel.el_hght / kFt; }, 45532, 300},
    {"ML CAPE", [](const auto& c) { return c.ml_parcel.cape; }, 4203, 100},
    {"ML CIN", [](const auto& c) { return c.ml_parcel.cin; }, -58, 5},
    {"ML LCL", [](const auto& c) { return c.ml_parcel.lcl_hght; }, 1003, 20},
    {"ML LI", [](const auto& c) { return c.ml_parcel.li_500; }, -11, 1},
    {"ML LFC", [](const auto& c) { return c.ml_parcel.lfc_hght; }, 2393, 40},
    {"ML EL (ft)", [](const auto& c) { return c.ml_parcel.el_hght / kFt; }, 44467, 300},
    {"MU start (hPa)", [](const auto& c) { return c.mu_parcel.pres; }, 965, 0.5},
    {"MU CAPE", [](const auto& c) { return c.mu_parcel.cape; }, 5765, 120},
    {"PW (in)", [](const auto& c) { return val(c.precip_water); }, 1.53, 0.03},
    {"K", [](const auto& c) { return val(c.k_index); }, 37, 1},
    {"3CAPE", [](const auto& c) { return c.ml_parcel.cape_0_3km; }, 20, 5},
    {"DCAPE", [](const auto& c) { return c.downdraft.dcape; }, 1532, 70},
    {"WBZ (ft)", [](const auto& c) { return val(c.wbz_agl) / kFt; }, 11441, 150},
    {"FZL (ft)", [](const auto& c) { return val(c.frz_lvl_agl) / kFt; }, 13958, 150},
    {"ConvT (F)", [](const auto& c) { return val(c.conv_t) * 9 / 5 + 32; }, 91, 4},
    {"MaxT (F)", [](const auto& c) { return val(c.max_t) * 9 / 5 + 32; }, 91, 1.5},
    {"MeanW (g/kg)", [](const auto& c) { return val(c.mean_mixratio); }, 16.5, 0.5},
    {"LowRH (%)", [](const auto& c) { return val(c.low_rh); }, 72, 10},
    {"MidRH (%)", [](const auto& c) { return val(c.mid_rh); }, 47, 17},
    {"TEI", [](const auto& c) { return val(c.thetae_diff); }, 38, 6},
    {"sfc-3km lapse", [](const auto& c) { return val(c.lapse_0_3km); }, 6.6, 0.15},
    {"3-6km lapse", [](const auto& c) { return val(c.lapse_3_6km); }, 8.6, 0.15},
    {"850-500 lapse", [](const auto& c) { return val(c.lapse_850_500); }, 7.8, 0.15},
    {"700-500 lapse", [](const auto& c) { return val(c.lapse_700_500); }, 8.8, 0.15},
    {"SRH 0-1 km", [](const auto& c) { return c.srh_0_1km[0]; }, 348, 20},
    {"SRH 0-3 km", [](const auto& c) { return c.srh_0_3km[0]; }, 586, 30},
    {"SRH eff", [](const auto& c) { return val(c.esrh); }, 528, 25},
    {"shear 0-1 km", [](const auto& c) { return mag(c.shear_0_1km); }, 31, 1.5},
    {"shear 0-3 km", [](const auto& c) { return mag(c.shear_0_3km); }, 47, 1.5},
    {"shear 0-6 km", [](const auto& c) { return mag(c.shear_0_6km); }, 56, 1.5},
    {"shear 0-8 km", [](const auto& c) { return mag(c.shear_0_8km); }, 59, 1.5},
    {"EBWD (kt)", [](const auto& c) { return val(c.ebwd) / kKt; }, 60, 2},
    {"Bunkers right dir", [](const auto& c) { return dir(c.bunkers_right); }, 226, 5},
    {"Bunkers right kt", [](const auto& c) { return mag(c.bunkers_right); }, 26, 4},
    {"Bunkers left dir", [](const auto& c) { return dir(c.bunkers_left); }, 204, 5},
    {"Bunkers left kt", [](const auto& c) { return mag(c.bunkers_left); }, 52, 4},
    {"Corfidi down dir", [](const auto& c) { return dir(c.corfidi_downshear); }, 255, 3},
    {"Corfidi down kt", [](const auto& c) { return mag(c.corfidi_downshear); }, 78, 3},
    {"Corfidi up dir", [](const auto& c) { return dir(c.corfidi_upshear); }, 283, 3},
    {"Corfidi up kt", [](const auto& c) { return mag(c.corfidi_upshear); }, 42, 3},
    {"critical angle", [](const auto& c) { return c.critical_angle; }, 106, 8},
    {"SCP", [](const auto& c) { return val(c.scp); }, 60.8, 4},
    {"STP (cin)", [](const auto& c) { return val(c.stp_cin); }, 13.8, 1},
    {"STP (fixed)", [](const auto& c) { return val(c.stp_fixed); }, 12.5, 1},
    {"SHIP", [](const auto& c) { return val(c.ship); }, 4.9, 0.3},
};

TEST(ParamSet, OmahaMatchesSpcTable) {
  for (const auto& row : kSpcRows) EXPECT_NEAR(row.get(omaha()), row.spc, row.tolerance) << row.name;
}

// The published values for Nashville 2014-07-28 00Z (the data README, section 6).
TEST(ParamSet, NashvilleMatchesPublishedValues) {
  const auto c = compositor::compute_all_params(*sondrel::profile::read_spc_text(
      sondrel_test::read_file(std::string(VELMORA_SHARED_DATA) + "/soundings/sharppy/14072800.BNA")));
  EXPECT_NEAR(val(c.ship), 1.7, 0.1);
  EXPECT_NEAR(val(c.stp_fixed), 1.9, 0.15);
  EXPECT_NEAR(val(c.stp_cin), 1.9, 0.15);
  EXPECT_NEAR(val(c.thetae_diff), 44, 2);
}

// The effective bulk wind difference reaches half way to the most-unstable EL; the inflow
// layer's own shear is much smaller on this day.
TEST(ParamSet, OmahaEffectiveShearIsNotTheInflowLayerShear) {
  const auto prof = sondrel_test::oax();
  const auto& c = omaha();
  const auto inflow = sondrel::winds::wind_shear(prof, c.eff_inflow.first, c.eff_inflow.second);
  ASSERT_TRUE(inflow);
  EXPECT_NEAR(mag(*inflow), 43, 2);  // SPC's "Eff Inflow Layer" shear
  EXPECT_NEAR(*c.ebwd / kKt, 60, 2);
  // Either end missing: absent.
  auto no_el = c.mu_parcel;
  no_el.el_hght = kNaN;
  EXPECT_FALSE(compositor::effective_bulk_wind_difference(prof, c.eff_inflow.first, no_el));
  EXPECT_FALSE(compositor::effective_bulk_wind_difference(prof, kNaN, c.mu_parcel));
}

// The inflow base is at the surface: the tornado tree sees a base height of exactly 0.
TEST(ParamSet, OmahaSurfaceBasedInflowReachesTheTornadoCodes) {
  EXPECT_EQ(omaha().eff_inflow.first, 965.0);
  EXPECT_EQ(omaha().watch_code, 1);
}

TEST(ParamSet, OmahaWithoutItsBelowGroundRowIsTheSame) {
  auto prof = sondrel_test::oax();
  std::vector<double> p(prof.pres.begin() + 1, prof.pres.end()), h(prof.hght.begin() + 1, prof.hght.end()),
      t(prof.tmpc.begin() + 1, prof.tmpc.end()), td(prof.dwpc.begin() + 1, prof.dwpc.end()),
      d(prof.wdir.begin() + 1, prof.wdir.end()), s(prof.wspd.begin() + 1, prof.wspd.end());
  const auto trimmed = compositor::compute_all_params(*sondrel::profile::Profile::create(p, h, t, td, d, s, {}, {}));
  const auto& full = omaha();
  for (const auto& row : kSpcRows) EXPECT_EQ(row.get(trimmed), row.get(full)) << row.name;
  EXPECT_EQ(trimmed.sb_parcel.trace_vtmp, full.sb_parcel.trace_vtmp);
  EXPECT_EQ(trimmed.downdraft.trace_tmpc, full.downdraft.trace_tmpc);
  EXPECT_EQ(trimmed.eff_inflow, full.eff_inflow);
  EXPECT_EQ(trimmed.mean_wind_0_6km, full.mean_wind_0_6km);
  EXPECT_EQ(val(trimmed.vtp_mod), val(full.vtp_mod));
  EXPECT_EQ(val(trimmed.tehi), val(full.tehi));
}

TEST(ParamSet, NoWind) {
  const auto c = compositor::compute_all_params(build(make_column(30, 3, 7.5), false));
  EXPECT_TRUE(std::isnan(c.bunkers_right.first) && std::isnan(c.corfidi_upshear.first));
  EXPECT_TRUE(std::isnan(c.srh_0_1km[0]) && std::isnan(c.shear_0_6km.first) && std::isnan(c.mean_wind_0_6km.first));
  EXPECT_TRUE(std::isnan(c.critical_angle));
  for (const auto* o : {&c.esrh, &c.ebwd, &c.stp_fixed, &c.stp_cin, &c.scp, &c.ship, &c.tehi, &c.tts, &c.vtp_mod,
                        &c.ehi_0_1km, &c.ehi_0_3km}) {
    EXPECT_FALSE(o->has_value());
  }
  EXPECT_TRUE(c.k_index && c.precip_water && c.lapse_700_500);
  EXPECT_GT(c.sb_parcel.cape, 1000.0);
}

TEST(ParamSet, NoInflowLayer) {
  // Dry and stable: no parcel reaches 100 J/kg.
  const auto c = compositor::compute_all_params(build(make_column(5, 25, -2.0, 1000, 100, 25, 0.0)));
  EXPECT_TRUE(std::isnan(c.eff_inflow.first) && std::isnan(c.eff_inflow.second));
  for (const auto* o : {&c.esrh, &c.ebwd, &c.stp_cin, &c.scp}) EXPECT_FALSE(o->has_value());
  EXPECT_TRUE(c.stp_fixed.has_value());
  EXPECT_EQ(c.watch_code, 8);
}

TEST(ParamSet, EndingBelow500) {
  const auto c = compositor::compute_all_params(build(make_column(30, 3, 7.5, 1000, 550, 25)));
  for (const auto* o : {&c.lapse_700_500, &c.lapse_850_500, &c.ship, &c.vtp_mod}) EXPECT_FALSE(o->has_value());
}

TEST(ParamSet, MaxTemperature) {
  // Surface 1000 hPa, 15 degC at 900 hPa.
  auto prof = *sondrel::profile::Profile::create(
      std::vector<double>{1000, 900, 800, 700}, std::vector<double>{100, 1000, 2000, 3100},
      std::vector<double>{22, 15, 8, 0}, std::vector<double>{15, 10, 0, -10}, {}, {}, {}, {});
  const auto c = compositor::compute_all_params(prof);
  ASSERT_TRUE(c.max_t);
  EXPECT_DOUBLE_EQ(*c.max_t, (15 + 273.15 + 2) * std::pow(1000.0 / 900.0, 0.28571426) - 273.15);
  EXPECT_NEAR(*c.max_t, 25.9, 0.05);
}

TEST(ParamSet, CalmWindAtOneKilometre) {
  auto col = make_column(25, 5);
  for (double& s : col.wspd) s = 0.0;
  const auto c = compositor::compute_all_params(build(col));
  EXPECT_EQ(c.wind_1km, (compositor::Pair{0.0, 0.0}));
}

TEST(Composites, FormulaCases) {
  EXPECT_LT(*compositor::stp_fixed(2000, 800, -200, 25), 0.0);     // negative helicity: negative STP
  EXPECT_EQ(*compositor::stp_cin(2000, -200, 25, 800, -10), 0.0);  // never below 0
  EXPECT_FALSE(compositor::stp_cin(2000, 200, 25, 800, -9999));
  EXPECT_DOUBLE_EQ(*compositor::scp(3000, 300, 25), 3.0 * 6.0 * 1.0);
  // A mixed-layer CIN of -150 forces both low-level composites to 0 (present, not absent).
  const auto [tehi, tts] = compositor::low_level_composites(3000, 200, 800, -150, -20, 300, 25);
  ASSERT_TRUE(tehi && tts);
  EXPECT_EQ(*tehi, 0.0);
  EXPECT_EQ(*tts, 0.0);
  const auto [tehi2, tts2] = compositor::low_level_composites(3000, 200, 800, -50, -20, 300, 25);
  EXPECT_GT(*tehi2, 0.0);
  EXPECT_GT(*tts2, 0.0);
}

// A surface at 1100 hPa, the deepest level a profile takes, gets the whole set (deeper levels
// are refused when the profile is built).
TEST(ParamSet, SurfaceAtTheDeepestAcceptedLevel) {
  const auto params = compositor::compute_all_params(build(make_column(25, 5, 6.5, 1100.0)));
  EXPECT_EQ(params.sb_parcel.pres, 1100.0);
  EXPECT_TRUE(params.precip_water.has_value());
  EXPECT_TRUE(std::isfinite(params.sb_parcel.cape) && std::isfinite(params.mu_parcel.lcl_hght));
}

}  // namespace
