// The plot-recipe catalogue: order, shape, shared field records, selectors, patterns,
// lookup, provenance and product metadata.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "expected_catalogue.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_models/urls.hpp"

namespace {

using namespace velmora_models;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::VerticalSelector;

// Looks up a slug through plot_recipe and hands back a reference; a failed lookup is reported with
// the slug in the message, so a typo in a test names itself.
const PlotRecipe& get(std::string_view slug) {
  const PlotRecipe* r = plot_recipe(slug);
  EXPECT_NE(r, nullptr) << slug;
  return *r;
}

// Collects the layers a recipe actually has, always in the order fill, contour, barb_u, barb_v,
// skipping null slots; a fill-only row gives one entry and a full row gives four.
std::vector<const PlotRecipeField*> slots(const PlotRecipe& r) {
  std::vector<const PlotRecipeField*> out;
  for (const PlotRecipeField* f : {r.fill, r.contour, r.barb_u, r.barb_v}) {
    if (f != nullptr) out.push_back(f);
  }
  return out;
}

// Flattens every layer pointer of every catalogue row, then the precipitation-type and cloud-cover
// component lists. A shared record shows up once per use, so the result holds duplicates on
// purpose; the key test below folds them by key.
std::vector<const PlotRecipeField*> every_field() {
  std::vector<const PlotRecipeField*> out;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    for (const PlotRecipeField* f : slots(r)) out.push_back(f);
  }
  for (const PlotRecipeField* f : precipitation_type_fields()) out.push_back(f);
  for (const PlotRecipeField* f : cloud_cover_level_fields()) out.push_back(f);
  return out;
}

// The catalogue must match kSlugs index by index, not just as a set. The size is asserted first so
// the loop can never read past the end of kSlugs.
TEST(RecipeCatalogue, HoldsEverySlugInCatalogueOrder) {
  const auto cat = plot_recipe_catalogue();
  ASSERT_EQ(cat.size(), recipes_expected::kSlugs.size());
  for (std::size_t i = 0; i < cat.size(); ++i) EXPECT_EQ(cat[i].slug, recipes_expected::kSlugs[i]) << i;
}

// Every row has a fill, and the two barb components are either both set or both null. Fill-only
// rows and rows with fill, contour and barbs are counted; the two mixed shapes are shown by
// example: 2m_theta_e_10m_winds has barbs but no contour, and composite_reflectivity_uh has a
// contour but no barbs.
TEST(RecipeCatalogue, HasTheFourShapesOfRows) {
  int fill_only = 0, full = 0;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    ASSERT_NE(r.fill, nullptr) << r.slug;
    EXPECT_EQ(r.barb_u == nullptr, r.barb_v == nullptr) << r.slug;
    if (!r.contour && !r.barb_u) ++fill_only;
    if (r.contour && r.barb_u) ++full;
  }
  EXPECT_EQ(fill_only, 195);
  EXPECT_EQ(full, 33);
  const PlotRecipe& theta = get("2m_theta_e_10m_winds");
  EXPECT_EQ(theta.contour, nullptr);
  ASSERT_NE(theta.barb_u, nullptr);
  EXPECT_EQ(theta.barb_u->key, "u_10m_agl");
  const PlotRecipe& uh = get("composite_reflectivity_uh");
  EXPECT_EQ(uh.barb_u, nullptr);
  ASSERT_NE(uh.contour, nullptr);
  EXPECT_EQ(uh.contour->key, "updraft_helicity");
}

