/*
 * Reads, checks and runs the three point time-series requests: sampling a point straight from
 * model data, warming a grid store over a box, and sampling a point from a kept store. Each JSON
 * record has a spec with shared hour aliases, and read_point_request notes members that other
 * members make moot, after the members the reader skipped. The impl and builder functions check
 * the model, date, cycle, source, variables, point, hours and cache folder in a fixed order, so
 * the first failing check decides the error before anything is fetched. Built stores go into the
 * table that point_timeseries_grid_stores() returns, and later sample calls look them up by
 * store_id.
 */
#include "point_requests.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "domains.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "request_checks.hpp"
#include "unread_members.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_timeseries/report_json.hpp"
#include "velmora_timeseries/sampling.hpp"
#include "velmora_timeseries/store_json.hpp"
#include "velmora_timeseries/store_table.hpp"
#include "velmora_timeseries/variables.hpp"

namespace velmora_core::json {

namespace forms = velmora_python::forms;

using velmora_python::SamplePointTimeseriesRequestJson;
using velmora_python::SamplePointTimeseriesStoreRequestJson;
using velmora_python::WarmPointTimeseriesStoreRequestJson;

namespace {
// The forms of the members whose numbers say more than their type (member_forms.hpp).
// The keys shared by the three requests' hour fields.
const FieldOptions kStartKeys{.aliases = {"forecastHourStart", "fhour_start"}, .unit = forms::kHours};
// The end hour also reads from forecastHourEnd or fhour_end, with the same hours unit as the
// start.
const FieldOptions kEndKeys{.aliases = {"forecastHourEnd", "fhour_end"}, .unit = forms::kHours};
}  // namespace

const RecordSpec<SamplePointTimeseriesRequestJson>& Codec<SamplePointTimeseriesRequestJson>::spec() {
  using R = SamplePointTimeseriesRequestJson;
  // The date also reads as "date", and the cycle takes the shared forms::kCycleKeys; point is
  // listed after lat and lon but overrides them when given.
  static const RecordSpec<R> s{"SamplePointTimeseriesRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, forms::kCycleKeys),
                                   field("source", &R::source),
                                   field("lat", &R::lat),
                                   field("lon", &R::lon),
                                   field("point", &R::point),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours, forms::kHourCount),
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
  // The warm request has no point or method and names a box in bounds instead; the keys it shares
  // with the sampling request carry the same aliases.
  static const RecordSpec<R> s{"WarmPointTimeseriesStoreRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, forms::kCycleKeys),
                                   field("source", &R::source),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours, forms::kHourCount),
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
  // Only store_id, the point, the method and the hours are read here; the model, date and cache
  // members are not fields of this record, so the reader does not fill them.
  static const RecordSpec<R> s{"SamplePointTimeseriesStoreRequestJson",
                               {
                                   field("store_id", &R::store_id),
                                   field("lat", &R::lat),
                                   field("lon", &R::lon),
                                   field("point", &R::point),
                                   field("method", &R::method),
                                   field("forecast_hour_start", &R::forecast_hour_start, kStartKeys),
                                   field("forecast_hour_end", &R::forecast_hour_end, kEndKeys),
                                   field("forecast_hours", &R::forecast_hours, forms::kHourCount),
                               }};
  return s;
}

}  // namespace velmora_core::json

