/*
 * Defines how the point-timeseries report types map to JSON. Each Codec<T>::spec builds its spec
 * once as a function-local static and returns it by reference, pairing each JSON key with a member
 * in the listed order. The report's spec refers to members whose types have their own specs here
 * (run, point, method, variables, hours, fetches, blockers), and an hour refers to its grid point.
 * write_point_timeseries_report_json hands a whole report to the JSON writer. Keys marked
 * skip_if_empty are left out when their member is empty.
 */
#include "velmora_timeseries/report_json.hpp"

namespace velmora_core::json {

using namespace velmora_timeseries;

// The method's JSON text is "nearest" or "inverse_distance4"; both enum values used by
// sample_point_timeseries appear here.
const EnumSpec<PointSampleMethod>& Codec<PointSampleMethod>::spec() {
  static const EnumSpec<PointSampleMethod> s{
      "PointSampleMethod",
      {{PointSampleMethod::Nearest, "nearest"}, {PointSampleMethod::InverseDistance4, "inverse_distance4"}}};
  return s;
}

// Both coordinates are marked required, unlike any other member in this file.
const RecordSpec<GeoPoint>& Codec<GeoPoint>::spec() {
  static const RecordSpec<GeoPoint> s{"GeoPoint",
                                      {
                                          field("lat_deg", &GeoPoint::lat_deg, {.required = true}),
                                          field("lon_deg", &GeoPoint::lon_deg, {.required = true}),
                                      }};
  return s;
}

// The run as resolve_point_run fills it: either the cycle that was asked for, or the latest run
// found, with its source.
const RecordSpec<PointTimeseriesRun>& Codec<PointTimeseriesRun>::spec() {
  using R = PointTimeseriesRun;
  static const RecordSpec<R> s{"PointTimeseriesRun",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("source", &R::source),
                                   field("surface_product", &R::surface_product),
                               }};
  return s;
}

const RecordSpec<PointTimeseriesVariableDescriptor>& Codec<PointTimeseriesVariableDescriptor>::spec() {
  using R = PointTimeseriesVariableDescriptor;
  static const RecordSpec<R> s{"PointTimeseriesVariableDescriptor",
                               {
                                   field("slug", &R::slug),
                                   field("label", &R::label),
                                   field("units", &R::units),
                               }};
  return s;
}

// i and j are the column and row that grid_point_at derives from grid_index and nx. distance_score
// is nearest_point's squared distance in degrees, with longitude scaled, not a distance in
// kilometres.
const RecordSpec<PointTimeseriesGridPoint>& Codec<PointTimeseriesGridPoint>::spec() {
  using R = PointTimeseriesGridPoint;
  static const RecordSpec<R> s{"PointTimeseriesGridPoint",
                               {
                                   field("grid_index", &R::grid_index),
                                   field("i", &R::i),
                                   field("j", &R::j),
                                   field("lat_deg", &R::lat_deg),
                                   field("lon_deg", &R::lon_deg),
                                   field("distance_score", &R::distance_score),
                               }};
  return s;
}

// missing is left out when empty; values and grid_point are always written.
const RecordSpec<PointTimeseriesHour>& Codec<PointTimeseriesHour>::spec() {
  using R = PointTimeseriesHour;
  static const RecordSpec<R> s{"PointTimeseriesHour",
                               {
                                   field("forecast_hour", &R::forecast_hour),
                                   field("valid_time_utc", &R::valid_time_utc),
                                   field("grid_point", &R::grid_point),
                                   field("values", &R::values),
                                   field("missing", &R::missing, {.skip_if_empty = true}),
                               }};
  return s;
}

// fetch_ms and extract_ms are the two timed phases of load_hour_fields. The two cache counts add
// up to the number of selectors requested for the hour.
const RecordSpec<PointTimeseriesFetchInfo>& Codec<PointTimeseriesFetchInfo>::spec() {
  using R = PointTimeseriesFetchInfo;
  static const RecordSpec<R> s{"PointTimeseriesFetchInfo",
                               {
                                   field("forecast_hour", &R::forecast_hour),
                                   field("product", &R::product),
                                   field("resolved_source", &R::resolved_source),
                                   field("resolved_url", &R::resolved_url),
                                   field("fetch_cache_hit", &R::fetch_cache_hit),
                                   field("bytes_len", &R::bytes_len),
                                   field("fetch_ms", &R::fetch_ms),
                                   field("extract_ms", &R::extract_ms),
                                   field("selected_field_cache_hits", &R::selected_field_cache_hits),
                                   field("selected_field_cache_misses", &R::selected_field_cache_misses),
                               }};
  return s;
}

// load_hour_fields and sample_point_timeseries leave variable empty, since their blockers stand
// for a whole hour or a selector key given in reason.
const RecordSpec<PointTimeseriesBlocker>& Codec<PointTimeseriesBlocker>::spec() {
  using R = PointTimeseriesBlocker;
  static const RecordSpec<R> s{"PointTimeseriesBlocker",
                               {
                                   field("forecast_hour", &R::forecast_hour),
                                   field("variable", &R::variable),
                                   field("reason", &R::reason),
                               }};
  return s;
}

// fetches and blockers are dropped when empty. sample_point_timeseries sets schema_version to 1,
// and total_ms covers the whole call.
const RecordSpec<PointTimeseriesReport>& Codec<PointTimeseriesReport>::spec() {
  using R = PointTimeseriesReport;
  static const RecordSpec<R> s{"PointTimeseriesReport",
                               {
                                   field("schema_version", &R::schema_version),
                                   field("run", &R::run),
                                   field("point", &R::point),
                                   field("method", &R::method),
                                   field("variables", &R::variables),
                                   field("hours", &R::hours),
                                   field("fetches", &R::fetches, {.skip_if_empty = true}),
                                   field("blockers", &R::blockers, {.skip_if_empty = true}),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_timeseries {

// Returns the JSON text of the report, or the error of the JSON writer unchanged.
tl::expected<std::string, velmora_core::json::Error> write_point_timeseries_report_json(
    const PointTimeseriesReport& report) {
  return velmora_core::json::write_text(report);
}

}  // namespace velmora_timeseries
