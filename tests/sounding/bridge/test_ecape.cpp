// The ECAPE parcels of the bridge: which library run feeds each summary field, the options of
// both runs, the usable levels (markers, repeated levels, too few levels) and the buoyancy
// integral to a depth.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bridge_columns.hpp"
#include "plumet/ecape.hpp"
#include "velmora_sounding/bridge.hpp"
#include "velmora_sounding/overlay.hpp"

namespace {

using bridge_test::kMissing;
using bridge_test::SoundingColumn;
using velmora_core::ParcelKind;
using namespace velmora_sounding::bridge;

struct Call {
  plumet::EcapeParcelOptions options;
  std::size_t levels = 0;
  double first_height = 0.0;
};

// A stand-in for the parcel library that records its calls and answers with values that tell
// the entraining run (rate unset) from the undiluted one (rate 0).
struct FakeLibrary {
  std::vector<Call> calls;
  bool fail_entraining = false;
  bool fail_undiluted = false;

  EcapeParcelFunction function() {
    return
        [this](std::span<const double> h, std::span<const double> p, std::span<const double>, std::span<const double>,
               std::span<const double>, std::span<const double>, const plumet::EcapeParcelOptions& options)
            -> tl::expected<plumet::EcapeParcelResult, plumet::EcapeParcelError> {
          calls.push_back({options, h.size(), h.empty() ? NAN : h[0]});
          EXPECT_EQ(h.size(), p.size());
          const double k = static_cast<double>(options.parcel_kind);
          const double z0 = h[0];
          plumet::EcapeParcelResult r;
          if (!options.entrainment_rate_per_m) {
            if (fail_entraining) return tl::unexpected(plumet::EcapeParcelError::NonFiniteValue);
            r.ecape_jkg = 101.0 + k;
            r.ncape_jkg = 0.25 + k;
            r.cape_jkg = 900.0;
            r.cin_jkg = -900.0;
            r.lfc_m = z0 + 9000.0;
            r.el_m = z0 + 9999.0;
            r.profile.height_m = {z0, z0 + 100.0};
            r.profile.buoyancy_ms2 = {9.0, 9.0};
            return r;
          }
          if (fail_undiluted) return tl::unexpected(plumet::EcapeParcelError::HeightNotIncreasing);
          r.ecape_jkg = 555.0;
          r.ncape_jkg = 0.55;
          r.cape_jkg = 1000.0 + k;
          r.cin_jkg = -10.0 - k;
          r.lfc_m = z0 + 800.0;
          r.el_m = std::nullopt;
          // Buoyancy rising from 0 to 5 m/s2 over 3000 m, held to 6000 m, then falling to 0.
          r.profile.height_m = {z0, z0 + 3000.0, z0 + 6000.0, z0 + 9000.0};
          r.profile.buoyancy_ms2 = {0.0, 5.0, 5.0, 0.0};
          return r;
        };
  }
};

TEST(EcapeWiring, EachSummaryFieldComesFromItsRun) {
  FakeLibrary fake;
  const auto sounding = NativeSounding::from_column(bridge_test::synthetic_column(), fake.function());
  ASSERT_TRUE(sounding.has_value());
  // Surface-based, mixed-layer, most-unstable; entraining before undiluted each time.
  const ParcelKind kinds[] = {ParcelKind::SurfaceBased, ParcelKind::MixedLayer, ParcelKind::MostUnstable};
  ASSERT_EQ(fake.calls.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto& o = fake.calls[i].options;
    EXPECT_EQ(o.parcel_kind, kinds[i / 2]);
    EXPECT_EQ(o.entrainment_rate_per_m.has_value(), i % 2 == 1);
    if (i % 2 == 1) EXPECT_EQ(*o.entrainment_rate_per_m, 0.0);
    EXPECT_FALSE(o.start_pressure_pa || o.start_height_m || o.storm_u_ms || o.storm_v_ms);
    EXPECT_EQ(o.mixed_layer_depth_pa, 10000.0);
    EXPECT_EQ(o.inflow_bottom_m, 0.0);
    EXPECT_EQ(o.inflow_top_m, 1000.0);
    EXPECT_EQ(o.pseudoadiabatic, true);
    EXPECT_EQ(o.storm_motion_type, plumet::StormMotionType::RightMoving);
  }
  // The entraining run is given the CAPE its table row shows; the undiluted run lifts its own.
  const double shown[] = {sounding->params.sb_parcel.cape, sounding->params.ml_parcel.cape,
                          sounding->params.mu_parcel.cape};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(std::isfinite(shown[i]));
    EXPECT_EQ(fake.calls[2 * i].options.undiluted_cape_jkg, shown[i]);
    EXPECT_FALSE(fake.calls[2 * i + 1].options.undiluted_cape_jkg.has_value());
  }
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const double k = static_cast<double>(kinds[i]);
    const EcapeParcelSummary& s = sounding->ecape[i];
    EXPECT_EQ(s.ecape, 101.0 + k);  // entraining
    EXPECT_EQ(s.ncape, 0.25 + k);   // entraining
    EXPECT_EQ(s.cape, 1000.0 + k);  // undiluted
    EXPECT_EQ(s.cin, -10.0 - k);    // undiluted
    EXPECT_DOUBLE_EQ(s.cape_0_3km, 7500.0);
    EXPECT_DOUBLE_EQ(s.cape_0_6km, 22500.0);
    EXPECT_DOUBLE_EQ(s.lfc_agl_m, 800.0);
    EXPECT_TRUE(std::isnan(s.el_agl_m));  // the undiluted run has no EL
  }
}

