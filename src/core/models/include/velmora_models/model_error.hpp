#pragma once
// The catalogue's error: one variant per way the catalogue, the URL builders, the
// plot-recipe lookup or latest-run discovery can refuse a request.
//
// Every variant has one fixed message (`to_string`); the message table lives in
// model_error.cpp beside a check that it covers every kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/ids.hpp"

namespace velmora_models {

// Kinds in declaration order; the numeric value is the variant's position.
enum class ModelErrorKind : std::uint8_t {
  Core = 0,
  UnsupportedProduct = 1,
  UnsupportedForecastHour = 2,
  UnknownPlotRecipe = 3,
  UnsupportedPlotRecipeModel = 4,
  NoAvailableRun = 5,
  InvalidEndpointSetting = 6,
};
inline constexpr std::size_t kModelErrorKindCount = 7;

// Payload records, one per kind, named after the kind.
namespace model_error {
struct Core {
  velmora_core::VelmoraError error;
  bool operator==(const Core&) const = default;
};
struct UnsupportedProduct {
  velmora_core::ModelId model;
  std::string product;
  bool operator==(const UnsupportedProduct&) const = default;
};
struct UnsupportedForecastHour {
  velmora_core::ModelId model;
  std::uint8_t cycle_hour = 0;
  std::uint16_t forecast_hour = 0;
  std::string reason;
  bool operator==(const UnsupportedForecastHour&) const = default;
};
struct UnknownPlotRecipe {
  std::string recipe;
  bool operator==(const UnknownPlotRecipe&) const = default;
};
struct UnsupportedPlotRecipeModel {
  std::string_view recipe;  // a static recipe slug
  velmora_core::ModelId model;
  std::string reason;
  bool operator==(const UnsupportedPlotRecipeModel&) const = default;
};
struct NoAvailableRun {
  velmora_core::ModelId model;
  bool operator==(const NoAvailableRun&) const = default;
};
// An endpoint host setting that is set but is not a usable base address: the request is refused
// rather than sent to the public service the user did not ask for.
struct InvalidEndpointSetting {
  std::string_view setting;  // the environment variable (a static name)
  std::string problem;       // what is wrong with its value
  bool operator==(const InvalidEndpointSetting&) const = default;
};
}  // namespace model_error

class ModelError
    : public velmora_core::VariantError<ModelErrorKind, model_error::Core, model_error::UnsupportedProduct,
                                        model_error::UnsupportedForecastHour, model_error::UnknownPlotRecipe,
                                        model_error::UnsupportedPlotRecipeModel, model_error::NoAvailableRun,
                                        model_error::InvalidEndpointSetting> {
 public:
  using VariantError::VariantError;
  // A core error converts into the Core variant.
  ModelError(velmora_core::VelmoraError error)  // NOLINT: implicit on purpose
      : VariantError(model_error::Core{std::move(error)}) {}

  static ModelError unsupported_product(velmora_core::ModelId model, std::string product) {
    return ModelError(Payload(model_error::UnsupportedProduct{model, std::move(product)}));
  }
  static ModelError unsupported_forecast_hour(velmora_core::ModelId model, std::uint8_t cycle_hour,
                                              std::uint16_t forecast_hour, std::string reason) {
    return ModelError(
        Payload(model_error::UnsupportedForecastHour{model, cycle_hour, forecast_hour, std::move(reason)}));
  }
  static ModelError unknown_plot_recipe(std::string recipe) {
    return ModelError(Payload(model_error::UnknownPlotRecipe{std::move(recipe)}));
  }
  static ModelError unsupported_plot_recipe_model(std::string_view recipe, velmora_core::ModelId model,
                                                  std::string reason) {
    return ModelError(Payload(model_error::UnsupportedPlotRecipeModel{recipe, model, std::move(reason)}));
  }
  static ModelError no_available_run(velmora_core::ModelId model) {
    return ModelError(Payload(model_error::NoAvailableRun{model}));
  }
  static ModelError invalid_endpoint_setting(std::string_view setting, std::string problem) {
    return ModelError(Payload(model_error::InvalidEndpointSetting{setting, std::move(problem)}));
  }
};

// The variant's name ("Core", "UnsupportedProduct", ...).
const char* variant_name(ModelErrorKind kind);
// The fixed message, e.g. "unsupported product 'banana' for model 'gfs'".
std::string to_string(const ModelError& error);
// Structured form with variant and member names, e.g.
// "UnsupportedProduct { model: Gfs, product: \"banana\" }", "Core(UnknownModel(\"x\"))".
std::string debug_string(const ModelError& error);

}  // namespace velmora_models