// emplace never overwrites, so it->second stays the first record seen for a key; comparing it with
// each later f checks that a key never maps to two distinct records across recipes and component
// lists.
TEST(RecipeCatalogue, NamesEveryKeyOnceWithItsFamily) {
  std::map<std::string, const PlotRecipeField*> by_key;
  for (const PlotRecipeField* f : every_field()) {
    auto [it, inserted] = by_key.emplace(f->key, f);
    // A key always denotes the same record.
    EXPECT_EQ(it->second, f) << f->key;
  }
  EXPECT_EQ(by_key.size(), 244u);
  // An ASSERT inside the lambda returns only from the lambda, so a missing key skips the rest of
  // that one list while the other family checks still run.
  auto check = [&](const auto& keys, RecipeFieldFamily family) {
    for (std::string_view key : keys) {
      auto it = by_key.find(std::string(key));
      ASSERT_NE(it, by_key.end()) << key;
      EXPECT_EQ(it->second->family, family) << key;
    }
  };
  check(recipes_expected::kPressureKeys, RecipeFieldFamily::Pressure);
  check(recipes_expected::kNativeKeys, RecipeFieldFamily::Native);
  check(recipes_expected::kSurfaceKeys, RecipeFieldFamily::Surface);
  // Each key is found with exactly one expected family, and the three list sizes add up to the 244
  // distinct keys, so the lists together cover every key.
  EXPECT_EQ(recipes_expected::kPressureKeys.size() + recipes_expected::kNativeKeys.size() +
                recipes_expected::kSurfaceKeys.size(),
            244u);
}

// All layers of a recipe share the fill's family, so one recipe never mixes pressure, native and
// surface records.
TEST(RecipeCatalogue, EveryRecipeTakesItsLayersFromOneFamily) {
  int pressure = 0, native = 0;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    for (const PlotRecipeField* f : slots(r)) EXPECT_EQ(f->family, r.fill->family) << r.slug;
    // A plain substring test: "500mb_height_winds" contains "mb" and must therefore have a
    // pressure-family fill, and any slug without "mb" must not.
    const bool mb = r.slug.find("mb") != std::string::npos;
    EXPECT_EQ(mb, r.fill->family == RecipeFieldFamily::Pressure) << r.slug;
    pressure += r.fill->family == RecipeFieldFamily::Pressure;
    native += r.fill->family == RecipeFieldFamily::Native;
  }
  EXPECT_EQ(pressure, 41);
  EXPECT_EQ(native, 13);
}

// Slugs are gathered in catalogue order, so the vector comparison fixes both which seven fills
// have no selector and their relative order.
TEST(RecipeCatalogue, SevenFillsHaveNoSelector) {
  std::vector<std::string> without;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    if (!r.fill->selector) without.push_back(r.slug);
  }
  EXPECT_EQ(without,
            (std::vector<std::string>{"cloud_cover_levels", "lightning_flash_density", "1h_qpf", "precipitation_type",
                                      "2m_theta_e_10m_winds", "2m_heat_index", "2m_wind_chill"}));
}

// Rows without a selector are skipped, so only selector-bearing fills are counted by product kind.
TEST(RecipeCatalogue, FillProductsFollowTheSlugPrefix) {
  std::map<FieldProduct::Kind, int> counts;
  int below = 0, above = 0;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    if (!r.fill->selector) continue;
    const FieldProduct& p = r.fill->selector->product;
    ++counts[p.kind()];
    if (p.kind() == FieldProduct::Kind::Probability) {
      const auto& sel = p.probability_selection();
      EXPECT_FALSE(sel.probability_type.has_value()) << r.slug;
      // Comparing the two has_value results with NE is an exclusive or: each probability fill
      // carries exactly one limit, never both and never neither.
      EXPECT_NE(sel.lower_limit_milli.has_value(), sel.upper_limit_milli.has_value()) << r.slug;
      const bool is_below = r.slug.find("_below_") != std::string::npos;
      // A slug containing "_below_" must carry an upper limit; every other probability slug must
      // carry a lower limit.
      EXPECT_EQ(is_below, sel.upper_limit_milli.has_value()) << r.slug;
      (is_below ? below : above) += 1;
    }
  }
  EXPECT_EQ(counts[FieldProduct::Kind::Default], 51);
  EXPECT_EQ(counts[FieldProduct::Kind::EnsembleMean], 22);
  EXPECT_EQ(counts[FieldProduct::Kind::EnsembleStandardDeviation], 23);
  EXPECT_EQ(counts[FieldProduct::Kind::EnsembleSpread], 16);
  EXPECT_EQ(counts[FieldProduct::Kind::Percentile], 35);
  EXPECT_EQ(counts[FieldProduct::Kind::Probability], 76);
  EXPECT_EQ(below, 20);
  EXPECT_EQ(above, 56);
}

