/*
 * Builds the direct lane's product list from the plot-recipe catalogue. The slugs in
 * kLegacyAliases stand for products of the derived or windowed lanes, so each listing here skips
 * them. The two composite-panel recipes get the panel-grid render style and a note.
 * direct_product_spec turns one recipe into a ProductSpec carrying its canonical identity.
 * direct_product_specs and supported_direct_recipe_slugs walk the catalogue in its own order; the
 * latter also drops unlisted ensemble prefixes and recipes with no fetch plan for the model.
 */
#include "velmora_products/direct/catalogue.hpp"

#include <algorithm>

#include "velmora_models/recipes_fetch.hpp"

namespace velmora_products::direct {
namespace {

using velmora_models::PlotRecipe;

constexpr std::array<std::string_view, 3> kLaneNames = {"direct", "derived", "windowed"};
// Ties the name table to the enum, since lane_name indexes this array by the enum's value: a lane
// added after Windowed without a name here stops the build.
static_assert(static_cast<std::size_t>(ProductLane::Windowed) + 1 == kLaneNames.size());

constexpr std::string_view kDerivedLaneNote =
    "Legacy plot-recipe slug from the big list. HRRR support lives in the derived lane, not as a native/direct GRIB "
    "recipe.";
constexpr std::string_view kWindowedLaneNote =
    "Legacy plot-recipe slug from the big list. The honest HRRR implementation is the 1-hour windowed APCP product; "
    "alias wiring belongs in the windowed lane rather than a fake native/direct recipe.";

// The legacy slugs of the catalogue and the product of another lane each one stands for.
constexpr std::array<LegacyProductAlias, kLegacyProductAliasCount> kLegacyAliases = {{
    {"2m_theta_e_10m_winds", "2m AGL Theta-e / 10m Winds", "theta_e_2m_10m_winds", kDerivedLaneNote,
     ProductLane::Derived},
    {"2m_heat_index", "2m AGL Heat Index", "heat_index_2m", kDerivedLaneNote, ProductLane::Derived},
    {"2m_wind_chill", "2m AGL Wind Chill", "wind_chill_2m", kDerivedLaneNote, ProductLane::Derived},
    {"1h_qpf", "1h QPF", "qpf_1h", kWindowedLaneNote, ProductLane::Windowed},
}};

// The two recipes drawn as a grid of component panels, with the note each carries.
struct CompositePanel {
  std::string_view slug;
  std::string_view note;
};
constexpr std::array<CompositePanel, 2> kCompositePanels = {{
    {"cloud_cover_levels",
     "Rendered as an honest HRRR direct composite panel over low, middle, and high cloud-cover component fields"},
    {"precipitation_type",
     "Rendered as an honest HRRR direct composite panel over categorical rain, freezing-rain, ice-pellet, and snow "
     "phase flags"},
}};

// Linear search over the two panels. The returned pointer refers to a namespace-scope constant, so
// it stays valid for the program's life.
const CompositePanel* composite_panel(std::string_view slug) noexcept {
  for (const CompositePanel& panel : kCompositePanels) {
    if (panel.slug == slug) return &panel;
  }
  return nullptr;
}

bool has_unlisted_prefix(std::string_view slug) noexcept {
  return std::any_of(kUnlistedEnsemblePrefixes.begin(), kUnlistedEnsemblePrefixes.end(),
                     [&](std::string_view prefix) { return slug.starts_with(prefix); });
}

}  // namespace

std::string_view lane_name(ProductLane lane) noexcept {
  const auto index = static_cast<std::size_t>(lane);
  // An enum value outside the table, such as one cast from a stray integer, gives an empty name
  // instead of reading past the array.
  return index < kLaneNames.size() ? kLaneNames[index] : std::string_view{};
}

std::span<const LegacyProductAlias, kLegacyProductAliasCount> legacy_product_aliases() noexcept {
  return kLegacyAliases;
}

bool is_legacy_product_slug(std::string_view slug) noexcept {
  return std::any_of(kLegacyAliases.begin(), kLegacyAliases.end(),
                     [&](const LegacyProductAlias& row) { return row.alias == slug; });
}

bool is_composite_panel_slug(std::string_view slug) noexcept { return composite_panel(slug) != nullptr; }

std::string_view direct_render_style(const PlotRecipe& recipe) noexcept {
  // Composite recipes override whatever style the recipe itself names.
  if (is_composite_panel_slug(recipe.slug)) return kPanelGridStyle;
  return velmora_models::style_name(recipe.style);
}

ProductSpec direct_product_spec(const PlotRecipe& recipe) {
  ProductSpec spec;
  for (const LegacyProductAlias& row : kLegacyAliases) {
    // Only rows of the Direct lane that point at this recipe become aliases; derived and windowed
    // rows belong to their own lanes.
    if (row.lane == ProductLane::Direct && row.target == recipe.slug) {
      spec.aliases.push_back({std::string(row.alias), row.lane, std::string(row.title), std::string(row.note)});
    }
  }
  velmora_models::CanonicalProductIdentity identity;
  identity.slug = recipe.slug;
  identity.lane = static_cast<std::uint8_t>(ProductLane::Direct);
  // Identity aliases drop any alias equal to the recipe's own slug and any repeat, so each alias
  // appears once.
  for (const ProductAliasSpec& alias : spec.aliases) {
    if (alias.alias == recipe.slug) continue;
    if (std::find(identity.aliases.begin(), identity.aliases.end(), alias.alias) != identity.aliases.end()) continue;
    identity.aliases.push_back(alias.alias);
  }
  spec.metadata = recipe.product_metadata();
  // The identity is assigned after the recipe's metadata is copied, so it replaces whatever
  // identity that metadata carried.
  spec.metadata.identity = std::move(identity);
  spec.render_style = std::string(direct_render_style(recipe));
  if (const CompositePanel* panel = composite_panel(recipe.slug)) spec.notes.emplace_back(panel->note);
  spec.slug = recipe.slug;
  spec.lane = ProductLane::Direct;
  spec.title = recipe.title;
  return spec;
}

std::vector<ProductSpec> direct_product_specs() {
  std::vector<ProductSpec> specs;
  const auto catalogue = velmora_models::plot_recipe_catalogue();
  // Reserves room for the whole catalogue; legacy slugs are skipped, so the result may be shorter.
  specs.reserve(catalogue.size());
  for (const PlotRecipe& recipe : catalogue) {
    if (is_legacy_product_slug(recipe.slug)) continue;
    specs.push_back(direct_product_spec(recipe));
  }
  return specs;
}

std::vector<std::string> supported_direct_recipe_slugs(velmora_core::ModelId model) {
  std::vector<std::string> slugs;
  for (const PlotRecipe& recipe : velmora_models::plot_recipe_catalogue()) {
    // A recipe is listed only if it is not a legacy slug, does not start with an unlisted ensemble
    // prefix, and has a fetch plan for this model.
    if (is_legacy_product_slug(recipe.slug) || has_unlisted_prefix(recipe.slug)) continue;
    if (!velmora_models::plot_recipe_fetch_plan(recipe.slug, model)) continue;
    slugs.push_back(recipe.slug);
  }
  return slugs;
}

}  // namespace velmora_products::direct
