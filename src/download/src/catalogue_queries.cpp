/*
 * Answers catalogue queries given as text and returns JSON text: the latest available run, the
 * probe results of each source, and the available forecast hours. Every query first parses its
 * model and optional source, then calls the discovery or probe code and writes the answer with the
 * JSON writer. Failures are split by kind: bad arguments become Value errors, while failed
 * discovery, probing or writing becomes Runtime errors.
 */
#include "velmora_io/catalogue_queries.hpp"

#include "velmora_core/fetch_json.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/latest_run.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/urls.hpp"

namespace velmora_io {

namespace json = velmora_core::json;
using velmora_core::ModelId;
using velmora_core::SourceId;

namespace {

// {"model": "Hrrr", "cycle": {"date_yyyymmdd": ..., "hour_utc": ...}, "source": "Aws"}
const json::RecordSpec<velmora_models::LatestRun>& latest_run_spec() {
  using velmora_models::LatestRun;
  // A function-local static, so the spec is built once on first use and reused by every later
  // write of a LatestRun.
  static const json::RecordSpec<LatestRun> spec{"LatestRun",
                                                {
                                                    json::field("model", &LatestRun::model),
                                                    json::field("cycle", &LatestRun::cycle),
                                                    json::field("source", &LatestRun::source),
                                                }};
  return spec;
}

// Value marks input the caller gave wrongly; Runtime marks work that failed on valid input.
QueryError value_error(std::string m) { return {QueryError::Kind::Value, std::move(m)}; }
QueryError runtime_error(std::string m) { return {QueryError::Kind::Runtime, std::move(m)}; }

// A writer that cannot finish its text is a Runtime error carrying the writer's own message.
tl::expected<std::string, QueryError> finish(json::Writer& w) {
  auto text = w.finish();
  if (!text) return tl::unexpected(runtime_error(text.error().to_string()));
  return std::move(*text);
}

tl::expected<ModelId, QueryError> parse_model(std::string_view text) {
  auto m = velmora_core::parse_model_id(text);
  if (!m) return tl::unexpected(value_error(velmora_core::to_string(m.error())));
  return *m;
}

tl::expected<std::optional<SourceId>, QueryError> parse_source(std::optional<std::string_view> text) {
  // No source text means no source pinned, which is not an error.
  if (!text) return std::optional<SourceId>();
  auto s = velmora_core::parse_source_id(*text);
  if (!s) return tl::unexpected(value_error(velmora_core::to_string(s.error())));
  return std::optional<SourceId>(*s);
}

// The model and the optional source of a query, each read as its own argument is.
tl::expected<std::pair<ModelId, std::optional<SourceId>>, QueryError> parse_model_and_source(
    std::string_view model_text, std::optional<std::string_view> source_text) {
  // The model is parsed first, so when both arguments are bad only the model's error is reported.
  auto model = parse_model(model_text);
  if (!model) return tl::unexpected(model.error());
  auto source = parse_source(source_text);
  if (!source) return tl::unexpected(source.error());
  return std::make_pair(*model, *source);
}

// The product asked for, or the model's default product.
std::string product_token(ModelId model, std::optional<std::string_view> product) {
  // The default product's token is used as is; only a product the caller names is checked further.
  return product ? std::string(*product) : std::string(velmora_models::model_spec(model).default_product);
}

}  // namespace

tl::expected<std::string, QueryError> latest_run_json(std::string_view model_text, std::string_view date,
                                                      std::optional<std::string_view> source_text,
                                                      std::optional<std::uint16_t> forecast_hour) {
  auto parsed = parse_model_and_source(model_text, source_text);
  if (!parsed) return tl::unexpected(parsed.error());
  const auto& [model, source] = *parsed;
  // With a forecast hour the run must also have that hour; without one, any run found by
  // latest_available_run is enough.
  auto run = forecast_hour ? velmora_models::latest_available_run_at_forecast_hour(model, source, date, *forecast_hour)
                           : velmora_models::latest_available_run(model, source, date);
  // Discovery that finds no run is a Runtime error, since the arguments themselves parsed.
  if (!run) return tl::unexpected(runtime_error(velmora_models::to_string(run.error())));
  json::Writer w;
  json::write_record(w, *run, latest_run_spec());
  return finish(w);
}

tl::expected<std::string, QueryError> probe_sources_json(std::string_view model_text, std::string_view date,
                                                         std::uint8_t hour, std::uint16_t forecast_hour,
                                                         std::optional<std::string_view> product,
                                                         std::optional<std::string_view> source_text,
                                                         std::optional<std::vector<std::string>> variable_patterns) {
  auto parsed = parse_model_and_source(model_text, source_text);
  if (!parsed) return tl::unexpected(parsed.error());
  const auto& [model, source] = *parsed;
  const std::string token = product_token(model, product);
  // The date and cycle hour are checked together when the cycle is made; a failure there is a
  // Value error.
  auto cycle = velmora_core::CycleSpec::make(date, hour);
  if (!cycle) return tl::unexpected(value_error(velmora_core::to_string(cycle.error())));
  // An hour above the model's maximum request hour is refused before any request is built, with
  // the hour in the message.
  if (forecast_hour > velmora_models::max_request_forecast_hour(model))
    return tl::unexpected(value_error("invalid forecast hour " + std::to_string(forecast_hour)));
  // Absent patterns become an empty list, and no ensemble is selected.
  const FetchRequest request{velmora_core::ModelRunRequest{model, *cycle, forecast_hour, token}, source,
                             variable_patterns.value_or(std::vector<std::string>{}), std::nullopt};
  // A product the model does not have is refused, not probed as another file.
  if (product && !velmora_models::names_model_product(request.request))
    return tl::unexpected(value_error(velmora_models::unknown_model_product_text(model, *product)));
  // Probes run only after every argument check has passed, so a bad query makes no network
  // requests.
  auto probes = probe_sources(request);
  if (!probes) return tl::unexpected(runtime_error(to_string(probes.error())));
  json::Writer w;
  json::write_value(w, *probes);
  return finish(w);
}

tl::expected<std::string, QueryError> available_forecast_hours_json(std::string_view model_text, std::string_view date,
                                                                    std::uint8_t hour,
                                                                    std::optional<std::string_view> product,
                                                                    std::optional<std::string_view> source_text) {
  auto parsed = parse_model_and_source(model_text, source_text);
  if (!parsed) return tl::unexpected(parsed.error());
  const auto& [model, source] = *parsed;
  const std::string token = product_token(model, product);
  // The date and hour go to available_forecast_hours unchecked; any failure it reports becomes a
  // Runtime error.
  auto hours = available_forecast_hours(model, date, hour, token, source);
  if (!hours) return tl::unexpected(runtime_error(to_string(hours.error())));
  json::Writer w;
  // The answer is a bare JSON array of the hours, in the order available_forecast_hours returned
  // them.
  w.begin_array();
  for (auto h : *hours) w.unsigned_integer(h);
  w.end_array();
  return finish(w);
}

}  // namespace velmora_io