// milli holds thousandths of the field's unit. For example, 270.928 K becomes 270928, 6400 m
// becomes 6400000, and 8.7456 m/s becomes 8746, rounded from 8745.6. The slug writes the decimal
// point as 'p'. above chooses which limit the value is compared against.
struct ThresholdCase {
  const char* slug;
  bool above;
  std::int64_t milli;
  const char* title;
};

class Thresholds : public ::testing::TestWithParam<ThresholdCase> {};

// The title is checked on both the recipe and its fill record, and every threshold row must use
// the Probability style.
TEST_P(Thresholds, AreThousandthsOfTheFieldUnit) {
  const ThresholdCase& c = GetParam();
  const PlotRecipe& r = get(c.slug);
  ASSERT_TRUE(r.fill->selector);
  const auto& sel = r.fill->selector->product.probability_selection();
  // A "> x" row stores x as the lower limit and a "< x" row stores it as the upper limit; the
  // other limit is left empty.
  EXPECT_EQ(c.above ? sel.lower_limit_milli : sel.upper_limit_milli, c.milli);
  EXPECT_EQ(r.title, c.title);
  EXPECT_EQ(r.fill->title, c.title);
  EXPECT_EQ(r.style, RecipeStyle::Probability);
}

// The cases cover NBM QMD, HREF, SREF and REFS, both directions, and whole, decimal and unitless
// thresholds.
INSTANTIATE_TEST_SUITE_P(
    RecipeCatalogue, Thresholds,
    ::testing::Values(
        ThresholdCase{"nbm_qmd_prob_2m_temperature_below_270p928k", false, 270928,
                      "NBM QMD Probability 2m AGL Temperature < 270.928 K"},
        ThresholdCase{"nbm_qmd_prob_10m_wind_speed_above_8p7456ms", true, 8746,
                      "NBM QMD Probability 10m AGL Wind Speed > 8.7456 m/s"},
        ThresholdCase{"href_prob_visibility_below_6400m", false, 6400000, "HREF Probability Visibility < 6400 m"},
        ThresholdCase{"sref_prob_10m_wind_speed_above_12p89ms", true, 12890,
                      "SREF Probability 10m Wind Speed > 12.89 m/s"},
        ThresholdCase{"refs_prob_2m_dewpoint_above_291p48k", true, 291480, "REFS Probability 2m Dewpoint > 291.48 K"},
        ThresholdCase{"refs_prob_qpf_above_25p4mm", true, 25400, "REFS Probability QPF > 25.4 mm"},
        ThresholdCase{"refs_prob_uh_2to5km_above_25", true, 25000, "REFS Probability 2-5 km Updraft Helicity > 25"},
        ThresholdCase{"sref_prob_850mb_temperature_below_273k", false, 273000,
                      "SREF Probability 850mb Temperature < 273 K"}));

