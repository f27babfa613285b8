// Catalogue queries that answer from the compiled-in model table.
#include <string>

#include "functions.hpp"
#include "module_support.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_io/catalogue_queries.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/catalogue_json.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_python {
namespace {

namespace json = velmora_core::json;
using velmora_core::ModelId;

}  // namespace

const Signature kListModelsSignature{"list_models_json", {}, 0, 0};
const Signature kResolveUrlsSignature{"resolve_urls_json", {"model", "date", "hour", "forecast_hour", "product"}, 4, 0};

ModuleResult list_models_json(PyObject* /*module*/) {
  json::Writer w;
  w.begin_array();
  for (const velmora_models::ModelSpec* spec : velmora_models::model_catalogue()) json::write_value(w, *spec);
  w.end_array();
  return json_text_result(w.finish());
}

ModuleResult resolve_urls_json(PyObject* /*module*/, const FastArgs& args) {
  // Every argument is converted, in order, before any work.
  auto values =
      bind_arguments<&BoundArgs::text, &BoundArgs::text, &BoundArgs::u8, &BoundArgs::u16, &BoundArgs::optional_text>(
          kResolveUrlsSignature, args);
  if (!values) return tl::unexpected(values.error());
  const auto& [model_text, date, hour, forecast_hour, product] = *values;

  auto model = parse_model(model_text);
  if (!model) return tl::unexpected(model.error());
  const std::string product_token =
      product ? *product : std::string(velmora_models::model_spec(*model).default_product);
  auto cycle = velmora_core::CycleSpec::make(date, hour);
  if (!cycle) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(cycle.error())));
  if (forecast_hour > velmora_models::max_request_forecast_hour(*model))
    return tl::unexpected(ModuleError::value_error("invalid forecast hour " + std::to_string(forecast_hour)));

  const velmora_core::ModelRunRequest request{*model, *cycle, forecast_hour, product_token};
  // A product the model does not have is refused, not read as another file.
  if (product && !velmora_models::names_model_product(request))
    return tl::unexpected(ModuleError::value_error(velmora_models::unknown_model_product_text(*model, *product)));
  if (*model == ModelId::Aifs) {
    // aifs files come from the open-data server and the two local archives: every candidate in
    // fallback order, as probe_sources_json lists them (an archive named by its file when its
    // folder is set, else by its locator), whether or not a file exists.
    auto candidates = velmora_io::shown_candidates(velmora_io::FetchRequest{request, std::nullopt, {}, std::nullopt});
    if (!candidates) return tl::unexpected(ModuleError::runtime_error(velmora_io::to_string(candidates.error())));
    return json_text_result(write_download_candidates(*candidates));
  }
  auto urls = velmora_models::resolve_urls(request);
  if (!urls) return tl::unexpected(ModuleError::runtime_error(velmora_models::to_string(urls.error())));
  return json_text_result(write_download_candidates(*urls));
}

}  // namespace velmora_python
