// Catalogue queries that ask the data services: the newest published run, which sources of a
// file answer, which forecast hours of a run exist. They keep the interpreter lock throughout.
#include <optional>
#include <string>

#include "functions.hpp"
#include "velmora_io/catalogue_queries.hpp"

namespace velmora_python {
// The count 2 matches the binders in latest_run_json: model and date are required text, while
// source and forecast_hour may be left out.
const Signature kLatestRunSignature{"latest_run_json", {"model", "date", "source", "forecast_hour"}, 2, 0};
// Model, date and hour are required; product and source are optional text.
const Signature kAvailableHoursSignature{
    "available_forecast_hours_json", {"model", "date", "hour", "product", "source"}, 3, 0};
const Signature kProbeSourcesSignature{
    "probe_sources_json", {"model", "date", "hour", "forecast_hour", "product", "source", "variable_patterns"}, 4, 0};

namespace {

// Turns a catalogue query outcome into a module result. Success gives its JSON text, a Value error
// gives a ValueError, and any other kind gives a RuntimeError, each carrying the query's message.
ModuleResult query_result(const tl::expected<std::string, velmora_io::QueryError>& r) {
  if (r) return text_result(*r);
  if (r.error().kind == velmora_io::QueryError::Kind::Value)
    return tl::unexpected(ModuleError::value_error(r.error().message));
  return tl::unexpected(ModuleError::runtime_error(r.error().message));
}

// The view points into s, so s must outlive it. That holds here because the bound values live
// until the query returns.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

// Binding errors pass through unchanged. Otherwise the values are unpacked in signature order, and
// source goes to the query as a view.
ModuleResult latest_run_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text, &BoundArgs::text, &BoundArgs::optional_text, &BoundArgs::optional_u16>(
      kLatestRunSignature, args);
  if (!values) return tl::unexpected(values.error());
  const auto& [model, date, source, forecast_hour] = *values;
  return query_result(velmora_io::latest_run_json(model, date, view(source), forecast_hour));
}

ModuleResult available_forecast_hours_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text, &BoundArgs::text, &BoundArgs::u8, &BoundArgs::optional_text,
                               &BoundArgs::optional_text>(kAvailableHoursSignature, args);
  if (!values) return tl::unexpected(values.error());
  const auto& [model, date, hour, product, source] = *values;
  return query_result(velmora_io::available_forecast_hours_json(model, date, hour, view(product), view(source)));
}

// The variable patterns are bound as an optional list of text and passed to the query as they are.
ModuleResult probe_sources_json(PyObject* /*module*/, const FastArgs& args) {
  auto values =
      bind_arguments<&BoundArgs::text, &BoundArgs::text, &BoundArgs::u8, &BoundArgs::u16, &BoundArgs::optional_text,
                     &BoundArgs::optional_text, &BoundArgs::optional_text_list>(kProbeSourcesSignature, args);
  if (!values) return tl::unexpected(values.error());
  const auto& [model, date, hour, forecast_hour, product, source, patterns] = *values;
  return query_result(
      velmora_io::probe_sources_json(model, date, hour, forecast_hour, view(product), view(source), patterns));
}

}  // namespace velmora_python
