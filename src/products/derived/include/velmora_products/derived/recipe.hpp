#pragma once
// The derived recipes: the closed set of diagnostics the derived lane draws, how a requested
// slug becomes a recipe, how a list of slugs becomes a plan, what each model offers and which
// recipes belong to the heavy entraining-CAPE family.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"

namespace velmora_products::derived {

// One value per catalogue row, numbered in catalogue order.
enum class DerivedRecipe : std::uint8_t {
  Sbcape = 0,
  Sbcin,
  Sblcl,
  Mlcape,
  Mlcin,
  Mucape,
  Mucin,
  Dcape,
  Sbecape,
  Mlecape,
  Muecape,
  SbEcapeDerivedCapeRatio,
  MlEcapeDerivedCapeRatio,
  MuEcapeDerivedCapeRatio,
  SbEcapeNativeCapeRatio,
  MlEcapeNativeCapeRatio,
  MuEcapeNativeCapeRatio,
  Sbncape,
  Sbecin,
  Mlecin,
  EcapeScp,
  EcapeEhi01km,
  EcapeEhi03km,
  EcapeStp,
  ThetaE2m10mWinds,
  Vpd2m,
  DewpointDepression2m,
  Wetbulb2m,
  FireWeatherComposite,
  ApparentTemperature2m,
  HeatIndex2m,
  WindChill2m,
  LiftedIndex,
  LapseRate700500,
  LapseRate03km,
  BulkShear01km,
  BulkShear06km,
  Srh01km,
  Srh03km,
  Ehi01km,
  Ehi03km,
  StpFixed,
  ScpMu03km06kmProxy,
  TemperatureAdvection700mb,
  TemperatureAdvection850mb,
};
inline constexpr std::size_t kDerivedRecipeCount = 45;

// How the derived computation serves a recipe.
enum class DerivedRecipeClass : std::uint8_t {
  Pressure,     // needs the isobaric volume
  Heavy,        // the entraining-CAPE path, nothing in the derived computation
  SurfaceOnly,  // served from the surface volume alone
};

struct DerivedRecipeRow {
  DerivedRecipe recipe;
  std::string_view slug;
  std::string_view title;
  bool experimental;
  bool heavy;
  bool needs_pressure;
};

// The catalogue row of a recipe.
const DerivedRecipeRow& derived_recipe_row(DerivedRecipe recipe) noexcept;
// Every row in catalogue order.
std::span<const DerivedRecipeRow> derived_recipe_rows() noexcept;

std::string_view slug(DerivedRecipe recipe) noexcept;
std::string_view title(DerivedRecipe recipe) noexcept;
bool is_experimental(DerivedRecipe recipe) noexcept;
bool is_heavy(DerivedRecipe recipe) noexcept;
bool needs_pressure(DerivedRecipe recipe) noexcept;
DerivedRecipeClass recipe_class(DerivedRecipe recipe) noexcept;

// Parses a requested slug (trimmed, ASCII lower-cased, "-" read as "_"); the error is the
// refusal or "unsupported derived recipe '{}'" text.
tl::expected<DerivedRecipe, std::string> parse_derived_recipe(std::string_view text);

// The requested slugs as recipes in request order, each once at its first position; the first
// bad slug fails the whole list with "{slug}: {reason}".
tl::expected<std::vector<DerivedRecipe>, std::string> plan_derived_recipes(std::span<const std::string> requested);

// True when the text parses to a recipe of the heavy entraining-CAPE family.
bool is_heavy_derived_recipe_slug(std::string_view text);

// The derived recipe slugs a model offers, in catalogue order.
std::vector<std::string_view> supported_derived_recipe_slugs(velmora_core::ModelId model);

// True when one of the recipes needs the isobaric volume in the derived computation.
bool derived_compute_recipes_need_pressure(std::span<const DerivedRecipe> recipes) noexcept;

}  // namespace velmora_products::derived
