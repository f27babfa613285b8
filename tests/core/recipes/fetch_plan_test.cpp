// Plot-recipe fetch plans: fields, products, modes and the per-model blockers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_models/recipes_fetch.hpp"

namespace {

using namespace velmora_models;
using velmora_core::ModelId;

// Collects each planned field's key in the order of plan.fields, so tests can compare against an
// exact list. Every pointer in fields is dereferenced, so the plan must hold no null entries.
std::vector<std::string> keys(const PlotRecipeFetchPlan& plan) {
  std::vector<std::string> out;
  for (const PlotRecipeField* f : plan.fields) out.push_back(f->key);
  return out;
}

// Records a non-fatal failure carrying the error text and returns a default-constructed plan, so
// the test keeps running and its later expectations fail against empty fields. The conditional
// calls to_string(plan.error()) only when planning failed.
PlotRecipeFetchPlan ok(std::string_view recipe, ModelId model) {
  auto plan = plot_recipe_fetch_plan(recipe, model);
  EXPECT_TRUE(plan.has_value()) << recipe << ": " << (plan ? "" : to_string(plan.error()));
  return plan ? *plan : PlotRecipeFetchPlan{};
}

// Sorts an outcome into one of three cases. "(planned)" means the plan succeeded. "(other error)"
// covers any error kind other than UnsupportedPlotRecipeModel, such as UnknownPlotRecipe.
// Otherwise it returns the blocker text, after checking that the error names the model that was
// asked for.
std::string reason(std::string_view recipe, ModelId model) {
  auto plan = plot_recipe_fetch_plan(recipe, model);
  if (plan) return "(planned)";
  const auto* e = plan.error().get<model_error::UnsupportedPlotRecipeModel>();
  if (e == nullptr) return "(other error)";
  EXPECT_EQ(e->model, model);
  return e->reason;
}

// On HRRR this recipe yields three fields in the "prs" product, with an indexed-subset policy and
// mode. to_string of the policy and mode gives their enumerator names.
TEST(RecipeFetchPlan, HeightWindsForHrrrDropsTheRepeatedContour) {
  const PlotRecipeFetchPlan p = ok("500mb_height_winds", ModelId::Hrrr);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"height_500mb", "u_500mb", "v_500mb"}));
  EXPECT_EQ(p.product, "prs");
  EXPECT_EQ(p.recipe, "500mb_height_winds");
  EXPECT_EQ(p.model, ModelId::Hrrr);
  EXPECT_EQ(p.policy, PlotRecipeFetchPolicy::PreferIndexedSubset);
  EXPECT_EQ(p.mode, PlotRecipeFetchMode::IndexedSubset);
  // idx_patterns() flattens each field's patterns in field order; here each field contributes
  // exactly one.
  EXPECT_EQ(p.idx_patterns(), (std::vector<std::string>{"HGT:500 mb", "UGRD:500 mb", "VGRD:500 mb"}));
  EXPECT_EQ(to_string(p.policy), "PreferIndexedSubset");
  EXPECT_EQ(to_string(p.mode), "IndexedSubset");
}

// For these models the plan falls back to whole-file policy and structured extraction rather than
// an indexed subset. For WrfGdex only the policy is checked.
TEST(RecipeFetchPlan, WholeFileModels) {
  const PlotRecipeFetchPlan p = ok("500mb_height_winds", ModelId::EcmwfOpenData);
  EXPECT_EQ(p.product, "oper");
  EXPECT_EQ(p.policy, PlotRecipeFetchPolicy::WholeFile);
  EXPECT_EQ(p.mode, PlotRecipeFetchMode::WholeFileStructuredExtract);
  EXPECT_EQ(to_string(p.mode), "WholeFileStructuredExtract");
  EXPECT_EQ(ok("2m_temperature", ModelId::WrfGdex).policy, PlotRecipeFetchPolicy::WholeFile);
}

// All three fields are blocked on NBM. The reason joins "title: blocker" entries with "; ", and
// each blocker repeats its own title, so the title appears twice per entry.
TEST(RecipeFetchPlan, NbmHasNoIsobaricProduct) {
  const std::string r = reason("500mb_height_winds", ModelId::Nbm);
  const std::string tail =
      " requires an isobaric-pressure product; model 'nbm' is currently wired only through "
      "surface/core grids in velmora v0.5";
  EXPECT_EQ(r, "500mb Height: 500mb Height" + tail + "; 500mb U Wind: 500mb U Wind" + tail +
                   "; 500mb V Wind: 500mb V Wind" + tail);
  auto plan = plot_recipe_fetch_plan("500mb_height_winds", ModelId::Nbm);
  // to_string on the whole error wraps the joined reason in a prefix naming the passed recipe and
  // the model.
  EXPECT_EQ(to_string(plan.error()), "plot recipe '500mb_height_winds' is not supported for model 'nbm': " + r);
}

