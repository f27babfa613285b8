// The derived field computation: which members each recipe list fills, the failures by step,
// the unit conversions, and the surface-only entry, as tables of cases on analytic volumes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synthetic.hpp"
#include "velmora_products/derived/compute.hpp"
#include "velmora_products/derived/levels.hpp"

namespace {

using namespace velmora_products::derived;
using D = DerivedRecipe;

// Walks the kMembers table in its own order and keeps the name of each member whose optional is
// engaged. The expected lists below therefore follow table order, not recipe order. For example,
// "every 2 m recipe" asks for wind chill first but expects vpd_2m_hpa first.
std::vector<std::string> present(const DerivedComputedFields& fields) {
  std::vector<std::string> names;
  for (const auto& m : DerivedComputedFields::kMembers)
    if (fields.*(m.member)) names.emplace_back(m.name);
  return names;
}

// One table row: a recipe list, and the exact member names it must leave filled, in kMembers
// order. An empty expected list means nothing at all is filled.
struct MemberCase {
  const char* name;
  std::vector<D> recipes;
  std::vector<std::string> expected_members;
};

// A composite also fills the members it is built from. stp_fixed brings the whole surface-based
// parcel, the 0-6 km shear and the 0-1 km SRH. The entraining-CAPE recipes fill nothing here, and
// vpd alone leaves the 10 m wind copies out.
const MemberCase kMemberCases[] = {
    {"empty list", {}, {}},
    {"entraining-CAPE recipes only", {D::Sbecape, D::EcapeStp, D::Mlecin}, {}},
    {"sbcin alone fills the whole surface-based parcel", {D::Sbcin}, {"sbcape_jkg", "sbcin_jkg", "sblcl_m"}},
    {"the SCP proxy alone",
     {D::ScpMu03km06kmProxy},
     {"mucape_jkg", "mucin_jkg", "shear_06km_kt", "srh_03km_m2s2", "scp_mu_03km_06km_proxy"}},
    {"stp_fixed", {D::StpFixed}, {"sbcape_jkg", "sbcin_jkg", "sblcl_m", "shear_06km_kt", "srh_01km_m2s2", "stp_fixed"}},
    {"theta-e with winds", {D::ThetaE2m10mWinds}, {"theta_e_2m_k", "surface_u10_ms", "surface_v10_ms"}},
    {"vpd alone leaves the wind copies out", {D::Vpd2m}, {"vpd_2m_hpa"}},
    {"every 2 m recipe",
     {D::WindChill2m, D::HeatIndex2m, D::ApparentTemperature2m, D::FireWeatherComposite, D::Wetbulb2m,
      D::DewpointDepression2m, D::Vpd2m},
     {"vpd_2m_hpa", "dewpoint_depression_2m_c", "wetbulb_2m_c", "fire_weather_composite", "apparent_temperature_2m_c",
      "heat_index_2m_c", "wind_chill_2m_c"}},
    {"column and wind diagnostics",
     {D::LiftedIndex, D::LapseRate700500, D::LapseRate03km, D::BulkShear01km, D::BulkShear06km, D::Srh01km, D::Srh03km},
     {"lifted_index_c", "lapse_rate_700_500_cpkm", "lapse_rate_0_3km_cpkm", "shear_01km_kt", "shear_06km_kt",
      "srh_01km_m2s2", "srh_03km_m2s2"}},
    {"both EHIs",
     {D::Ehi01km, D::Ehi03km},
     {"sbcape_jkg", "sbcin_jkg", "sblcl_m", "srh_01km_m2s2", "srh_03km_m2s2", "ehi_01km", "ehi_03km"}},
    {"mixed layer and DCAPE", {D::Mlcin, D::Dcape, D::Mlcape}, {"mlcape_jkg", "mlcin_jkg", "dcape_jkg"}},
    {"both advections",
     {D::TemperatureAdvection850mb, D::TemperatureAdvection700mb},
     {"temperature_advection_700mb_cph", "temperature_advection_850mb_cph", "below_ground_700mb",
      "below_ground_850mb"}},
};

// Every list runs on one 4 x 3 analytic pair, so each filled member must hold 4 * 3 = 12 values.
TEST(DerivedCompute, MembersFilledPerRecipeList) {
  const auto pair = derived_test::analytic_pair(4, 3);
  for (const MemberCase& c : kMemberCases) {
    SCOPED_TRACE(c.name);
    auto fields = compute_derived_fields_generic(pair.surface, pair.pressure, c.recipes);
    // A failed computation stops this case and prints the error text, since the member checks
    // below would dereference it.
    ASSERT_TRUE(fields.has_value()) << to_string(fields.error());
    // Compares names and order together. An extra member, a missing one or a reordered table each
    // fails here.
    EXPECT_EQ(present(*fields), c.expected_members);
    for (const auto& m : DerivedComputedFields::kMembers) {
      if ((*fields).*(m.member)) {
        EXPECT_EQ(((*fields).*(m.member))->size(), 12u) << m.name;
      }
    }
  }
}

// One failure row. nx and ny are forced onto the surface after the pair is built. Empty levels
// mean no pressure fields at all. surface_only picks the entry point, and expected is the exact
// error text.
struct FailureCase {
  const char* name;
  std::size_t nx, ny;
  std::vector<double> levels;
  std::vector<D> recipes;
  bool surface_only;
  std::string expected;
};

// The rows show which check runs first. In the generic entry the grid shape fails even for an
// empty list. The lifted index checks the level count, while advection reports its missing slice
// without any volume check. With 700 present and 850 absent, the 850 slice is reported. In the
// surface-only entry a pressure-dependent recipe is rejected before the 0 x 0 shape is looked at,
// while Vpd2m alone reaches the shape check.
TEST(DerivedCompute, FailuresByStep) {
  const std::vector<double> standard = {1000, 925, 850, 700, 500, 300, 200, 100};
  const FailureCase cases[] = {
      {"nx = 0 with an empty list", 0, 3, standard, {}, false, "invalid grid shape: nx=0, ny=3"},
      {"ny = 0 surface-only", 3, 0, {}, {D::Vpd2m}, true, "invalid grid shape: nx=3, ny=0"},
      {"lifted index without levels",
       3,
       2,
       {},
       {D::Vpd2m, D::LiftedIndex},
       false,
       "length mismatch for nz: expected 1, got 0"},
      {"advection without levels needs no volume shape",
       3,
       2,
       {},
       {D::TemperatureAdvection700mb},
       false,
       "missing 700 mb temperature slice in HRRR pressure bundle"},
      {"700 without 850",
       3,
       2,
       {1000, 925, 700, 500},
       {D::TemperatureAdvection700mb, D::TemperatureAdvection850mb},
       false,
       "missing 850 mb temperature slice in HRRR pressure bundle"},
      {"sbcape in the surface-only entry",
       0,
       0,
       {},
       {D::Vpd2m, D::Sbcape},
       true,
       "surface-only derived compute received a pressure-dependent recipe"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Volumes on a grid of at least one point; the surface then states the case's shape.
    auto pair = derived_test::analytic_pair(std::max<std::size_t>(c.nx, 1), std::max<std::size_t>(c.ny, 1),
                                            c.levels.empty() ? standard : c.levels);
    // Replaces the whole pressure side with a default-constructed one, so the case sees no levels
    // and no volumes.
    if (c.levels.empty()) pair.pressure = velmora_volumes::PressureFields{};
    // The shape is overwritten only after the volumes exist, so the volumes keep their built size
    // and only the surface states the bad shape.
    pair.surface.nx = c.nx;
    pair.surface.ny = c.ny;
    auto fields = c.surface_only ? compute_surface_only_derived_fields(pair.surface, c.recipes)
                                 : compute_derived_fields_generic(pair.surface, pair.pressure, c.recipes);
    ASSERT_FALSE(fields.has_value());
    EXPECT_EQ(to_string(fields.error()), c.expected);
  }
}

// With no pressure fields, 2 m recipes plus Sbecape succeed in both entries and give equal
// results. Sbecape fills nothing and, unlike Sbcape, is not rejected by the surface-only entry.
TEST(DerivedCompute, TwoMetreRecipesNeedNoLevels) {
  auto pair = derived_test::analytic_pair(3, 2);
  // Drops every level and volume, so any pressure read would fail.
  pair.pressure = velmora_volumes::PressureFields{};
  const D recipes[] = {D::Vpd2m, D::ThetaE2m10mWinds, D::Sbecape};
  auto generic = compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
  ASSERT_TRUE(generic.has_value()) << to_string(generic.error());
  auto surface_only = compute_surface_only_derived_fields(pair.surface, recipes);
  ASSERT_TRUE(surface_only.has_value());
  // The generic entry with only surface recipes must match the surface-only entry member for
  // member.
  EXPECT_EQ(*generic, *surface_only);
  EXPECT_EQ(present(*surface_only),
            (std::vector<std::string>{"theta_e_2m_k", "vpd_2m_hpa", "surface_u10_ms", "surface_v10_ms"}));
}

// Sets a uniform 10 m/s v wind on the 2 x 2 grid, then checks the knot accessor against the stored
// member.
TEST(DerivedCompute, WindsInKnots) {
  auto pair = derived_test::analytic_pair(2, 2);
  pair.surface.v10_ms.assign(4, 10.0);
  const D theta[] = {D::ThetaE2m10mWinds};
  auto fields = compute_surface_only_derived_fields(pair.surface, theta);
  ASSERT_TRUE(fields.has_value());
  auto knots = computed_surface_v10(*fields);
  ASSERT_TRUE(knots.has_value());
  // 10 m/s times 1.9438445 is 19.438445 kt, and the comparison is exact. The product is formed in
  // double and then narrowed to float, which is how the accessor's values are expected to arise.
  for (float v : *knots) EXPECT_EQ(v, static_cast<float>(10.0 * 1.9438445));
  EXPECT_EQ(*fields->surface_v10_ms, pair.surface.v10_ms);  // the member itself stays in m/s

  const D vpd[] = {D::Vpd2m};
  auto without = compute_surface_only_derived_fields(pair.surface, vpd);
  ASSERT_TRUE(without.has_value());
  // Without ThetaE2m10mWinds the v10 copy is absent, so the accessor returns an error. The error
  // names both the member and the recipe that would have filled it.
  auto missing = computed_surface_v10(*without);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(to_string(missing.error()),
            "derived field 'surface_v10_ms' was not computed for requested recipe 'theta_e_2m_10m_winds'");
}

// The stored shear is in knots, so it is divided back to m/s before the STP and SCP shear terms
// are applied. EHI takes no shear at all.
TEST(DerivedCompute, CompositesTakeTheShearInMetresPerSecond) {
  const auto pair = derived_test::analytic_pair(4, 3);
  const D recipes[] = {D::StpFixed, D::ScpMu03km06kmProxy, D::Ehi01km, D::Ehi03km};
  auto f = compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
  ASSERT_TRUE(f.has_value()) << to_string(f.error());
  for (std::size_t c = 0; c < 12; ++c) {
    // 1.9438445 knots per m/s, so for example 48.6 kt becomes 25.0 m/s.
    const double shear_ms = (*f->shear_06km_kt)[c] / 1.9438445;
    // The fixed-layer STP and the SCP of the stored members (terms capped as the calculation does).
    const double cape = (*f->sbcape_jkg)[c], lcl = (*f->sblcl_m)[c], srh1 = (*f->srh_01km_m2s2)[c];
    // The LCL term is 1 below 1000 m and 0 above 2000 m, linear between. An LCL of 1500 m gives
    // (2000 - 1500) / 1000 = 0.5.
    const double lcl_term = lcl < 1000.0 ? 1.0 : lcl > 2000.0 ? 0.0 : (2000.0 - lcl) / 1000.0;
    // The shear term is 0 below 12.5 m/s and 1.5 at 30 m/s or more, otherwise shear / 20. For
    // example, 25 m/s gives 1.25, while 12.4 m/s gives 0 rather than 0.62.
    const double shear_term = shear_ms < 12.5 ? 0.0 : shear_ms >= 30.0 ? 1.5 : shear_ms / 20.0;
    // Clamps negative CAPE or SRH ratios to zero, so two negative factors cannot multiply into a
    // positive index.
    auto pos = [](double x) { return x > 0.0 ? x : 0.0; };
    EXPECT_NEAR((*f->stp_fixed)[c], pos(cape / 1500.0) * lcl_term * pos(srh1 / 150.0) * shear_term, 1e-9);
    const double mucape = (*f->mucape_jkg)[c], srh3 = (*f->srh_03km_m2s2)[c];
    // The SCP shear term is 0 below 10 m/s and 1 above 20 m/s, otherwise shear / 20. For example,
    // 15 m/s gives 0.75.
    const double scp_shear = shear_ms < 10.0 ? 0.0 : shear_ms > 20.0 ? 1.0 : shear_ms / 20.0;
    EXPECT_NEAR((*f->scp_mu_03km_06km_proxy)[c], pos(mucape / 1000.0) * pos(srh3 / 50.0) * scp_shear, 1e-9);
    // EHI = CAPE * SRH / 160000, uncapped. 1600 J/kg with 100 m2/s2 gives exactly 1.
    EXPECT_NEAR((*f->ehi_01km)[c], cape * srh1 / 160000.0, 1e-9);
    EXPECT_NEAR((*f->ehi_03km)[c], cape * srh3 / 160000.0, 1e-9);
  }
}

// High ground under half the points: the wind layers, and the composites built on them, start
// with the 10 m wind at the ground and read no level under it.
TEST(DerivedCompute, WindLayersStartAtTheGround) {
  auto pair = derived_test::analytic_pair(4, 3);
  // Volumes are level-major: the value of level k at point c sits at k * n + c.
  const std::size_t n = 12, nz = pair.pressure.pressure_levels_hpa.size();
  const std::vector<double>& levels = pair.pressure.pressure_levels_hpa;
  // Only the odd points (1, 3, ..., 11) are raised, so each run mixes raised and unraised columns.
  for (std::size_t c = 1; c < n; c += 2) {
    // The ground 80 m above the 850 hPa surface, at about 842 hPa: 1000, 925 and 850 hPa lie under it.
    pair.surface.orog_m[c] = pair.pressure.gh_m_3d[2 * n + c] + 80.0;
    // 84200 Pa is 842 hPa. By the test's rule a level at or above the surface pressure counts as
    // underground, so 850 hPa (85000 Pa) is under it.
    pair.surface.psfc_pa[c] = 84200.0;
  }
  const D recipes[] = {D::BulkShear01km, D::BulkShear06km,      D::Srh01km, D::Srh03km,
                       D::StpFixed,      D::ScpMu03km06kmProxy, D::Ehi01km, D::Ehi03km};
  const auto reference = compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
  ASSERT_TRUE(reference.has_value()) << to_string(reference.error());

  // A copy whose underground winds are replaced by absurd values. Any read of them would change
  // some member.
  auto nonsense = pair;
  for (std::size_t k = 0; k < nz; ++k)
    for (std::size_t c = 0; c < n; ++c)
      if (levels[k] * 100.0 >= pair.surface.psfc_pa[c]) {
        nonsense.pressure.u_ms_3d[k * n + c] = 300.0;
        nonsense.pressure.v_ms_3d[k * n + c] = -250.0;
      }
  // Guards the test: if no wind had been replaced, the equality below would prove nothing.
  ASSERT_NE(nonsense.pressure.u_ms_3d, pair.pressure.u_ms_3d);
  const auto got = compute_derived_fields_generic(nonsense.surface, nonsense.pressure, recipes);
  ASSERT_TRUE(got.has_value()) << to_string(got.error());
  // Whole-result equality, so the shears, SRH and every composite built on them must ignore
  // underground levels.
  EXPECT_EQ(*got, *reference);

  // The 0-6 km shear of each point by hand: the 10 m wind at 0 m, then the levels above the
  // surface pressure at their height above the terrain, linear in height.
  for (std::size_t c = 0; c < n; ++c) {
    SCOPED_TRACE(c);
    // The profile starts with the 10 m wind taken at height 0.
    std::vector<double> h{0.0}, u{pair.surface.u10_ms[c]}, v{pair.surface.v10_ms[c]};
    for (std::size_t k = 0; k < nz; ++k) {
      if (levels[k] * 100.0 >= pair.surface.psfc_pa[c]) continue;
      // The level's geopotential height minus the terrain height, so raised points see their first
      // level near 80 m rather than several hundred.
      h.push_back(pair.pressure.gh_m_3d[k * n + c] - pair.surface.orog_m[c]);
      u.push_back(pair.pressure.u_ms_3d[k * n + c]);
      v.push_back(pair.pressure.v_ms_3d[k * n + c]);
    }
    std::size_t k = 1;
    while (h[k] < 6000.0) ++k;
    // The fraction of the bracketing layer below 6 km. With h[k - 1] = 5000 m and h[k] = 7000 m it
    // gives 0.5.
    const double f = (6000.0 - h[k - 1]) / (h[k] - h[k - 1]);
    // The interpolated wind at 6 km minus the 10 m wind, per component.
    const double du = u[k - 1] + (u[k] - u[k - 1]) * f - u[0], dv = v[k - 1] + (v[k] - v[k - 1]) * f - v[0];
    // The magnitude of the vector difference, in knots.
    EXPECT_NEAR((*reference->shear_06km_kt)[c], std::hypot(du, dv) * kKnotsPerMs, 1e-9);
  }
}

TEST(DerivedCompute, AdvectionSignAndUnits) {
  // Temperature at 700 hPa falls to the north; a southerly wind brings warmer air: positive.
  auto pair = derived_test::analytic_pair(3, 3, {1000, 850, 700, 500});
  // 3 * 3 points per level.
  const std::size_t n = 9;
  for (std::size_t k = 0; k < 4; ++k)
    for (std::size_t c = 0; c < n; ++c) {
      pair.pressure.u_ms_3d[k * n + c] = 0.0;
      // A southerly wind of 10 m/s: no east-west component and a positive v.
      pair.pressure.v_ms_3d[k * n + c] = 10.0;
      // c / 3 is the row index, so the rows hold -5, -4 and -3 C.
      pair.pressure.temperature_c_3d[k * n + c] = -5.0 + 1.0 * static_cast<double>(c / 3);  // +1 K per row south
    }
  const D recipes[] = {D::TemperatureAdvection700mb};
  auto f = compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
  ASSERT_TRUE(f.has_value()) << to_string(f.error());
  // The test takes the row spacing as the great-circle distance from 40 N to 39.5 N along 100 W,
  // about 55.6 km.
  const double dy = haversine_distance_m(40.0, -100.0, 39.5, -100.0);
  // A uniform gradient gives the same value at every point, edges included. 10 m/s / 55.6 km *
  // 3600 s is about 0.65 K per hour, and it is positive because warmer air arrives from the south.
  for (double value : *f->temperature_advection_700mb_cph) EXPECT_NEAR(value, 10.0 / dy * 3600.0, 1e-9);
}

}  // namespace
