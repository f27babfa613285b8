// The point time-series functions: sampling a run's hours at a point (lock released), warming
// a store for a box (lock released around the build) and sampling a warmed store (lock held).
#include <cmath>
#include <memory>
#include <utility>

#include "functions.hpp"
#include "module_support.hpp"
#include "point_requests.hpp"
#include "point_timeseries.hpp"
#include "velmora_timeseries/report_json.hpp"
#include "velmora_timeseries/sampling.hpp"
#include "velmora_timeseries/store.hpp"
#include "velmora_timeseries/store_json.hpp"
#include "velmora_timeseries/store_table.hpp"

namespace velmora_python {
const Signature kSamplePointTimeseriesSignature{"sample_point_timeseries_json", {"request_json"}, 1, 0};
const Signature kWarmPointTimeseriesStoreSignature{"warm_point_timeseries_store_json", {"request_json"}, 1, 0};
const Signature kSamplePointTimeseriesStoreSignature{"sample_point_timeseries_store_json", {"request_json"}, 1, 0};

namespace {

namespace ts = velmora_timeseries;

ModuleError runtime_error_of(const ts::TimeseriesError& error) {
  return ModuleError::runtime_error(ts::to_string(error));
}

// The point of a request: `point` when given, else both `lat` and `lon`, else the request's
// own "requires point" text; a non-finite coordinate is refused before any work.
tl::expected<GeoPoint, ModuleError> request_point(const std::optional<GeoPoint>& point, std::optional<double> lat,
                                                  std::optional<double> lon, const char* missing_text) {
  GeoPoint p;
  if (point) {
    p = *point;
  } else if (lat && lon) {
    p = GeoPoint{*lat, *lon};
  } else {
    return tl::unexpected(ModuleError::value_error(missing_text));
  }
  if (!std::isfinite(p.lat_deg) || !std::isfinite(p.lon_deg))
    return tl::unexpected(ModuleError::value_error("point lat_deg and lon_deg must be finite numbers"));
  return p;
}

bool caching(const std::optional<bool>& use_cache, const std::optional<bool>& no_cache) {
  return use_cache.value_or(true) && !no_cache.value_or(false);
}

}  // namespace

tl::expected<std::string, ModuleError> sample_point_timeseries_json_impl(SamplePointTimeseriesRequestJson request) {
  auto model = parse_model(request.model.value_or("hrrr"));
  if (!model) return tl::unexpected(model.error());
  if (!request.date_yyyymmdd)
    return tl::unexpected(ModuleError::value_error("sample-point-timeseries request requires date_yyyymmdd"));
  auto source = parse_optional_source(std::optional<std::string>(request.source.value_or("nomads")));
  if (!source) return tl::unexpected(source.error());
  auto point = request_point(request.point, request.lat, request.lon,
                             "sample-point-timeseries request requires point={lat_deg,lon_deg} or lat/lon");
  if (!point) return tl::unexpected(point.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  auto method = parse_point_sample_method(request.method);
  if (!method) return tl::unexpected(method.error());

  ts::PointTimeseriesRequest run;
  run.model = *model;
  run.date_yyyymmdd = std::move(*request.date_yyyymmdd);
  run.cycle_utc = request.cycle_utc;
  run.source = **source;
  run.forecast_hours = std::move(*hours);
  run.variables = request.variables.value_or(std::vector<std::string>{});
  run.point = *point;
  run.method = *method;
  run.cache_dir = request.cache_dir ? *request.cache_dir : point_request_cache_dir_default();
  run.use_cache = caching(request.use_cache, request.no_cache);
  auto report = ts::sample_point_timeseries(run);
  if (!report) return tl::unexpected(runtime_error_of(report.error()));
  auto text = ts::write_point_timeseries_report_json(*report);
  if (!text) return tl::unexpected(json_error_to_runtime_error(text.error()));
  return std::move(*text);
}

tl::expected<std::string, ModuleError> warm_point_timeseries_store_json(std::string_view request_json) {
  auto read = read_warm_point_timeseries_store_request_json(request_json);
  if (!read)
    return tl::unexpected(
        ModuleError::value_error("Invalid warm-point-timeseries-store request: " + read.error().to_string()));
  WarmPointTimeseriesStoreRequestJson& request = *read;
  auto model = parse_model(request.model.value_or("hrrr"));
  if (!model) return tl::unexpected(model.error());
  if (!request.date_yyyymmdd)
    return tl::unexpected(ModuleError::value_error("warm-point-timeseries-store request requires date_yyyymmdd"));
  auto source = parse_optional_source(std::optional<std::string>(request.source.value_or("nomads")));
  if (!source) return tl::unexpected(source.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  if (!request.bounds)
    return tl::unexpected(
        ModuleError::value_error("warm-point-timeseries-store request requires bounds=[west,east,south,north]"));
  if (request.bounds->size() != 4)
    return tl::unexpected(ModuleError::value_error("bounds must be [west,east,south,north]"));

  ts::PointTimeseriesGridStoreRequest build;
  build.model = *model;
  build.date_yyyymmdd = std::move(*request.date_yyyymmdd);
  build.cycle_utc = request.cycle_utc;
  build.source = **source;
  build.forecast_hours = std::move(*hours);
  build.variables = request.variables.value_or(std::vector<std::string>{});
  const auto& b = *request.bounds;
  build.bounds = ts::PointTimeseriesBounds{b[0], b[1], b[2], b[3]};
  build.cache_dir = request.cache_dir ? *request.cache_dir : point_request_cache_dir_default();
  build.use_cache = caching(request.use_cache, request.no_cache);

  // The build runs with the interpreter lock released; its failure becomes text there.
  auto built = without_lock([&]() -> tl::expected<ts::BuiltGridStore, std::string> {
    auto r = ts::build_point_timeseries_grid_store(build, ts::process_point_store_budget());
    if (!r) return tl::unexpected(ts::to_string(r.error()));
    return std::move(*r);
  });
  if (!built) return tl::unexpected(ModuleError::runtime_error(std::move(built.error())));

  ts::PointTimeseriesGridStoreBuildReport report = std::move(built->report);
  auto inserted = ts::point_timeseries_grid_stores().insert(
      std::make_shared<const ts::PointTimeseriesGridStore>(std::move(built->store)));
  if (!inserted) return tl::unexpected(runtime_error_of(inserted.error()));
  auto text = ts::write_point_store_build_report_json(report);
  if (!text) return tl::unexpected(json_error_to_runtime_error(text.error()));
  return std::move(*text);
}

tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(std::string_view request_json) {
  auto read = read_sample_point_timeseries_store_request_json(request_json);
  if (!read)
    return tl::unexpected(
        ModuleError::value_error("Invalid sample-point-timeseries-store request: " + read.error().to_string()));
  auto& request = *read;
  auto point = request_point(request.point, request.lat, request.lon,
                             "sample-point-timeseries-store request requires point={lat_deg,lon_deg} or lat/lon");
  if (!point) return tl::unexpected(point.error());
  auto method = parse_point_sample_method(request.method);
  if (!method) return tl::unexpected(method.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  // The table's mutex is held for the lookup only; the store stays alive through `store`.
  auto store = ts::point_timeseries_grid_stores().lookup(request.store_id);
  if (!store) return tl::unexpected(runtime_error_of(store.error()));
  auto report = ts::sample_point_timeseries_grid_store(**store, point->lat_deg, point->lon_deg, *method, *hours);
  if (!report) return tl::unexpected(runtime_error_of(report.error()));
  auto text = ts::write_point_timeseries_report_json(*report);
  if (!text) return tl::unexpected(json_error_to_runtime_error(text.error()));
  return std::move(*text);
}

ModuleResult sample_point_timeseries_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kSamplePointTimeseriesSignature, args);
  if (!values) return tl::unexpected(values.error());
  auto request = read_sample_point_timeseries_request_json(std::get<0>(*values));
  if (!request)
    return tl::unexpected(
        ModuleError::value_error("Invalid sample-point-timeseries request: " + request.error().to_string()));
  auto text = without_lock([&] { return sample_point_timeseries_json_impl(std::move(*request)); });
  return text_result_of(text);
}

ModuleResult warm_point_timeseries_store_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kWarmPointTimeseriesStoreSignature, args);
  if (!values) return tl::unexpected(values.error());
  return text_result_of(warm_point_timeseries_store_json(std::string_view(std::get<0>(*values))));
}

ModuleResult sample_point_timeseries_store_json(PyObject* /*module*/, const FastArgs& args) {
  auto values = bind_arguments<&BoundArgs::text>(kSamplePointTimeseriesStoreSignature, args);
  if (!values) return tl::unexpected(values.error());
  return text_result_of(sample_point_timeseries_store_json_impl(std::get<0>(*values)));
}

}  // namespace velmora_python