// There are four fields but five patterns: the freezing-rain field contributes two alternatives
// (CFRZR, then FRZR), and both stay in field order.
TEST(RecipeFetchPlan, PrecipitationTypeTakesItsComponents) {
  const PlotRecipeFetchPlan p = ok("precipitation_type", ModelId::Hrrr);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"categorical_rain", "categorical_freezing_rain",
                                               "categorical_ice_pellets", "categorical_snow"}));
  EXPECT_EQ(p.product, "sfc");
  EXPECT_EQ(p.idx_patterns(), (std::vector<std::string>{"CRAIN:surface", "CFRZR:surface", "FRZR:surface",
                                                        "CICEP:surface", "CSNOW:surface"}));
}

// AIFS blocks each cloud layer with the same tail, yet each still gets its own entry. The same
// recipe plans on HRRR with all three layer fields.
TEST(RecipeFetchPlan, CloudLevelsForAifsBlockEveryLayer) {
  const std::string tail =
      " is not present in the current Earth2Archive AIFS NetCDF schema; total cloud cover is "
      "available as tcc";
  EXPECT_EQ(reason("cloud_cover_levels", ModelId::Aifs), "Low Cloud Cover: Low Cloud Cover" + tail +
                                                             "; Middle Cloud Cover: Middle Cloud Cover" + tail +
                                                             "; High Cloud Cover: High Cloud Cover" + tail);
  const PlotRecipeFetchPlan p = ok("cloud_cover_levels", ModelId::Hrrr);
  EXPECT_EQ(keys(p), (std::vector<std::string>{"low_cloud_cover", "middle_cloud_cover", "high_cloud_cover"}));
}

// Both reasons have a single entry, so there is no "; ". The texts differ by model, so a blocker
// is chosen per model and not only per recipe.
TEST(RecipeFetchPlan, OneHourQpfPointsAtTheWindowedLane) {
  EXPECT_EQ(reason("1h_qpf", ModelId::Hrrr),
            "1h QPF: 1h QPF is handled honestly in the HRRR windowed lane as 'qpf_1h' (legacy plot-recipe slug "
            "'1h_qpf'); do not treat it as a native/direct APCP recipe.");
  EXPECT_EQ(reason("1h_qpf", ModelId::Gfs),
            "1h QPF: 1h QPF is not yet exposed as a generic native recipe because APCP accumulation windows vary by "
            "model and forecast hour.");
}

// One row per recipe/model pair, with the product string the successful plan must name. The fields
// are string literals passed on to ok as string_view.
struct ProductCase {
  const char* recipe;
  ModelId model;
  const char* product;
};

class Products : public ::testing::TestWithParam<ProductCase> {};

// Each row must plan without error, because ok adds a failure otherwise, and its product must
// match exactly.
TEST_P(Products, FollowTheModelsFiles) {
  EXPECT_EQ(ok(GetParam().recipe, GetParam().model).product, GetParam().product);
}

