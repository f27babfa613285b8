// Render-maps routing: which lane draws each requested product.
#include <algorithm>
#include <utility>

#include "domains.hpp"
#include "messages.hpp"
#include "product_catalogues.hpp"
#include "render_maps.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/model_rule.hpp"
#include "windowed_names.hpp"

namespace velmora_python {

using velmora_core::ModelId;

// Appends only when no equal string is already present, so each list keeps first-seen order; each
// call scans the whole list.
void push_unique(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

tl::expected<RoutedRenderProducts, ModuleError> route_requested_products(ModelId model,
                                                                         const RenderMapsRequestJson& request) {
  // An empty list is refused as an empty domains list is when the request asks for no map at all:
  // drawing the default one instead would answer another question. Beside a lane's list that
  // names maps it asks for nothing more.
  const auto names_maps = [](const auto& list) { return list && !list->empty(); };
  // Only a present but empty products list with no lane list naming a map is refused; an absent
  // products member falls through to the default product below.
  if (request.products && request.products->empty() && !names_maps(request.direct_recipes) &&
      !names_maps(request.derived_recipes) && !names_maps(request.windowed_products))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::MemberEmpty>("products")));
  // The explicit lane lists are copied as given; entries routed from products join them only when
  // not already present.
  std::vector<std::string> direct = request.direct_recipes.value_or(std::vector<std::string>{});
  std::vector<std::string> derived = request.derived_recipes.value_or(std::vector<std::string>{});
  std::vector<HrrrWindowedProduct> windowed;
  if (request.windowed_products)
    for (const std::string& name : *request.windowed_products) {
      // One unreadable windowed name fails the whole routing with that parser's error.
      auto product = parse_windowed_product(name);
      if (!product) return tl::unexpected(std::move(product.error()));
      windowed.push_back(*product);
    }
  if (request.products) {
    const std::vector<std::string> direct_slugs = direct_recipe_slugs(model);
    const std::vector<std::string> derived_slugs = derived_recipe_slugs(model);
    const auto contains = [](const std::vector<std::string>& list, const std::string& slug) {
      return std::find(list.begin(), list.end(), slug) != list.end();
    };
    for (const std::string& entry : *request.products) {
      // Each entry is tried against the model's direct slugs, then its derived slugs, then as a
      // windowed name; the first match wins, so a slug in both catalogues draws in the direct
      // lane.
      std::string slug = normalize_slug(entry);
      if (contains(direct_slugs, slug)) {
        push_unique(direct, std::move(slug));
      } else if (contains(derived_slugs, slug)) {
        push_unique(derived, std::move(slug));
      } else if (auto product = parse_windowed_product(slug)) {
        if (std::find(windowed.begin(), windowed.end(), *product) == windowed.end()) windowed.push_back(*product);
      } else {
        return tl::unexpected(ModuleError::value_error(unknown_product_text(entry, model)));
      }
    }
  }
  // Reached with nothing to draw when products is absent and the lane lists are absent or empty;
  // the model's default product then goes to the direct lane.
  if (direct.empty() && derived.empty() && windowed.empty()) direct.push_back(default_render_product(model));
  // Runs after the default is added, so the model check sees the final windowed list.
  auto allowed = velmora_products::windowed::check_windowed_products_for_routing(model, windowed);
  if (!allowed) return tl::unexpected(ModuleError::value_error(velmora_products::windowed::to_string(allowed.error())));

  RoutedRenderProducts routed;
  routed.direct_recipes = std::move(direct);
  routed.windowed_products = std::move(windowed);
  // A derived slug whose recipe does not parse, or is not heavy, goes to the light list;
  // push_unique also drops repeats here.
  for (std::string& slug : derived) {
    auto recipe = velmora_products::derived::parse_derived_recipe(slug);
    if (recipe && velmora_products::derived::is_heavy(*recipe))
      push_unique(routed.heavy_derived_recipes, std::move(slug));
    else
      push_unique(routed.light_derived_recipes, std::move(slug));
  }
  return routed;
}

}  // namespace velmora_python
