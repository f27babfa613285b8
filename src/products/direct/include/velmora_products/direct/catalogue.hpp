#pragma once
// The direct lane's view of the plot-recipe catalogue (velmora_models/recipes.hpp): one
// `ProductSpec` per recipe drawn straight from model fields, the legacy slugs that point out
// of the direct lane, and the per-model listing of the recipes the lane can plan.
//
// Four catalogue rows are legacy slugs whose products live in the derived and windowed
// lanes; they are never direct specs and never listed.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_models/recipes.hpp"

namespace velmora_products::direct {

// The product lane of a spec or an alias; the value is the lane code of
// velmora_models::CanonicalProductIdentity.
enum class ProductLane : std::uint8_t {
  Direct = 0,
  Derived = 1,
  Windowed = 2,
};

// "direct", "derived", "windowed".
std::string_view lane_name(ProductLane lane) noexcept;

// One legacy slug that stands for a product of some lane.
struct ProductAliasSpec {
  std::string alias;
  ProductLane lane = ProductLane::Direct;
  std::string title;
  std::string note;

  friend bool operator==(const ProductAliasSpec&, const ProductAliasSpec&) = default;
};

// A row of the legacy alias table.
struct LegacyProductAlias {
  std::string_view alias;
  std::string_view title;
  std::string_view target;
  std::string_view note;
  ProductLane lane;
};
inline constexpr std::size_t kLegacyProductAliasCount = 4;
// The four legacy slugs, in table order: 2m_theta_e_10m_winds, 2m_heat_index, 2m_wind_chill
// (derived lane) and 1h_qpf (windowed lane).
std::span<const LegacyProductAlias, kLegacyProductAliasCount> legacy_product_aliases() noexcept;
// True for a slug of the legacy table (exact catalogue spelling).
bool is_legacy_product_slug(std::string_view slug) noexcept;

// The render style of the two composite panel recipes.
inline constexpr std::string_view kPanelGridStyle = "weather_panel_grid";

// The direct lane's view of one recipe.
struct ProductSpec {
  velmora_models::ProductKeyMetadata metadata;  // identity: slug, lane direct, aliases
  std::string slug;
  ProductLane lane = ProductLane::Direct;
  std::string title;
  std::vector<ProductAliasSpec> aliases;  // legacy slugs targeting this slug in this lane
  std::vector<std::string> notes;         // one note for each composite panel
  std::string render_style;

  friend bool operator==(const ProductSpec&, const ProductSpec&) = default;
};

// True for `cloud_cover_levels` and `precipitation_type`, drawn as grids of component panels.
bool is_composite_panel_slug(std::string_view slug) noexcept;
// The recipe's render-style name, "weather_panel_grid" for the composite panels.
std::string_view direct_render_style(const velmora_models::PlotRecipe& recipe) noexcept;

// The spec of one catalogue recipe; never fails.
ProductSpec direct_product_spec(const velmora_models::PlotRecipe& recipe);
// One spec per catalogue recipe in catalogue order, the four legacy slugs left out: 226 specs.
std::vector<ProductSpec> direct_product_specs();

// The ensemble-statistics slug prefixes whose recipes are requestable by slug but never listed.
inline constexpr std::array<std::string_view, 11> kUnlistedEnsemblePrefixes = {
    "nbm_qmd_",   "sref_prob_", "gefs_avg_",  "gefs_spr_",  "aigefs_spr_", "hgefs_spr_",
    "href_sprd_", "href_prob_", "href_mean_", "refs_sprd_", "refs_prob_",
};

// The direct recipe slugs listed for a model, in catalogue order: every direct spec without an
// ensemble-statistics prefix whose fetch plan for the model succeeds. Planning does not consult
// this list.
std::vector<std::string> supported_direct_recipe_slugs(velmora_core::ModelId model);

}  // namespace velmora_products::direct
