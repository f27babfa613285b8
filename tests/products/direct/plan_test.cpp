// Direct recipe planning and fetch grouping as one table of cases: repeats and vorticity aliases,
// the unknown-recipe and not-supported texts, the HRRR native-to-surface rule and its smoke
// exception, overrides, shared selectors, whole-file plans, group order, and the surface
// pressure every isobaric fill plans for its below-ground mask (in the WRF 2-D companion, else in
// the fill's own group, with its .idx pattern where the group is fetched by patterns).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora_products/direct/plan.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_core::ModelId;

// One expected fetch group: its fetch product, its family aliases in order, and optionally its
// selector keys and .idx patterns. A nullopt field skips that check, while an empty vector demands
// no entries at all.
struct ExpectedGroup {
  std::string product;
  std::vector<std::string> aliases;
  std::optional<std::vector<std::string>> selector_keys;  // checked when given
  std::optional<std::vector<std::string>> patterns;       // checked when given
};

// A planning case. When error is set, both the recipe planner and the group planner must fail with
// exactly that text, and planned and groups go unchecked.
struct PlanCase {
  const char* name;
  ModelId model;
  std::vector<std::string> slugs;
  std::map<std::string, std::string> overrides;
  std::vector<std::string> planned;  // catalogue slugs in planned order (when no error)
  std::vector<ExpectedGroup> groups;
  std::optional<std::string> error;  // exact planning error text
};

// Only the model, the slugs and the overrides are carried over, so plan_direct_fetch_groups must
// plan the recipes itself from the raw slugs.
vd::DirectBatchRequest request_for(const PlanCase& c) {
  vd::DirectBatchRequest r;
  r.model = c.model;
  r.recipe_slugs = c.slugs;
  r.direct_product_overrides = c.overrides;
  return r;
}

// Keys keep the group's selector order, so a comparison against them checks first-seen order, not
// just membership.
std::vector<std::string> keys(const std::vector<velmora_core::FieldSelector>& selectors) {
  std::vector<std::string> out;
  for (const auto& s : selectors) out.push_back(s.key());
  return out;
}

// The not-supported reason of the catalogue for a recipe and model.
std::string catalogue_reason(std::string_view slug, ModelId model) {
  auto plan = velmora_models::plot_recipe_fetch_plan(slug, model);
  const auto* e = plan ? nullptr : plan.error().get<velmora_models::model_error::UnsupportedPlotRecipeModel>();
  return e ? e->reason : std::string("<supported>");
}

// First-seen order: 500mb_height_winds brings height, both winds and surface pressure, then the
// second recipe adds its temperature. The shared case's patterns place PRES:surface after TMP,
// unlike the selectors.
const std::vector<std::string> k500Keys = {"geopotential_height_500hpa", "u_wind_500hpa", "v_wind_500hpa",
                                           "pressure_surface", "temperature_500hpa"};