// Percentile and statistic rows are pinned by fill key, title, style, product and GRIB index
// patterns. For example, the p05 slug suffix must yield FieldProduct::percentile(5). Pattern lists
// are compared as vectors, so their order matters too.
TEST(RecipeCatalogue, PercentilesAndStatisticsNameTheirSelectors) {
  const PlotRecipe& p05 = get("nbm_qmd_2m_temperature_p05");
  EXPECT_EQ(p05.fill->key, "qmd_temperature_2m_agl_p05");
  EXPECT_EQ(p05.title, "NBM QMD 2m AGL Temperature P05");
  EXPECT_EQ(p05.style, RecipeStyle::Temperature);
  EXPECT_EQ(p05.fill->selector->product, FieldProduct::percentile(5));
  EXPECT_EQ(p05.fill->idx_patterns, std::vector<std::string>{"TMP:2 m above ground"});
  EXPECT_EQ(get("nbm_qmd_10m_wind_gust_stddev").title, "NBM QMD 10m AGL Wind Gust Std Dev");
  EXPECT_EQ(get("nbm_qmd_10m_wind_gust_stddev").fill->selector->product, FieldProduct::ensemble_standard_deviation());
  EXPECT_EQ(get("gefs_spr_500mb_height_stddev").fill->key, "gefs_spread_height_500mb_stddev");
  EXPECT_EQ(get("gefs_spr_500mb_height_stddev").title, "GEFS 500mb Height Spread");
  EXPECT_EQ(get("href_sprd_mslp").fill->selector->product, FieldProduct::ensemble_spread());
  EXPECT_EQ(get("href_mean_mslp").fill->idx_patterns, std::vector<std::string>{"MSLET:mean sea level"});
  EXPECT_EQ(get("refs_sprd_mslp").fill->idx_patterns,
            (std::vector<std::string>{"MSLET:mean sea level", "PRMSL:mean sea level"}));
  EXPECT_EQ(get("gefs_avg_mslp_10m_winds").fill->idx_patterns, std::vector<std::string>{"PRMSL:mean sea level"});
}

// One row of expectations per recipe: the layer keys by slot plus the fill's index patterns in
// order.
struct RowCase {
  const char* slug;
  const char* title;
  RecipeStyle style;
  const char* fill;
  std::vector<std::string> fill_patterns;
  const char* contour;  // "" when absent
  const char* barb_u;   // "" when absent
  // barb_v is also "" when absent; it is set exactly when barb_u is.
  const char* barb_v;
};

class TellingRows : public ::testing::TestWithParam<RowCase> {};

// Absent layers are turned into "" before comparing, so a wrongly present or wrongly missing
// contour or barb fails just like a wrong key.
TEST_P(TellingRows, HaveTheirLayers) {
  const RowCase& c = GetParam();
  const PlotRecipe& r = get(c.slug);
  EXPECT_EQ(r.title, c.title);
  EXPECT_EQ(r.style, c.style);
  EXPECT_EQ(r.fill->key, c.fill);
  EXPECT_EQ(r.fill->idx_patterns, c.fill_patterns);
  EXPECT_EQ(r.contour ? r.contour->key : "", c.contour);
  EXPECT_EQ(r.barb_u ? r.barb_u->key : "", c.barb_u);
  EXPECT_EQ(r.barb_v ? r.barb_v->key : "", c.barb_v);
}

