// CalcError texts and the order in which every entry checks its input lengths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "synthetic.hpp"
#include "velmora_calc/derived.hpp"
#include "velmora_calc/ecape.hpp"
#include "velmora_calc/error.hpp"
#include "velmora_calc/severe.hpp"
#include "velmora_calc/windowed.hpp"

using namespace velmora_calc;

namespace {

// Each row pairs an error with its user-facing text from to_string and its debug form from
// debug_string. The debug form names the variant and quotes its string payloads.
struct TextCase {
  CalcError error;
  const char* text;
  const char* debug;
};

// The two empty_window_inputs rows show that the operation name is put into both the text and the
// debug form.
TEST(CalcErrorText, EveryVariantHasItsMessage) {
  const std::vector<TextCase> cases = {
      {CalcError::length_mismatch("pressure_pa", 24, 7), "length mismatch for pressure_pa: expected 24, got 7",
       "LengthMismatch { field: \"pressure_pa\", expected: 24, actual: 7 }"},
      {CalcError::empty_window_inputs("max"), "max requires at least one input field",
       "EmptyWindowInputs { operation: \"max\" }"},
      {CalcError::empty_window_inputs("sum"), "sum requires at least one input field",
       "EmptyWindowInputs { operation: \"sum\" }"},
      {CalcError::invalid_storm_motion_pair(), "storm_u and storm_v must either both be provided or both be omitted",
       "InvalidStormMotionPair"},
      {CalcError::invalid_config("depth", "must be positive"), "invalid depth: must be positive",
       "InvalidConfig { field: \"depth\", reason: \"must be positive\" }"},
      {CalcError::calvane("boom"), "calvane error: boom", "Calvane(\"boom\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

// A 2 x 2 grid with nz = 6 whose inputs all fit; each case breaks some of them.
struct Inputs {
  // A 2 x 2 x 6 grid gives full volumes of 24 values and surface fields of 4. short_vol (7) and
  // short_2d (3) match neither size.
  calc_test::Grid3 g = calc_test::analytic_grid(2, 2, 6);
  std::vector<double> short_vol = std::vector<double>(7, 0.0);
  std::vector<double> short_2d = std::vector<double>(3, 0.0);
  ThermoVolumeInputs volume() const { return {g.p, g.t, g.q, g.h, g.u, g.v, g.nz}; }
  SurfaceInputs surface() const { return {g.psfc, g.t2, g.q2, g.u10, g.v10}; }
};

TEST(CalcLengthChecks, CapeCinPressureAcceptsLevelListOrVolume) {
  Inputs in;
  auto v = in.volume();
  v.pressure_pa = in.short_vol;
  // A 7-value pressure is refused with "expected 24". The next steps show that pressure is
  // accepted either as nz values (one level list) or as the full nx*ny*nz volume.
  const auto r = severe::compute_cape_cin(2, 2, v, in.surface(), "sb");
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "length mismatch for pressure_pa: expected 24, got 7");
  std::vector<double> levels(in.g.p.begin(), in.g.p.begin() + 6);
  // k * 4 picks point 0 of each level, building a 6-entry level list from the first column's
  // pressures. The next call accepts it.
  for (std::size_t k = 0; k < 6; ++k) levels[k] = in.g.p[k * 4];
  v.pressure_pa = levels;
  EXPECT_TRUE(severe::compute_cape_cin(2, 2, v, in.surface(), "sb"));
  v.pressure_pa = in.g.p;
  EXPECT_TRUE(severe::compute_cape_cin(2, 2, v, in.surface(), "sb"));
}

TEST(CalcLengthChecks, FirstMismatchInRecordOrderIsReported) {
  Inputs in;
  // Volume record before surface record; within each, field order.
  struct Case {
    const char* name;
    std::function<tl::expected<Grid, CalcError>(const ThermoVolumeInputs&, const SurfaceInputs&)> call;
  };
  const std::vector<Case> entries = {
      {"dcape", [](auto& v, auto& s) { return derived::compute_dcape(2, 2, v, s); }},
      {"lifted_index", [](auto& v, auto& s) { return derived::compute_lifted_index(2, 2, v, s); }},
      {"lapse_0_3", [](auto& v, auto& s) { return derived::compute_lapse_rate_0_3km(2, 2, v, s); }},
      {"cape",
       [](auto& v, auto& s) -> tl::expected<Grid, CalcError> {
         auto r = severe::compute_cape_cin(2, 2, v, s, "ml");
         // The CAPE/CIN result is narrowed to its CAPE grid, and the ECAPE result to its
         // surface-based ECAPE grid. This lets every entry fit the one Grid-returning signature
         // used by the table.
         if (!r) return tl::make_unexpected(r.error());
         return r->cape_jkg;
       }},
      {"ecape",
       [](auto& v, auto& s) -> tl::expected<Grid, CalcError> {
         auto r = ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 2, v, s, {});
         if (!r) return tl::make_unexpected(r.error());
         return r->sb.ecape_jkg;
       }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    auto v = in.volume();
    auto s = in.surface();
    v.qvapor_kgkg = in.short_vol;
    // A volume field and a surface field are broken together. The expected report names
    // qvapor_kgkg, so the volume record is checked before the surface record.
    s.psfc_pa = in.short_2d;
    auto r = e.call(v, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), "length mismatch for qvapor_kgkg: expected 24, got 7");
    v = in.volume();
    // Rebuilding v restores qvapor_kgkg, and only v_ms is short in the volume. psfc_pa is still
    // short, yet v_ms is the field named.
    v.v_ms = in.short_vol;
    r = e.call(v, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), "length mismatch for v_ms: expected 24, got 7");
    v = in.volume();
    r = e.call(v, s);
    ASSERT_FALSE(r);
    // Once the volume is whole, the short surface pressure is reported, checked against the plane
    // size of 4.
    EXPECT_EQ(to_string(r.error()), "length mismatch for psfc_pa: expected 4, got 3");
    // Resetting s leaves v10_ms as the only short field.
    s = in.surface();
    s.v10_ms = in.short_2d;  // checked although the wind is not used everywhere
    r = e.call(v, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), "length mismatch for v10_ms: expected 4, got 3");
  }
}