TEST(EcapeWiring, EitherRunFailingGivesEightNaNAfterBothRuns) {
  for (const bool entraining_fails : {true, false}) {
    FakeLibrary fake;
    fake.fail_entraining = entraining_fails;
    fake.fail_undiluted = !entraining_fails;
    const auto sounding = NativeSounding::from_column(bridge_test::synthetic_column(), fake.function());
    ASSERT_TRUE(sounding.has_value());
    EXPECT_EQ(fake.calls.size(), 6u);
    for (const auto& s : sounding->ecape) {
      for (double v : {s.ecape, s.ncape, s.cape, s.cin, s.cape_0_3km, s.cape_0_6km, s.lfc_agl_m, s.el_agl_m})
        EXPECT_TRUE(std::isnan(v));
    }
  }
}

TEST(EcapeWiring, TwoUsableLevelsGiveNaNWithoutALibraryCall) {
  SoundingColumn c;
  c.pressure_hpa = {1000, 900, 800, 700};
  c.height_m_msl = {100, 1000, 2000, 3100};
  c.temperature_c = {25, kMissing, 12, kMissing};
  c.dewpoint_c = {20, kMissing, 5, kMissing};
  c.u_ms = {1, 2, 3, 4};
  c.v_ms = {1, 2, 3, 4};
  FakeLibrary fake;
  const auto sounding = NativeSounding::from_column(c, fake.function());
  ASSERT_TRUE(sounding.has_value());
  EXPECT_EQ(ecape_profile_inputs(sounding->profile).height_m.size(), 2u);
  EXPECT_TRUE(fake.calls.empty());
  for (const auto& s : sounding->ecape) EXPECT_TRUE(std::isnan(s.ecape) && std::isnan(s.cape) && std::isnan(s.cin));
}

TEST(EcapeWiring, AglHeightsStartAboveAMarkerRow) {
  // The lowest row has a real pressure and height but markers elsewhere: it is dropped, and the
  // next level's height is the base of every AGL height.
  SoundingColumn c = bridge_test::synthetic_column();
  c.temperature_c[0] = c.dewpoint_c[0] = c.u_ms[0] = c.v_ms[0] = kMissing;
  FakeLibrary fake;
  const auto sounding = NativeSounding::from_column(c, fake.function());
  ASSERT_TRUE(sounding.has_value());
  const auto inputs = ecape_profile_inputs(sounding->profile);
  EXPECT_EQ(inputs.height_m.size(), c.pressure_hpa.size() - 1);
  EXPECT_EQ(inputs.surface_height_m, c.height_m_msl[1]);
  ASSERT_FALSE(fake.calls.empty());
  EXPECT_EQ(fake.calls[0].first_height, c.height_m_msl[1]);
  EXPECT_DOUBLE_EQ(sounding->ecape[0].lfc_agl_m, 800.0);
}

