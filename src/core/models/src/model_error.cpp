/*
 * Renders a ModelError in two forms: to_string gives the user-facing sentence and debug_string a
 * struct-like form. Each form comes from std::visit over the payload variant, with one overload
 * per alternative, so an alternative without an overload fails to compile. variant_name maps an
 * error kind to its name through kVariantNames.
 */
#include "velmora_models/model_error.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "models_text.hpp"

namespace velmora_models {
namespace {

using detail::padded;
std::string quoted(std::string_view text) { return velmora_core::text::quote_debug(text); }

// The table is indexed by ModelErrorKind, so the names must follow enumerator order. The asserts
// below check the count and the last enumerator, not that each name matches its kind.
constexpr std::array<const char*, kModelErrorKindCount> kVariantNames = {
    "Core",
    "UnsupportedProduct",
    "UnsupportedForecastHour",
    "UnknownPlotRecipe",
    "UnsupportedPlotRecipeModel",
    "NoAvailableRun",
    "InvalidEndpointSetting",
};
static_assert(std::variant_size_v<ModelError::Payload> == kModelErrorKindCount,
              "every error kind has exactly one payload alternative");
static_assert(static_cast<std::size_t>(ModelErrorKind::InvalidEndpointSetting) + 1 == kModelErrorKindCount);

std::string model_slug(velmora_core::ModelId model) { return std::string(velmora_core::slug(model)); }

struct MessageVisitor {
  // A core error reuses the core library's message unchanged.
  std::string operator()(const model_error::Core& e) const { return velmora_core::to_string(e.error); }
  std::string operator()(const model_error::UnsupportedProduct& e) const {
    return "unsupported product '" + e.product + "' for model '" + model_slug(e.model) + "'";
  }
  std::string operator()(const model_error::UnsupportedForecastHour& e) const {
    // The cycle hour is zero-padded (6 becomes "06z"), and the reason is appended after a colon
    // exactly as supplied.
    return "unsupported forecast hour '" + std::to_string(e.forecast_hour) + "' for model '" + model_slug(e.model) +
           "' cycle '" + padded(e.cycle_hour, 2) + "z': " + e.reason;
  }
  std::string operator()(const model_error::UnknownPlotRecipe& e) const {
    return "unknown plot recipe '" + e.recipe + "'";
  }
  std::string operator()(const model_error::UnsupportedPlotRecipeModel& e) const {
    return "plot recipe '" + std::string(e.recipe) + "' is not supported for model '" + model_slug(e.model) +
           "': " + e.reason;
  }
  std::string operator()(const model_error::NoAvailableRun& e) const {
    return "no working source found for model '" + model_slug(e.model) + "' while probing latest availability";
  }
  std::string operator()(const model_error::InvalidEndpointSetting& e) const {
    return "endpoint setting '" + std::string(e.setting) + "' " + e.problem;
  }
};

struct DebugVisitor {
  // Debug output names a model with velmora_core::variant_name, while the messages use its slug.
  static std::string model(velmora_core::ModelId m) { return std::string(velmora_core::variant_name(m)); }
  std::string operator()(const model_error::Core& e) const {
    return "Core(" + velmora_core::debug_string(e.error) + ")";
  }
  std::string operator()(const model_error::UnsupportedProduct& e) const {
    return "UnsupportedProduct { model: " + model(e.model) + ", product: " + quoted(e.product) + " }";
  }
  std::string operator()(const model_error::UnsupportedForecastHour& e) const {
    // Unlike the message, the debug form prints cycle_hour unpadded and puts the reason through
    // quote_debug.
    return "UnsupportedForecastHour { model: " + model(e.model) + ", cycle_hour: " + std::to_string(e.cycle_hour) +
           ", forecast_hour: " + std::to_string(e.forecast_hour) + ", reason: " + quoted(e.reason) + " }";
  }
  std::string operator()(const model_error::UnknownPlotRecipe& e) const {
    return "UnknownPlotRecipe(" + quoted(e.recipe) + ")";
  }
  std::string operator()(const model_error::UnsupportedPlotRecipeModel& e) const {
    return "UnsupportedPlotRecipeModel { recipe: " + quoted(e.recipe) + ", model: " + model(e.model) +
           ", reason: " + quoted(e.reason) + " }";
  }
  std::string operator()(const model_error::NoAvailableRun& e) const {
    return "NoAvailableRun { model: " + model(e.model) + " }";
  }
  std::string operator()(const model_error::InvalidEndpointSetting& e) const {
    return "InvalidEndpointSetting { setting: " + quoted(e.setting) + ", problem: " + quoted(e.problem) + " }";
  }
};

}  // namespace

// Delegates to messages::kind_name with the table above.
const char* variant_name(ModelErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const ModelError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const ModelError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_models
