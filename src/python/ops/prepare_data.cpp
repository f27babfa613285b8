#include "prepare_data.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "domains.hpp"
#include "member_forms.hpp"
#include "messages.hpp"
#include "model_args.hpp"
#include "product_catalogues.hpp"
#include "render_maps.hpp"
#include "request_checks.hpp"
#include "unread_members.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/latest_run.hpp"
#include "velmora_models/catalogue.hpp"
#include "velmora_models/recipes_fetch.hpp"
#include "velmora_models/urls.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/model_rule.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "windowed_names.hpp"

namespace velmora_core::json {

namespace forms = velmora_python::forms;

using velmora_python::PrepareModelDataRequestJson;

const RecordSpec<PrepareModelDataRequestJson>& Codec<PrepareModelDataRequestJson>::spec() {
  using R = PrepareModelDataRequestJson;
  static const RecordSpec<R> s{"PrepareModelDataRequestJson",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd, {.aliases = {"date"}}),
                                   field("cycle_utc", &R::cycle_utc, forms::kCycleKeys),
                                   field("forecast_hour", &R::forecast_hour, forms::kHourKeys),
                                   field("forecast_hours", &R::forecast_hours, forms::kHourCount),
                                   field("source", &R::source),
                                   field("products", &R::products),
                                   field("cache_dir", &R::cache_dir),
                                   field("use_cache", &R::use_cache),
                                   field("no_cache", &R::no_cache),
                                   field("download_workers", &R::download_workers),
                               }};
  return s;
}

bool Codec<PrepareModelDataRequestJson>::read(Reader& r, PrepareModelDataRequestJson& out) {
  const auto& s = spec();
  if (r.peek() != '[') return read_record(r, out, s);
  // The array form holds every member: a shorter array is refused like a missing element.
  if (!r.begin_array()) return false;
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    bool has = false;
    if (!r.next_element(has)) return false;
    if (!has) return r.fail_in_array(invalid_length_message(i, detail::record_length_text(s.name, s.fields.size())));
    if (!s.fields[i].read(r, out)) return false;
  }
  return r.end_array();
}

}  // namespace velmora_core::json

namespace velmora_python {

namespace json = velmora_core::json;
namespace text = velmora_core::text;
using velmora_core::ModelId;

tl::expected<PrepareModelDataRequestJson, std::string> read_prepare_model_data_request_json(
    std::string_view value, json::UnreadMembers* unread) {
  auto request = json::read<PrepareModelDataRequestJson>(value, unread);
  if (!request) return tl::unexpected(request.error().to_string());
  if (unread) note_overridden_prepare_members(*request, *unread);
  return std::move(*request);
}

void note_overridden_prepare_members(const PrepareModelDataRequestJson& request, json::UnreadMembers& unread) {
  if (request.forecast_hour && request.forecast_hours && !request.forecast_hours->empty())
    note_overridden(unread, "forecast_hour", "forecast_hours");
  note_cache_members(request.use_cache, request.no_cache, unread);
}

namespace {

// Why a computed product prepares nothing, in the words of whoever asked for it: what
// prepare-data fetches, and who makes the product instead.
std::string computed_product_skip_text(std::string_view kind, std::string_view made_from, ModelId model) {
  return std::string(kind) + " product: render-maps computes it from " + std::string(made_from) +
         " and fetches those itself; prepare-data fetches direct map products and the model's files (" +
         std::string(velmora_models::product_names_text(model)) + ")";
}

// A path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t at = i;
    auto code_point = text::decode_utf8(raw, i);
    if (code_point) {
      out.append(raw, at, i - at);
    } else {
      text::append_utf8(out, U'\uFFFD');
      if (i == at) ++i;
    }
  }
  return out;
}

// The members every entry of a fetch item repeats from its plan (a prepared or a failed fetch).
template <class Entry>
Entry entry_of(const PrepareFetchWorkItem& item) {
  Entry entry;
  entry.requested_product = item.requested_product;
  entry.fetch_product = item.fetch_product;
  entry.plan_kind = item.plan_kind;
  entry.forecast_hour = item.forecast_hour;
  entry.variable_patterns = item.variable_patterns;
  entry.plan_error = item.plan_error;
  return entry;
}

