/*
 * Holds the JSON field tables of the three point time-series requests and the helpers that turn
 * their fields into call arguments. Each `spec()` maps a JSON key to a record member, and an alias
 * gives another key for the same member. The three `read_*` functions parse request text through
 * these tables. `forecast_hours_from_parts`, `parse_point_sample_method` and
 * `point_request_cache_dir_default` then settle the hour list, the sampling method and the cache
 * directory.
 */
#include "point_requests.hpp"

#include <algorithm>
#include <array>

#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_timeseries/report_json.hpp"

namespace velmora_core::json {

using velmora_python::SamplePointTimeseriesRequestJson;
using velmora_python::SamplePointTimeseriesStoreRequestJson;
using velmora_python::WarmPointTimeseriesStoreRequestJson;

namespace {
// The keys shared by the three requests' hour fields.
const FieldOptions kStartKeys{.aliases = {"forecastHourStart", "fhour_start"}};
// Both hour tables are shared by all three specs, so an alias added here is accepted by every
// request.
const FieldOptions kEndKeys{.aliases = {"forecastHourEnd", "fhour_end"}};
}  // namespace

// The table is a function-local static, so it is built once on first use; C++ makes that first
// initialisation thread-safe.
const RecordSpec<SamplePointTimeseriesRequestJson>& Codec<SamplePointTimeseriesRequestJson>::spec() {
  using R = SamplePointTimeseriesRequestJson;
  static const RecordSpec<R> s{"SamplePointTimeseriesRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, {.aliases = {"cycle"}}),
                                   field("source", &R::source),
                                   field("lat", &R::lat),
                                   field("lon", &R::lon),
                                   field("point", &R::point),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours),
                                   field("variables", &R::variables),
                                   field("cache_dir", &R::cache_dir),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                                   field("method", &R::method),
                               }};
  return s;
}

const RecordSpec<WarmPointTimeseriesStoreRequestJson>& Codec<WarmPointTimeseriesStoreRequestJson>::spec() {
  using R = WarmPointTimeseriesStoreRequestJson;
  static const RecordSpec<R> s{"WarmPointTimeseriesStoreRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, {.aliases = {"cycle"}}),
                                   field("source", &R::source),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours),
                                   field("variables", &R::variables),
                                   field("bounds", &R::bounds),
                                   field("cache_dir", &R::cache_dir),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                               }};
  return s;
}

const RecordSpec<SamplePointTimeseriesStoreRequestJson>& Codec<SamplePointTimeseriesStoreRequestJson>::spec() {
  using R = SamplePointTimeseriesStoreRequestJson;
  static const RecordSpec<R> s{"SamplePointTimeseriesStoreRequestJson",
                               {
                                   field("store_id", &R::store_id),
                                   field("lat", &R::lat),
                                   field("lon", &R::lon),
                                   field("point", &R::point),
                                   field("method", &R::method),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_python {

namespace json = velmora_core::json;

// These wrappers only parse through the Codec specs above. The error stays a json::Error, and the
// caller decides how it surfaces.
tl::expected<SamplePointTimeseriesRequestJson, json::Error> read_sample_point_timeseries_request_json(
    std::string_view text) {
  return json::read<SamplePointTimeseriesRequestJson>(text);
}

tl::expected<WarmPointTimeseriesStoreRequestJson, json::Error> read_warm_point_timeseries_store_request_json(
    std::string_view text) {
  return json::read<WarmPointTimeseriesStoreRequestJson>(text);
}

tl::expected<SamplePointTimeseriesStoreRequestJson, json::Error> read_sample_point_timeseries_store_request_json(
    std::string_view text) {
  return json::read<SamplePointTimeseriesStoreRequestJson>(text);
}

tl::expected<std::vector<std::uint16_t>, ModuleError> forecast_hours_from_parts(
    const std::optional<std::vector<std::uint16_t>>& hours, std::optional<std::uint16_t> start,
    std::optional<std::uint16_t> end) {
  // A non-empty explicit list takes precedence over start/end; it is sorted and deduplicated, so
  // [6, 0, 6, 3] becomes [0, 3, 6]. An empty list falls through to the range, as if it were
  // absent.
  if (hours && !hours->empty()) {
    std::vector<std::uint16_t> out = *hours;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // Widening to 32 bits lets the loop below stop when last is 65535; a 16-bit counter would wrap
  // to 0 and never exceed last. With both ends absent the range is 0..48, which gives 49 hours.
  const std::uint32_t first = start.value_or(0);
  const std::uint32_t last = end.value_or(48);
  // Equal ends give one hour, so start 5 and end 5 yield [5], and start 3 with end 5 yields [3, 4,
  // 5].
  if (last < first) return tl::unexpected(ModuleError::value_error("forecast_hour_start must be <= forecast_hour_end"));
  std::vector<std::uint16_t> out;
  out.reserve(last - first + 1);
  for (std::uint32_t h = first; h <= last; ++h) out.push_back(static_cast<std::uint16_t>(h));
  return out;
}

tl::expected<velmora_core::PointSampleMethod, ModuleError> parse_point_sample_method(
    const std::optional<std::string>& text) {
  using velmora_core::PointSampleMethod;
  // Normalising first makes the table match regardless of case or separator: "Inverse_Distance_4"
  // becomes "inverse-distance-4". A missing method means "nearest". The error message quotes the
  // normalised text, not the caller's spelling.
  std::string normal = velmora_core::text::ascii_lower(text.value_or("nearest"));
  std::replace(normal.begin(), normal.end(), '_', '-');
  struct Row {
    std::string_view name;
    PointSampleMethod method;
  };
  // Each spelling maps to one of only two methods, and a new spelling needs a row here plus a
  // larger array size.
  static constexpr std::array<Row, 6> kNames = {{
      {"nearest", PointSampleMethod::Nearest},
      {"nearest-cell", PointSampleMethod::Nearest},
      {"idw", PointSampleMethod::InverseDistance4},
      {"idw4", PointSampleMethod::InverseDistance4},
      {"inverse-distance", PointSampleMethod::InverseDistance4},
      {"inverse-distance-4", PointSampleMethod::InverseDistance4},
  }};
  for (const Row& row : kNames)
    if (row.name == normal) return row.method;
  return tl::unexpected(ModuleError::value_error("unsupported point sample method '" + normal +
                                                 "'; expected nearest or inverse-distance-4"));
}

std::string point_request_cache_dir_default() {
  // The VELMORA_CACHE_DIR setting is used whenever settings::text returns a value. Otherwise the
  // default is a relative path, which depends on the process's working directory.
  if (auto dir = velmora_core::settings::text("VELMORA_CACHE_DIR")) return *dir;
  return "velmora_outputs/cache";
}

}  // namespace velmora_python