TEST(EcapeWiring, InputsAreSiUnitsOfTheProfile) {
  const auto sounding = NativeSounding::from_column(bridge_test::synthetic_column(), FakeLibrary{}.function());
  ASSERT_TRUE(sounding.has_value());
  const auto in = ecape_profile_inputs(sounding->profile);
  const auto& p = sounding->profile;
  ASSERT_EQ(in.pressure_pa.size(), p.size());
  EXPECT_EQ(in.pressure_pa[3], p.pres[3] * 100.0);
  EXPECT_EQ(in.temperature_k[3], p.tmpc[3] + 273.15);
  EXPECT_EQ(in.dewpoint_k[3], p.dwpc[3] + 273.15);
  EXPECT_EQ(in.u_ms[3], p.u[3] * 0.5144444444444445);
  EXPECT_EQ(in.height_m[3], p.hght[3]);
}

// Validation passes equal neighbours; the parcel library wants heights rising and pressures
// falling, so a repeated level used to cost all three parcels their ECAPE.
TEST(EcapeWiring, RepeatedLevelKeepsItsEcape) {
  SoundingColumn c = bridge_test::synthetic_column();
  const auto at = [](std::vector<double>& v, std::size_t i) { v.insert(v.begin() + i, v[i]); };
  for (auto* v : {&c.pressure_hpa, &c.height_m_msl, &c.temperature_c, &c.dewpoint_c, &c.u_ms, &c.v_ms}) at(*v, 5);
  ASSERT_TRUE(c.validate().has_value());
  const auto sounding = NativeSounding::from_column(c);
  ASSERT_TRUE(sounding.has_value());
  const auto inputs = ecape_profile_inputs(sounding->profile);
  EXPECT_EQ(inputs.height_m.size(), c.pressure_hpa.size() - 1);
  for (std::size_t i = 1; i < inputs.height_m.size(); ++i) {
    EXPECT_GT(inputs.height_m[i], inputs.height_m[i - 1]);
    EXPECT_LT(inputs.pressure_pa[i], inputs.pressure_pa[i - 1]);
  }
  for (const auto& s : sounding->ecape) {
    EXPECT_TRUE(std::isfinite(s.ecape));
    EXPECT_GT(s.cape, 1000.0);
  }
  // The cause: the library refuses the repeated level.
  std::vector<double> h, p, t, td, u, v;
  for (std::size_t i = 0; i < sounding->profile.size(); ++i) {
    h.push_back(sounding->profile.hght[i]);
    p.push_back(sounding->profile.pres[i] * 100.0);
    t.push_back(sounding->profile.tmpc[i] + 273.15);
    td.push_back(sounding->profile.dwpc[i] + 273.15);
    u.push_back(sounding->profile.u[i] * 0.5144444444444445);
    v.push_back(sounding->profile.v[i] * 0.5144444444444445);
  }
  EXPECT_FALSE(plumet::calc_ecape_parcel(h, p, t, td, u, v, entraining_options(ParcelKind::SurfaceBased)).has_value());
}

TEST(EcapeWiring, RealLibraryRunsAgreeWithDirectCalls) {
  const auto sounding = NativeSounding::from_column(bridge_test::synthetic_column());
  ASSERT_TRUE(sounding.has_value());
  const auto in = ecape_profile_inputs(sounding->profile);
  const auto direct = [&](const plumet::EcapeParcelOptions& o) {
    return *plumet::calc_ecape_parcel(in.height_m, in.pressure_pa, in.temperature_k, in.dewpoint_k, in.u_ms, in.v_ms,
                                      o);
  };
  auto entraining = entraining_options(ParcelKind::MixedLayer);
  entraining.undiluted_cape_jkg = sounding->params.ml_parcel.cape;
  const auto ent = direct(entraining);
  const auto und = direct(undiluted_options(ParcelKind::MixedLayer));
  const EcapeParcelSummary& ml = sounding->ecape[1];
  EXPECT_EQ(ml.ecape, ent.ecape_jkg);
  EXPECT_EQ(ml.ncape, ent.ncape_jkg);
  EXPECT_EQ(ml.cape, und.cape_jkg);
  EXPECT_EQ(ml.cin, und.cin_jkg);
  EXPECT_EQ(ml.cape_0_3km, positive_buoyancy_to_depth(und, 3000.0));
  ASSERT_TRUE(und.lfc_m.has_value());
  EXPECT_EQ(ml.lfc_agl_m, *und.lfc_m - in.surface_height_m);
  EXPECT_GT(ml.cape, ml.ecape);
  EXPECT_GT(ml.ecape, 0.0);
}

