// The derived recipe catalogue: parsing with its accepted names and fixed refusals, list
// planning, the heavy test, the per-model offer and the isobaric-volume rule, as one table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_products/derived/recipe.hpp"

namespace {

using velmora_core::ModelId;
using namespace velmora_products::derived;

// The exact refusal text expected for both the scp and scp_effective spellings. Either spelling
// reaches the same message. The plan table reuses the same text behind a "scp: " prefix.
const std::string kScpRefusal =
    "scp/scp_effective require effective SRH and effective bulk wind difference; velmora-products does not yet derive "
    "those effective-layer kinematics from HRRR profiles";
// Refusal expected for stp_effective. Plain "stp" does not get this text; the table expects the
// generic unsupported message for it.
const std::string kStpEffectiveRefusal =
    "stp_effective requires mixed-layer CAPE/CIN/LCL plus effective SRH and effective bulk wind difference; "
    "velmora-products does not yet derive effective SRH or EBWD from HRRR profiles";

// One parse expectation. Exactly one of expected_slug and expected_error is non-empty. The test
// branches on expected_error alone, so a row with both empty would demand a successful parse to an
// empty slug.
struct ParseCase {
  std::string text;
  std::string expected_slug;   // empty when the parse fails
  std::string expected_error;  // empty when the parse succeeds
};

// The inputs pin the normalisation applied before lookup: surrounding spaces and tabs are dropped,
// case is folded and hyphens become underscores, so "  Downdraft-CAPE\t" reaches dcape. The
// unsupported message quotes the normalised text, not the raw input: " Not-A-Recipe " is reported
// as 'not_a_recipe', and empty input is reported with empty quotes.
const ParseCase kParseCases[] = {
    {"sbcape", "sbcape", ""},
    {"downdraft_cape", "dcape", ""},
    {"DCAPE", "dcape", ""},
    {"  Downdraft-CAPE\t", "dcape", ""},
    {"2m_vpd", "vpd_2m", ""},
    {"vapor-pressure-deficit-2m", "vpd_2m", ""},
    {"2m_vapor_pressure_deficit", "vpd_2m", ""},
    {"fire_weather", "fire_weather_composite", ""},
    {"2m_wetbulb", "wetbulb_2m", ""},
    {"wet_bulb_2m", "wetbulb_2m", ""},
    {"2m_wet_bulb", "wetbulb_2m", ""},
    {"2m_heat_index", "heat_index_2m", ""},
    {"2m_wind_chill", "wind_chill_2m", ""},
    {"2m_dewpoint_depression", "dewpoint_depression_2m", ""},
    {"2m_apparent_temperature", "apparent_temperature_2m", ""},
    {"2m_theta_e_10m_winds", "theta_e_2m_10m_winds", ""},
    {"ECAPE-EHI", "ecape_ehi_0_1km", ""},
    {"ecape_ehi_01km", "ecape_ehi_0_1km", ""},
    {"ecape_ehi_03km", "ecape_ehi_0_3km", ""},
    {"ehi_sb_0_1km_proxy", "ehi_0_1km", ""},
    {"ehi_sb_0_3km_proxy", "ehi_0_3km", ""},
    {"sbecape_derived_cape_ratio", "sb_ecape_derived_cape_ratio", ""},
    {"mlecape_derived_cape_ratio", "ml_ecape_derived_cape_ratio", ""},
    {"muecape_derived_cape_ratio", "mu_ecape_derived_cape_ratio", ""},
    {"sbecape_native_cape_ratio", "sb_ecape_native_cape_ratio", ""},
    {"mlecape_native_cape_ratio", "ml_ecape_native_cape_ratio", ""},
    {"muecape_native_cape_ratio", "mu_ecape_native_cape_ratio", ""},
    {"scp", "", kScpRefusal},
    {"SCP-Effective", "", kScpRefusal},
    {"stp_effective", "", kStpEffectiveRefusal},
    {"STP", "", "unsupported derived recipe 'stp'"},
    {" Not-A-Recipe ", "", "unsupported derived recipe 'not_a_recipe'"},
    {"", "", "unsupported derived recipe ''"},
};

TEST(DerivedRecipeCatalogue, ParsesSlugsAliasesAndRefusals) {
  for (const ParseCase& c : kParseCases) {
    // One test walks the whole table, so each failure is tagged with the input text that caused
    // it.
    SCOPED_TRACE(c.text);
    auto recipe = parse_derived_recipe(c.text);
    if (c.expected_error.empty()) {
      // ASSERT ends the test before a failed result is dereferenced, and it streams error() so the
      // reason shows.
      ASSERT_TRUE(recipe.has_value()) << recipe.error();
      EXPECT_EQ(slug(*recipe), c.expected_slug);
    } else {
      ASSERT_FALSE(recipe.has_value());
      EXPECT_EQ(recipe.error(), c.expected_error);
    }
  }
}

TEST(DerivedRecipeCatalogue, EverySlugParsesToItsOwnRow) {
  // The catalogue has 45 rows. The hrrr offer in SupportedSlugsPerModel expects the same count, so
  // adding a row means updating both.
  ASSERT_EQ(derived_recipe_rows().size(), 45u);
  for (const DerivedRecipeRow& row : derived_recipe_rows()) {
    // Round trip: each canonical slug must parse back to its own enum value. This catches an alias
    // that shadows a slug, and a slug the parser does not know.
    auto recipe = parse_derived_recipe(row.slug);
    ASSERT_TRUE(recipe.has_value());
    EXPECT_EQ(*recipe, row.recipe);
  }
  EXPECT_EQ(title(DerivedRecipe::ScpMu03km06kmProxy), "SCP (MU / 0-3 km / 0-6 km PROXY)");
  EXPECT_EQ(title(DerivedRecipe::LapseRate700500), "700-500 mb Virtual Temperature Lapse Rate");
  EXPECT_EQ(title(DerivedRecipe::ThetaE2m10mWinds), "2 m Theta-e, 10 m Wind Barbs");
}

TEST(DerivedRecipeCatalogue, ExperimentalRowsAreTheMarkedTitles) {
  for (const DerivedRecipeRow& row : derived_recipe_rows()) {
    // The enum's underlying value serves as the row index. The experimental set is written as
    // index ranges, so reordering the enum changes which recipes those ranges name.
    const std::size_t i = static_cast<std::size_t>(row.recipe);
    const bool expected = (i >= 11 && i <= 16) || (i >= 20 && i <= 23) || i == 42;
    EXPECT_EQ(row.experimental, expected) << row.slug;
    // A second rule that does not depend on the index: a row is experimental exactly when its
    // title carries "(EXP)" or "PROXY". Together, the two checks tie the flag, the enum order and
    // the title text to one another.
    const bool marked =
        row.title.find("(EXP)") != std::string_view::npos || row.title.find("PROXY") != std::string_view::npos;
    EXPECT_EQ(row.experimental, marked) << row.slug;
  }
}

// An empty expected_error means planning must succeed and yield the expected slugs in the listed
// order.
struct PlanCase {
  std::vector<std::string> requested;
  std::vector<std::string> expected;  // planned slugs
  std::string expected_error;
};

// The cases expect each request to be normalised and the first occurrence of each recipe kept, so
// three dcape spellings give one dcape. Request order is kept: mlcape comes before sbcape because
// " MLCAPE " came first. An empty list plans to nothing. The first bad entry fails the whole plan,
// with the requested text and ": " prefixed to its parse error.
const PlanCase kPlanCases[] = {
    {{"dcape", "downdraft_cape", "DCAPE"}, {"dcape"}, ""},
    {{"sbcape", "scp"}, {}, "scp: " + kScpRefusal},
    {{"sbcape", "stp"}, {}, "stp: unsupported derived recipe 'stp'"},
    {{" MLCAPE ", "sbcape", "mlcape"}, {"mlcape", "sbcape"}, ""},
    {{}, {}, ""},
    {{"stp_fixed", "ecape_stp"}, {"stp_fixed", "ecape_stp"}, ""},
};

TEST(DerivedRecipeCatalogue, PlansInRequestOrderOnceEach) {
  for (const PlanCase& c : kPlanCases) {
    auto planned = plan_derived_recipes(c.requested);
    if (!c.expected_error.empty()) {
      ASSERT_FALSE(planned.has_value());
      EXPECT_EQ(planned.error(), c.expected_error);
      continue;
    }
    ASSERT_TRUE(planned.has_value()) << planned.error();
    std::vector<std::string> slugs;
    for (DerivedRecipe recipe : *planned) slugs.emplace_back(slug(recipe));
    EXPECT_EQ(slugs, c.expected);
  }
}

TEST(DerivedRecipeCatalogue, HeavyTest) {
  // Heavy texts include spellings absent from the parse table, such as "ecape_ehi" and "sbncape",
  // and a mixed-case hyphenated one.
  for (const char* text : {"sbecape", "ecape_ehi", "sbncape", "mlecin", "ECAPE-STP"})
    EXPECT_TRUE(is_heavy_derived_recipe_slug(text)) << text;
  // "scp" is a refused recipe, not a heavy one. Unknown text and empty text are also not heavy.
  for (const char* text : {"sbcape", "dcape", "ehi_0_1km", "scp", "nonsense", ""})
    EXPECT_FALSE(is_heavy_derived_recipe_slug(text)) << text;
  std::size_t heavy = 0;
  for (const DerivedRecipeRow& row : derived_recipe_rows()) heavy += row.heavy ? 1 : 0;
  // Heavy rows are counted from the row flags: 16 of the 45. Light paths elsewhere, such as the
  // shared crop test, filter on the same flag.
  EXPECT_EQ(heavy, 16u);
}

TEST(DerivedRecipeCatalogue, SupportedSlugsPerModel) {
  // The hrrr offer is the full catalogue in row order, from sbcape to temperature_advection_850mb.
  const auto hrrr = supported_derived_recipe_slugs(ModelId::Hrrr);
  ASSERT_EQ(hrrr.size(), 45u);
  EXPECT_EQ(hrrr.front(), "sbcape");
  EXPECT_EQ(hrrr.back(), "temperature_advection_850mb");

  const auto aifs = supported_derived_recipe_slugs(ModelId::Aifs);
  // aifs is offered 42 of the 45 recipes. The three native-CAPE ratio recipes are withheld, while
  // the derived-CAPE ratio ones stay.
  EXPECT_EQ(aifs.size(), 42u);
  EXPECT_NE(std::find(aifs.begin(), aifs.end(), "ml_ecape_derived_cape_ratio"), aifs.end());
  for (const char* missing : {"sb_ecape_native_cape_ratio", "ml_ecape_native_cape_ratio", "mu_ecape_native_cape_ratio"})
    EXPECT_EQ(std::find(aifs.begin(), aifs.end(), missing), aifs.end()) << missing;

  // These models are offered no derived recipes at all.
  for (ModelId empty : {ModelId::Href, ModelId::Rtma, ModelId::Urma, ModelId::Nbm, ModelId::Refs})
    EXPECT_TRUE(supported_derived_recipe_slugs(empty).empty());
  // Every model listed here gets the hrrr list exactly. Vector equality compares element by
  // element, so order counts as well.
  for (ModelId full : {ModelId::HrrrAk, ModelId::Gfs, ModelId::Gdas, ModelId::Gefs, ModelId::Aigfs, ModelId::Aigefs,
                       ModelId::Hgefs, ModelId::EcmwfOpenData, ModelId::Rap, ModelId::Nam, ModelId::Hiresw,
                       ModelId::Sref, ModelId::RrfsA, ModelId::RrfsPublic, ModelId::RrfsFireWx, ModelId::WrfGdex})
    EXPECT_EQ(supported_derived_recipe_slugs(full), hrrr);
}

struct PressureCase {
  std::vector<DerivedRecipe> recipes;
  bool expected;
};

TEST(DerivedRecipeCatalogue, PressureNeed) {
  using D = DerivedRecipe;
  // Set rule: an empty set needs no pressure levels. A set needs them when any member does, so
  // adding Sbcape to Vpd2m still gives true. A set whose members each need none gives false.
  const PressureCase cases[] = {
      {{}, false},
      {{D::Sbecape, D::ThetaE2m10mWinds, D::WindChill2m}, false},
      {{D::Sbecape, D::Mlecin, D::EcapeStp}, false},
      {{D::Vpd2m, D::Sbcape}, true},
      {{D::Dcape}, true},
      {{D::LiftedIndex}, true},
      {{D::TemperatureAdvection850mb, D::Wetbulb2m}, true},
  };
  for (const PressureCase& c : cases) EXPECT_EQ(derived_compute_recipes_need_pressure(c.recipes), c.expected);
  for (const DerivedRecipeRow& row : derived_recipe_rows()) {
    const std::size_t i = static_cast<std::size_t>(row.recipe);
    // Singly, the recipes at indexes 0 through 7 and from 32 upward need pressure levels; indexes
    // 8 to 31 do not. Like the experimental ranges, this depends on enum order.
    const bool expected = i <= 7 || i >= 32;
    const DerivedRecipe one[] = {row.recipe};
    EXPECT_EQ(derived_compute_recipes_need_pressure(one), expected) << row.slug;
  }
}

}  // namespace
