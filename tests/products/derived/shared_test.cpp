// Shared full-grid fields and their crops: a full-grid compute cut to a window equals the
// compute on the same window of the volumes, bit for bit, for every point-wise member; the
// whole-grid window and narrow windows; the batch blocker's JSON form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "synthetic.hpp"
#include "velmora_core/json.hpp"
#include "velmora_products/derived/shared.hpp"

namespace {

using namespace velmora_products::derived;
using velmora_volumes::GridCropWindow;
using D = DerivedRecipe;

// Compares raw bytes rather than values. The same NaN bits count as equal, and -0.0 differs from
// 0.0, which makes this stricter than ==.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

derived_test::Pair crop_pair(const derived_test::Pair& full, const GridCropWindow& w) {
  using velmora_volumes::crop_2d_values;
  using velmora_volumes::crop_3d_values;
  // The full sizes are read before s.nx and s.ny are overwritten just below, because every crop
  // must index with the full width.
  const std::size_t nx = full.surface.nx, ny = full.surface.ny, nz = full.pressure.pressure_levels_hpa.size();
  derived_test::Pair out = full;
  auto& s = out.surface;
  s.nx = w.width();
  s.ny = w.height();
  // Members not listed in these two loops keep the full copy's contents.
  for (auto* v : {&s.lat_deg, &s.lon_deg, &s.psfc_pa, &s.orog_m, &s.t2_k, &s.q2_kgkg, &s.u10_ms, &s.v10_ms})
    *v = crop_2d_values(*v, nx, w);
  auto& p = out.pressure;
  for (auto* v : {&p.temperature_c_3d, &p.qvapor_kgkg_3d, &p.u_ms_3d, &p.v_ms_3d, &p.gh_m_3d})
    *v = crop_3d_values(*v, nx, ny, nz, w);
  return out;
}

TEST(SharedDerivedFields, CropOfFullGridEqualsComputeOnTheWindow) {
  const auto full = derived_test::analytic_pair(7, 6);
  std::vector<D> recipes;
  // Heavy recipes and the two temperature-advection recipes are left out; every other row is
  // computed and compared.
  for (const auto& row : derived_recipe_rows())
    if (!row.heavy && row.recipe != D::TemperatureAdvection700mb && row.recipe != D::TemperatureAdvection850mb)
      recipes.push_back(row.recipe);
  auto full_fields = compute_derived_fields_generic(full.surface, full.pressure, recipes);
  ASSERT_TRUE(full_fields.has_value()) << to_string(full_fields.error());
  // Windows read as {x begin, x end, y begin, y end}, half-open. {0, 7, 0, 6} is the whole 7 x 6
  // grid, and {3, 4, 1, 4} is one column three rows tall.
  for (const GridCropWindow w : {GridCropWindow{1, 5, 2, 6}, GridCropWindow{0, 7, 0, 6}, GridCropWindow{3, 4, 1, 4}}) {
    const auto window = crop_pair(full, w);
    auto window_fields = compute_derived_fields_generic(window.surface, window.pressure, recipes);
    ASSERT_TRUE(window_fields.has_value()) << to_string(window_fields.error());
    // The 7 is the full grid's row width, needed to index the flat arrays.
    const DerivedComputedFields cropped = crop_computed_fields(*full_fields, 7, w);
    std::size_t compared = 0;
    for (const auto& m : DerivedComputedFields::kMembers) {
      // Presence must match as well as values: a member absent on one side must be absent on the
      // other.
      ASSERT_EQ(static_cast<bool>(cropped.*(m.member)), static_cast<bool>((*window_fields).*(m.member))) << m.name;
      if (!(cropped.*(m.member))) continue;
      EXPECT_EQ((cropped.*(m.member))->size(), w.width() * w.height());
      EXPECT_TRUE(same_bits(*(cropped.*(m.member)), *((*window_fields).*(m.member)))) << m.name;
      ++compared;
    }
    // 29 members are present, and compared, for each window.
    EXPECT_EQ(compared, 29u);
  }
}

TEST(SharedDerivedFields, CropKeepsAbsentMembersAbsent) {
  DerivedComputedFields fields;
  fields.vpd_2m_hpa = std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 4 x 3
  // The whole window gives equal fields. The column at x = 2 of the 4-wide grid picks indexes 2, 6
  // and 10.
  const auto whole = crop_computed_fields(fields, 4, {0, 4, 0, 3});
  EXPECT_EQ(whole, fields);
  const auto column = crop_computed_fields(fields, 4, {2, 3, 0, 3});
  EXPECT_EQ(*column.vpd_2m_hpa, (std::vector<double>{2, 6, 10}));
  EXPECT_FALSE(column.sbcape_jkg.has_value());
}

TEST(DerivedBatchRequest, BlockerJsonAndDefaults) {
  DerivedBatchRequest request;
  // A default request has contour mode 0, density 1 and canonical source mode.
  EXPECT_EQ(request.contour_mode, 0);
  EXPECT_EQ(request.contour_density, 1u);
  EXPECT_EQ(request.source_mode, SourceMode::Canonical);

  velmora_pipeline::ReportObject object;
  const std::vector<DerivedRecipeBlocker> blockers = {
      {"vpd_2m", DerivedSourceRoute::BlockedNoFastRoute, "recipe 'vpd_2m' has no fast native/cheap route"}};
  ASSERT_TRUE(velmora_pipeline::write_recipe_blockers_json_field(object, blockers).has_value());
  // Expected keys appear in the order reason, recipe_slug, source_route, with the route written as
  // its snake-case token.
  const std::string text = velmora_core::json::to_compact(velmora_core::json::Value(object));
  EXPECT_EQ(text,
            "{\"blockers\":[{\"reason\":\"recipe 'vpd_2m' has no fast native/cheap route\",\"recipe_slug\":\"vpd_2m\","
            "\"source_route\":\"blocked_no_fast_route\"}]}");
}

}  // namespace