namespace velmora_python {

namespace json = velmora_core::json;

namespace {

// The members of a point request (of the three kinds, each with the members it has) that others
// given beside them override: the coordinates by `point` (point_of), the hour bounds by a
// non-empty hour list (forecast_hours_from_parts), one of the cache members.
template <class R>
void note_point_request_overrides(const R& request, json::UnreadMembers& unread) {
  // Only request types with a point member are checked for it; for the warm store request, if
  // constexpr drops this check at compile time.
  if constexpr (requires { request.point; }) {
    if (request.point) {
      // lat and lon are noted only when point is present, matching point_of, which prefers point.
      if (request.lat) note_overridden(unread, "lat", "point");
      if (request.lon) note_overridden(unread, "lon", "point");
    }
  }
  // An empty hour list does not override the bounds, matching forecast_hours_from_parts, which
  // falls back to start and end in that case.
  if (request.forecast_hours && !request.forecast_hours->empty()) {
    if (request.forecast_hour_start) note_overridden(unread, "forecast_hour_start", "forecast_hours");
    if (request.forecast_hour_end) note_overridden(unread, "forecast_hour_end", "forecast_hours");
  }
  // Only requests with a no_cache member note the cache pair; the store sample request has neither
  // member.
  if constexpr (requires { request.no_cache; }) note_cache_members(request.use_cache, request.no_cache, unread);
}

// The request read, with its overridden members noted after those it skipped.
template <class R>
tl::expected<R, json::Error> read_point_request(std::string_view text, json::UnreadMembers* unread) {
  auto request = json::read<R>(text, unread);
  // A null unread skips noting entirely, and a failed read returns its error with nothing noted.
  if (request && unread) note_point_request_overrides(*request, *unread);
  return request;
}

}  // namespace

void note_overridden_point_members(const SamplePointTimeseriesRequestJson& request, json::UnreadMembers& unread) {
  // The same noting the readers do, for a sampling request already in hand.
  note_point_request_overrides(request, unread);
}

tl::expected<SamplePointTimeseriesRequestJson, json::Error> read_sample_point_timeseries_request_json(
    std::string_view text, json::UnreadMembers* unread) {
  return read_point_request<SamplePointTimeseriesRequestJson>(text, unread);
}

tl::expected<WarmPointTimeseriesStoreRequestJson, json::Error> read_warm_point_timeseries_store_request_json(
    std::string_view text, json::UnreadMembers* unread) {
  return read_point_request<WarmPointTimeseriesStoreRequestJson>(text, unread);
}

tl::expected<SamplePointTimeseriesStoreRequestJson, json::Error> read_sample_point_timeseries_store_request_json(
    std::string_view text, json::UnreadMembers* unread) {
  return read_point_request<SamplePointTimeseriesStoreRequestJson>(text, unread);
}

tl::expected<std::vector<std::uint16_t>, ModuleError> forecast_hours_from_parts(
    const std::optional<std::vector<std::uint16_t>>& hours, std::optional<std::uint16_t> start,
    std::optional<std::uint16_t> end) {
  // A non-empty list wins over start and end; it is sorted and its duplicates are removed, e.g.
  // [6, 0, 6, 3] becomes [0, 3, 6].
  if (hours && !hours->empty()) {
    std::vector<std::uint16_t> out = *hours;
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // Without a list the hours run inclusive from start (default 0) to end (default 48). Counting in
  // 32 bits keeps h <= last from looping forever when last is 65535.
  const std::uint32_t first = start.value_or(0);
  const std::uint32_t last = end.value_or(48);
  // Only a reversed range fails; start 12 with end 12 gives [12], and start 0 with no end gives 0
  // to 48, which is 49 hours.
  if (last < first) return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::ForecastHourRange>()));
  std::vector<std::uint16_t> out;
  out.reserve(last - first + 1);
  for (std::uint32_t h = first; h <= last; ++h) out.push_back(static_cast<std::uint16_t>(h));
  return out;
}

tl::expected<velmora_core::PointSampleMethod, ModuleError> parse_point_sample_method(
    const std::optional<std::string>& text) {
  using velmora_core::PointSampleMethod;
  // The name is lowercased and its underscores become hyphens before matching, e.g.
  // "Inverse_Distance_4" becomes "inverse-distance-4"; an absent name means nearest.
  std::string normal = velmora_core::text::ascii_lower(text.value_or("nearest"));
  std::replace(normal.begin(), normal.end(), '_', '-');
  struct Row {
    std::string_view name;
    PointSampleMethod method;
  };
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
  // An unmatched name is refused in its normalised form, so "IDW_8" is reported as "idw-8".
  return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::UnsupportedPointMethod>(normal)));
}

