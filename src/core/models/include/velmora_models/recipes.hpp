#pragma once
// The plot-recipe catalogue: 230 named map products drawn straight from model fields
// (a filled field, optionally a contoured field and a pair of wind components drawn as
// barbs), the lookup by name, and the two descriptions a recipe gives of itself to the
// product pipelines (provenance and product metadata).
//
// The catalogue is built once, on first use, and never destroyed: every reference and
// every text view handed out stays valid for the life of the process.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/selectors.hpp"

namespace velmora_models {

using velmora_core::FieldSelector;

// Which kind of model file carries a field.
enum class RecipeFieldFamily : std::uint8_t {
  Surface = 0,    // "surface"
  Pressure = 1,   // "pressure"
  Native = 2,     // "native"
  Subhourly = 3,  // "subhourly" (no catalogue field uses it)
};

// Kind of the level a field is presented on. A code of its own, not the order of
// velmora_core::VerticalSelector::Kind.
enum class RecipeLevelKind : std::uint8_t {
  Surface = 0,
  MeanSeaLevel = 1,
  HeightAboveGround = 2,
  HeightAboveGroundLayer = 3,
  Isobaric = 4,
  EntireAtmosphere = 5,
  TopOfAtmosphere = 6,
};

// Display style of a recipe; the value is the style code.
enum class RecipeStyle : std::uint8_t {
  Cape = 0,
  Cin = 1,
  Reflectivity = 2,
  UpdraftHelicity = 3,
  Temperature = 4,
  Dewpoint = 5,
  RelativeHumidity = 6,
  Probability = 7,
  Winds = 8,
  Height = 9,
  Pressure = 10,
  WindGust = 11,
  CloudCover = 12,
  PrecipitableWater = 13,
  Qpf = 14,
  Categorical = 15,
  Visibility = 16,
  RadarReflectivity = 17,
  Satellite = 18,
  Lightning = 19,
  Vorticity = 20,
  Stp = 21,
  Scp = 22,
  Ehi = 23,
};
inline constexpr std::size_t kRecipeStyleCount = 24;

// "surface", "pressure", "native", "subhourly".
std::string_view family_label(RecipeFieldFamily family) noexcept;
// "weather_cape", ..., "weather_ehi".
std::string_view style_name(RecipeStyle style) noexcept;

// One drawable field of a recipe.
struct PlotRecipeField {
  std::optional<FieldSelector> selector;     // absent for fields without a selector binding
  std::optional<std::uint32_t> level_value;  // hPa on isobaric levels, m above ground
  std::string key;                           // identity: equal keys are the same field
  std::string title;
  std::vector<std::string> idx_patterns;  // "VAR:level text" alternatives, in order
  RecipeFieldFamily family = RecipeFieldFamily::Surface;
  RecipeLevelKind level_kind = RecipeLevelKind::Surface;
};

// How a product is obtained.
enum class ProductDerivation : std::uint8_t {
  Composite = 1,
  WindowAccumulation = 2,
  EnsembleStatistic = 3,
};

// Which lane serves a product that is not drawn by the direct lane.
enum class ProductServedBy : std::uint8_t {
  None = 0,
  DerivedLane = 1,
  WindowedLane = 2,
};

struct ProductProvenance {
  std::optional<FieldSelector> selector;  // the fill's selector
  std::vector<ProductDerivation> derivations;
  std::uint16_t source_kind = 2;  // 2 model field, 1 window accumulation, 0 subhourly
  std::uint16_t source_detail = 1;
  std::uint8_t source_variant = 1;
  bool source_flag = false;
  bool ensemble_or_special = false;
  ProductServedBy served_by = ProductServedBy::None;

  bool operator==(const ProductProvenance&) const = default;
};

// The identity under which a rendered product is published.
struct CanonicalProductIdentity {
  std::string slug;
  std::vector<std::string> aliases;
  std::uint8_t lane = 0;  // 0 direct, 1 derived, 2 windowed

  bool operator==(const CanonicalProductIdentity&) const = default;
};

// A record describing a rendered product.
struct ProductKeyMetadata {
  std::optional<ProductProvenance> provenance;
  std::string title;
  std::optional<std::string> note;
  std::optional<std::string> units;
  std::optional<std::string> family_label;
  std::optional<CanonicalProductIdentity> identity;

  bool operator==(const ProductKeyMetadata&) const = default;
};

// One catalogue recipe. Held by reference; never copied by the catalogue's users.
struct PlotRecipe {
  std::string slug;
  std::string title;
  RecipeStyle style = RecipeStyle::Temperature;
  const PlotRecipeField* fill = nullptr;     // never null
  const PlotRecipeField* contour = nullptr;  // null when the recipe draws no contours
  const PlotRecipeField* barb_u = nullptr;   // null when the recipe draws no barbs
  const PlotRecipeField* barb_v = nullptr;

  ProductProvenance provenance() const;
  ProductKeyMetadata product_metadata() const;
};

// The 230 recipes in catalogue order.
std::span<const PlotRecipe> plot_recipe_catalogue();

// The four categorical components drawn by `precipitation_type`, and the three cloud
// layers drawn by `cloud_cover_levels` (the same records as the fills of the recipes of
// the same names).
std::span<const PlotRecipeField* const> precipitation_type_fields();
std::span<const PlotRecipeField* const> cloud_cover_level_fields();

// The recipe named `name` after normalisation (trimmed, ASCII lower case, ' ', '-' and
// '.' read as '_') and the three legacy vorticity names; nullptr when there is none.
const PlotRecipe* plot_recipe(std::string_view name);

// Units of a fill selector's field as products report them ("K", "gpm", "%", ...).
std::string_view canonical_field_units(velmora_core::CanonicalField field) noexcept;

}  // namespace velmora_models
