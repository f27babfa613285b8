#pragma once
// The product lists of the three lanes as the module's queries need them: direct recipe slugs
// per model, derived recipe slugs per model and the derived catalogue with its heavy (ECAPE
// family) flag, the windowed products a model can make, and the model's default map product.

#include <string>
#include <string_view>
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

// The refusal of a product name that no lane of the model knows, in render-maps and
// prepare-data alike: the name as given, the model, the names it was likely meant as, and
// where the names are listed. Meant: a parcel quantity named without its parcel ("cape" gives
// 'sbcape', 'mlcape' or 'mucape', those of them the model offers); else the nearest of the
// model's product names (direct, derived, windowed) when one lies within two edits of the
// normalised name (and fewer edits than its length).
std::string unknown_product_text(std::string_view entry, velmora_core::ModelId model);

// The direct product rendered when a request names none: the first of
// "2m_temperature_10m_winds", "500mb_height_winds", "mslp_10m_winds" that the model offers,
// else its first direct recipe, else "2m_temperature_10m_winds".
std::string default_render_product(velmora_core::ModelId model);

}  // namespace velmora_python