std::string point_request_cache_dir_default() {
  // The VELMORA_CACHE_DIR setting, when present, wins over the fixed relative folder.
  if (auto dir = velmora_core::settings::text("VELMORA_CACHE_DIR")) return *dir;
  return "velmora_outputs/cache";
}

namespace {

namespace ts = velmora_timeseries;

// Failures of the time-series library and of the JSON writer are failures of the run, not of the
// caller's input, so both become RuntimeError with the library's own text.
ModuleError runtime_error_of(const ts::TimeseriesError& error) {
  return ModuleError::runtime_error(ts::to_string(error));
}
ModuleError writer_error(const json::Error& error) { return ModuleError::runtime_error(error.to_string()); }

tl::expected<velmora_core::ModelId, ModuleError> model_of(const std::optional<std::string>& text) {
  // An absent model means hrrr; an unknown name is a ValueError with core's text.
  auto model = velmora_core::parse_model_id(text.value_or("hrrr"));
  if (!model) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(model.error())));
  return *model;
}

// The request's source (NOMADS by default); one that does not carry the model is refused naming
// the sources the model has.
tl::expected<velmora_core::SourceId, ModuleError> source_of(velmora_core::ModelId model,
                                                            const std::optional<std::string>& text) {
  auto source = velmora_core::parse_source_id(text.value_or("nomads"));
  if (!source) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(source.error())));
  // The model was parsed first, so this check knows which sources carry it.
  if (auto unserved = velmora_models::unserved_source_text(model, *source))
    return tl::unexpected(ModuleError::value_error(std::move(*unserved)));
  return *source;
}

// A coordinate in a message: plain decimals, an exponent for huge values (1e308).
std::string coordinate_text(double value) {
  // The cut-over is 1e16: 5e15 still prints through format_float, while 2e16 goes to
  // format_float_debug.
  return std::fabs(value) < 1e16 ? velmora_core::text::format_float(value)
                                 : velmora_core::text::format_float_debug(value);
}

// The point of a request: `point` when given, else both `lat` and `lon`, else the request's
// own "requires point" text. A coordinate that is not finite (the command line reads inf and
// nan) is refused here: the nearest-point search has no answer for it. So is one that names no
// place on the globe (|lat| > 90, |lon| > 360), naming the member it came from.
tl::expected<GeoPoint, ModuleError> point_of(const std::optional<GeoPoint>& point, std::optional<double> lat,
                                             std::optional<double> lon, std::string_view request_name) {
  GeoPoint p;
  // point wins even when lat and lon are also given; without point both coordinates are needed, so
  // lat alone is refused.
  if (point) {
    p = *point;
  } else if (lat && lon) {
    p = GeoPoint{*lat, *lon};
  } else {
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::PointRequired>(request_name)));
  }
  // Non-finite values are refused before the range checks, since fabs(NaN) > 90 is false and NaN
  // would pass them.
  if (!std::isfinite(p.lat_deg) || !std::isfinite(p.lon_deg))
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::PointNotFinite>()));
  // The error names the member the value came from: "point lat_deg" when point supplied it,
  // otherwise "lat"; e.g. lat 95 is refused as "lat".
  if (std::fabs(p.lat_deg) > 90.0)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::LatitudeOutOfRange>(point ? "point lat_deg" : "lat", coordinate_text(p.lat_deg))));
  // Longitudes up to 360 in magnitude pass, so 350 and -170 are both accepted, while 361 is
  // refused.
  if (std::fabs(p.lon_deg) > 360.0)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::LongitudeOutOfRange>(point ? "point lon_deg" : "lon", coordinate_text(p.lon_deg))));
  return p;
}