PrepareFetchOutcome failed_outcome(const PrepareFetchWorkItem& item, std::string error) {
  auto entry = entry_of<PrepareErrorEntry>(item);
  entry.stage = "fetch";
  entry.error = std::move(error);
  PrepareFetchOutcome outcome;
  outcome.error = std::move(entry);
  outcome.index = item.index;
  return outcome;
}

// The plan of one requested product.
struct PreparedFetchSpec {
  std::string requested_product;
  std::string fetch_product;
  std::vector<std::string> variable_patterns;
  std::optional<std::string> fetch_policy;
  std::optional<std::string> fetch_mode;
  std::optional<std::string> plan_error;
  std::string plan_kind;
  std::optional<std::string> skip;  // why a computed product is skipped
};

bool holds(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A product is planned as render-maps routes it (the same names, by normalize_slug): a direct
// map product by its recipe's fetch plan, a derived or windowed product skipped (render-maps
// computes it); beyond those, one of the model's own files (`file` carries the model, a cycle
// and the first hour), fetched whole. Any other name is refused with render-maps' text.
tl::expected<PreparedFetchSpec, ModuleError> plan_product(const std::string& product, ModelId model,
                                                          velmora_core::ModelRunRequest file) {
  PreparedFetchSpec spec;
  spec.requested_product = product;
  spec.fetch_product = product;
  const std::string slug = normalize_slug(product);
  auto plan = velmora_models::plot_recipe_fetch_plan(slug, model);
  if (plan) {
    spec.fetch_product = plan->product;
    spec.fetch_policy = std::string(velmora_models::to_string(plan->policy));
    spec.fetch_mode = std::string(velmora_models::to_string(plan->mode));
    spec.plan_kind = "plot_recipe_fetch_plan";
    if (plan->mode != velmora_models::PlotRecipeFetchMode::WholeFileStructuredExtract)
      spec.variable_patterns = plan->idx_patterns();
    return spec;
  }
  spec.plan_error = velmora_models::to_string(plan.error());
  if (holds(derived_recipe_slugs(model), slug)) {
    spec.plan_kind = "derived_recipe_no_fetch_plan";
    spec.skip = computed_product_skip_text("derived", "its input fields", model);
    return spec;
  }
  if (auto windowed = parse_windowed_product(slug)) {
    const velmora_products::windowed::HrrrWindowedProduct products[] = {*windowed};
    if (auto allowed = velmora_products::windowed::check_windowed_products_for_routing(model, products); !allowed)
      return tl::unexpected(ModuleError::value_error(velmora_products::windowed::to_string(allowed.error())));
    spec.plan_kind = "windowed_product_no_fetch_plan";
    spec.skip = computed_product_skip_text("windowed", "the hourly fields of every hour of its window", model);
    return spec;
  }
  file.product = product;
  if (velmora_models::names_model_product(file)) {
    // One of the model's own files, fetched whole: nothing failed to plan.
    spec.plan_kind = "direct_product_fallback";
    spec.plan_error.reset();
    return spec;
  }
  return tl::unexpected(ModuleError::value_error(unknown_product_text(product, model)));
}

// What a worker's fault becomes: the item's failed entry naming the worker. Made on the calling
// thread once the workers are done (making text may itself fail for want of memory, which a
// worker thread could not survive).
PrepareFetchOutcome panicked_outcome(const PrepareFetchWorkItem& item, std::size_t thread_index,
                                     const std::exception_ptr& fault) {
  std::string text = "velmora-prepare-fetch-" + std::to_string(thread_index) + " panicked";
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    text += ": ";
    text += e.what();
  } catch (...) {
  }
  return failed_outcome(item, std::move(text));
}

// One item's fetch, or the fault it threw (kept for panicked_outcome), and the worker that ran it.
struct ItemRun {
  std::optional<PrepareFetchOutcome> outcome;
  std::exception_ptr fault;
  std::size_t worker = 0;
};