// The rows cover all four layer shapes. Several fills list more than one index pattern, such as
// the trailing bare "REFC:" for composite reflectivity and three sea-level pressure names for
// mslp_10m_winds; those whole lists, in order, are part of each expectation.
INSTANTIATE_TEST_SUITE_P(
    RecipeCatalogue, TellingRows,
    ::testing::Values(RowCase{"500mb_height_winds",
                              "500mb Height / Winds",
                              RecipeStyle::Height,
                              "height_500mb",
                              {"HGT:500 mb"},
                              "height_500mb",
                              "u_500mb",
                              "v_500mb"},
                      RowCase{"500mb_absolute_vorticity_height_winds",
                              "500mb Absolute Vorticity / Height / Winds",
                              RecipeStyle::Vorticity,
                              "absolute_vorticity_500mb",
                              {"ABSV:500 mb"},
                              "height_500mb",
                              "u_500mb",
                              "v_500mb"},
                      RowCase{"2m_relative_humidity_10m_winds",
                              "2m AGL Relative Humidity / 10m Winds",
                              RecipeStyle::RelativeHumidity,
                              "relative_humidity_2m_agl",
                              {"RH:2 m above ground"},
                              "pressure_reduced_to_mean_sea_level",
                              "u_10m_agl",
                              "v_10m_agl"},
                      RowCase{"composite_reflectivity_uh",
                              "Composite Reflectivity / UH",
                              RecipeStyle::Reflectivity,
                              "composite_reflectivity",
                              {"REFC:entire atmosphere", "REFC:"},
                              "updraft_helicity",
                              "",
                              ""},
                      RowCase{"href_prob_uh_2to5km_above_25",
                              "HREF Probability 2-5 km Updraft Helicity > 25",
                              RecipeStyle::Probability,
                              "href_probability_updraft_helicity_2to5km_gt_25",
                              {"MXUPHL:5000-2000"},
                              "",
                              "",
                              ""},
                      RowCase{"precipitation_type",
                              "Precipitation Type",
                              RecipeStyle::Categorical,
                              "precipitation_type",
                              {"CRAIN:surface", "CFRZR:surface", "CICEP:surface", "CSNOW:surface"},
                              "",
                              "",
                              ""},
                      RowCase{"1h_qpf", "1h QPF", RecipeStyle::Qpf, "one_hour_qpf", {"APCP:surface"}, "", "", ""},
                      RowCase{"smoke_column",
                              "Column-Integrated Smoke",
                              RecipeStyle::Temperature,
                              "column_integrated_smoke",
                              {"COLMD:entire atmosphere (considered as a single layer)", "COLMD:entire atmosphere"},
                              "",
                              "",
                              ""},
                      RowCase{"mslp_10m_winds",
                              "MSLP / 10m Winds",
                              RecipeStyle::Winds,
                              "pressure_reduced_to_mean_sea_level",
                              {"PRMSL:mean sea level", "MSLMA:mean sea level", "MSLET:mean sea level"},
                              "pressure_reduced_to_mean_sea_level",
                              "u_10m_agl",
                              "v_10m_agl"},
                      RowCase{"gefs_avg_2m_temperature_10m_winds",
                              "GEFS 2m AGL Temperature / 10m Winds Mean",
                              RecipeStyle::Temperature,
                              "gefs_mean_temperature_2m_agl",
                              {"TMP:2 m above ground"},
                              "gefs_mean_pressure_reduced_to_mean_sea_level",
                              "gefs_mean_u_10m_agl",
                              "gefs_mean_v_10m_agl"},
                      RowCase{"10m_wind_gusts",
                              "10m AGL Wind Gusts",
                              RecipeStyle::WindGust,
                              "wind_gust_10m_agl",
                              {"GUST:surface", "GUST:10 m above ground", "WSPD10MAX"},
                              "",
                              "",
                              ""},
                      RowCase{"lightning_flash_density",
                              "Lightning Flash Density",
                              RecipeStyle::Lightning,
                              "lightning_flash_density",
                              {"LTNGSD:1 m above ground", "LTNGSD:2 m above ground", "LTNG:entire atmosphere"},
                              "",
                              "",
                              ""},
                      RowCase{"1km_reflectivity",
                              "1km AGL Reflectivity",
                              RecipeStyle::RadarReflectivity,
                              "radar_reflectivity_1km_agl",
                              {"REFD:1000 m above ground", "REFD:1 km above ground"},
                              "",
                              "",
                              ""},
                      RowCase{"simulated_ir_satellite",
                              "Simulated IR Satellite",
                              RecipeStyle::Satellite,
                              "simulated_infrared_brightness_temperature",
                              {"SBT113:top of atmosphere"},
                              "",
                              "",
                              ""},
                      RowCase{"probability_of_precipitation",
                              "Probability of Precipitation",
                              RecipeStyle::RelativeHumidity,
                              "probability_of_precipitation",
                              {"APCP:surface"},
                              "",
                              "",
                              ""},
                      RowCase{"850mb_temperature_height_winds",
                              "850mb Temperature / Height / Winds",
                              RecipeStyle::Temperature,
                              "temperature_850mb",
                              {"TMP:850 mb"},
                              "height_850mb",
                              "u_850mb",
                              "v_850mb"},
                      RowCase{"700mb_dewpoint_height_winds",
                              "700mb Dewpoint / Height / Winds",
                              RecipeStyle::Dewpoint,
                              "dewpoint_700mb",
                              {"DPT:700 mb"},
                              "height_700mb",
                              "u_700mb",
                              "v_700mb"}));

