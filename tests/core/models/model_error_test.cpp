// Messages and debug forms of the catalogue error.

#include <gtest/gtest.h>

#include "velmora_models/model_error.hpp"

namespace velmora_models {
namespace {

using velmora_core::ModelId;
using velmora_core::VelmoraError;

struct MessageCase {
  ModelError error;
  std::string message;
  std::string debug;
};

TEST(ModelError, MessagesAndDebugForms) {
  const std::vector<MessageCase> cases = {
      {ModelError(VelmoraError::unknown_model("hrrrx")), "unknown model 'hrrrx'", "Core(UnknownModel(\"hrrrx\"))"},
      {ModelError::unsupported_product(ModelId::Gfs, "pgrb2_0p75"), "unsupported product 'pgrb2_0p75' for model 'gfs'",
       "UnsupportedProduct { model: Gfs, product: \"pgrb2_0p75\" }"},
      {ModelError::unsupported_forecast_hour(ModelId::Gdas, 6, 12, "x"),
       "unsupported forecast hour '12' for model 'gdas' cycle '06z': x",
       "UnsupportedForecastHour { model: Gdas, cycle_hour: 6, forecast_hour: 12, reason: \"x\" }"},
      {ModelError::unknown_plot_recipe("banana"), "unknown plot recipe 'banana'", "UnknownPlotRecipe(\"banana\")"},
      {ModelError::unsupported_plot_recipe_model("simulated_ir", ModelId::WrfGdex, "no IR"),
       "plot recipe 'simulated_ir' is not supported for model 'wrf': no IR",
       "UnsupportedPlotRecipeModel { recipe: \"simulated_ir\", model: WrfGdex, reason: \"no IR\" }"},
      {ModelError::no_available_run(ModelId::HrrrAk),
       "no working source found for model 'hrrr-ak' while probing latest availability",
       "NoAvailableRun { model: HrrrAk }"},
      {ModelError::invalid_endpoint_setting("VELMORA_NOMADS_BASE_URL", "is not valid UTF-8"),
       "endpoint setting 'VELMORA_NOMADS_BASE_URL' is not valid UTF-8",
       "InvalidEndpointSetting { setting: \"VELMORA_NOMADS_BASE_URL\", problem: \"is not valid UTF-8\" }"},
  };
  ASSERT_EQ(cases.size(), kModelErrorKindCount);  // one case per variant
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind()), i);
    EXPECT_EQ(to_string(cases[i].error), cases[i].message);
    EXPECT_EQ(debug_string(cases[i].error), cases[i].debug);
  }
}

TEST(ModelError, CoreErrorConvertsIntoCore) {
  ModelError error = VelmoraError::invalid_cycle_hour(24);
  ASSERT_EQ(error.kind(), ModelErrorKind::Core);
  EXPECT_EQ(error.get<model_error::Core>()->error, VelmoraError::invalid_cycle_hour(24));
  EXPECT_EQ(to_string(error), "invalid cycle hour 24, expected 0..23");
  EXPECT_STREQ(variant_name(ModelErrorKind::UnsupportedForecastHour), "UnsupportedForecastHour");
}

}  // namespace
}  // namespace velmora_models
