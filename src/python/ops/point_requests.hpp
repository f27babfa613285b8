#pragma once
// The point time-series requests of the module and their operations: the sampling,
// store-warming and store-sampling request records with their JSON readers (an object by keys
// or an array in declared order; exact keys and their aliases; unknown keys skipped; a field
// met twice names its first key; only white space after the request), the rules they share
// (the forecast hours of the three hour keys, the sampling method's names), and the work
// behind the three module functions and the sample-point-timeseries command. Nothing here
// touches a Python object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/sample.hpp"
#include "velmora_timeseries/report.hpp"
#include "velmora_timeseries/store.hpp"

namespace velmora_python {

using velmora_timeseries::GeoPoint;

struct SamplePointTimeseriesRequestJson {
  std::optional<std::string> model;
  std::optional<std::string> date_yyyymmdd;
  std::optional<std::uint8_t> cycle_utc;
  std::optional<std::string> source;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<GeoPoint> point;
  std::optional<std::uint16_t> forecast_hour_start;
  std::optional<std::uint16_t> forecast_hour_end;
  std::optional<std::vector<std::uint16_t>> forecast_hours;
  std::optional<std::vector<std::string>> variables;
  std::optional<std::string> cache_dir;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
  std::optional<std::string> method;
};

struct WarmPointTimeseriesStoreRequestJson {
  std::optional<std::string> model;
  std::optional<std::string> date_yyyymmdd;
  std::optional<std::uint8_t> cycle_utc;
  std::optional<std::string> source;
  std::optional<std::uint16_t> forecast_hour_start;
  std::optional<std::uint16_t> forecast_hour_end;
  std::optional<std::vector<std::uint16_t>> forecast_hours;
  std::optional<std::vector<std::string>> variables;
  std::optional<std::vector<double>> bounds;
  std::optional<std::string> cache_dir;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
};

struct SamplePointTimeseriesStoreRequestJson {
  std::optional<std::string> store_id;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<GeoPoint> point;
  std::optional<std::string> method;
  std::optional<std::uint16_t> forecast_hour_start;
  std::optional<std::uint16_t> forecast_hour_end;
  std::optional<std::vector<std::uint16_t>> forecast_hours;
};

// Each reader gives the members it skipped in `*unread` when not null, followed by those that
// others given beside them override (note_overridden_point_members).
tl::expected<SamplePointTimeseriesRequestJson, velmora_core::json::Error> read_sample_point_timeseries_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);
tl::expected<WarmPointTimeseriesStoreRequestJson, velmora_core::json::Error>
read_warm_point_timeseries_store_request_json(std::string_view text,
                                              velmora_core::json::UnreadMembers* unread = nullptr);
tl::expected<SamplePointTimeseriesStoreRequestJson, velmora_core::json::Error>
read_sample_point_timeseries_store_request_json(std::string_view text,
                                                velmora_core::json::UnreadMembers* unread = nullptr);

// Appends to `unread` each member of a point request that is not read because of another given
// beside it: "lat" and "lon" when "point" is given; "forecast_hour_start" and
// "forecast_hour_end" when a non-empty "forecast_hours" is (forecast_hours_from_parts); the
// cache member that does not decide (note_cache_members).
void note_overridden_point_members(const SamplePointTimeseriesRequestJson& request,
                                   velmora_core::json::UnreadMembers& unread);

// A non-empty list sorted ascending without repeats (start and end not looked at); otherwise
// every hour from start (default 0) to end (default 48), both included; an end below the start
// is a ValueError "forecast_hour_start must be <= forecast_hour_end". Never empty.
tl::expected<std::vector<std::uint16_t>, ModuleError> forecast_hours_from_parts(
    const std::optional<std::vector<std::uint16_t>>& hours, std::optional<std::uint16_t> start,
    std::optional<std::uint16_t> end);

// "nearest" when absent; the text ASCII-lower-cased with '_' read as '-', then nearest,
// nearest-cell, idw, idw4, inverse-distance, inverse-distance-4; anything else a ValueError
// naming the normalised text.
tl::expected<velmora_core::PointSampleMethod, ModuleError> parse_point_sample_method(
    const std::optional<std::string>& text);

// The folder of VELMORA_CACHE_DIR when set and not empty, else "velmora_outputs/cache".
std::string point_request_cache_dir_default();

// Sampling on demand: model, date, source, point (a non-finite coordinate, a latitude beyond
// 90 or a longitude beyond 360 degrees refused), hours, method and cache_dir (empty or holding
// a NUL) checked in this order (ValueError); then the cache root made when the cache is used
// ("cannot create cache_dir '{}': {}") and the run (RuntimeError with its text).
tl::expected<std::string, ModuleError> sample_point_timeseries_json_impl(SamplePointTimeseriesRequestJson request);

// Store warming in two halves around the build (which runs without the interpreter lock): the
// request read ("Invalid warm-point-timeseries-store request: {}"; ValueError; the members it
// skipped in `*unread` when not null), then checked (model, date, source, hours, bounds,
// cache_dir; ValueError) and the cache root made when the cache is used (RuntimeError naming
// it); after the build, the built store kept in the table under its id and the build report
// written (a build failure, given as its text, and a poisoned table are RuntimeErrors).
tl::expected<WarmPointTimeseriesStoreRequestJson, ModuleError> read_warm_point_timeseries_store_request(
    std::string_view request_json, velmora_core::json::UnreadMembers* unread = nullptr);
tl::expected<velmora_timeseries::PointTimeseriesGridStoreRequest, ModuleError> warm_point_timeseries_store_request(
    WarmPointTimeseriesStoreRequestJson request);
tl::expected<std::string, ModuleError> keep_point_timeseries_store(
    tl::expected<velmora_timeseries::BuiltGridStore, std::string> built);

// Store sampling: reading ("Invalid sample-point-timeseries-store request: {}"; the members it
// skipped in `*unread` when not null), then point, method and hours (ValueError), then the store
// (the named one, or the only one warmed) and its sampling (RuntimeError).
tl::expected<SamplePointTimeseriesStoreRequestJson, ModuleError> read_sample_point_timeseries_store_request(
    std::string_view request_json, velmora_core::json::UnreadMembers* unread = nullptr);
tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(
    SamplePointTimeseriesStoreRequestJson request);
tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(std::string_view request_json);

}  // namespace velmora_python

namespace velmora_core::json {

template <>
struct Codec<velmora_python::SamplePointTimeseriesRequestJson>
    : RecordCodec<velmora_python::SamplePointTimeseriesRequestJson> {
  static const RecordSpec<velmora_python::SamplePointTimeseriesRequestJson>& spec();
};
template <>
struct Codec<velmora_python::WarmPointTimeseriesStoreRequestJson>
    : RecordCodec<velmora_python::WarmPointTimeseriesStoreRequestJson> {
  static const RecordSpec<velmora_python::WarmPointTimeseriesStoreRequestJson>& spec();
};
template <>
struct Codec<velmora_python::SamplePointTimeseriesStoreRequestJson>
    : RecordCodec<velmora_python::SamplePointTimeseriesStoreRequestJson> {
  static const RecordSpec<velmora_python::SamplePointTimeseriesStoreRequestJson>& spec();
};

}  // namespace velmora_core::json