// With the run named, the last hour asked for (the end hour, or the largest of a list) must be
// one that the run publishes, as render-maps has it: hours past the run would only come back
// empty. The default end (48) is not the caller's choice and is not checked.
tl::expected<void, ModuleError> check_published_end(velmora_core::ModelId model, velmora_core::SourceId source,
                                                    std::optional<std::uint8_t> cycle_utc,
                                                    const std::optional<std::vector<std::uint16_t>>& listed,
                                                    std::optional<std::uint16_t> end,
                                                    const std::vector<std::uint16_t>& hours) {
  // Without a cycle there is no named run to check against, and an empty hour list has no last
  // hour.
  if (!cycle_utc || hours.empty()) return {};
  // Only an end the caller chose is checked, either a non-empty list or an explicit end; start 0
  // with no end yields 0 to 48 and is left unchecked.
  const bool chosen = (listed && !listed->empty()) || end;
  if (!chosen) return {};
  // forecast_hours_from_parts returns the hours in ascending order on both of its paths, so back()
  // is the largest hour asked for.
  if (auto refusal = unpublished_request_hour(model, source, *cycle_utc, hours.back()))
    return tl::unexpected(ModuleError::value_error(std::move(*refusal)));
  return {};
}

// The cache root of a point call, made before the run: every hour's fetch stores below it, so a
// root that cannot be made fails the call once, naming its path, instead of every hour alike.
// Local archives are read in place and need no cache root.
tl::expected<void, ModuleError> make_point_cache_root(const std::string& cache_dir, bool use_cache,
                                                      velmora_core::SourceId source) {
  if (!use_cache || velmora_io::is_archive_source(source)) return {};
  auto made = velmora_core::files::create_folder(cache_dir, "cache_dir");
  // A folder that cannot be made is a RuntimeError carrying create_folder's own text.
  if (!made) return tl::unexpected(ModuleError::runtime_error(std::move(made.error())));
  return {};
}

// The variables named are checked before anything is fetched: an unknown name is a request
// error, in the resolver's words.
tl::expected<void, ModuleError> variables_of(const std::optional<std::vector<std::string>>& names) {
  if (!names) return {};
  // The resolved result is not kept; the run receives the caller's original names.
  auto resolved = ts::resolve_variables(*names);
  if (!resolved) return tl::unexpected(ModuleError::value_error(ts::to_string(resolved.error())));
  return {};
}

bool caching(const std::optional<bool>& use_cache, const std::optional<bool>& no_cache) {
  // use_cache false or no_cache true turns caching off; with both absent, caching stays on.
  return use_cache.value_or(true) && !no_cache.value_or(false);
}

}  // namespace