// The 500mb fill selector must equal a full FieldSelector built from quantity, isobaric level 500
// and a default product, and the fill also records level_value 500 as an Isobaric level.
TEST(RecipeCatalogue, SelectorsNameTheKeysQuantityAndLevel) {
  const PlotRecipe& h = get("500mb_height_winds");
  EXPECT_EQ(*h.fill->selector,
            (FieldSelector{CanonicalField::GeopotentialHeight, VerticalSelector::isobaric_hpa(500), FieldProduct()}));
  EXPECT_EQ(h.fill->level_value, 500u);
  EXPECT_EQ(h.fill->level_kind, RecipeLevelKind::Isobaric);
  const PlotRecipeField* uh = get("uh_2to5km").fill;
  // A layer such as the 2-5 km updraft helicity has a two-bound vertical selector and no single
  // level_value.
  EXPECT_EQ(uh->selector->vertical, VerticalSelector::height_above_ground_layer_m(2000, 5000));
  EXPECT_EQ(uh->level_kind, RecipeLevelKind::HeightAboveGroundLayer);
  EXPECT_FALSE(uh->level_value);
  const PlotRecipeField* ir = get("simulated_ir_satellite").fill;
  EXPECT_EQ(ir->level_kind, RecipeLevelKind::TopOfAtmosphere);
  // level_value carries the single level number of the record. Lightning is at 1, 1km reflectivity
  // at 1000 (its pattern reads "1000 m above ground"), and native smoke at 8.
  EXPECT_EQ(get("lightning_flash_density").fill->level_value, 1u);
  EXPECT_EQ(get("1km_reflectivity").fill->level_value, 1000u);
  EXPECT_EQ(get("smoke_pm25_native").fill->level_value, 8u);
  // key() builds the selector's text key; for a probability product the limit in thousandths, here
  // 25400 for 25.4 mm, appears in the key.
  EXPECT_EQ(get("2m_temperature").fill->selector->key(), "temperature_2m_agl");
  EXPECT_EQ(get("refs_prob_qpf_above_25p4mm").fill->selector->key(), "total_precipitation_surface_prob_gt_25400m");
  // Mean-sea-level and entire-atmosphere records carry only a level kind, with no level_value.
  EXPECT_EQ(get("mslp_10m_winds").fill->level_kind, RecipeLevelKind::MeanSeaLevel);
  EXPECT_FALSE(get("mslp_10m_winds").fill->level_value);
  EXPECT_EQ(get("precipitable_water").fill->level_kind, RecipeLevelKind::EntireAtmosphere);
}

