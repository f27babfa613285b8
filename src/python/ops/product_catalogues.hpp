#pragma once
// The product lists of the three lanes as the module's queries need them: direct recipe slugs
// per model, derived recipe slugs per model and the derived catalogue with its heavy (ECAPE
// family) flag, the windowed products a model can make, and the model's default map product.

#include <string>
#include <vector>

#include "velmora_core/ids.hpp"

namespace velmora_python {

struct DerivedCatalogueEntry {
  std::string slug;
  bool heavy = false;
};

// The direct recipe slugs offered for the model, in catalogue order.
std::vector<std::string> direct_recipe_slugs(velmora_core::ModelId model);
// The derived recipe slugs offered for the model, in catalogue order.
std::vector<std::string> derived_recipe_slugs(velmora_core::ModelId model);
// Every derived recipe of the catalogue, in order, with its heavy flag.
std::vector<DerivedCatalogueEntry> derived_recipe_catalogue();
// The windowed products the model can make, as slugs in catalogue order.
std::vector<std::string> windowed_product_slugs(velmora_core::ModelId model);

// The direct product rendered when a request names none: the first of
// "2m_temperature_10m_winds", "500mb_height_winds", "mslp_10m_winds" that the model offers,
// else its first direct recipe, else "2m_temperature_10m_winds".
std::string default_render_product(velmora_core::ModelId model);

}  // namespace velmora_python
