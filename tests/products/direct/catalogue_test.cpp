// The direct catalogue: the 226 specs, their styles, notes and identities, and the per-model
// listing of supported recipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "velmora_models/recipes_fetch.hpp"
#include "velmora_products/direct/catalogue.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_core::ModelId;

// These four legacy slugs must be absent from the direct specs and from every model's listing, yet
// still resolve as plot recipes, as the alias test checks.
const std::vector<std::string> kLegacy = {"1h_qpf", "2m_heat_index", "2m_wind_chill", "2m_theta_e_10m_winds"};

// Returns the spec slugs in spec order; the per-model test treats this as the reference order.
std::vector<std::string> spec_slugs() {
  std::vector<std::string> out;
  for (const vd::ProductSpec& spec : vd::direct_product_specs()) out.push_back(spec.slug);
  return out;
}

// True when the slug begins with any of the unlisted ensemble prefixes; such specs never appear in
// a model's listing.
bool has_prefix(const std::string& slug) {
  return std::any_of(vd::kUnlistedEnsemblePrefixes.begin(), vd::kUnlistedEnsemblePrefixes.end(),
                     [&](std::string_view p) { return slug.starts_with(p); });
}

// Checks the count, the first and last slugs, that no legacy slug is present, that the specs equal
// the plot-recipe catalogue minus the legacy rows in the same order, and that no slug repeats.
TEST(DirectCatalogue, SpecsAre226InCatalogueOrderWithoutLegacySlugs) {
  const auto specs = vd::direct_product_specs();
  ASSERT_EQ(specs.size(), 226u);
  EXPECT_EQ(specs.front().slug, "200mb_height_winds");
  EXPECT_EQ(specs.back().slug, "smoke_column");
  const auto slugs = spec_slugs();
  for (const std::string& legacy : kLegacy) {
    EXPECT_EQ(std::find(slugs.begin(), slugs.end(), legacy), slugs.end()) << legacy;
  }
  // Catalogue order: the specs are the catalogue with the four legacy rows taken out.
  std::vector<std::string> catalogue;
  // The expected order is the catalogue filtered of the four legacy slugs, keeping every other row
  // where it stands.
  for (const auto& recipe : velmora_models::plot_recipe_catalogue()) {
    if (std::find(kLegacy.begin(), kLegacy.end(), recipe.slug) == kLegacy.end()) catalogue.push_back(recipe.slug);
  }
  EXPECT_EQ(slugs, catalogue);
  // A set of 226 distinct slugs built from a 226-long list proves that no slug is repeated.
  EXPECT_EQ(std::set<std::string>(slugs.begin(), slugs.end()).size(), 226u) << "slugs are distinct";
}

// Each spec is either a weather_panel_grid with exactly one note of the fixed prefix, or has no
// notes and the same style name as its plot recipe; the panel list must be exactly these two slugs
// in this order.
TEST(DirectCatalogue, TwoPanelGridStylesWithOneNoteEach) {
  std::vector<std::string> panels;
  for (const vd::ProductSpec& spec : vd::direct_product_specs()) {
    if (spec.render_style == "weather_panel_grid") {
      panels.push_back(spec.slug);
      ASSERT_EQ(spec.notes.size(), 1u) << spec.slug;
      EXPECT_TRUE(spec.notes[0].starts_with("Rendered as an honest HRRR direct composite panel over ")) << spec.slug;
    } else {
      EXPECT_TRUE(spec.notes.empty()) << spec.slug;
      // ASSERT_NE stops the test before a missing plot recipe would be dereferenced.
      const auto* recipe = velmora_models::plot_recipe(spec.slug);
      ASSERT_NE(recipe, nullptr);
      EXPECT_EQ(spec.render_style, velmora_models::style_name(recipe->style)) << spec.slug;
    }
  }
  EXPECT_EQ(panels, (std::vector<std::string>{"cloud_cover_levels", "precipitation_type"}));
  const auto specs = vd::direct_product_specs();
  const auto find = [&](std::string_view slug) {
    return *std::find_if(specs.begin(), specs.end(), [&](const vd::ProductSpec& s) { return s.slug == slug; });
  };
  EXPECT_EQ(find("cloud_cover_levels").notes[0],
            "Rendered as an honest HRRR direct composite panel over low, middle, and high cloud-cover component "
            "fields");
  EXPECT_EQ(find("precipitation_type").notes[0],
            "Rendered as an honest HRRR direct composite panel over categorical rain, freezing-rain, ice-pellet, and "
            "snow phase flags");
  EXPECT_EQ(find("500mb_height_winds").render_style, "weather_height");
  EXPECT_EQ(find("500mb_height_winds").title, "500mb Height / Winds");
}

