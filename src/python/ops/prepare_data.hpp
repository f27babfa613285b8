#pragma once
// The prepare-data request: warm the shared fetch cache for one model run. Every requested
// product and forecast hour is planned into fetch work items (identical fetches once), the items
// run on a pool of std::jthreads sized min(workers, items), and the report
// "velmora.prepare_model_data.v1" lists every fetch, skip and failure.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"

namespace velmora_python {

// Every member optional; null reads as absent. JSON: an object, or an array of exactly eleven
// values in this order.
struct PrepareModelDataRequestJson {
  std::optional<std::string> model;
  std::optional<std::string> date_yyyymmdd;    // also "date"
  std::optional<std::uint8_t> cycle_utc;       // also "cycle"
  std::optional<std::uint16_t> forecast_hour;  // also "forecastHour"
  std::optional<std::vector<std::uint16_t>> forecast_hours;
  std::optional<std::string> source;
  std::optional<std::vector<std::string>> products;
  std::optional<std::string> cache_dir;
  std::optional<bool> use_cache;
  std::optional<bool> no_cache;
  std::optional<std::uint64_t> download_workers;
};

// The whole text as one request; the failure is the reader's description with its position.
// The members it skipped go to `*unread` when not null, followed by those that others given
// beside them override (note_overridden_prepare_members).
tl::expected<PrepareModelDataRequestJson, std::string> read_prepare_model_data_request_json(
    std::string_view text, velmora_core::json::UnreadMembers* unread = nullptr);

// Appends to `unread` each member of the request that is not read because of another given
// beside it: "forecast_hour" when a non-empty "forecast_hours" is given, and the cache member
// that does not decide (note_cache_members).
void note_overridden_prepare_members(const PrepareModelDataRequestJson& request,
                                     velmora_core::json::UnreadMembers& unread);

struct PrepareFetchWorkItem {
  std::string requested_product;
  std::string fetch_product;
  std::vector<std::string> variable_patterns;  // empty: the whole file
  std::optional<std::string> fetch_policy;
  std::optional<std::string> fetch_mode;
  std::optional<std::string> plan_error;
  std::string plan_kind;  // "plot_recipe_fetch_plan", "direct_product_fallback"
  velmora_io::FetchRequest request;
  std::uint64_t index = 0;  // planning ordinal
  std::uint16_t forecast_hour = 0;
};

// One entry of the report's "prepared" list: the item's plan and what its fetch gave.
struct PreparedFetchEntry {
  std::string requested_product;
  std::string fetch_product;
  std::string plan_kind;
  std::uint16_t forecast_hour = 0;
  std::vector<std::string> variable_patterns;
  std::optional<std::string> plan_error;                           // null when none
  std::optional<std::string> fetch_policy;                         // null when none
  std::optional<std::string> fetch_mode;                           // null when none
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;  // the source that answered
  std::string url;
  std::uint64_t bytes = 0;
  bool cache_hit = false;
  std::string cache_path;     // UTF-8, invalid sequences replaced by U+FFFD
  std::string metadata_path;  // as cache_path
};

// One entry of the report's "errors" list: where a product or fetch stopped ("plan_fetch" for a
// derived or windowed product skipped at planning, plan_kind "derived_recipe_no_fetch_plan" or
// "windowed_product_no_fetch_plan", its error saying what prepare-data fetches instead, "build_request" for an hour
// refused before any request, "fetch"), and why. Members a stage does not reach are left out; plan_error is always
// written.
struct PrepareErrorEntry {
  std::string requested_product;
  std::string fetch_product;
  std::optional<std::string> plan_kind;                       // plan_fetch, fetch
  std::optional<std::uint16_t> forecast_hour;                 // build_request, fetch
  std::optional<std::vector<std::string>> variable_patterns;  // plan_fetch (empty), fetch
  std::optional<std::string> plan_error;                      // null when none
  std::string stage;
  std::optional<bool> skipped;  // plan_fetch: true
  std::string error;
};

// The report "velmora.prepare_model_data.v1", written with every object's members in ascending
// byte order.
struct PrepareModelDataReport {
  std::string_view schema = "velmora.prepare_model_data.v1";
  bool ok = false;       // something was prepared, or nothing failed that was not skipped
  bool partial = false;  // something was prepared and something failed
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::optional<velmora_core::SourceId> source;  // null: each fetch's own source order
  std::vector<std::uint16_t> forecast_hours;
  std::vector<std::string> requested_products;
  std::string cache_root;  // UTF-8 as cache_path
  bool use_cache = true;
  std::uint64_t download_workers = 1;
  std::uint64_t planned_fetch_count = 0;
  std::uint64_t prepared_count = 0;
  std::uint64_t error_count = 0;
  std::uint64_t fatal_error_count = 0;  // errors that are not skips
  std::uint64_t skipped_fetch_count = 0;
  std::uint64_t cache_hits = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t elapsed_ms = 0;
  std::vector<PreparedFetchEntry> prepared;  // in planning order
  std::vector<PrepareErrorEntry> errors;     // planning's, then the fetches' in planning order
};

struct PrepareFetchOutcome {
  std::optional<PreparedFetchEntry> fetch;  // the prepared entry
  std::optional<PrepareErrorEntry> error;   // the failed-fetch entry
  std::uint64_t index = 0;
  std::uint64_t bytes = 0;
  bool cache_hit = false;
};

// One fetch through the fetch cache; a failure becomes the "fetch" error entry. Never fails.
PrepareFetchOutcome prepare_fetch_work_item(const PrepareFetchWorkItem& item, const std::filesystem::path& cache_root,
                                            bool use_cache);

// Resolves, plans, fetches and writes the pretty report. Request errors are ValueError (among
// them an empty products list and a product that is neither a map product render-maps knows nor
// one of the model's files, refused before anything is looked up or fetched), a run that cannot
// be looked up or a pool that cannot start RuntimeError.
tl::expected<std::string, ModuleError> prepare_model_data_json_impl(PrepareModelDataRequestJson request);

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::PrepareModelDataRequestJson> {
  static const RecordSpec<velmora_python::PrepareModelDataRequestJson>& spec();
  // An object by the spec, or an array of exactly as many values as the spec has members.
  static bool read(Reader& r, velmora_python::PrepareModelDataRequestJson& out);
  static void write(Writer& w, const velmora_python::PrepareModelDataRequestJson& v) { write_record(w, v, spec()); }
};
template <>
struct Codec<velmora_python::PreparedFetchEntry> : RecordCodec<velmora_python::PreparedFetchEntry> {
  static const RecordSpec<velmora_python::PreparedFetchEntry>& spec();
};
template <>
struct Codec<velmora_python::PrepareErrorEntry> : RecordCodec<velmora_python::PrepareErrorEntry> {
  static const RecordSpec<velmora_python::PrepareErrorEntry>& spec();
};
template <>
struct Codec<velmora_python::PrepareModelDataReport> : RecordCodec<velmora_python::PrepareModelDataReport> {
  static const RecordSpec<velmora_python::PrepareModelDataReport>& spec();
};
}  // namespace velmora_core::json