// The shared state of one run: the next item to take, whether to stop, each item's run.
struct ItemQueue {
  const std::vector<PrepareFetchWorkItem>& items;
  const std::filesystem::path& cache_root;
  bool use_cache = true;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::vector<ItemRun> runs;
};

// Worker `worker` takes items until none is left, the run stops or an interrupt is requested
// (looked at before each item); an item not taken keeps no outcome. Nothing escapes.
void take_items(ItemQueue& queue, std::size_t worker) noexcept {
  for (;;) {
    if (queue.stop.load() || velmora_core::interrupt::requested()) return;
    const std::size_t i = queue.next.fetch_add(1);
    if (i >= queue.items.size()) return;
    ItemRun& run = queue.runs[i];
    run.worker = worker;
    try {
      run.outcome = prepare_fetch_work_item(queue.items[i], queue.cache_root, queue.use_cache);
    } catch (...) {
      run.fault = std::current_exception();
    }
  }
}

// The pool: min(workers, items) std::jthreads (network waits stay off the compute arena), each
// taking the next item from a shared counter into its own result slot. The OS name is
// "velmora-prepare" (Linux keeps 15 bytes); messages name "velmora-prepare-fetch-{i}". One worker
// (or one item) runs on the calling thread. The outcomes come back in item order; items left
// unrun by an interrupt have none.
tl::expected<std::vector<PrepareFetchOutcome>, ModuleError> run_work_items(
    const std::vector<PrepareFetchWorkItem>& items, std::size_t workers, const std::filesystem::path& cache_root,
    bool use_cache) {
  ItemQueue queue{items, cache_root, use_cache, {0}, {false}, std::vector<ItemRun>(items.size())};
  const std::size_t count = std::min(workers, items.size());
  std::optional<ModuleError> failure;
  if (count < 2) {
    take_items(queue, 0);
  } else {
    std::vector<std::jthread> threads;
    threads.reserve(count);
    for (std::size_t t = 0; t < count; ++t) {
      try {
        threads.emplace_back([&queue, t] {
          pthread_setname_np(pthread_self(), "velmora-prepare");
          take_items(queue, t);
        });
      } catch (const std::system_error& e) {
        failure = ModuleError::runtime_error(ops_message<OpsMessage::ThreadStartFailed>(
            "velmora-prepare-fetch-" + std::to_string(t), std::string_view(e.what())));
        queue.stop.store(true);
        break;
      }
    }
  }  // every started thread is joined here
  if (failure) return tl::unexpected(std::move(*failure));
  std::vector<PrepareFetchOutcome> outcomes;
  outcomes.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    ItemRun& run = queue.runs[i];
    if (run.outcome)
      outcomes.push_back(std::move(*run.outcome));
    else if (run.fault)
      outcomes.push_back(panicked_outcome(items[i], run.worker, run.fault));
  }
  return outcomes;
}

}  // namespace

PrepareFetchOutcome prepare_fetch_work_item(const PrepareFetchWorkItem& item, const std::filesystem::path& cache_root,
                                            bool use_cache) {
  auto fetched = velmora_volumes::fetch_bytes_checked(item.request, cache_root, use_cache);
  if (!fetched) return failed_outcome(item, velmora_io::to_string(fetched.error()));
  auto entry = entry_of<PreparedFetchEntry>(item);
  entry.fetch_policy = item.fetch_policy;
  entry.fetch_mode = item.fetch_mode;
  // The mode names how the bytes came, fresh or from the cache: a source that sends whole files
  // (NOMADS among them) never gives the indexed subset a plan asked for, one that cuts subsets
  // sends the whole file when it has no usable index, and a model file asked for by its name
  // (no plan, no patterns) comes whole. A local archive keeps its plan's mode.
  const velmora_core::SourceId resolved = fetched->result.resolved_source;
  if (!entry.fetch_mode || !velmora_io::is_archive_source(resolved)) {
    using velmora_models::PlotRecipeFetchMode;
    const bool whole = velmora_io::fetch_came_whole(item.request, fetched->result);
    entry.fetch_mode = std::string(velmora_models::to_string(whole ? PlotRecipeFetchMode::WholeFileStructuredExtract
                                                                   : PlotRecipeFetchMode::IndexedSubset));
  }
  entry.source = fetched->result.resolved_source;
  entry.url = fetched->result.resolved_url;
  const auto bytes = static_cast<std::uint64_t>(fetched->result.bytes.size());
  entry.bytes = bytes;
  entry.cache_hit = fetched->from_cache;
  entry.cache_path = lossy_path_text(fetched->bytes_path);
  entry.metadata_path = lossy_path_text(fetched->metadata_path);
  PrepareFetchOutcome outcome;
  outcome.fetch = std::move(entry);
  outcome.index = item.index;
  outcome.bytes = bytes;
  outcome.cache_hit = fetched->from_cache;
  return outcome;
}

