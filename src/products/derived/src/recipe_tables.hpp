/*
 * The parser's private extra tables: alternative names that each map to one recipe, and refused
 * names that each carry a fixed explanation, both read through span accessors.
 */
#pragma once
// Private view of the catalogue's constant tables.
#include <array>
#include <span>
#include <string_view>

#include "velmora_products/derived/recipe.hpp"

namespace velmora_products::derived {

struct DerivedRecipeAlias {
  std::string_view text;
  DerivedRecipe recipe;
};

struct DerivedRecipeRefusal {
  std::string_view text;
  std::string_view reason;
};

std::span<const DerivedRecipeAlias> derived_recipe_aliases() noexcept;
std::span<const DerivedRecipeRefusal> derived_recipe_refusals() noexcept;

}  // namespace velmora_products::derived