tl::expected<std::string, ModuleError> sample_point_timeseries_json_impl(SamplePointTimeseriesRequestJson request) {
  // The checks stop at the first failure in this order: model, date, cycle, source, variables,
  // point, hours, published end, method, cache folder.
  auto model = model_of(request.model);
  if (!model) return tl::unexpected(model.error());
  if (auto date = check_request_date(request.date_yyyymmdd, "sample-point-timeseries"); !date)
    return tl::unexpected(date.error());
  if (auto cycle = check_cycle_hour(request.cycle_utc); !cycle) return tl::unexpected(cycle.error());
  // The source is read after the model because whether a source serves the model depends on the
  // model.
  auto source = source_of(*model, request.source);
  if (!source) return tl::unexpected(source.error());
  if (auto variables = variables_of(request.variables); !variables) return tl::unexpected(variables.error());
  auto point = point_of(request.point, request.lat, request.lon, "sample-point-timeseries");
  if (!point) return tl::unexpected(point.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  if (auto published = check_published_end(*model, *source, request.cycle_utc, request.forecast_hours,
                                           request.forecast_hour_end, *hours);
      !published)
    return tl::unexpected(published.error());
  auto method = parse_point_sample_method(request.method);
  if (!method) return tl::unexpected(method.error());
  if (auto usable = check_folder_member("cache_dir", request.cache_dir); !usable) return tl::unexpected(usable.error());

  ts::PointTimeseriesRequest run;
  run.model = *model;
  run.date_yyyymmdd = std::move(*request.date_yyyymmdd);
  run.cycle_utc = request.cycle_utc;
  run.source = *source;
  run.forecast_hours = std::move(*hours);
  run.variables = request.variables.value_or(std::vector<std::string>{});
  run.point = *point;
  run.method = *method;
  // An absent cache_dir takes point_request_cache_dir_default(): the setting when present,
  // otherwise velmora_outputs/cache.
  run.cache_dir = request.cache_dir ? *request.cache_dir : point_request_cache_dir_default();
  run.use_cache = caching(request.use_cache, request.no_cache);
  // The cache root is made only after every check has passed, so a refused request creates no
  // folder.
  if (auto made = make_point_cache_root(run.cache_dir, run.use_cache, run.source); !made)
    return tl::unexpected(made.error());
  auto report = ts::sample_point_timeseries(run);
  // The interrupt flag is tested before the report's own result, so a call stopped by Ctrl-C
  // becomes KeyboardInterrupt whatever the library returned.
  if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
  if (!report) return tl::unexpected(runtime_error_of(report.error()));
  auto text = ts::write_point_timeseries_report_json(*report);
  if (!text) return tl::unexpected(writer_error(text.error()));
  return std::move(*text);
}

tl::expected<WarmPointTimeseriesStoreRequestJson, ModuleError> read_warm_point_timeseries_store_request(
    std::string_view request_json, json::UnreadMembers* unread) {
  auto read = read_warm_point_timeseries_store_request_json(request_json, unread);
  // A read failure of any kind is a ValueError that names the request kind and carries the
  // reader's text.
  if (!read)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::InvalidRequest>("warm-point-timeseries-store request", read.error().to_string())));
  return std::move(*read);
}