tl::expected<std::string, ModuleError> prepare_model_data_json_impl(PrepareModelDataRequestJson request) {
  auto model = parse_model(request.model ? *request.model : "hrrr");
  if (!model) return tl::unexpected(std::move(model.error()));
  if (auto date = check_request_date(request.date_yyyymmdd, "prepare-model-data"); !date)
    return tl::unexpected(date.error());
  auto source = parse_optional_source(request.source);
  if (!source) return tl::unexpected(std::move(source.error()));
  // A named source that does not carry the model would be asked for nothing: refused before any
  // request, naming the sources the model has, as render-maps refuses it.
  if (*source)
    if (auto unserved = velmora_models::unserved_source_text(*model, **source))
      return tl::unexpected(ModuleError::value_error(std::move(*unserved)));
  if (auto usable = check_folder_member("cache_dir", request.cache_dir); !usable) return tl::unexpected(usable.error());
  // The products are planned, and an unknown one refused, before anything is looked up or
  // fetched. An empty list is refused as render-maps refuses it.
  if (request.products && request.products->empty())
    return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::MemberEmpty>("products")));
  const std::vector<std::string> products =
      request.products ? *request.products : std::vector<std::string>{default_render_product(*model)};
  const std::uint16_t first_hour = request.forecast_hours && !request.forecast_hours->empty()
                                       ? request.forecast_hours->front()
                                       : request.forecast_hour.value_or(0);
  auto named_cycle = velmora_core::CycleSpec::make(*request.date_yyyymmdd, request.cycle_utc.value_or(0));
  if (!named_cycle) named_cycle = velmora_core::CycleSpec::make(*request.date_yyyymmdd, 0);
  if (!named_cycle) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(named_cycle.error())));
  std::vector<PreparedFetchSpec> specs;
  for (const std::string& product : products) {
    auto spec = plan_product(product, *model, velmora_core::ModelRunRequest{*model, *named_cycle, first_hour, {}});
    if (!spec) return tl::unexpected(std::move(spec.error()));
    specs.push_back(std::move(*spec));
  }
  std::string date = *request.date_yyyymmdd;
  std::uint8_t cycle_hour = 0;
  std::optional<velmora_core::SourceId> run_source = *source;
  if (request.cycle_utc) {
    cycle_hour = *request.cycle_utc;
  } else {
    auto latest = velmora_models::latest_available_run(*model, *source, date);
    if (!latest) return tl::unexpected(ModuleError::runtime_error(velmora_models::to_string(latest.error())));
    date = latest->cycle.date_yyyymmdd();
    cycle_hour = latest->cycle.hour_utc();
    if (!run_source) run_source = latest->source;
  }
  auto cycle = velmora_core::CycleSpec::make(date, cycle_hour);
  if (!cycle) return tl::unexpected(ModuleError::value_error(velmora_core::to_string(cycle.error())));
  const std::filesystem::path cache_root =
      request.cache_dir ? std::filesystem::path(*request.cache_dir) : default_render_maps_cache_dir();
  const bool use_cache = request.use_cache.value_or(true) && !request.no_cache.value_or(false);
  std::vector<std::uint16_t> hours;
  if (request.forecast_hours && !request.forecast_hours->empty())
    hours = *request.forecast_hours;
  else
    hours = {request.forecast_hour.value_or(0)};
  const auto start = std::chrono::steady_clock::now();

  // Planning.
  std::vector<PrepareErrorEntry> planning_errors;
  std::uint64_t skipped = 0;
  std::vector<PrepareFetchWorkItem> items;
  std::set<std::tuple<std::uint16_t, std::string, std::vector<std::string>>> seen;
  std::uint64_t ordinal = 0;
  const std::uint16_t max_hour = velmora_models::max_request_forecast_hour(*model);
  for (PreparedFetchSpec& spec : specs) {
    if (spec.skip) {
      PrepareErrorEntry entry;
      entry.requested_product = spec.requested_product;
      entry.fetch_product = spec.fetch_product;
      entry.plan_kind = spec.plan_kind;
      entry.variable_patterns.emplace();
      entry.plan_error = spec.plan_error;
      entry.stage = "plan_fetch";
      entry.skipped = true;
      entry.error = std::move(*spec.skip);
      planning_errors.push_back(std::move(entry));
      ++skipped;
      continue;
    }
    for (std::uint16_t hour : hours) {
      if (!seen.emplace(hour, spec.fetch_product, spec.variable_patterns).second) continue;
      const std::uint64_t index = ordinal++;
      // An hour past the model's limit, or one that the named run does not publish, is refused
      // here: no request goes out for it.
      std::optional<std::string> refusal;
      if (hour > max_hour)
        refusal =
            velmora_core::to_string(velmora_core::VelmoraError(velmora_core::velmora_error::InvalidForecastHour{hour}));
      else if (request.cycle_utc)
        refusal = unpublished_request_hour(*model, run_source, cycle_hour, hour);
      if (refusal) {
        PrepareErrorEntry entry;
        entry.requested_product = spec.requested_product;
        entry.fetch_product = spec.fetch_product;
        entry.forecast_hour = hour;
        entry.plan_error = spec.plan_error;
        entry.stage = "build_request";
        entry.error = std::move(*refusal);
        planning_errors.push_back(std::move(entry));
        continue;
      }
      PrepareFetchWorkItem item;
      item.requested_product = spec.requested_product;
      item.fetch_product = spec.fetch_product;
      item.variable_patterns = spec.variable_patterns;
      item.fetch_policy = spec.fetch_policy;
      item.fetch_mode = spec.fetch_mode;
      item.plan_error = spec.plan_error;
      item.plan_kind = spec.plan_kind;
      item.request.request = velmora_core::ModelRunRequest{*model, *cycle, hour, spec.fetch_product};
      item.request.source_override = run_source;
      item.request.variable_patterns = spec.variable_patterns;
      item.index = index;
      item.forecast_hour = hour;
      items.push_back(std::move(item));
    }
  }

  // Fetching. Every fetch through the cache stores below the cache root: a root that cannot be
  // made ends the request with its path named, instead of failing each fetch alike.
  if (use_cache && !items.empty() && !velmora_io::is_archive_source(run_source))
    if (auto made = velmora_core::files::create_folder(cache_root, "cache_dir"); !made)
      return tl::unexpected(ModuleError::runtime_error(std::move(made.error())));
  const std::uint64_t workers = std::max<std::uint64_t>(request.download_workers.value_or(1), 1);
  auto ran = run_work_items(items, static_cast<std::size_t>(std::min<std::uint64_t>(workers, items.size())), cache_root,
                            use_cache);
  if (!ran) return tl::unexpected(std::move(ran.error()));
  // Stopped by Ctrl-C: no report of a half-done run (what was fetched stays in the cache).
  if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
  std::vector<PrepareFetchOutcome> outcomes = std::move(*ran);
  std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.index < b.index; });

  PrepareModelDataReport report;
  report.errors = std::move(planning_errors);
  for (PrepareFetchOutcome& outcome : outcomes) {
    if (outcome.fetch) {
      report.prepared.push_back(std::move(*outcome.fetch));
      report.total_bytes += outcome.bytes;
      if (outcome.cache_hit) ++report.cache_hits;
    } else if (outcome.error) {
      report.errors.push_back(std::move(*outcome.error));
    }
  }
  report.error_count = report.errors.size();
  report.fatal_error_count = report.error_count > skipped ? report.error_count - skipped : 0;
  report.ok = !report.prepared.empty() || report.fatal_error_count == 0;
  report.partial = !report.prepared.empty() && report.fatal_error_count > 0;
  report.model = *model;
  report.date_yyyymmdd = cycle->date_yyyymmdd();
  report.cycle_utc = cycle->hour_utc();
  report.source = run_source;
  report.forecast_hours = std::move(hours);
  report.requested_products = products;
  report.cache_root = lossy_path_text(cache_root);
  report.use_cache = use_cache;
  report.download_workers = workers;
  report.planned_fetch_count = items.size();
  report.prepared_count = report.prepared.size();
  report.skipped_fetch_count = skipped;
  report.elapsed_ms = static_cast<std::uint64_t>(velmora_core::numeric::elapsed_ms(start));
  auto written = json::write_sorted(report);
  if (!written) return tl::unexpected(ModuleError::runtime_error(written.error().to_string()));
  return std::move(*written);
}

}  // namespace velmora_python