TEST(CalcLengthChecks, VolumeOnlyEntriesRequireFullPressureVolume) {
  Inputs in;
  auto v = in.volume();
  std::vector<double> levels(6, 50000.0);
  v.pressure_pa = levels;
  // This volume-only entry takes no level list, so 6 pressures (equal to nz) are refused with
  // "expected 24". dcape refuses the same pressure.
  const auto r = derived::compute_lapse_rate_700_500(2, 2, v);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()), "length mismatch for pressure_pa: expected 24, got 6");
  const auto d = derived::compute_dcape(2, 2, v, in.surface());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().field, "pressure_pa");
}

TEST(CalcLengthChecks, WindEntries) {
  Inputs in;
  // The fields are given in the order u, v, heights, then nx, ny and nz.
  WindVolumeInputs w{in.g.u, in.g.v, in.g.h, 2, 2, 6};
  w.height_agl_3d_m = in.short_vol;
  EXPECT_EQ(to_string(derived::compute_shear_06km(w).error()),
            "length mismatch for height_agl_3d_m: expected 24, got 7");
  EXPECT_EQ(to_string(severe::compute_wind_diagnostics_bundle(w).error()),
            "length mismatch for height_agl_3d_m: expected 24, got 7");
  w.height_agl_3d_m = in.g.h;
  // With the heights restored, the short latitude field is reported against the 4-point plane.
  EXPECT_EQ(to_string(derived::compute_srh_01km_hemispheric(w, in.short_2d).error()),
            "length mismatch for lat_deg: expected 4, got 3");
  w.u_3d_ms = in.short_vol;
  // Both u and latitude are short here, and u_3d_ms is the one named, so the volume is checked
  // before latitude.
  EXPECT_EQ(derived::compute_srh_03km_hemispheric(w, in.short_2d).error().field, "u_3d_ms");
  // Only the third field, reported as v_2d_ms, is short.
  AdvectionInputs a{in.g.t2, in.g.u10, in.short_2d, 2, 2, 1000.0, 1000.0};
  EXPECT_EQ(to_string(derived::compute_temperature_advection_700mb(a).error()),
            "length mismatch for v_2d_ms: expected 4, got 3");
}