// The product depends on both recipe and model. For example, WrfGdex picks hist3d for the 3D
// recipes (reflectivity with helicity, cloud cover, 500mb) and hist2d for the 2D ones. REFS picks
// pmmn, mean, prob or sprd by the recipe's family.
INSTANTIATE_TEST_SUITE_P(
    RecipeFetchPlan, Products,
    ::testing::Values(ProductCase{"composite_reflectivity_uh", ModelId::WrfGdex, "d612005-hist3d"},
                      ProductCase{"1km_reflectivity", ModelId::WrfGdex, "d612005-hist2d"},
                      ProductCase{"cloud_cover", ModelId::WrfGdex, "d612005-hist3d"},
                      ProductCase{"2m_temperature", ModelId::WrfGdex, "d612005-hist2d"},
                      ProductCase{"500mb_height_winds", ModelId::WrfGdex, "d612005-hist3d"},
                      ProductCase{"uh_2to5km", ModelId::Refs, "pmmn-conus"},
                      ProductCase{"mslp_10m_winds", ModelId::Refs, "mean-conus"},
                      ProductCase{"refs_prob_qpf_above_1mm", ModelId::Refs, "prob-conus"},
                      ProductCase{"refs_sprd_mslp", ModelId::Refs, "sprd-conus"},
                      ProductCase{"composite_reflectivity", ModelId::Hrrr, "nat"},
                      ProductCase{"2m_temperature_10m_winds", ModelId::Hrrr, "sfc"},
                      ProductCase{"gefs_spr_500mb_height_stddev", ModelId::Gefs, "pgrb2ap5/gespr"},
                      ProductCase{"gefs_avg_500mb_height_winds", ModelId::Gefs, "pgrb2ap5/geavg"},
                      ProductCase{"500mb_height_winds", ModelId::Gefs, "pgrb2ap5/gec00"},
                      ProductCase{"aigefs_spr_2m_temperature_stddev", ModelId::Aigefs, "sfc/spr"},
                      ProductCase{"hgefs_spr_500mb_height_stddev", ModelId::Hgefs, "pres/spr"},
                      ProductCase{"500mb_height_winds", ModelId::Aigfs, "pres"},
                      ProductCase{"href_mean_2m_temperature", ModelId::Href, "ensprod/conus/mean"},
                      ProductCase{"href_prob_pwat_above_25mm", ModelId::Href, "ensprod/conus/prob"},
                      ProductCase{"href_sprd_2m_temperature", ModelId::Href, "ensprod/conus/sprd"},
                      ProductCase{"sref_prob_visibility_below_402m", ModelId::Sref, "ensprod/pgrb212/prob_3hrly"},
                      ProductCase{"500mb_height_winds", ModelId::Sref, "arw/ctl/pgrb132"},
                      ProductCase{"nbm_qmd_2m_temperature_p50", ModelId::Nbm, "qmd/co"},
                      ProductCase{"2m_temperature", ModelId::Nbm, "core/co"},
                      ProductCase{"2m_temperature", ModelId::Rtma, "2dvaranl_ndfd"},
                      ProductCase{"2m_temperature", ModelId::RrfsA, "nat-na"},
                      ProductCase{"composite_reflectivity", ModelId::RrfsA, "prs-conus"},
                      ProductCase{"500mb_height_winds", ModelId::RrfsA, "prs-conus"},
                      ProductCase{"2m_temperature", ModelId::RrfsPublic, "2dfld-conus"},
                      ProductCase{"500mb_height_winds", ModelId::RrfsFireWx, "prs-firewx"},
                      ProductCase{"500mb_height_winds", ModelId::Rap, "awp130pgrb"},
                      ProductCase{"500mb_height_winds", ModelId::Nam, "awip12"},
                      ProductCase{"500mb_height_winds", ModelId::Hiresw, "arw_2p5km/conus"},
                      ProductCase{"500mb_height_winds", ModelId::Gdas, "pgrb2.0p25"}));

// Blocked HREF and REFS recipes get different blocker texts depending on the recipe's family and
// the target model, as the four cases below show.
TEST(RecipeFetchPlan, RefsAndHrefBlockersDependOnTheFamily) {
  // A REFS spread field (surface) asked for href: the REFS text.
  EXPECT_EQ(reason("refs_sprd_2m_temperature", ModelId::Href),
            "REFS 2m AGL Temperature Spread: REFS 2m AGL Temperature Spread is only verified for REFS enspost "
            "fields right now; do not route this recipe through model 'href'");
  // A REFS probability of updraft helicity (native) asked for href: the HREF-only text.
  EXPECT_EQ(reason("refs_prob_uh_2to5km_above_25", ModelId::Href),
            "REFS Probability 2-5 km Updraft Helicity > 25: REFS Probability 2-5 km Updraft Helicity > 25 is not "
            "yet wired for HREF; HREF support is currently limited to explicit `href_sprd_*`, `href_prob_*`, and "
            "`href_mean_*` ensprod recipes");
  // An HREF mean recipe sent to another model gets the "only verified for HREF ensprod" text,
  // which quotes the target model's name.
  EXPECT_EQ(reason("href_mean_2m_temperature", ModelId::Gfs),
            "HREF 2m AGL Temperature Mean: HREF 2m AGL Temperature Mean is only verified for HREF ensprod mean "
            "fields right now; do not route this recipe through model 'gfs'");
  // A generic recipe on HREF gets the same "not yet wired for HREF" text as the REFS
  // updraft-helicity case above.
  EXPECT_EQ(reason("2m_temperature", ModelId::Href),
            "2m AGL Temperature: 2m AGL Temperature is not yet wired for HREF; HREF support is currently limited "
            "to explicit `href_sprd_*`, `href_prob_*`, and `href_mean_*` ensprod recipes");
}