// The component lists hold the very same records as the fills of the single-type recipes, checked
// by pointer equality. Their order is rain, freezing rain, ice pellets, snow, and then low,
// middle, high cloud.
TEST(RecipeCatalogue, ComponentListsAreTheFillsOfTheirRecipes) {
  const auto types = precipitation_type_fields();
  ASSERT_EQ(types.size(), 4u);
  const char* slugs[] = {"categorical_rain", "categorical_freezing_rain", "categorical_ice_pellets",
                         "categorical_snow"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(types[i], get(slugs[i]).fill);
  EXPECT_EQ(types[1]->idx_patterns, (std::vector<std::string>{"CFRZR:surface", "FRZR:surface"}));
  const auto clouds = cloud_cover_level_fields();
  ASSERT_EQ(clouds.size(), 3u);
  EXPECT_EQ(clouds[0], get("low_cloud_cover").fill);
  EXPECT_EQ(clouds[1], get("middle_cloud_cover").fill);
  EXPECT_EQ(clouds[2], get("high_cloud_cover").fill);
  EXPECT_EQ(clouds[1]->idx_patterns, (std::vector<std::string>{"MCDC:middle cloud layer", "MCDC:"}));
  EXPECT_EQ(clouds[2]->level_kind, RecipeLevelKind::EntireAtmosphere);
}

// The set is ordered, so begin and rbegin give the smallest and largest style codes used. This
// bounds the range at 2 and 20 without proving that every code in between is used.
TEST(RecipeCatalogue, StylesUseCodesTwoToTwenty) {
  std::set<int> used;
  for (const PlotRecipe& r : plot_recipe_catalogue()) used.insert(static_cast<int>(r.style));
  EXPECT_EQ(*used.begin(), 2);
  EXPECT_EQ(*used.rbegin(), 20);
  // style_name maps each checked style to its lower-case name with a "weather_" prefix.
  EXPECT_EQ(style_name(RecipeStyle::Height), "weather_height");
  EXPECT_EQ(style_name(RecipeStyle::PrecipitableWater), "weather_precipitable_water");
  EXPECT_EQ(style_name(RecipeStyle::Ehi), "weather_ehi");
}

// One lookup input and the slug it must resolve to.
struct LookupCase {
  const char* name;
  const char* expected;  // "" when nothing is found
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

// An empty expected slug means plot_recipe must return null; otherwise it must return the recipe
// carrying that slug.
TEST_P(Lookup, NormalisesNamesAndLegacyAliases) {
  const PlotRecipe* r = plot_recipe(GetParam().name);
  if (std::string_view(GetParam().expected).empty()) {
    EXPECT_EQ(r, nullptr);
  } else {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->slug, GetParam().expected);
  }
}

// The inputs show the normalisation: surrounding spaces and tabs are trimmed, case is folded, and
// '-', ' ' and '.' all become '_'. The legacy "vorticity" name maps to the absolute-vorticity
// recipe only at 500, 700 and 850 mb; 300 and 200 mb find nothing, as does an empty name.
INSTANTIATE_TEST_SUITE_P(
    RecipeCatalogue, Lookup,
    ::testing::Values(LookupCase{"500mb_height_winds", "500mb_height_winds"},
                      LookupCase{"  500MB-HEIGHT-WINDS \t", "500mb_height_winds"},
                      LookupCase{"500mb_vorticity_height_winds", "500mb_absolute_vorticity_height_winds"},
                      LookupCase{" 500MB VORTICITY HEIGHT WINDS ", "500mb_absolute_vorticity_height_winds"},
                      LookupCase{"700mb_vorticity_height_winds", "700mb_absolute_vorticity_height_winds"},
                      LookupCase{"850mb-vorticity-height-winds", "850mb_absolute_vorticity_height_winds"},
                      LookupCase{"300mb_vorticity_height_winds", ""}, LookupCase{"200mb_vorticity_height_winds", ""},
                      LookupCase{"", ""}, LookupCase{"smoke.column", "smoke_column"},
                      LookupCase{"no_such_recipe", ""}));

// Every slug is already in normalised form, and looking it up returns the address of that very
// catalogue element. So plot_recipe hands out pointers into the catalogue, and no alias shadows a
// real slug.
TEST(RecipeCatalogue, SlugsAreInLookupFormAndFindThemselves) {
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    EXPECT_EQ(normalize_token(r.slug), r.slug);
    EXPECT_EQ(plot_recipe(r.slug), &r) << r.slug;
  }
}