// Marginal columns (a few hundred J/kg of CAPE under a strong inflow wind): in every parcel row
// of the page's table the ECAPE is at most the CAPE printed beside it. The entraining library run
// left to its own undiluted CAPE (lifted with ice from 0 C down to -20 C) gives more than the
// printed CAPE for some row, which is what the row's CAPE holds it to.
TEST(EcapeWiring, TableRowsShowNoEcapeAboveTheirCape) {
  int held = 0;
  for (const double t_sfc : {16.0, 18.0, 20.0, 22.0, 24.0}) {
    SCOPED_TRACE(t_sfc);
    const auto sounding = NativeSounding::from_column(bridge_test::synthetic_column(t_sfc));
    ASSERT_TRUE(sounding.has_value());
    const auto table =
        velmora_sounding::native_table::build_table_data(sounding->profile, sounding->params, sounding->ecape);
    ASSERT_EQ(table.parcels.size(), 3u);
    const auto in = ecape_profile_inputs(sounding->profile);
    for (std::size_t i = 0; i < 3; ++i) {
      const auto& row = table.parcels[i];
      SCOPED_TRACE(row.name);
      ASSERT_TRUE(std::isfinite(row.ecape) && std::isfinite(row.cape));
      EXPECT_LE(row.ecape, row.cape);
      const auto own = plumet::calc_ecape_parcel(in.height_m, in.pressure_pa, in.temperature_k, in.dewpoint_k, in.u_ms,
                                                 in.v_ms, entraining_options(kEcapeParcelKinds[i]));
      ASSERT_TRUE(own.has_value());
      if (own->ecape_jkg > row.cape + 25.0) ++held;
    }
  }
  EXPECT_GE(held, 1);
}

struct BuoyancyCase {
  const char* name;
  std::vector<double> h, b;
  double cape, depth, want;
};

class PositiveBuoyancy : public testing::TestWithParam<BuoyancyCase> {};

TEST_P(PositiveBuoyancy, IntegratesToDepth) {
  plumet::EcapeParcelResult r;
  r.profile.height_m = GetParam().h;
  r.profile.buoyancy_ms2 = GetParam().b;
  r.cape_jkg = GetParam().cape;
  const double got = positive_buoyancy_to_depth(r, GetParam().depth);
  if (std::isnan(GetParam().want))
    EXPECT_TRUE(std::isnan(got)) << got;
  else
    EXPECT_DOUBLE_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositiveBuoyancy,
    testing::Values(BuoyancyCase{"linear_to_5_over_3000_m", {500, 2000, 3500, 5000}, {0, 2.5, 5, 7.5}, 10, 3000, 7500},
                    BuoyancyCase{"rising_through_zero", {0, 100}, {-1, 1}, 10, 3000, 25},
                    BuoyancyCase{"falling_through_zero", {0, 100}, {1, -1}, 10, 3000, 25},
                    BuoyancyCase{"negative_layers_add_nothing", {0, 100, 200}, {-1, -2, -1}, 0, 3000, 0},
                    BuoyancyCase{"cut_inside_a_layer", {0, 1000, 4000}, {2, 2, 2}, 10, 3000, 6000},
                    BuoyancyCase{"falling_heights_skipped", {0, 100, 50, 150}, {1, 1, 1, 1}, 10, 3000, 200},
                    BuoyancyCase{"nan_layer_skipped", {0, 100, 200}, {1, NAN, 1}, 10, 3000, 0},
                    BuoyancyCase{"one_point_zero_cape", {0}, {1}, 0, 3000, 0},
                    BuoyancyCase{"one_point_some_cape", {0}, {1}, 5, 3000, NAN},
                    BuoyancyCase{"lengths_differ", {0, 100}, {1}, 0, 3000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