namespace velmora_core::json {

namespace vpy = velmora_python;

const RecordSpec<vpy::PreparedFetchEntry>& Codec<vpy::PreparedFetchEntry>::spec() {
  using R = vpy::PreparedFetchEntry;
  static const RecordSpec<R> s{"PreparedFetchEntry",
                               {
                                   field("requested_product", &R::requested_product),
                                   field("fetch_product", &R::fetch_product),
                                   field("plan_kind", &R::plan_kind),
                                   field("forecast_hour", &R::forecast_hour),
                                   field("variable_patterns", &R::variable_patterns),
                                   field("plan_error", &R::plan_error),
                                   field("fetch_policy", &R::fetch_policy),
                                   field("fetch_mode", &R::fetch_mode),
                                   field("source", &R::source),
                                   field("url", &R::url),
                                   field("bytes", &R::bytes),
                                   field("cache_hit", &R::cache_hit),
                                   field("cache_path", &R::cache_path),
                                   field("metadata_path", &R::metadata_path),
                               }};
  return s;
}

const RecordSpec<vpy::PrepareErrorEntry>& Codec<vpy::PrepareErrorEntry>::spec() {
  using R = vpy::PrepareErrorEntry;
  static const RecordSpec<R> s{"PrepareErrorEntry",
                               {
                                   field("requested_product", &R::requested_product),
                                   field("fetch_product", &R::fetch_product),
                                   field("plan_kind", &R::plan_kind, {.skip_if_none = true}),
                                   field("forecast_hour", &R::forecast_hour, {.skip_if_none = true}),
                                   field("variable_patterns", &R::variable_patterns, {.skip_if_none = true}),
                                   field("plan_error", &R::plan_error),
                                   field("stage", &R::stage),
                                   field("skipped", &R::skipped, {.skip_if_none = true}),
                                   field("error", &R::error),
                               }};
  return s;
}

const RecordSpec<vpy::PrepareModelDataReport>& Codec<vpy::PrepareModelDataReport>::spec() {
  using R = vpy::PrepareModelDataReport;
  static const RecordSpec<R> s{"PrepareModelDataReport",
                               {
                                   field("schema", &R::schema),
                                   field("ok", &R::ok),
                                   field("partial", &R::partial),
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("source", &R::source),
                                   field("forecast_hours", &R::forecast_hours),
                                   field("requested_products", &R::requested_products),
                                   field("cache_root", &R::cache_root),
                                   field("use_cache", &R::use_cache),
                                   field("download_workers", &R::download_workers),
                                   field("planned_fetch_count", &R::planned_fetch_count),
                                   field("prepared_count", &R::prepared_count),
                                   field("error_count", &R::error_count),
                                   field("fatal_error_count", &R::fatal_error_count),
                                   field("skipped_fetch_count", &R::skipped_fetch_count),
                                   field("cache_hits", &R::cache_hits),
                                   field("total_bytes", &R::total_bytes),
                                   field("elapsed_ms", &R::elapsed_ms),
                                   field("prepared", &R::prepared),
                                   field("errors", &R::errors),
                               }};
  return s;
}

}  // namespace velmora_core::json