// units is optional. Probability rows report "%", and some rows, such as 1h_qpf and lightning,
// report no unit at all. The metadata's provenance must equal what provenance() returns for the
// same recipe.
TEST(RecipeMetadata, UnitsAndFamilyLabels) {
  EXPECT_EQ(get("href_prob_visibility_below_1600m").product_metadata().units, "%");
  EXPECT_EQ(get("500mb_height_winds").product_metadata().units, "gpm");
  EXPECT_FALSE(get("1h_qpf").product_metadata().units);
  EXPECT_EQ(get("smoke_column").product_metadata().family_label, "native");
  EXPECT_EQ(get("2m_temperature").product_metadata().units, "K");
  EXPECT_EQ(get("mslp_10m_winds").product_metadata().units, "Pa");
  EXPECT_EQ(get("lightning_flash_density").product_metadata().units, std::nullopt);
  EXPECT_EQ(get("uh_2to5km").product_metadata().units, "m^2/s^2");
  const ProductKeyMetadata m = get("850mb_rh_height_winds").product_metadata();
  EXPECT_EQ(m.title, "850mb RH / Height / Winds");
  EXPECT_EQ(m.family_label, "pressure");
  EXPECT_EQ(m.units, "%");
  EXPECT_FALSE(m.note);
  EXPECT_FALSE(m.identity);
  ASSERT_TRUE(m.provenance);
  EXPECT_EQ(*m.provenance, get("850mb_rh_height_winds").provenance());
}

// A recipe without a selector, such as precipitation_type, still reports a derivation, here
// Composite. Windowed and derived products name the lane that serves them, and a plain pressure
// row has no derivations, is served by None and reuses its fill's selector.
TEST(RecipeMetadata, Provenance) {
  const ProductProvenance types = get("precipitation_type").provenance();
  EXPECT_FALSE(types.selector);
  EXPECT_EQ(types.derivations, std::vector<ProductDerivation>{ProductDerivation::Composite});
  const ProductProvenance qpf = get("1h_qpf").provenance();
  EXPECT_EQ(qpf.derivations, std::vector<ProductDerivation>{ProductDerivation::WindowAccumulation});
  EXPECT_EQ(qpf.source_kind, 1);
  EXPECT_EQ(qpf.served_by, ProductServedBy::WindowedLane);
  EXPECT_EQ(get("2m_heat_index").provenance().served_by, ProductServedBy::DerivedLane);
  EXPECT_TRUE(get("lightning_flash_density").provenance().ensemble_or_special);
  EXPECT_TRUE(get("simulated_ir_satellite").provenance().ensemble_or_special);
  const ProductProvenance plain = get("500mb_height_winds").provenance();
  EXPECT_TRUE(plain.derivations.empty());
  EXPECT_EQ(plain.source_kind, 2);
  EXPECT_EQ(plain.source_detail, 1);
  EXPECT_EQ(plain.source_variant, 1);
  EXPECT_FALSE(plain.source_flag);
  EXPECT_FALSE(plain.ensemble_or_special);
  EXPECT_EQ(plain.served_by, ProductServedBy::None);
  EXPECT_EQ(plain.selector, get("500mb_height_winds").fill->selector);
  int ensemble = 0, composite = 0;
  for (const PlotRecipe& r : plot_recipe_catalogue()) {
    const ProductProvenance p = r.provenance();
    // Only recipes whose derivation list is exactly EnsembleStatistic are counted, and each of
    // them must also set ensemble_or_special.
    if (p.derivations == std::vector<ProductDerivation>{ProductDerivation::EnsembleStatistic}) {
      ++ensemble;
      EXPECT_TRUE(p.ensemble_or_special) << r.slug;
    }
    // The bool from the comparison adds 0 or 1, counting recipes whose derivation list is exactly
    // Composite.
    composite += p.derivations == std::vector<ProductDerivation>{ProductDerivation::Composite};
  }
  EXPECT_EQ(ensemble, 172);
  EXPECT_EQ(composite, 3);
}

}  // namespace