TEST(CalcLengthChecks, CompositeEntries) {
  const std::vector<double> ok(4, 1.0), bad(5, 1.0);
  // The first two fields fit, so srh_1km_m2s2 is named although the fourth field is short as well.
  // The lines below follow the same first-in-record rule.
  EXPECT_EQ(severe::compute_stp_fixed(2, 2, {ok, ok, bad, bad}).error().field, "srh_1km_m2s2");
  EXPECT_EQ(severe::compute_stp_effective(2, 2, {ok, bad, bad, ok, ok}).error().field, "mlcin_jkg");
  EXPECT_EQ(severe::compute_scp_effective(2, 2, {ok, ok, bad}).error().field, "effective_bulk_wind_difference_ms");
  EXPECT_EQ(to_string(severe::compute_scp_ehi(2, 2, {ok, ok, ok, bad, bad}).error()),
            "length mismatch for ehi_cape_jkg: expected 4, got 5");
  // ehi_01km checks CAPE before SRH: srh is named only when the CAPE field fits.
  EXPECT_EQ(derived::compute_ehi_01km(2, 2, ok, bad).error().field, "srh");
  EXPECT_EQ(derived::compute_ehi_01km(2, 2, bad, bad).error().field, "cape_jkg");
  Inputs in;
  auto s = in.surface();
  // q2 and u10 are both short. Both the thermo-state entry and the apparent-temperature entry name
  // q2_kgkg, which comes first.
  s.q2_kgkg = in.short_2d;
  s.u10_ms = in.short_2d;
  EXPECT_EQ(to_string(derived::compute_surface_thermo_state(2, 2, s).error()),
            "length mismatch for q2_kgkg: expected 4, got 3");
  EXPECT_EQ(derived::compute_2m_apparent_temperature(2, 2, s).error().field, "q2_kgkg");
}

TEST(CalcLengthChecks, WindowOperations) {
  const std::vector<double> a(4, 1.0), b(3, 1.0);
  // An empty field list fails before any length check. max and sum report this through CalcError.
  EXPECT_EQ(to_string(windowed::max_window_fields(2, 2, {}).error()), "max requires at least one input field");
  EXPECT_EQ(to_string(windowed::sum_window_fields(2, 2, {}).error()), "sum requires at least one input field");
  // Every field is checked against the plane of 4, so the 3-value second field fails. A single
  // short field fails in the same way for sum.
  EXPECT_EQ(to_string(windowed::max_window_fields(2, 2, {a, b}).error()),
            "length mismatch for window_field: expected 4, got 3");
  EXPECT_EQ(windowed::sum_window_fields(2, 2, {b}).error().field, "window_field");
  // The min operation's error is compared directly with a string, and its texts are worded
  // differently from the CalcError texts.
  EXPECT_EQ(windowed::min_window_fields(2, 2, {}).error(), "min window requires at least one input field");
  EXPECT_EQ(windowed::min_window_fields(2, 2, {a, b}).error(), "window_field length mismatch: expected 4, got 3");
}

TEST(CalcLengthChecks, EcapeDriverMessagesBecomeCalvaneErrors) {
  Inputs in;
  ecape::EcapeGridOptions o;
  o.storm_motion_type = "storm";
  // An unsupported storm_motion_type is refused by the ECAPE driver. Its message comes back
  // wrapped as a Calvane error, and to_string adds the "calvane error: " prefix.
  auto r = ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 2, in.volume(), in.surface(), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "calvane error: unsupported ECAPE storm_motion_type 'storm'; expected 'right_moving', 'bunkers_rm', "
            "'left_moving', 'bunkers_lm', or 'mean_wind'");
  // A padded name is refused as well and quoted with its spaces intact, so the name is not trimmed
  // before it is matched. message holds the driver text without the prefix.
  o.storm_motion_type = " storm ";
  r = ecape::compute_ecape_triplet_with_failure_mask_from_parts(2, 2, in.volume(), in.surface(), o);
  EXPECT_EQ(r.error().message,
            "unsupported ECAPE storm_motion_type ' storm '; expected 'right_moving', 'bunkers_rm', 'left_moving', "
            "'bunkers_lm', or 'mean_wind'");
}

}  // namespace
