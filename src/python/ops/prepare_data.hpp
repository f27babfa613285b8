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
tl::expected<PrepareModelDataRequestJson, std::string> read_prepare_model_data_request_json(std::string_view text);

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

struct PrepareFetchOutcome {
  std::optional<velmora_core::json::Value> fetch;  // the prepared entry
  std::optional<velmora_core::json::Value> error;  // the failed-fetch entry
  std::uint64_t index = 0;
  std::uint64_t bytes = 0;
  bool cache_hit = false;
};

// One fetch through the fetch cache; a failure becomes the "fetch" error entry. Never fails.
PrepareFetchOutcome prepare_fetch_work_item(const PrepareFetchWorkItem& item, const std::filesystem::path& cache_root,
                                            bool use_cache);

// Resolves, plans, fetches and writes the pretty report. Request errors are ValueError, a run
// that cannot be looked up or a pool that cannot start RuntimeError.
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
}  // namespace velmora_core::json
