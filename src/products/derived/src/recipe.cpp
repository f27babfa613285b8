// Recipe lookups, the slug parser, list planning and the per-model offer.
#include "velmora_products/derived/recipe.hpp"

#include <algorithm>
#include <array>

#include "recipe_tables.hpp"
#include "velmora_core/text.hpp"

namespace velmora_products::derived {

// Finds a recipe's catalogue row by using its enum value as the row index, which only works
// because the catalogue rows follow DerivedRecipe order. A value outside the table, such as one
// cast from a bad integer, falls back to row 0 rather than reading past the end.
const DerivedRecipeRow& derived_recipe_row(DerivedRecipe recipe) noexcept {
  const auto rows = derived_recipe_rows();
  const auto index = static_cast<std::size_t>(recipe);
  return rows[index < rows.size() ? index : 0];
}

// Each of these accessors reads one field of the indexed row, so an out-of-range recipe reports
// row 0's values.
std::string_view slug(DerivedRecipe recipe) noexcept { return derived_recipe_row(recipe).slug; }
std::string_view title(DerivedRecipe recipe) noexcept { return derived_recipe_row(recipe).title; }
bool is_experimental(DerivedRecipe recipe) noexcept { return derived_recipe_row(recipe).experimental; }
bool is_heavy(DerivedRecipe recipe) noexcept { return derived_recipe_row(recipe).heavy; }
bool needs_pressure(DerivedRecipe recipe) noexcept { return derived_recipe_row(recipe).needs_pressure; }

// Heavy is checked before needs_pressure. For example, Mlecape gives Heavy, Dcape gives Pressure
// and Vpd2m gives SurfaceOnly.
DerivedRecipeClass recipe_class(DerivedRecipe recipe) noexcept {
  const DerivedRecipeRow& row = derived_recipe_row(recipe);
  if (row.heavy) return DerivedRecipeClass::Heavy;
  return row.needs_pressure ? DerivedRecipeClass::Pressure : DerivedRecipeClass::SurfaceOnly;
}

// The text is trimmed, lowercased and has its dashes turned into underscores, so " Wet-Bulb-2M "
// becomes "wet_bulb_2m", which is an alias of Wetbulb2m. Slugs are tried first, then aliases, then
// refusals. The general error quotes the normalized text, not the raw input.
tl::expected<DerivedRecipe, std::string> parse_derived_recipe(std::string_view text) {
  std::string normalized = velmora_core::text::ascii_lower(velmora_core::text::trim(text));
  // Only dashes are rewritten. Inner spaces stay, so "wet bulb 2m" matches nothing.
  std::replace(normalized.begin(), normalized.end(), '-', '_');
  for (const DerivedRecipeRow& row : derived_recipe_rows())
    if (row.slug == normalized) return row.recipe;
  for (const DerivedRecipeAlias& alias : derived_recipe_aliases())
    if (alias.text == normalized) return alias.recipe;
  for (const DerivedRecipeRefusal& refusal : derived_recipe_refusals())
    if (refusal.text == normalized) return tl::unexpected(std::string(refusal.reason));
  return tl::unexpected("unsupported derived recipe '" + normalized + "'");
}

// Keeps the requested order of first occurrences and drops repeats, including repeats reached
// through aliases: "dcape" and "downdraft_cape" plan one Dcape. The first text that fails to parse
// aborts the whole plan, and the error is prefixed with that raw text. An empty request gives an
// empty plan.
tl::expected<std::vector<DerivedRecipe>, std::string> plan_derived_recipes(std::span<const std::string> requested) {
  std::vector<DerivedRecipe> planned;
  // The parser returns only catalogue recipes, so every index stays below kDerivedRecipeCount.
  std::array<bool, kDerivedRecipeCount> seen{};
  for (const std::string& text : requested) {
    auto recipe = parse_derived_recipe(text);
    if (!recipe) return tl::unexpected(text + ": " + recipe.error());
    const auto index = static_cast<std::size_t>(*recipe);
    if (seen[index]) continue;
    seen[index] = true;
    planned.push_back(*recipe);
  }
  return planned;
}

// Returns false for unparsable and refused texts as well as for recipes that are not heavy.
bool is_heavy_derived_recipe_slug(std::string_view text) {
  auto recipe = parse_derived_recipe(text);
  return recipe && is_heavy(*recipe);
}

// The five listed models get no derived recipes at all. Every other model gets every catalogue
// slug in catalogue order, except that Aifs loses the three native-CAPE ratios.
std::vector<std::string_view> supported_derived_recipe_slugs(velmora_core::ModelId model) {
  using velmora_core::ModelId;
  std::vector<std::string_view> slugs;
  switch (model) {
    case ModelId::Href:
    case ModelId::Rtma:
    case ModelId::Urma:
    case ModelId::Nbm:
    case ModelId::Refs: return slugs;
    default: break;
  }
  slugs.reserve(kDerivedRecipeCount);
  for (const DerivedRecipeRow& row : derived_recipe_rows()) {
    // The native-CAPE ratios need a native CAPE field that aifs does not publish.
    const bool native_ratio = row.recipe == DerivedRecipe::SbEcapeNativeCapeRatio ||
                              row.recipe == DerivedRecipe::MlEcapeNativeCapeRatio ||
                              row.recipe == DerivedRecipe::MuEcapeNativeCapeRatio;
    if (model == ModelId::Aifs && native_ratio) continue;
    slugs.push_back(row.slug);
  }
  return slugs;
}

// True when at least one recipe needs the isobaric volume. An empty span gives false.
bool derived_compute_recipes_need_pressure(std::span<const DerivedRecipe> recipes) noexcept {
  return std::any_of(recipes.begin(), recipes.end(), [](DerivedRecipe recipe) { return needs_pressure(recipe); });
}

}  // namespace velmora_products::derived
