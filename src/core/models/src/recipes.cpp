// Plot-recipe lookup and the descriptions a recipe gives of itself.

#include <array>
#include <string>
#include <string_view>

#include "velmora_models/recipes.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;

// Indexed by RecipeStyle value. style_name returns an empty view for a value past the end, so a
// style without an entry prints as empty.
constexpr std::array<std::string_view, kRecipeStyleCount> kStyleNames = {
    "weather_cape",         "weather_cin",
    "weather_reflectivity", "weather_uh",
    "weather_temperature",  "weather_dewpoint",
    "weather_rh",           "weather_probability",
    "weather_winds",        "weather_height",
    "weather_pressure",     "weather_wind_gust",
    "weather_cloud_cover",  "weather_precipitable_water",
    "weather_qpf",          "weather_categorical",
    "weather_visibility",   "weather_radar_reflectivity",
    "weather_satellite",    "weather_lightning",
    "weather_vorticity",    "weather_stp",
    "weather_scp",          "weather_ehi",
};

// Units by CanonicalField position.
constexpr std::array<std::string_view, velmora_core::kCanonicalFieldCount> kUnits = {
    "Pa",            // pressure
    "gpm",           // geopotential_height
    "K",             // temperature
    "%",             // relative_humidity
    "K",             // dewpoint
    "Pa",            // pressure_reduced_to_mean_sea_level
    "s^-1",          // absolute_vorticity
    "s^-1",          // relative_vorticity
    "m/s",           // u_wind
    "m/s",           // v_wind
    "m/s",           // wind_speed
    "m/s",           // wind_gust
    "%",             // total_cloud_cover
    "%",             // low_cloud_cover
    "%",             // middle_cloud_cover
    "%",             // high_cloud_cover
    "kg/m^2",        // precipitable_water
    "kg/m^2",        // total_precipitation
    "%",             // probability_of_precipitation
    "m",             // visibility
    "K",             // simulated_infrared_brightness_temperature
    "dBZ",           // radar_reflectivity
    "km^-2 day^-1",  // lightning_flash_density
    "0/1",           // categorical_rain
    "0/1",           // categorical_freezing_rain
    "0/1",           // categorical_ice_pellets
    "0/1",           // categorical_snow
    "fraction",      // land_sea_mask
    "dBZ",           // composite_reflectivity
    "m^2/s^2",       // updraft_helicity
    "kg/m^3",        // smoke_mass_density
    "kg/m^2",        // column_integrated_smoke
};

// Slug prefixes of the recipes drawn from ensemble statistics.
constexpr std::array<std::string_view, 11> kEnsemblePrefixes = {"nbm_qmd_",   "gefs_avg_",  "gefs_spr_",  "aigefs_spr_",
                                                                "hgefs_spr_", "href_mean_", "href_sprd_", "href_prob_",
                                                                "refs_sprd_", "refs_prob_", "sref_prob_"};

// A plain prefix test: a slug beginning "href_prob_" is a statistic, while one beginning "href_"
// with no listed statistic after it is not.
bool ensemble_statistic(std::string_view slug) {
  for (std::string_view prefix : kEnsemblePrefixes) {
    if (slug.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

std::string_view family_label(RecipeFieldFamily family) noexcept {
  switch (family) {
    case RecipeFieldFamily::Surface: return "surface";
    case RecipeFieldFamily::Pressure: return "pressure";
    case RecipeFieldFamily::Native: return "native";
    case RecipeFieldFamily::Subhourly: return "subhourly";
  }
  // Reached only by a value outside the four families, which is then labelled "surface".
  return "surface";
}

std::string_view style_name(RecipeStyle style) noexcept {
  const auto index = static_cast<std::size_t>(style);
  return index < kStyleNames.size() ? kStyleNames[index] : std::string_view{};
}

std::string_view canonical_field_units(CanonicalField field) noexcept {
  const auto index = static_cast<std::size_t>(field);
  // Follows the same bounds rule as style_name: a field value past the end of kUnits yields empty
  // units.
  return index < kUnits.size() ? kUnits[index] : std::string_view{};
}

const PlotRecipe* plot_recipe(std::string_view name) {
  // The name is normalised first, then the three short vorticity names are rewritten to their
  // absolute-vorticity slugs, so either spelling finds the same recipe.
  std::string wanted = normalize_token(name);
  if (wanted == "500mb_vorticity_height_winds") {
    wanted = "500mb_absolute_vorticity_height_winds";
  } else if (wanted == "700mb_vorticity_height_winds") {
    wanted = "700mb_absolute_vorticity_height_winds";
  } else if (wanted == "850mb_vorticity_height_winds") {
    wanted = "850mb_absolute_vorticity_height_winds";
  }
  // Catalogue slugs are already in normalised form.
  for (const PlotRecipe& recipe : plot_recipe_catalogue()) {
    // Linear search; the pointer refers to the catalogue's own element, and nullptr means no slug
    // matched.
    if (recipe.slug == wanted) return &recipe;
  }
  return nullptr;
}

ProductProvenance PlotRecipe::provenance() const {
  // Dereferences fill, so the recipe must have a non-null fill field.
  ProductProvenance p;
  p.selector = fill->selector;
  const bool ensemble = ensemble_statistic(slug);
  // At most one derivation is recorded; an ensemble statistic takes precedence over a composite or
  // a window accumulation.
  if (ensemble) {
    p.derivations.push_back(ProductDerivation::EnsembleStatistic);
  } else if (slug == "composite_reflectivity_uh" || slug == "cloud_cover_levels" || slug == "precipitation_type") {
    p.derivations.push_back(ProductDerivation::Composite);
  } else if (slug == "1h_qpf") {
    p.derivations.push_back(ProductDerivation::WindowAccumulation);
  }
  // The order decides: a subhourly fill gets 0 even if the slug is "1h_qpf", slug "1h_qpf"
  // otherwise gets 1, and everything else gets 2.
  if (fill->family == RecipeFieldFamily::Subhourly) {
    p.source_kind = 0;
  } else if (slug == "1h_qpf") {
    p.source_kind = 1;
  } else {
    p.source_kind = 2;
  }
  p.ensemble_or_special = ensemble || slug == "simulated_ir_satellite" || slug == "lightning_flash_density";
  // Only the three derived slugs and the windowed cases set served_by; every other recipe keeps
  // the value ProductProvenance starts with.
  if (slug == "2m_theta_e_10m_winds" || slug == "2m_heat_index" || slug == "2m_wind_chill") {
    p.served_by = ProductServedBy::DerivedLane;
  } else if (slug == "1h_qpf" || fill->family == RecipeFieldFamily::Subhourly) {
    p.served_by = ProductServedBy::WindowedLane;
  }
  return p;
}

ProductKeyMetadata PlotRecipe::product_metadata() const {
  ProductKeyMetadata m;
  m.title = title;
  m.family_label = std::string(family_label(fill->family));
  m.provenance = provenance();
  if (fill->selector) {
    // Probability products report "%" whatever the field is. Other products take the field's unit
    // from kUnits, and a fill without a selector leaves units as constructed.
    if (fill->selector->product.kind() == FieldProduct::Kind::Probability) {
      m.units = "%";
    } else {
      m.units = std::string(canonical_field_units(fill->selector->field));
    }
  }
  return m;
}

}  // namespace velmora_models
