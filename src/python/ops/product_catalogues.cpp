/*
 * Builds each model's product-name lists for the direct, derived and windowed lanes, and from them
 * the refusal text for an unknown product and the default map product. The direct and derived
 * lists come from their catalogues' supported-slug queries. The windowed list is built by asking
 * the model rule about each windowed product in turn. unknown_product_text and
 * default_render_product rebuild these lists on every call, so nothing is shared and no order of
 * calls is needed.
 */
#include "product_catalogues.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "domains.hpp"
#include "messages.hpp"
#include "suggestions.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/direct/catalogue.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_products/windowed/model_rule.hpp"

namespace velmora_python {

std::vector<std::string> direct_recipe_slugs(velmora_core::ModelId model) {
  return velmora_products::direct::supported_direct_recipe_slugs(model);
}

// The catalogue yields string_views, which are copied into std::string values so this list has the
// same type as the direct one.
std::vector<std::string> derived_recipe_slugs(velmora_core::ModelId model) {
  std::vector<std::string> slugs;
  for (std::string_view slug : velmora_products::derived::supported_derived_recipe_slugs(model))
    slugs.emplace_back(slug);
  return slugs;
}

// Not filtered by model: one entry per row of derived_recipe_rows, in row order, each carrying its
// row's heavy flag.
std::vector<DerivedCatalogueEntry> derived_recipe_catalogue() {
  std::vector<DerivedCatalogueEntry> entries;
  for (const auto& row : velmora_products::derived::derived_recipe_rows())
    entries.push_back({std::string(row.slug), row.heavy});
  return entries;
}

std::vector<std::string> windowed_product_slugs(velmora_core::ModelId model) {
  namespace windowed = velmora_products::windowed;
  // The model rule decides product by product, so the list is the rule's own answer.
  std::vector<std::string> slugs;
  // Each product is checked alone through a one-element span. A false result means the model can
  // make it, so its slug is kept, in kAllWindowedProducts order.
  for (windowed::HrrrWindowedProduct product : windowed::kAllWindowedProducts)
    if (!windowed::first_unsupported_windowed_product(model, std::span(&product, 1)))
      slugs.emplace_back(windowed::slug(product));
  return slugs;
}

std::string unknown_product_text(std::string_view entry, velmora_core::ModelId model) {
  // Matching uses the normalised slug, while the message quotes the entry exactly as given.
  const std::string slug = normalize_slug(entry);
  // The candidates are the direct, derived and windowed names, in that order, and nearest_name
  // searches all of them.
  std::vector<std::string> offered = direct_recipe_slugs(model);
  for (auto& names : {derived_recipe_slugs(model), windowed_product_slugs(model)})
    offered.insert(offered.end(), names.begin(), names.end());
  // A parcel quantity named without its parcel ("cape", "cin", "ecape") stands for the
  // surface-based, mixed-layer and most-unstable parcels' maps; else the nearest name.
  std::vector<std::string> meant;
  // For "cape" this tries "sbcape", "mlcape" and "mucape" in that order and keeps each one the
  // model offers.
  for (std::string_view parcel : {"sb", "ml", "mu"}) {
    const std::string name = std::string(parcel) + slug;
    if (std::find(offered.begin(), offered.end(), name) != offered.end()) meant.push_back(name);
  }
  // The nearest name is consulted only when no parcel form matched, so a parcel match is never
  // mixed with a spelling guess.
  if (meant.empty())
    if (auto nearest = nearest_name(slug, offered)) meant.push_back(std::move(*nearest));
  const std::string_view model_slug = velmora_core::slug(model);
  if (!meant.empty())
    return ops_message<OpsMessage::UnknownProductSuggested>(entry, model_slug, quoted_alternatives(meant)).text;
  return ops_message<OpsMessage::UnknownProduct>(entry, model_slug).text;
}

std::string default_render_product(velmora_core::ModelId model) {
  constexpr std::array<std::string_view, 3> kPreferred = {"2m_temperature_10m_winds", "500mb_height_winds",
                                                          "mslp_10m_winds"};
  const std::vector<std::string> offered = direct_recipe_slugs(model);
  for (std::string_view slug : kPreferred)
    if (std::find(offered.begin(), offered.end(), slug) != offered.end()) return std::string(slug);
  if (!offered.empty()) return offered.front();
  // Reached only when the model has no direct recipes, so the first preferred name is returned
  // even though the model does not offer it.
  return std::string(kPreferred.front());
}

}  // namespace velmora_python