// Every spec must sit in the direct lane with no aliases, and carry an identity with the same
// slug, numeric lane 0 and no aliases, plus a metadata title equal to its title.
TEST(DirectCatalogue, EverySpecIsDirectWithoutAliases) {
  for (const vd::ProductSpec& spec : vd::direct_product_specs()) {
    EXPECT_EQ(spec.lane, vd::ProductLane::Direct);
    EXPECT_TRUE(spec.aliases.empty()) << spec.slug;
    ASSERT_TRUE(spec.metadata.identity.has_value()) << spec.slug;
    EXPECT_EQ(spec.metadata.identity->slug, spec.slug);
    EXPECT_EQ(spec.metadata.identity->lane, 0u);
    EXPECT_TRUE(spec.metadata.identity->aliases.empty()) << spec.slug;
    EXPECT_EQ(spec.metadata.title, spec.title);
  }
}

// The alias table has four rows in a fixed order; the first three share one note, the first maps
// to the derived lane and the last, 1h_qpf, to the windowed lane.
TEST(DirectCatalogue, LegacyAliasTableRows) {
  const auto rows = vd::legacy_product_aliases();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].alias, "2m_theta_e_10m_winds");
  EXPECT_EQ(rows[0].target, "theta_e_2m_10m_winds");
  EXPECT_EQ(rows[0].lane, vd::ProductLane::Derived);
  EXPECT_EQ(rows[1].target, "heat_index_2m");
  EXPECT_EQ(rows[2].target, "wind_chill_2m");
  EXPECT_EQ(rows[1].note, rows[0].note);
  EXPECT_EQ(rows[3].alias, "1h_qpf");
  EXPECT_EQ(rows[3].target, "qpf_1h");
  EXPECT_EQ(rows[3].lane, vd::ProductLane::Windowed);
  EXPECT_EQ(rows[0].note,
            "Legacy plot-recipe slug from the big list. HRRR support lives in the derived lane, not as a native/direct "
            "GRIB recipe.");
  // Each alias still resolves as a plot recipe, so the legacy slugs stay in the catalogue while
  // staying out of the specs.
  for (const auto& row : rows) EXPECT_NE(velmora_models::plot_recipe(row.alias), nullptr) << row.alias;
}

// Every model's listing: a subsequence of the specs in catalogue order, no ensemble-statistics
// prefix, no legacy slug, exactly the unprefixed specs whose fetch plan works for the model.
TEST(DirectCatalogue, SupportedSlugsOfEveryModel) {
  // For each model the expected listing is rebuilt from the spec order: prefixed slugs are
  // skipped, and a slug is kept only when its fetch plan for the model exists; the listing must
  // match exactly.
  const auto all = spec_slugs();
  for (ModelId model : velmora_core::kAllModels) {
    SCOPED_TRACE(std::string(velmora_core::slug(model)));
    const auto listed = vd::supported_direct_recipe_slugs(model);
    std::vector<std::string> expected;
    for (const std::string& slug : all) {
      if (has_prefix(slug)) continue;
      if (velmora_models::plot_recipe_fetch_plan(slug, model)) expected.push_back(slug);
    }
    EXPECT_EQ(listed, expected);
    for (const std::string& slug : listed) {
      EXPECT_FALSE(has_prefix(slug)) << slug;
      EXPECT_EQ(std::find(kLegacy.begin(), kLegacy.end(), slug), kLegacy.end()) << slug;
    }
    // Comparing positions in the spec list checks catalogue order directly; a slug missing from
    // the list would find end() and sort last.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [&](const std::string& a, const std::string& b) {
      return std::find(all.begin(), all.end(), a) < std::find(all.begin(), all.end(), b);
    }));
  }
}

// Known listings: HRRR serves the plain rows of every family, catalogue order is kept
// (300 mb before 250 mb), and the ensemble models list none of their own prefixed rows.
TEST(DirectCatalogue, SupportedSlugsKnownRows) {
  // pos returns the slug's index, or hrrr.size() when it is absent, so "less than size" means
  // present; for example, a missing slug in a 200-slug list gives 200 and fails the check.
  const auto hrrr = vd::supported_direct_recipe_slugs(ModelId::Hrrr);
  const auto pos = [&](std::string_view slug) { return std::find(hrrr.begin(), hrrr.end(), slug) - hrrr.begin(); };
  for (std::string_view slug : {"500mb_height_winds", "2m_temperature", "composite_reflectivity", "smoke_column",
                                "cloud_cover_levels", "precipitation_type", "uh_2to5km"}) {
    EXPECT_LT(pos(slug), static_cast<std::ptrdiff_t>(hrrr.size())) << slug;
  }
  // Both pairs follow catalogue order rather than pressure order: 300 mb before 250 mb, and 850 mb
  // before 700 mb.
  EXPECT_LT(pos("300mb_height_winds"), pos("250mb_height_winds"));
  EXPECT_LT(pos("850mb_temperature_height_winds"), pos("700mb_temperature_height_winds"));
  // The ensemble and blend models must list none of the ensemble-statistics prefixed rows.
  for (ModelId model : {ModelId::Gefs, ModelId::Href, ModelId::Refs, ModelId::Sref, ModelId::Nbm}) {
    for (const std::string& slug : vd::supported_direct_recipe_slugs(model)) EXPECT_FALSE(has_prefix(slug)) << slug;
  }
}

}  // namespace
