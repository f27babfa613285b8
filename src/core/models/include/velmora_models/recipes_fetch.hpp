#pragma once
// Fetch plans of plot recipes: which fields of a recipe must be fetched for a model,
// from which native product file, and how (indexed byte ranges or the whole file);
// or why the recipe cannot be served for that model.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_models/recipes.hpp"

namespace velmora_models {

enum class PlotRecipeFetchPolicy : std::uint8_t {
  PreferIndexedSubset = 0,
  WholeFile = 1,
};

enum class PlotRecipeFetchMode : std::uint8_t {
  IndexedSubset = 0,
  WholeFileStructuredExtract = 1,
};

// "PreferIndexedSubset", "WholeFile"; "IndexedSubset", "WholeFileStructuredExtract".
std::string_view to_string(PlotRecipeFetchPolicy policy) noexcept;
std::string_view to_string(PlotRecipeFetchMode mode) noexcept;

// Why one field of a recipe cannot be served for a model.
struct PlotRecipeBlocker {
  std::string reason;
  std::string field_key;
  std::string field_title;
};

struct PlotRecipeFetchPlan {
  std::vector<const PlotRecipeField*> fields;  // de-duplicated by key, in plan order
  std::string recipe;                          // the catalogue slug
  std::string product;                         // the model's native product token
  PlotRecipeFetchPolicy policy = PlotRecipeFetchPolicy::PreferIndexedSubset;
  PlotRecipeFetchMode mode = PlotRecipeFetchMode::IndexedSubset;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;

  // Every pattern of every field, each once, in field order.
  std::vector<std::string> idx_patterns() const;
};

// The blocker reason of one field for a model, or the empty text when it passes.
std::string plot_recipe_field_blocker(const PlotRecipeField& field, velmora_core::ModelId model);

// The plan of a recipe (looked up as `plot_recipe` does) for a model. Errors:
// UnknownPlotRecipe (the name as passed) and UnsupportedPlotRecipeModel (every blocked
// field, grouped by reason).
tl::expected<PlotRecipeFetchPlan, ModelError> plot_recipe_fetch_plan(std::string_view recipe,
                                                                     velmora_core::ModelId model);

}  // namespace velmora_models