tl::expected<ts::PointTimeseriesGridStoreRequest, ModuleError> warm_point_timeseries_store_request(
    WarmPointTimeseriesStoreRequestJson request) {
  // The checks match sampling's and run in the same order, without the point and method, then the
  // box and the cache folder follow.
  auto model = model_of(request.model);
  if (!model) return tl::unexpected(model.error());
  if (auto date = check_request_date(request.date_yyyymmdd, "warm-point-timeseries-store"); !date)
    return tl::unexpected(date.error());
  if (auto cycle = check_cycle_hour(request.cycle_utc); !cycle) return tl::unexpected(cycle.error());
  auto source = source_of(*model, request.source);
  if (!source) return tl::unexpected(source.error());
  if (auto variables = variables_of(request.variables); !variables) return tl::unexpected(variables.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  if (auto published = check_published_end(*model, *source, request.cycle_utc, request.forecast_hours,
                                           request.forecast_hour_end, *hours);
      !published)
    return tl::unexpected(published.error());
  // Unlike the hours, the box has no default, so an absent one is refused.
  if (!request.bounds)
    return tl::unexpected(
        ModuleError::value_error(ops_message<OpsMessage::BoundsRequired>("warm-point-timeseries-store")));
  // The one box rule of the map requests: four values, finite, latitudes in order, a longitude span.
  if (auto box = bounds_domain("custom", *request.bounds); !box) return tl::unexpected(std::move(box.error()));
  // The width check comes after bounds_domain has accepted four finite values, and its error
  // passes through unchanged.
  if (auto wide = check_bounds_width(*request.bounds); !wide) return tl::unexpected(std::move(wide.error()));
  if (auto usable = check_folder_member("cache_dir", request.cache_dir); !usable) return tl::unexpected(usable.error());

  ts::PointTimeseriesGridStoreRequest build;
  build.model = *model;
  build.date_yyyymmdd = std::move(*request.date_yyyymmdd);
  build.cycle_utc = request.cycle_utc;
  build.source = *source;
  build.forecast_hours = std::move(*hours);
  build.variables = request.variables.value_or(std::vector<std::string>{});
  const auto& b = *request.bounds;
  // bounds_domain above has refused any count other than four, so indexes 0 to 3 stay in range.
  build.bounds = ts::PointTimeseriesBounds{b[0], b[1], b[2], b[3]};
  build.cache_dir = request.cache_dir ? *request.cache_dir : point_request_cache_dir_default();
  build.use_cache = caching(request.use_cache, request.no_cache);
  // As in sampling, the root is made only after the box and folder checks have passed.
  if (auto made = make_point_cache_root(build.cache_dir, build.use_cache, build.source); !made)
    return tl::unexpected(made.error());
  return build;
}

tl::expected<std::string, ModuleError> keep_point_timeseries_store(
    tl::expected<ts::BuiltGridStore, std::string> built) {
  // A build failure is a RuntimeError with the builder's text, and nothing is inserted.
  if (!built) return tl::unexpected(ModuleError::runtime_error(std::move(built.error())));
  // The report is moved out before the store is moved into the shared pointer, so it stays
  // readable afterwards.
  const ts::PointTimeseriesGridStoreBuildReport report = std::move(built->report);
  // The store is kept as a shared const pointer, which lets a later lookup hold it alive while the
  // table changes.
  auto inserted = ts::point_timeseries_grid_stores().insert(
      std::make_shared<const ts::PointTimeseriesGridStore>(std::move(built->store)));
  // When insertion fails, no report is written and the call is a RuntimeError.
  if (!inserted) return tl::unexpected(runtime_error_of(inserted.error()));
  auto text = ts::write_point_store_build_report_json(report);
  if (!text) return tl::unexpected(writer_error(text.error()));
  return std::move(*text);
}

tl::expected<SamplePointTimeseriesStoreRequestJson, ModuleError> read_sample_point_timeseries_store_request(
    std::string_view request_json, json::UnreadMembers* unread) {
  auto read = read_sample_point_timeseries_store_request_json(request_json, unread);
  if (!read)
    return tl::unexpected(ModuleError::value_error(
        ops_message<OpsMessage::InvalidRequest>("sample-point-timeseries-store request", read.error().to_string())));
  return std::move(*read);
}

tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(std::string_view request_json) {
  // The text form reads the request and then delegates to the record form; a read failure is a
  // ValueError.
  auto request = read_sample_point_timeseries_store_request(request_json);
  if (!request) return tl::unexpected(std::move(request.error()));
  return sample_point_timeseries_store_json_impl(std::move(*request));
}

tl::expected<std::string, ModuleError> sample_point_timeseries_store_json_impl(
    SamplePointTimeseriesStoreRequestJson request) {
  // The point, method and hours are all checked before the table is consulted, so a bad request
  // fails even when its store_id is unknown.
  auto point = point_of(request.point, request.lat, request.lon, "sample-point-timeseries-store");
  if (!point) return tl::unexpected(point.error());
  auto method = parse_point_sample_method(request.method);
  if (!method) return tl::unexpected(method.error());
  auto hours =
      forecast_hours_from_parts(request.forecast_hours, request.forecast_hour_start, request.forecast_hour_end);
  if (!hours) return tl::unexpected(hours.error());
  // The table's mutex is held for the lookup only; `store` keeps the store alive meanwhile.
  auto store = ts::point_timeseries_grid_stores().lookup(request.store_id);
  // An unknown store_id is a RuntimeError carrying the table's text, not a ValueError.
  if (!store) return tl::unexpected(runtime_error_of(store.error()));
  auto report = ts::sample_point_timeseries_grid_store(**store, point->lat_deg, point->lon_deg, *method, *hours);
  if (!report) return tl::unexpected(runtime_error_of(report.error()));
  auto text = ts::write_point_timeseries_report_json(*report);
  if (!text) return tl::unexpected(writer_error(text.error()));
  return std::move(*text);
}

}  // namespace velmora_python