// Each pair gets its own fixed blocker text. Changing any wording in the blocker table breaks
// these exact comparisons.
TEST(RecipeFetchPlan, ModelRestrictionTexts) {
  EXPECT_EQ(reason("700mb_dewpoint_height_winds", ModelId::Gfs),
            "700mb Dewpoint: 700mb Dewpoint is not present in the GFS 0.25-degree pgrb2 file currently wired by "
            "velmora-models; keep it blocked until a verified direct field or derived dewpoint path is "
            "implemented");
  EXPECT_EQ(reason("500mb_absolute_vorticity_height_winds", ModelId::Rap),
            "500mb Absolute Vorticity: 500mb Absolute Vorticity is not verified for model 'rap' in the v0.5 "
            "compatibility path; keep vorticity recipes conservative until the GRIB signature is checked");
  EXPECT_EQ(reason("probability_of_precipitation", ModelId::Gfs),
            "Probability of Precipitation: Probability of Precipitation is only verified for NBM core APCP "
            "probability fields right now; add a model-specific idx/GRIB signature test before exposing it for "
            "'gfs'");
  EXPECT_EQ(reason("2m_heat_index", ModelId::Hrrr),
            "2m Heat Index: 2m Heat Index is surface-derived rather than native; HRRR exposes it through the "
            "derived product 'heat_index_2m' (legacy plot-recipe slug '2m_heat_index'), not as a direct/native "
            "GRIB recipe.");
  EXPECT_EQ(reason("visibility", ModelId::WrfGdex),
            "Visibility: Visibility is not part of the current WRF/GDEX one-off path; no verified wrfout "
            "visibility field is wired yet");
  EXPECT_EQ(reason("smoke_column", ModelId::RrfsA),
            "Column-Integrated Smoke: Column-Integrated Smoke is only verified and wired for HRRR wrfnat right "
            "now; the native GRIB signature is not verified yet for model 'rrfs-a'");
  EXPECT_EQ(reason("composite_reflectivity", ModelId::Gfs),
            "Composite Reflectivity: Composite Reflectivity is not wired for model 'gfs'; velmora-models only has "
            "native convective product fetch planning for HRRR/RRFS-A right now");
  // This prefix runs one entry past the first field, up to the second field's title. That shows
  // entries are joined with "; " and start with "title: ", without pinning the rest of the text.
  const std::string gefs =
      "GEFS 500mb Height Mean: GEFS 500mb Height Mean is only verified for GEFS native "
      "geavg/gespr fields right now; do not route this recipe through model 'hrrr'; GEFS 500mb "
      "U Wind Mean: ";
  // substr(0, n) starting at position 0 never throws. A shorter reason is returned whole and
  // simply fails the comparison.
  EXPECT_EQ(reason("gefs_avg_500mb_height_winds", ModelId::Hrrr).substr(0, gefs.size()), gefs);
}

TEST(RecipeFetchPlan, GenericChecksNameTheSelector) {
  // 42 is the length of the expected prefix: "2m Theta-e: " (12) plus "2m Theta-e is
  // surface-derived " (30).
  EXPECT_EQ(reason("2m_theta_e_10m_winds", ModelId::Gfs).substr(0, 42), "2m Theta-e: 2m Theta-e is surface-derived ");
  // The generic text names the field's selector in its key form, here with the ":p5" product
  // suffix, together with the model.
  EXPECT_EQ(reason("nbm_qmd_2m_temperature_p05", ModelId::Hrrr),
            "NBM QMD 2m AGL Temperature P05: selector 'temperature@2m_agl:p5' is not yet supported for model "
            "'hrrr' by the velmora registry/extractor path");
  // One reason shared by several fields is reported once, after the joined titles.
  EXPECT_EQ(reason("2m_relative_humidity_10m_winds", ModelId::Href),
            "2m AGL Relative Humidity: 2m AGL Relative Humidity is not yet wired for HREF; HREF support is "
            "currently limited to explicit `href_sprd_*`, `href_prob_*`, and `href_mean_*` ensprod recipes; "
            "MSLP: MSLP is not yet wired for HREF; HREF support is currently limited to explicit `href_sprd_*`, "
            "`href_prob_*`, and `href_mean_*` ensprod recipes; 10m AGL U Wind: 10m AGL U Wind is not yet wired "
            "for HREF; HREF support is currently limited to explicit `href_sprd_*`, `href_prob_*`, and "
            "`href_mean_*` ensprod recipes; 10m AGL V Wind: 10m AGL V Wind is not yet wired for HREF; HREF "
            "support is currently limited to explicit `href_sprd_*`, `href_prob_*`, and `href_mean_*` ensprod "
            "recipes");
  // 60 is the prefix length: the title with ": " (25) plus "Verified HRRR surface files expose "
  // (35).
  EXPECT_EQ(reason("lightning_flash_density", ModelId::Hrrr).substr(0, 60),
            "Lightning Flash Density: Verified HRRR surface files expose ");
}

