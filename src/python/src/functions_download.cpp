// Catalogue queries that ask the data services: the newest published run, which sources of a
// file answer, which forecast hours of a run exist. They keep the interpreter lock throughout.
#include <optional>
#include <string>

#include "functions.hpp"
#include "velmora_io/catalogue_queries.hpp"

namespace velmora_python {
namespace {

const Signature kLatestRunSignature{"latest_run_json", {"model", "date", "source", "forecast_hour"}, 2, 0};
const Signature kAvailableHoursSignature{
    "available_forecast_hours_json", {"model", "date", "hour", "product", "source"}, 3, 0};
const Signature kProbeSourcesSignature{
    "probe_sources_json",
    {"model", "date", "hour", "forecast_hour", "product", "source", "variable_patterns"},
    4,
    0};

ModuleResult query_result(const tl::expected<std::string, velmora_io::QueryError>& r) {
  if (r) return text_result(*r);
  if (r.error().kind == velmora_io::QueryError::Kind::Value)
    return tl::unexpected(ModuleError::value_error(r.error().message));
  return tl::unexpected(ModuleError::runtime_error(r.error().message));
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace

ModuleResult latest_run_json(PyObject* /*module*/, const FastArgs& args) {
  auto bound = BoundArgs::bind(kLatestRunSignature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto model = bound->text(0);
  if (!model) return tl::unexpected(model.error());
  auto date = bound->text(1);
  if (!date) return tl::unexpected(date.error());
  auto source = bound->optional_text(2);
  if (!source) return tl::unexpected(source.error());
  auto forecast_hour = bound->optional_u16(3);
  if (!forecast_hour) return tl::unexpected(forecast_hour.error());
  return query_result(velmora_io::latest_run_json(*model, *date, view(*source), *forecast_hour));
}

ModuleResult available_forecast_hours_json(PyObject* /*module*/, const FastArgs& args) {
  auto bound = BoundArgs::bind(kAvailableHoursSignature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto model = bound->text(0);
  if (!model) return tl::unexpected(model.error());
  auto date = bound->text(1);
  if (!date) return tl::unexpected(date.error());
  auto hour = bound->u8(2);
  if (!hour) return tl::unexpected(hour.error());
  auto product = bound->optional_text(3);
  if (!product) return tl::unexpected(product.error());
  auto source = bound->optional_text(4);
  if (!source) return tl::unexpected(source.error());
  return query_result(
      velmora_io::available_forecast_hours_json(*model, *date, *hour, view(*product), view(*source)));
}

ModuleResult probe_sources_json(PyObject* /*module*/, const FastArgs& args) {
  auto bound = BoundArgs::bind(kProbeSourcesSignature, args);
  if (!bound) return tl::unexpected(bound.error());
  auto model = bound->text(0);
  if (!model) return tl::unexpected(model.error());
  auto date = bound->text(1);
  if (!date) return tl::unexpected(date.error());
  auto hour = bound->u8(2);
  if (!hour) return tl::unexpected(hour.error());
  auto forecast_hour = bound->u16(3);
  if (!forecast_hour) return tl::unexpected(forecast_hour.error());
  auto product = bound->optional_text(4);
  if (!product) return tl::unexpected(product.error());
  auto source = bound->optional_text(5);
  if (!source) return tl::unexpected(source.error());
  auto patterns = bound->optional_text_list(6);
  if (!patterns) return tl::unexpected(patterns.error());
  return query_result(velmora_io::probe_sources_json(*model, *date, *hour, *forecast_hour, view(*product),
                                                     view(*source), *patterns));
}

}  // namespace velmora_python