// Slugs are matched after trimming, lowering case and mapping hyphens, since " 500MB-height-winds
// " repeats the first recipe; the error quotes " Banana " exactly as given. On HRRR the
// native-only recipes join sfc under aliases nat and sfc, while smoke keeps its own nat group.
// With a nat override every native field goes to the override product under alias nat instead.
std::vector<PlanCase> cases() {
  return {
      {"repeat_planned_once_at_first_position",
       ModelId::Hrrr,
       {"500mb_height_winds", "2m_temperature", " 500MB-height-winds "},
       {},
       {"500mb_height_winds", "2m_temperature"},
       {{"prs", {"prs"}, std::nullopt, std::nullopt}, {"sfc", {"sfc"}, {{"temperature_2m_agl"}}, std::nullopt}},
       std::nullopt},
      {"vorticity_alias_after_its_recipe_adds_nothing",
       ModelId::Hrrr,
       {"500mb_absolute_vorticity_height_winds", "500mb_vorticity_height_winds"},
       {},
       {"500mb_absolute_vorticity_height_winds"},
       {{"prs", {"prs"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"vorticity_alias_first_wins",
       ModelId::Hrrr,
       {"700mb_vorticity_height_winds", "2m_temperature", "700mb_absolute_vorticity_height_winds"},
       {},
       {"700mb_absolute_vorticity_height_winds", "2m_temperature"},
       {{"prs", {"prs"}, std::nullopt, std::nullopt}, {"sfc", {"sfc"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"unknown_recipe_fails_the_whole_list",
       ModelId::Hrrr,
       {"500mb_height_winds", "2m_temperature", " Banana "},
       {},
       {},
       {},
       std::string("unknown recipe ' Banana '")},
      {"recipe_not_supported_for_the_model",
       ModelId::Hrrr,
       {"2m_temperature", "gefs_avg_500mb_height_winds"},
       {},
       {},
       {},
       "plot recipe 'gefs_avg_500mb_height_winds' is not supported for hrrr: " +
           catalogue_reason("gefs_avg_500mb_height_winds", ModelId::Hrrr)},
      {"hrrr_native_fields_come_from_sfc",
       ModelId::Hrrr,
       {"composite_reflectivity", "uh_2to5km", "2m_temperature"},
       {},
       {"composite_reflectivity", "uh_2to5km", "2m_temperature"},
       {{"sfc", {"nat", "sfc"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"hrrr_smoke_keeps_nat",
       ModelId::Hrrr,
       {"composite_reflectivity", "smoke_column", "2m_temperature"},
       {},
       {"composite_reflectivity", "smoke_column", "2m_temperature"},
       {{"nat", {"nat"}, std::nullopt, std::nullopt}, {"sfc", {"nat", "sfc"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"override_beats_the_smoke_rule",
       ModelId::Hrrr,
       {"composite_reflectivity", "smoke_column", "2m_temperature"},
       {{"nat", "wrfnat-custom"}},
       {"composite_reflectivity", "smoke_column", "2m_temperature"},
       {{"sfc", {"sfc"}, std::nullopt, std::nullopt}, {"wrfnat-custom", {"nat"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"other_models_keep_nat",
       ModelId::HrrrAk,
       {"composite_reflectivity", "uh_2to5km"},
       {},
       {"composite_reflectivity", "uh_2to5km"},
       {{"nat", {"nat"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"shared_selectors_and_patterns_first_seen",
       ModelId::Hrrr,
       {"500mb_height_winds", "500mb_temperature_height_winds"},
       {},
       {"500mb_height_winds", "500mb_temperature_height_winds"},
       {{"prs", {"prs"}, k500Keys, {{"HGT:500 mb", "UGRD:500 mb", "VGRD:500 mb", "TMP:500 mb", "PRES:surface"}}}},
       std::nullopt},
      {"whole_file_plan_adds_no_patterns",
       ModelId::EcmwfOpenData,
       {"500mb_height_winds"},
       {},
       {"500mb_height_winds"},
       {{"oper",
         {"oper"},
         {{"geopotential_height_500hpa", "u_wind_500hpa", "v_wind_500hpa", "pressure_surface"}},
         std::vector<std::string>{}}},
       std::nullopt},
      {"hrrr_isobaric_fill_plans_surface_pressure_in_its_own_group",
       ModelId::Hrrr,
       {"850mb_temperature_height_winds", "2m_temperature"},
       {},
       {"850mb_temperature_height_winds", "2m_temperature"},
       {{"prs",
         {"prs"},
         {{"temperature_850hpa", "geopotential_height_850hpa", "u_wind_850hpa", "v_wind_850hpa", "pressure_surface"}},
         {{"TMP:850 mb", "HGT:850 mb", "UGRD:850 mb", "VGRD:850 mb", "PRES:surface"}}},
        {"sfc", {"sfc"}, {{"temperature_2m_agl"}}, std::nullopt}},
       std::nullopt},
      {"surface_fills_plan_no_surface_pressure",
       ModelId::Gfs,
       {"2m_temperature", "precipitable_water"},
       {},
       {"2m_temperature", "precipitable_water"},
       {{"pgrb2.0p25",
         {"pgrb2.0p25"},
         {{"temperature_2m_agl", "precipitable_water_entire_atmosphere"}},
         {{"TMP:2 m above ground", "PWAT:entire atmosphere", "PWAT:"}}}},
       std::nullopt},
      {"groups_sorted_by_product",
       ModelId::Hrrr,
       {"2m_temperature", "500mb_height_winds", "smoke_column"},
       {},
       {"2m_temperature", "500mb_height_winds", "smoke_column"},
       {{"nat", {"nat"}, std::nullopt, std::nullopt},
        {"prs", {"prs"}, std::nullopt, std::nullopt},
        {"sfc", {"sfc"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"wrf_isobaric_adds_surface_pressure_to_the_2d_companion",
       ModelId::WrfGdex,
       {"500mb_height_winds"},
       {},
       {"500mb_height_winds"},
       {{"d612005-hist2d", {"d612005-hist2d"}, {{"pressure_surface"}}, std::vector<std::string>{}},
        {"d612005-hist3d", {"d612005-hist3d"}, std::nullopt, std::nullopt}},
       std::nullopt},
      {"wrf_surface_recipe_adds_nothing",
       ModelId::WrfGdex,
       {"2m_temperature"},
       {},
       {"2m_temperature"},
       {{"d612005-hist2d", {"d612005-hist2d"}, {{"temperature_2m_agl"}}, std::nullopt}},
       std::nullopt},
      {"wrf_other_product_gets_surface_pressure_itself",
       ModelId::WrfGdex,
       {"500mb_height_winds"},
       {{"d612005-hist3d", "custom3d"}},
       {"500mb_height_winds"},
       {{"custom3d",
         {"custom3d", "d612005-hist3d"},
         {{"geopotential_height_500hpa", "u_wind_500hpa", "v_wind_500hpa", "pressure_surface"}},
         std::nullopt}},
       std::nullopt},
  };
}

// Parameterised over cases(); each case runs once under its own name.
class DirectPlanning : public testing::TestWithParam<PlanCase> {};

// Both planners run on the same case, so they must agree on the recipe list, on success or
// failure, and on the error text.
TEST_P(DirectPlanning, PlansAndGroups) {
  const PlanCase& c = GetParam();
  const auto planned = vd::plan_direct_recipes(c.model, c.slugs);
  const auto groups = vd::plan_direct_fetch_groups(request_for(c));
  if (c.error) {
    ASSERT_FALSE(planned.has_value());
    EXPECT_EQ(vd::to_string(planned.error()), *c.error);
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(vd::to_string(groups.error()), *c.error);
    return;
  }
  ASSERT_TRUE(planned.has_value()) << vd::to_string(planned.error());
  std::vector<std::string> slugs;
  // The catalogue slug is compared, not the requested spelling, so trimmed or aliased requests
  // show their canonical name here.
  for (const auto& p : *planned) slugs.push_back(p.recipe->slug);
  EXPECT_EQ(slugs, c.planned);
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), c.groups.size());
  for (std::size_t i = 0; i < c.groups.size(); ++i) {
    const vd::FetchGroup& g = (*groups)[i];
    const ExpectedGroup& e = c.groups[i];
    SCOPED_TRACE(e.product);
    EXPECT_EQ(g.fetch_product, e.product);
    // Aliases are copied into a vector so their order is part of the check.
    EXPECT_EQ(std::vector<std::string>(g.planned_family_aliases.begin(), g.planned_family_aliases.end()), e.aliases);
    // Every group in every case, including ones fetched by .idx patterns, reports the whole-file
    // structured extract mode.
    EXPECT_EQ(g.fetch_mode, velmora_models::PlotRecipeFetchMode::WholeFileStructuredExtract);
    if (e.selector_keys) {
      EXPECT_EQ(keys(g.selectors), *e.selector_keys);
    }
    if (e.patterns) {
      EXPECT_EQ(g.idx_patterns, *e.patterns);
    }
  }
  // Every selector of every planned recipe sits in exactly one group.
  for (const auto& p : *planned) {
    for (const auto& s : p.selectors()) {
      int holders = 0;
      for (const auto& g : *groups) holders += std::count(g.selectors.begin(), g.selectors.end(), s);
      EXPECT_EQ(holders, 1) << s.key();
    }
  }
}

// The case name becomes the test name, so each name may use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DirectPlanning, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// An empty slug list plans no recipes and no groups. Neither call is an error, and a default
// request has no slugs either.
TEST(DirectPlanning, EmptyRequestPlansNothing) {
  const auto planned = vd::plan_direct_recipes(ModelId::Hrrr, {});
  ASSERT_TRUE(planned.has_value());
  EXPECT_TRUE(planned->empty());
  vd::DirectBatchRequest r;
  EXPECT_TRUE(vd::plan_direct_fetch_groups(r)->empty());
}

TEST(DirectPlanning, CanonicalFetchProductRules) {
  vd::DirectBatchRequest r;
  r.model = ModelId::Hrrr;
  const velmora_core::FieldSelector smoke{
      velmora_core::CanonicalField::SmokeMassDensity, velmora_core::VerticalSelector::height_above_ground_m(8), {}};
  // On HRRR the product "nat" folds into "sfc" unless a selector is a smoke field. The match is
  // exact, so "NAT" passes through unchanged.
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "nat", {}), "sfc");
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "nat", {smoke}), "nat");
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "NAT", {}), "NAT") << "exactly \"nat\"";
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "prs", {}), "prs");
  // An override replaces the product it names. The nat-to-sfc rule still applies to "nat" when
  // only "prs" is overridden.
  r.direct_product_overrides = {{"prs", "prs-custom"}};
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "prs", {}), "prs-custom");
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "nat", {}), "sfc");
  // The fold to "sfc" is HRRR's alone; RAP keeps "nat".
  r.model = ModelId::Rap;
  EXPECT_EQ(vd::canonical_fetch_product_for_selectors(r, "nat", {}), "nat");
}

TEST(DirectPlanning, DependingSlugsInPlannedOrder) {
  const auto planned = vd::plan_direct_recipes(
      ModelId::Hrrr, {"500mb_temperature_height_winds", "2m_temperature", "500mb_height_winds"});
  ASSERT_TRUE(planned.has_value());
  vd::DirectBatchRequest r;
  r.model = ModelId::Hrrr;
  // Groups come sorted by product, so prs comes before sfc; the slugs depending on each group come
  // back in planned order, not request order.
  const auto groups = vd::group_direct_fetches(r, *planned);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(vd::recipe_slugs_depending_on_group(*planned, groups[0]),
            (std::vector<std::string>{"500mb_temperature_height_winds", "500mb_height_winds"}));
  EXPECT_EQ(vd::recipe_slugs_depending_on_group(*planned, groups[1]), (std::vector<std::string>{"2m_temperature"}));
  // A group whose selectors no planned recipe uses.
  vd::FetchGroup unused;
  unused.fetch_product = "sfc";
  unused.selectors = {{velmora_core::CanonicalField::LandSeaMask, velmora_core::VerticalSelector::surface(), {}}};
  // A group whose selectors no recipe uses yields an empty list, not an error.
  EXPECT_TRUE(vd::recipe_slugs_depending_on_group(*planned, unused).empty());
}

// The groups recorded in a plan: one native-analysis bundle per group product, under each family
// alias; with patterns from the object stores, without from NOMADS.
TEST(DirectPlanning, GroupsRecordedInAPlan) {
  // composite_reflectivity's native fields fold into sfc, while smoke_column keeps a nat group, so
  // two groups are recorded.
  vd::DirectBatchRequest r;
  r.model = ModelId::Hrrr;
  r.recipe_slugs = {"composite_reflectivity", "2m_temperature", "smoke_column"};
  const auto groups = vd::plan_direct_fetch_groups(r);
  ASSERT_TRUE(groups.has_value());
  for (auto source : {velmora_core::SourceId::Aws, velmora_core::SourceId::Nomads}) {
    // The builder is given date, cycle hour, forecast hour, source and model before the groups are
    // required and the plan is built.
    velmora_pipeline::ExecutionPlanBuilder builder;
    builder.date_yyyymmdd = "20260615";
    builder.hour_utc = 18;
    builder.forecast_hour = 6;
    builder.source = source;
    builder.model = ModelId::Hrrr;
    vd::require_direct_fetch_groups(builder, *groups);
    const auto plan = std::move(builder).build();
    ASSERT_EQ(plan.bundles.size(), 2u);
    EXPECT_EQ(plan.bundles[0].planned_product, "nat");
    EXPECT_EQ(plan.bundles[1].planned_product, "sfc");
    for (const auto& b : plan.bundles) {
      EXPECT_EQ(b.id.bundle, velmora_core::CanonicalBundleDescriptor::NativeAnalysis);
      EXPECT_EQ(b.id.forecast_hour, 6);
      for (const auto& alias : b.aliases) {
        // Alias patterns are filled for the object-store source and left empty for NOMADS, which
        // fetches whole files.
        EXPECT_EQ(alias.variable_patterns.empty(), source == velmora_core::SourceId::Nomads);
      }
    }
    // The sfc bundle lists both family slugs because the native fields were folded into it.
    EXPECT_EQ(plan.bundles[1].planned_family_slugs(), (std::vector<std::string>{"nat", "sfc"}));
    EXPECT_EQ(plan.fetch_keys().size(), 2u);
  }
}

}  // namespace