// plot_recipe_field_blocker returns the bare blocker without the title prefix. Both recipes must
// exist in the catalogue and have a fill field, because the lookups are dereferenced unchecked.
TEST(RecipeFetchPlan, GroupsFieldsThatShareAReason) {
  // The generic selector text names the selector, so each field is its own group; the
  // wind-chill text is the same for every field that carries it.
  const PlotRecipeField& fill = *plot_recipe("2m_wind_chill")->fill;
  EXPECT_EQ(plot_recipe_field_blocker(fill, ModelId::Gfs),
            "2m Wind Chill is surface-derived rather than native; the direct/native recipe registry does not yet "
            "wire the required T2/U10/V10 dependency bundle into one renderable product");
  // An empty string means the field has no blocker for that model.
  EXPECT_EQ(plot_recipe_field_blocker(*plot_recipe("2m_temperature")->fill, ModelId::Gfs), "");
}

// An unknown name is echoed exactly as passed, whitespace and case included. A name that does
// resolve maps to the catalogue slug, which here differs from the passed text by more than case
// and separators.
TEST(RecipeFetchPlan, UnknownRecipeKeepsTheNameAsPassed) {
  auto plan = plot_recipe_fetch_plan("  No Such Recipe ", ModelId::Hrrr);
  ASSERT_FALSE(plan);
  // The kind is asserted before to_string so a different error kind stops the test here.
  ASSERT_NE(plan.error().get<model_error::UnknownPlotRecipe>(), nullptr);
  EXPECT_EQ(to_string(plan.error()), "unknown plot recipe '  No Such Recipe '");
  // A name found through normalisation plans under the catalogue slug.
  EXPECT_EQ(ok(" 500MB-VORTICITY-HEIGHT-WINDS", ModelId::Hrrr).recipe, "500mb_absolute_vorticity_height_winds");
  auto blocked = plot_recipe_fetch_plan("500MB_HEIGHT_WINDS", ModelId::Nbm);
  ASSERT_FALSE(blocked);
  // The error records the catalogue slug, not the upper-case name that was passed. The ->
  // dereference relies on the kind being UnsupportedPlotRecipeModel.
  EXPECT_EQ(blocked.error().get<model_error::UnsupportedPlotRecipeModel>()->recipe, "500mb_height_winds");
}

// Expected number of catalogue recipes that plan successfully for one model.
struct CountCase {
  ModelId model;
  int planned;
};

class SuccessCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SuccessCounts, MatchThePublishedCounts) {
  int n = 0;
  // Counts successes over the whole catalogue, so adding a recipe or changing any blocker for a
  // listed model shifts its count.
  for (const PlotRecipe& r : plot_recipe_catalogue()) n += plot_recipe_fetch_plan(r.slug, GetParam().model) ? 1 : 0;
  EXPECT_EQ(n, GetParam().planned);
}

// The HRRR figure of 52 also appears in the sample-run test, which expects 2 * 52 plans across its
// two forecast hours.
INSTANTIATE_TEST_SUITE_P(RecipeFetchPlan, SuccessCounts,
                         ::testing::Values(CountCase{ModelId::Hrrr, 52}, CountCase{ModelId::Gfs, 43},
                                           CountCase{ModelId::Gefs, 64}, CountCase{ModelId::Href, 31},
                                           CountCase{ModelId::Refs, 105}, CountCase{ModelId::Nbm, 81},
                                           CountCase{ModelId::Rtma, 16}, CountCase{ModelId::WrfGdex, 43}));

// Every string in each expected list is distinct. The MSLP contour brings three alternative
// patterns, and "REFC:" coexists with "REFC:entire atmosphere" because the strings differ. Under
// the sample-run matcher, an empty level after ':' matches any level text.
TEST(RecipeFetchPlan, IdxPatternsAreUniqueAcrossFields) {
  // 2m temperature with winds: the MSLP contour brings three alternatives.
  EXPECT_EQ(ok("2m_temperature_10m_winds", ModelId::Hrrr).idx_patterns(),
            (std::vector<std::string>{"TMP:2 m above ground", "PRMSL:mean sea level", "MSLMA:mean sea level",
                                      "MSLET:mean sea level", "UGRD:10 m above ground", "VGRD:10 m above ground"}));
  EXPECT_EQ(
      ok("composite_reflectivity_uh", ModelId::Hrrr).idx_patterns(),
      (std::vector<std::string>{"REFC:entire atmosphere", "REFC:", "MXUPHL:5000-2000", "UPHL:5000-2000", "UHEL:"}));
}

}  // namespace
