// Parcel kernels, the parcel's start, the full lift, the light lift, downdraft CAPE and the
// effective inflow layer, on synthetic columns and on the Omaha sounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "columns.hpp"
#include "sondrel/params/cape.hpp"

namespace {

namespace cape = sondrel::params::cape;
using sondrel_test::build;
using sondrel_test::kNaN;
using sondrel_test::make_column;
using V = std::vector<double>;

cape::Profile parcel_profile(const sondrel_test::Column& c) { return cape::Profile::from_profile(build(c)); }

TEST(Wetlift, AtThousandHectopascalsIsTheSaturationPotentialTemperature) {
  const struct { double p, t, p2; } cases[] = {{850, 10, 1000}, {500, -20, 1000.0005}, {700, 0, 999.9995}};
  for (const auto& c : cases) {
    const double th = cape::theta(c.p, c.t);
    EXPECT_EQ(cape::wetlift(c.p, c.t, c.p2), th - cape::wobus(th) + cape::wobus(c.t));
  }
}

TEST(Wetlift, ToItsOwnPressureWithinTheIterationTolerance) {
  for (double t : {-40.0, -10.0, 0.0, 15.0, 30.0}) {
    for (double p : {950.0, 700.0, 400.0}) EXPECT_NEAR(cape::wetlift(p, t, p), t, 0.1) << p << " " << t;
  }
  EXPECT_TRUE(std::isnan(cape::wetlift(kNaN, 10, 500)));
}

TEST(Kernels, DerivedConstants) {
  EXPECT_DOUBLE_EQ(sondrel::constants::kInversePoisson, 3.5000003150000283);
  EXPECT_DOUBLE_EQ(std::pow(10.0, sondrel::constants::kPoisson), sondrel::constants::kDescent100To1000);
}

sondrel::profile::Profile temps(V t) {
  V p, h, td;
  for (std::size_t i = 0; i < t.size(); ++i) {
    p.push_back(1000.0 - 100.0 * static_cast<double>(i));
    h.push_back(1000.0 * static_cast<double>(i));
    td.push_back(t[i] - 5);
  }
  auto prof = sondrel::profile::Profile::create(p, h, t, td, {}, {}, {}, {});
  return *prof;
}

TEST(TempLevel, CrossingsFromTheFirstLevel) {
  const struct {
    const char* name;
    V t;
    double target, expect;
  } cases[] = {
      {"two equal levels: the lower one", {10, 0, 0, -10}, 0.0, 900.0},
      {"never reached", {10, 5, 2, 1}, -5.0, kNaN},
      {"inversion", {-5, 0, -3, -10}, -2.0, std::exp(std::log(1000.0) + 0.6 * (std::log(900.0) - std::log(1000.0)))},
  };
  for (const auto& c : cases) {
    const auto prof = cape::Profile::from_profile(temps(c.t));
    const double got = cape::temp_lvl(prof, c.target);
    if (std::isnan(c.expect)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_NEAR(got, c.expect, 1e-9) << c.name;
    }
  }
}

TEST(MostUnstable, RefusedRangesAnswerTheBottom) {
  const auto prof = parcel_profile(make_column(25, 5));
  EXPECT_EQ(cape::most_unstable_level(prof, 800, 900), 800.0);  // pbot above ptop: no sampling
  auto dry = make_column(25, 5);
  for (double& td : dry.dwpc) td = kNaN;
  EXPECT_EQ(cape::most_unstable_level(cape::Profile::from_profile(build(dry)), 1000, 700), 1000.0);
}

TEST(DefineParcel, MixedLayerWithNoInteriorLevelAveragesTheEnds) {
  auto c = make_column(25, 5, 6.5, 1000, 100, 150);  // 1000, 850, 700 ...: nothing strictly inside 900-1000
  const auto prof = parcel_profile(c);
  const auto d = cape::define_parcel(prof, cape::MixedLayer{100});
  const double t900 = cape::log_p_interp(prof, prof.tmpc, 900);
  const double theta_mean = (cape::theta(1000, prof.tmpc[0]) + cape::theta(900, t900)) / 2.0 + 273.15;
  EXPECT_NEAR(d.tmpc, theta_mean * std::pow(1.0, 0.28571426) - 273.15, 1e-9);
  const double td900 = cape::log_p_interp(prof, prof.dwpc, 900);
  EXPECT_NEAR(d.dwpc, cape::temp_at_mixing_ratio(cape::mixing_ratio(950.0, (prof.dwpc[0] + td900) / 2.0), 1000.0),
              1e-9);
  EXPECT_EQ(d.pres, 1000.0);
  EXPECT_EQ(d.kind.index(), 3u);
}

TEST(DefineParcel, MostUnstableOutsideTheProfileHasNoTemperature) {
  // The only level with a temperature has no pressure: the start lies outside the profile.
  auto p = sondrel::profile::Profile::create(V{1000, 900, kNaN}, V{0, 900, 2000}, V{kNaN, kNaN, 10}, V{5, 5, 5}, {}, {},
                                             {}, {});
  ASSERT_TRUE(p);
  const auto prof = cape::Profile::from_profile(*p);
  const auto d = cape::define_parcel(prof, cape::MostUnstable{300});
  EXPECT_TRUE(std::isnan(d.tmpc) && std::isnan(d.dwpc));
}

TEST(DefineParcel, SurfaceAndCustom) {
  const auto prof = parcel_profile(make_column(25, 5));
  const auto s = cape::define_parcel(prof, cape::Surface{});
  EXPECT_EQ(s.pres, 1000.0);
  EXPECT_EQ(s.tmpc, 25.0);
  const auto c = cape::define_parcel(prof, cape::Custom{900, 12, 3});
  EXPECT_EQ(c.pres, 900.0);
  EXPECT_EQ(c.dwpc, 3.0);
  const auto m = cape::define_parcel(prof, cape::SurfaceMoistLayer{50});
  EXPECT_EQ(m.tmpc, 25.0);
  EXPECT_LT(m.dwpc, 20.0);  // the layer dries with height
}

TEST(Parcelx, ParcelThatNeverRisesHasNoCapeAndNoCin) {
  // Very dry and stable: a strong inversion above a cool surface.
  auto c = make_column(5, 25, -2.0, 1000, 100, 25, 0.0, -60.0);
  const auto prof = parcel_profile(c);
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  EXPECT_EQ(r.cape, 0.0);
  EXPECT_EQ(r.cin, 0.0);
  EXPECT_TRUE(std::isnan(r.lfc_pres));
  EXPECT_EQ(r.el_pres, r.trace_pres[1]);  // colder at the bottom of its moist ascent
  EXPECT_EQ(r.mpl_pres, r.trace_pres[1]);
}

TEST(Parcelx, LfcAtTheLcl) {
  // Nearly saturated and steep: buoyant from the LCL on.
  const auto prof = parcel_profile(make_column(30, 0.5, 9.0, 1000, 200, 25, 0.0));
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  EXPECT_GT(r.cape, 1000.0);
  EXPECT_EQ(r.lfc_pres, r.lcl_pres);
  EXPECT_EQ(r.lfc_hght, r.lcl_hght);
}

TEST(Parcelx, MostUnstableStartsAtItsOwnPressure) {
  const auto prof = parcel_profile(make_column(30, 8, 7.0));
  const auto r = cape::parcelx(prof, cape::ParcelDefinition{cape::Custom{900, 22, 18}, 900, 22, 18});
  EXPECT_EQ(r.trace_pres[0], 900.0);
  const auto below = cape::parcelx(prof, cape::ParcelDefinition{cape::Custom{900, 22, 18}, 900, 22, 18}, 850.0);
  EXPECT_EQ(below.trace_pres[0], 850.0);
}

TEST(Parcelx, LclAboveTheGroundIsTheSurfacePressure) {
  const auto prof = parcel_profile(make_column(25, 5));
  const auto r = cape::parcelx(prof, cape::ParcelDefinition{cape::Custom{1000, 20, 24}, 1000, 20, 24});
  EXPECT_EQ(r.lcl_pres, 1000.0);
  EXPECT_GT(r.trace_pres[1], 1000.0);
}

// A parcel still warmer than its surroundings at the top of the data has no EL: its search
// runs past the data, and the EL pressure stays missing like its height.
TEST(Parcelx, ParcelBuoyantToTheTopOfTheDataHasNoElPressure) {
  auto c = make_column(30, 0.5, 9.0, 1000, 300, 25, 0.0, -60.0);
  c.hght.back() = c.hght[c.hght.size() - 2];  // a repeated top height: a zero-energy last layer
  const auto prof = parcel_profile(c);
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  EXPECT_GT(r.cape, 1000.0);
  EXPECT_TRUE(std::isnan(r.el_pres));
  EXPECT_TRUE(std::isnan(r.el_hght));
  EXPECT_TRUE(std::isnan(r.mpl_pres));
}

TEST(Parcelx, NoEquilibriumLevelWithoutANegativeLayer) {
  const auto prof = parcel_profile(make_column(30, 0.5, 9.0, 1000, 300, 25, 0.0, -60.0));
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  EXPECT_TRUE(std::isnan(r.el_pres));
}

// Colder than its surroundings through the first layer above its LCL, the parcel first gets
// its EL and MPL at the bottom of its moist ascent; the LFC found just above clears both, the
// MPL's height with its pressure. With thousands of J/kg its energy outlasts the data: no MPL.
// Where the negative area above the EL does balance it (Omaha), the height is the pressure's.
TEST(Parcelx, MaximumParcelLevelHeightGoesWithItsPressure) {
  const auto prof = parcel_profile(make_column(30, 3, 7.0, 1000, 100, 25, 1.5));
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  ASSERT_GT(r.cape, 5000.0);
  ASSERT_LT(r.lfc_pres, r.lcl_pres);
  EXPECT_LT(r.el_pres, 200.0);
  EXPECT_TRUE(std::isnan(r.mpl_pres));
  EXPECT_TRUE(std::isnan(r.mpl_hght)) << r.mpl_hght << " m, the LCL at " << r.lcl_hght << " m";

  const auto oax = cape::Profile::from_profile(sondrel_test::oax());
  const auto o = cape::parcelx(oax, cape::define_parcel(oax, cape::MostUnstable{300}));
  ASSERT_LT(o.mpl_pres, o.el_pres);
  EXPECT_NEAR(o.mpl_hght, cape::log_p_interp(oax, oax.hght, o.mpl_pres) - oax.hght[oax.sfc_index], 1e-9);
}

// A column on a model's isobaric levels, 50 hPa apart, with a warm, moist cap between 900
// and 800 hPa: the parcel turns buoyant inside the 850-800 hPa layer, whose energy is still
// negative, and turns negative again inside the 200-150 hPa layer, whose energy is still
// positive.
sondrel_test::Column capped_model_column() {
  auto c = make_column(28, 4, 7.0, 1000, 100, 50);
  const struct {
    std::size_t level;
    double warming;
  } cap[] = {{2, 1.5}, {3, 5.2}, {4, 2.8}};  // 900, 850 and 800 hPa
  for (const auto& w : cap) {
    c.tmpc[w.level] += w.warming;
    c.dwpc[w.level] += w.warming;
  }
  return c;
}

// The crossings of a 1 hPa scan: the parcel lifted from its LCL along its moist adiabat, the
// environment interpolated; the last turn of the buoyancy to positive and to negative.
struct Crossings {
  double lfc = kNaN;
  double el = kNaN;
};

Crossings one_hpa_scan(const cape::Profile& prof, const cape::ParcelResult& r) {
  Crossings c;
  const double tlcl = cape::lcl_temp(r.tmpc, r.dwpc);
  const double plcl = cape::dry_adiabat_pres(cape::theta(r.pres, r.tmpc), tlcl);
  bool was_buoyant = false;
  for (double q = std::floor(plcl); q >= prof.pres.back(); q -= 1.0) {
    const double t = cape::wetlift(plcl, tlcl, q);
    const bool buoyant = cape::virtual_temp(q, t, t) > cape::log_p_interp(prof, prof.virt_tmpc, q);
    if (buoyant && !was_buoyant) c.lfc = q;
    if (!buoyant && was_buoyant) c.el = q;
    was_buoyant = buoyant;
  }
  return c;
}

// Judged by the layers' energy, the LFC and the EL would be put at the top of the layer that
// holds the crossing (800 and 150 hPa here). They lie inside it, within one 5 hPa search step
// of the 1 hPa scan.
TEST(Parcelx, LfcAndElInsideTheLayerWhereTheBuoyancyTurns) {
  const auto prof = parcel_profile(capped_model_column());
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  const auto scan = one_hpa_scan(prof, r);
  ASSERT_GT(r.cape, 1000.0);
  EXPECT_GT(r.lfc_pres, 800.0);
  EXPECT_LT(r.lfc_pres, 850.0);
  EXPECT_NEAR(r.lfc_pres, scan.lfc, 5.0);
  EXPECT_GT(r.el_pres, 150.0);
  EXPECT_LT(r.el_pres, 200.0);
  EXPECT_NEAR(r.el_pres, scan.el, 5.0);
  EXPECT_NEAR(r.lfc_hght, cape::log_p_interp(prof, prof.hght, r.lfc_pres) - prof.hght[0], 1e-9);
  // Found by the search: the cap below it is recorded.
  EXPECT_GT(r.cap_strength, 0.0);
}

// A parcel whose LCL lies above 500 hPa is still unsaturated there: its lifted index takes it
// on its dry adiabat with its start mixing ratio.
TEST(Parcelx, LiftedIndexBelowAnLclAbove500) {
  const auto prof = parcel_profile(make_column(38, 45, 8.5, 900, 100, 50));
  for (const cape::ParcelKind& k : {cape::ParcelKind{cape::Surface{}}, cape::ParcelKind{cape::MixedLayer{100}}}) {
    const auto d = cape::define_parcel(prof, k);
    const auto r = cape::parcelx(prof, d);
    ASSERT_LT(r.lcl_pres, 500.0);
    const double tk = (d.tmpc + 273.15) * std::pow(500.0 / d.pres, sondrel::constants::kPoisson);
    const double w = cape::mixing_ratio(d.pres, d.dwpc) / 1000.0;
    const double parcel_tv = tk * (1.0 + w / sondrel::constants::kEpsilon) / (1.0 + w) - 273.15;
    EXPECT_NEAR(r.li_500, cape::log_p_interp(prof, prof.virt_tmpc, 500.0) - parcel_tv, 0.05) << k.index();
  }
}

// The column without the levels `gone` (indices of the column).
sondrel_test::Column without_levels(const sondrel_test::Column& c, std::initializer_list<std::size_t> gone) {
  sondrel_test::Column out;
  for (std::size_t i = 0; i < c.pres.size(); ++i) {
    if (std::find(gone.begin(), gone.end(), i) != gone.end()) continue;
    out.pres.push_back(c.pres[i]);
    out.hght.push_back(c.hght[i]);
    out.tmpc.push_back(c.tmpc[i]);
    out.dwpc.push_back(c.dwpc[i]);
    out.wdir.push_back(c.wdir[i]);
    out.wspd.push_back(c.wspd[i]);
  }
  return out;
}

// A level without a dewpoint holds no moisture information: it keeps its temperature and takes
// its neighbours' moisture, so on a smooth column the lift is the full column's (CAPE within
// 1 %, CIN and EL within a little), where the column with the level left out differs.
TEST(Parcelx, ALowLevelWithoutADewpointTakesItsNeighboursMoisture) {
  auto c = make_column(30, 3, 8.0);
  const auto full = parcel_profile(c);
  c.dwpc[6] = kNaN;  // 850 hPa
  const auto prof = parcel_profile(c);
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  const auto f = cape::parcelx(full, cape::define_parcel(full, cape::Surface{}));
  ASSERT_NE(std::floor(r.cape), 0.0);
  EXPECT_NEAR(r.cape, f.cape, 0.01 * f.cape);
  EXPECT_NEAR(r.cin, f.cin, 1.0);
  EXPECT_NEAR(r.el_pres, f.el_pres, 1.0);
}

// Without a dewpoint at the ground the parcels start at the next level, as with the ground
// left out.
TEST(Parcelx, NoDewpointAtTheGroundStartsTheParcelsAtTheNextLevel) {
  auto c = make_column(30, 3, 8.0);
  const auto alone = parcel_profile(without_levels(c, {0}));
  c.dwpc[0] = kNaN;
  const auto prof = parcel_profile(c);
  EXPECT_EQ(prof.sfc_index, 1u);
  for (const cape::ParcelKind& kind : {cape::ParcelKind{cape::Surface{}}, cape::ParcelKind{cape::MixedLayer{100.0}},
                                       cape::ParcelKind{cape::MostUnstable{300.0}}}) {
    const auto r = cape::parcelx(prof, cape::define_parcel(prof, kind));
    const auto a = cape::parcelx(alone, cape::define_parcel(alone, kind));
    ASSERT_GT(r.cape, 0.0) << kind.index();
    EXPECT_NEAR(r.cape, a.cape, 1e-6) << kind.index();
    EXPECT_NEAR(r.cin, a.cin, 1e-6) << kind.index();
    EXPECT_NEAR(r.lcl_hght, a.lcl_hght, 1e-6) << kind.index();
  }
}

TEST(Parcelx, Cape03IsZeroWithAHighLcl) {
  const auto prof = parcel_profile(make_column(35, 35, 9.0, 1000, 100, 25, 0.0));
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  ASSERT_GE(r.lcl_hght, 3000.0);
  EXPECT_EQ(r.cape_0_3km, 0.0);
}

TEST(LightCape, AgreesWithTheFullLift) {
  for (const auto& c : {make_column(30, 3, 7.5), make_column(25, 8, 6.0), make_column(32, 2, 8.5)}) {
    const auto prof = parcel_profile(c);
    const auto d = cape::define_parcel(prof, cape::Surface{});
    const auto full = cape::parcelx(prof, d);
    const auto light = cape::cape(prof, d);
    // The light lift starts its moist ascent at the LCL temperature itself, the full lift at
    // the moist-adiabat value there (within the 0.1 degC iteration tolerance): 0.1 % apart.
    EXPECT_NEAR(light.cape, full.cape, 1e-3 * std::fabs(full.cape) + 0.01);
    EXPECT_NEAR(light.cin, full.cin, 1e-3 * std::fabs(full.cin) + 0.01);
    EXPECT_TRUE(light.trace_pres.empty());
    EXPECT_TRUE(std::isnan(light.lcl_pres));
  }
}

TEST(LightCape, StartAtTheLclUsesTheLclTemperature) {
  const auto prof = parcel_profile(make_column(30, 3, 7.5));
  const auto r = cape::cape(prof, cape::ParcelDefinition{cape::Custom{950, 25, 25}, 950, 25, 25});
  EXPECT_TRUE(std::isfinite(r.cape));
}

TEST(Dcape, TraceRunsFromTheSurfaceToTheStart) {
  const auto prof = cape::Profile::from_profile(sondrel_test::oax());
  const auto d = cape::dcape(prof);
  ASSERT_GE(d.trace_pres.size(), 2u);
  EXPECT_GT(d.dcape, 1000.0);
  EXPECT_EQ(d.trace_pres.front(), prof.pres[prof.sfc_index]);
  for (std::size_t i = 1; i < d.trace_pres.size(); ++i) EXPECT_LT(d.trace_pres[i], d.trace_pres[i - 1]);
  // The start is the middle of the source layer, not a level of the sounding.
  const double start = d.trace_pres.back();
  for (double p : prof.pres) EXPECT_NE(p, start);
  EXPECT_EQ(d.trace_tmpc.size(), d.trace_pres.size());
}

// A level without a dewpoint inside the source layer takes its neighbours' (in ln p, no higher
// than its temperature) in the search for the layer and at the start: the downdraft of the
// column with that dewpoint given, not of the layer searched without the level.
TEST(Dcape, AGapInsideTheSourceLayerTakesItsNeighboursDewpoint) {
  const auto c = make_column(30, 3, 7.5, 1000, 100, 25, 4.0);
  const auto full = cape::dcape(parcel_profile(c));
  ASSERT_GE(full.trace_pres.size(), 2u);
  const double start = full.trace_pres.back();
  std::size_t k = 1;
  for (std::size_t i = 1; i + 1 < c.pres.size(); ++i) {
    if (std::fabs(c.pres[i] - start) < std::fabs(c.pres[k] - start)) k = i;
  }
  auto gap = c, filled = c;
  gap.dwpc[k] = kNaN;
  const double f = std::log(c.pres[k] / c.pres[k - 1]) / std::log(c.pres[k + 1] / c.pres[k - 1]);
  filled.dwpc[k] = std::fmin(c.dwpc[k - 1] + (c.dwpc[k + 1] - c.dwpc[k - 1]) * f, c.tmpc[k]);
  const auto g = cape::dcape(parcel_profile(gap));
  const auto d = cape::dcape(parcel_profile(filled));
  EXPECT_NEAR(g.dcape, d.dcape, 1e-9 * d.dcape);
  EXPECT_EQ(g.trace_pres.back(), d.trace_pres.back());
  EXPECT_NEAR(g.dcape, full.dcape, 0.1 * full.dcape);
}

TEST(Dcape, NoThetaENearTheSurfaceGivesZero) {
  auto c = make_column(25, 5);
  for (double& td : c.dwpc) td = kNaN;
  const auto d = cape::dcape(parcel_profile(c));
  EXPECT_EQ(d.dcape, 0.0);
  EXPECT_TRUE(d.trace_pres.empty() && d.trace_tmpc.empty());
}

TEST(InflowLayer, GatesOnTheMostUnstableParcel) {
  const auto prof = parcel_profile(make_column(30, 3, 7.5));
  const struct {
    const char* name;
    double cape, cin;
  } refused[] = {{"cape exactly 0", 0.0, 0.0},
                 {"cape below 100", 99.0, 0.0},
                 {"cin at the limit", 2000.0, -250.0},
                 {"cin missing", 2000.0, kNaN},
                 {"cape missing", kNaN, 0.0}};
  for (const auto& c : refused) {
    cape::ParcelResult mu;
    mu.cape = c.cape;
    mu.cin = c.cin;
    const auto [bot, top] = cape::effective_inflow_layer(prof, &mu, 100, -250);
    EXPECT_TRUE(std::isnan(bot) && std::isnan(top)) << c.name;
  }
  const auto [bot, top] = cape::effective_inflow_layer(prof, nullptr, 100, -250);
  EXPECT_EQ(bot, 1000.0);
  EXPECT_LT(top, bot);
}

// Without a dewpoint at the top level the level keeps its temperature as its virtual
// temperature (the moisture there is negligible): the lifts run to the top, with the full
// column's CAPE and inflow layer.
TEST(InflowLayer, TopLevelWithoutADewpointKeepsItsTemperature) {
  auto c = make_column(30, 3, 7.5);
  const auto full = parcel_profile(c);
  c.dwpc.back() = kNaN;
  const auto prof = parcel_profile(c);
  EXPECT_EQ(prof.top_index, c.pres.size() - 1);
  EXPECT_EQ(prof.virt_tmpc.back(), c.tmpc.back());
  const auto r = cape::cape(prof, cape::define_parcel(prof, cape::Surface{}));
  const auto f = cape::cape(full, cape::define_parcel(full, cape::Surface{}));
  ASSERT_GT(r.cape, 0.0);
  EXPECT_NEAR(r.cape, f.cape, 0.5);
  EXPECT_NEAR(r.cin, f.cin, 0.5);
  cape::ParcelResult mu;
  mu.cape = 3000.0;
  mu.cin = 0.0;
  const auto [bot, top] = cape::effective_inflow_layer(prof, &mu, 100, -250);
  const auto [fbot, ftop] = cape::effective_inflow_layer(full, &mu, 100, -250);
  EXPECT_EQ(bot, fbot);
  EXPECT_EQ(top, ftop);
  EXPECT_FALSE(std::isnan(bot));
}

// Dewpoints that stop below the layer's top: the levels above cannot be tested, and the layer
// ends at the highest level that passes, as it does in the column whose levels above hold air
// too dry to count (-90 degC).
TEST(InflowLayer, DewpointsStoppingBelowItsTopEndItAtTheHighestLevelThatPasses) {
  const auto c = make_column(30, 3, 7.5);
  const auto [fbot, ftop] = cape::effective_inflow_layer(parcel_profile(c), nullptr, 100, -250);
  for (double stop : {900.0, 850.0, 800.0}) {
    ASSERT_LT(ftop, stop);  // the full column's layer reaches above the last dewpoint
    auto cut = c, dry = c;
    for (std::size_t i = 0; i < c.pres.size(); ++i) {
      if (c.pres[i] < stop) {
        cut.dwpc[i] = kNaN;
        dry.dwpc[i] = -90.0;
      }
    }
    const auto [bot, top] = cape::effective_inflow_layer(parcel_profile(cut), nullptr, 100, -250);
    const auto [dbot, dtop] = cape::effective_inflow_layer(parcel_profile(dry), nullptr, 100, -250);
    EXPECT_EQ(bot, fbot) << stop;
    EXPECT_EQ(top, stop) << stop;
    EXPECT_EQ(bot, dbot) << stop;
    EXPECT_EQ(top, dtop) << stop;
  }
}

// Levels without a dewpoint between levels holding one are tested with their neighbours'
// dewpoint: dewpoints at the ground and at 800 hPa only give the layer of the column with those
// dewpoints given.
TEST(InflowLayer, GapLevelsAreTestedWithTheirNeighboursDewpoint) {
  auto c = make_column(30, 3, 7.5);
  auto filled = c;
  std::size_t top_moist = 0;
  for (std::size_t i = 0; i < c.pres.size(); ++i) {
    if (c.pres[i] == 800.0) top_moist = i;
  }
  ASSERT_GT(top_moist, 1u);
  for (std::size_t i = 1; i < c.pres.size(); ++i) {
    if (i == top_moist) continue;
    c.dwpc[i] = kNaN;
    filled.dwpc[i] = kNaN;
    if (i < top_moist) {
      const double f = std::log(c.pres[i] / c.pres[0]) / std::log(c.pres[top_moist] / c.pres[0]);
      filled.dwpc[i] = std::fmin(c.dwpc[0] + (c.dwpc[top_moist] - c.dwpc[0]) * f, c.tmpc[i]);
    }
  }
  const auto [bot, top] = cape::effective_inflow_layer(parcel_profile(c), nullptr, 100, -250);
  const auto [fbot, ftop] = cape::effective_inflow_layer(parcel_profile(filled), nullptr, 100, -250);
  EXPECT_EQ(bot, 1000.0);
  EXPECT_FALSE(std::isnan(top));
  EXPECT_EQ(bot, fbot);
  EXPECT_EQ(top, ftop);
}

TEST(InflowLayer, FirstFailingLevelRightAboveTheBottom) {
  auto c = make_column(30, 2, 6.5);
  c.dwpc[1] = -30.0;  // a dry level right above a moist surface
  const auto prof = parcel_profile(c);
  const auto [bot, top] = cape::effective_inflow_layer(prof, nullptr, 100, -250);
  EXPECT_EQ(bot, 1000.0);
  EXPECT_EQ(top, bot);
}

TEST(Parcelx, CapeToMinus10IsZeroBelowTheLcl) {
  // A cold, dry surface: the -10 degC level lies below the LCL.
  const auto prof = parcel_profile(make_column(0, 15, 6.5));
  const auto r = cape::parcelx(prof, cape::define_parcel(prof, cape::Surface{}));
  ASSERT_GT(r.pres_m10c, r.lcl_pres);
  EXPECT_EQ(r.cape_to_m10c, 0.0);
}

TEST(InflowLayer, Omaha) {
  const auto prof = cape::Profile::from_profile(sondrel_test::oax());
  const auto [bot, top] = cape::effective_inflow_layer(prof, nullptr, 100, -250);
  EXPECT_EQ(bot, 965.0);
  EXPECT_GT(top, 700.0);
  EXPECT_LT(top, 800.0);
}

// Far from any real atmosphere a 1 hPa step no longer changes the pressure. A sounding profile
// refuses such a level, but a parcel profile filled by hand can hold one: every walk still
// ends.
TEST(Walks, ParcelProfileFromTenToTheSeventeenHectopascalsReturns) {
  auto prof = parcel_profile(make_column(25, 5));
  const auto prepend = [](std::vector<double>& a, double x) { a.insert(a.begin(), x); };
  prepend(prof.pres, 1e17);
  prepend(prof.hght, -5000.0);
  prepend(prof.tmpc, 40.0);
  prepend(prof.dwpc, 20.0);
  prepend(prof.virt_tmpc, cape::virtual_temp(1e17, 40.0, 20.0));
  prepend(prof.thetae_c, prof.thetae_c.front());
  prepend(prof.wetbulb_c, prof.wetbulb_c.front());
  prepend(prof.ln_pres, std::log(1e17));
  prepend(prof.pow_up, std::pow(1000.0 / 1e17, sondrel::constants::kPoisson));
  prepend(prof.pow_down, std::pow(1e17 / 1000.0, sondrel::constants::kPoisson));
  prof.top_index = prof.size() - 1;
  for (const cape::ParcelKind& k :
       {cape::ParcelKind{cape::Surface{}}, cape::ParcelKind{cape::MixedLayer{100}},
        cape::ParcelKind{cape::MostUnstable{300}}, cape::ParcelKind{cape::SurfaceMoistLayer{100}}}) {
    const auto d = cape::define_parcel(prof, k);
    (void)cape::parcelx(prof, d);
    (void)cape::cape(prof, d);
  }
  (void)cape::dcape(prof);
  (void)cape::effective_inflow_layer(prof, nullptr, 100, -250);
  SUCCEED();
}

}  // namespace
