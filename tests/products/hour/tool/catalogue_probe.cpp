// catalogue_probe: every product and point variable of the catalogues with what a reader of the
// maps needs to know, as one JSON object on standard output, for tools/make_readme_tables.py
// (the README's tables) and tests/python/test_readme.py.
//
// Output: {"direct": [...], "derived": [...], "windowed": [...], "point": [...]}, each list in
// catalogue order. Direct: slug, title, level (the level words of the fill's first .idx pattern;
// a composite panel recipe's: its panels') and units (the colour bar's: the filled field's
// display units from the direct lane's conversion, or knots where the map fills the barbs' wind
// speed). Derived: slug, the map's title, units (the light recipes' style, the heavy family's
// panel units) and whether it needs the isobaric levels and is heavy. Windowed: slug, title,
// units, level (of the hourly field the window combines) and the least forecast hour that can
// make it. Point: slug, label, units and whether a request naming no variables gets it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "velmora_models/recipes.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/derived/style.hpp"
#include "velmora_products/direct/render_request.hpp"
#include "velmora_products/direct/units.hpp"
#include "velmora_products/windowed/catalogue.hpp"
#include "velmora_products/windowed/compute.hpp"
#include "velmora_timeseries/variables.hpp"

namespace {

namespace vd = velmora_products::direct;
namespace dv = velmora_products::derived;
namespace vw = velmora_products::windowed;
namespace ts = velmora_timeseries;

// "TMP:2 m above ground" -> "2 m above ground"; a layer above ground written as heights alone
// ("MXUPHL:5000-2000") gets its words.
std::string level_words(const velmora_models::PlotRecipeField& field) {
  if (field.idx_patterns.empty()) return "";
  const std::string& pattern = field.idx_patterns.front();
  const auto colon = pattern.find(':');
  if (colon == std::string::npos) return "";
  std::string words = pattern.substr(colon + 1);
  if (field.level_kind == velmora_models::RecipeLevelKind::HeightAboveGroundLayer &&
      words.find("above ground") == std::string::npos)
    words += " m above ground";
  return words;
}

// The display units of a field drawn in a recipe's style: the direct lane's conversion of a
// one-cell field.
std::string display_units(velmora_models::RecipeStyle style, const velmora_models::PlotRecipeField& fill) {
  if (!fill.selector) return "";
  auto grid = velmora_core::LatLonGrid::make(1, 1, {40.0f}, {-100.0f});
  if (!grid) return "";
  const auto own = velmora_models::canonical_field_units(fill.selector->field);
  auto field = velmora_core::SelectedField2D::make(*fill.selector, own, *grid, {1.0f});
  if (!field) return "";
  return vd::convert_filled_field_with_ensemble(style, *field, std::nullopt).units();
}

// A recipe's level and units; a composite panel recipe's are those of its panels (levels
// joined, the first panel's units).
std::pair<std::string, std::string> level_and_units(const velmora_models::PlotRecipe& recipe) {
  std::span<const velmora_models::PlotRecipeField* const> panels;
  if (recipe.slug == "cloud_cover_levels") panels = velmora_models::cloud_cover_level_fields();
  if (recipe.slug == "precipitation_type") panels = velmora_models::precipitation_type_fields();
  if (panels.empty()) {
    // The maps that fill the barbs' wind speed: its level and knots.
    const bool speed =
        recipe.barb_u && recipe.barb_v && recipe.fill->selector && vd::fills_wind_speed(recipe, *recipe.fill->selector);
    if (speed) return {level_words(*recipe.barb_u), std::string(vd::kWindSpeedFillUnits)};
    return {level_words(*recipe.fill), display_units(recipe.style, *recipe.fill)};
  }
  std::string levels;
  for (const velmora_models::PlotRecipeField* panel : panels) {
    const std::string words = level_words(*panel);
    if (levels.find(words) != std::string::npos) continue;
    levels += (levels.empty() ? "" : ", ") + words;
  }
  return {levels, display_units(recipe.style, *panels.front())};
}

// The level of the hourly field a windowed family combines.
std::string_view family_level(vw::WindowedInputFamily family) {
  switch (family) {
    case vw::WindowedInputFamily::Apcp: return "surface";
    case vw::WindowedInputFamily::Uh25km: return "5000-2000 m above ground";
    case vw::WindowedInputFamily::Wind10mMax: return "10 m above ground";
    case vw::WindowedInputFamily::SurfaceSnapshot: return "2 m above ground";
  }
  return "";
}

}  // namespace

int main() {
  nlohmann::json out;
  out["direct"] = nlohmann::json::array();
  for (const velmora_models::PlotRecipe& recipe : velmora_models::plot_recipe_catalogue()) {
    const auto [level, units] = level_and_units(recipe);
    out["direct"].push_back({{"slug", recipe.slug}, {"title", recipe.title}, {"level", level}, {"units", units}});
  }
  out["derived"] = nlohmann::json::array();
  for (const dv::DerivedRecipeRow& row : dv::derived_recipe_rows()) {
    const dv::DerivedStyleRow* style = dv::derived_style_row(row.recipe);
    const std::string_view units = style ? style->units : dv::heavy_recipe_units(row.recipe);
    // The map's title: a light recipe's style names its map, a heavy recipe's map the catalogue's.
    const std::string_view title = style ? style->map_title : row.title;
    out["derived"].push_back({{"slug", row.slug},
                              {"title", title},
                              {"units", units},
                              {"needs_pressure", row.needs_pressure},
                              {"heavy", row.heavy}});
  }
  out["windowed"] = nlohmann::json::array();
  for (const vw::HrrrWindowedProduct product : vw::kAllWindowedProducts) {
    const vw::WindowedProductSpec& spec = vw::windowed_product_spec(product);
    out["windowed"].push_back({{"slug", spec.slug},
                               {"title", vw::windowed_product_title(product)},
                               {"units", vw::windowed_product_units(product)},
                               {"level", family_level(spec.family)},
                               {"min_forecast_hour", spec.min_forecast_hour}});
  }
  out["point"] = nlohmann::json::array();
  for (std::size_t i = 0; i < ts::kPointVariableCount; ++i) {
    const auto variable = static_cast<ts::PointVariable>(i);
    const bool by_default = std::find(ts::kDefaultPointVariables.begin(), ts::kDefaultPointVariables.end(), variable) !=
                            ts::kDefaultPointVariables.end();
    out["point"].push_back({{"slug", ts::slug(variable)},
                            {"label", ts::label(variable)},
                            {"units", ts::units(variable)},
                            {"default", by_default}});
  }
  std::printf("%s\n", out.dump(1).c_str());
  return 0;
}
