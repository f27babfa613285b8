// The plan fetch: every fetch key of a plan downloaded once, in waves on the I/O threads.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/fetch.hpp"
#include "velmora_volumes/missing_input.hpp"

namespace velmora_pipeline {

using velmora_core::SourceId;

namespace {

// At most this many downloads at a time against NOMADS.
constexpr std::size_t kNomadsParallelism = 3;
// The derived products ask for the native bundles of their native thermodynamics routes under
// names made from "thermo-native:{}", without patterns: such a bundle needs the whole file.
constexpr std::string_view kThermoNativePrefix = "thermo-native:";

// True when any alias of the bundle is a thermo-native family with no variable patterns; one such
// alias is enough to make the whole key fetch the whole file.
bool wants_whole_file(const PlannedBundle& bundle) {
  return std::any_of(bundle.aliases.begin(), bundle.aliases.end(), [](const PlannedFamilyAlias& a) {
    return a.variable_patterns.empty() && a.logical_family && a.logical_family->starts_with(kThermoNativePrefix);
  });
}

// Appends the pattern unless it is already present, so the list keeps first-seen order without
// duplicates.
void add_once(std::vector<std::string>& list, const std::string& pattern) {
  if (std::find(list.begin(), list.end(), pattern) == list.end()) list.push_back(pattern);
}

// A download that did not work out: its display text, and whether the file was not to be had
// (velmora_volumes/missing_input.hpp) rather than a fault of the run.
struct FetchFailure {
  std::string text;
  // Set only when the error was an IoError that velmora_volumes::missing_input accepts; run
  // faults, core errors and exceptions leave it false.
  bool missing_input = false;
};
using Outcome = tl::expected<FetchedBundleBytes, FetchFailure>;

// Wraps text as a failure that is not a missing input, for worker faults and exceptions.
tl::unexpected<FetchFailure> run_fault(std::string text) { return tl::make_unexpected(FetchFailure{std::move(text)}); }

// fetch_one with its failure as display text; an exception becomes the panicked text.
Outcome fetch_outcome(const std::vector<PlannedBundle>& bundles, const BundleFetchKey& key,
                      const PlanLoadOptions& options) {
  // Catches every exception so that one failing download becomes an outcome for its own key
  // instead of escaping the worker.
  try {
    auto fetched = fetch_one(bundles, key, options);
    if (!fetched) {
      // Only an I/O error can mark the input as missing; a bad forecast hour or cycle, which come
      // back as core errors, always counts as a run fault.
      const velmora_io::IoError* io = fetched.error().get<velmora_io::IoError>();
      return tl::make_unexpected(
          FetchFailure{to_string(fetched.error()), io != nullptr && velmora_volumes::missing_input(*io)});
    }
    return std::move(*fetched);
  } catch (const std::exception& e) {
    return run_fault(fetch_worker_panicked(e.what()));
  } catch (...) {
    return run_fault(fetch_worker_panicked("unknown exception"));
  }
}

// The outcomes of one group of keys, downloaded at once on the I/O threads. A group whose threads
// cannot be had gives each of its keys that failure; no key is left without an outcome.
void fetch_group(const std::vector<PlannedBundle>& bundles, const std::vector<BundleFetchKey>& keys, std::size_t begin,
                 std::size_t end, const PlanLoadOptions& options, std::vector<Outcome>& outcomes) {
  // Keys begin to end share one call to run_on_io_threads; index i writes only outcomes[begin +
  // i], so the workers touch disjoint slots of the shared vector.
  const std::size_t n = end - begin;
  try {
    const auto faults = options.run_on_io_threads(
        n, [&](std::size_t i) { outcomes[begin + i] = fetch_outcome(bundles, keys[begin + i], options); });
    // A fault reported for index i replaces whatever that worker wrote; when faults is shorter
    // than n, the later slots keep what their workers wrote.
    for (std::size_t i = 0; i < n; ++i) {
      if (i < faults.size() && faults[i]) outcomes[begin + i] = run_fault(fetch_worker_panicked(faults[i]->what));
    }
  } catch (const std::exception& e) {
    // If the call itself throws, every key of this group is overwritten with the could-not-start
    // text.
    for (std::size_t i = begin; i < end; ++i)
      outcomes[i] = run_fault(pipeline_text<PipelineMessage::FetchWorkerCouldNotStart>(e.what()));
  } catch (...) {
    for (std::size_t i = begin; i < end; ++i)
      outcomes[i] = run_fault(pipeline_text<PipelineMessage::FetchWorkerCouldNotStart>("unknown exception"));
  }
}

}  // namespace

// Shared by fetch_outcome for caught exceptions and by fetch_group for faults the I/O threads
// report.
std::string fetch_worker_panicked(std::string_view what) {
  return pipeline_text<PipelineMessage::FetchWorkerPanicked>(what);
}

// Looks up by the bundle's fetch key, so bundles that share a key share the same fetched bytes;
// null when that key has no bytes.
const FetchedBundleBytes* LoadedBundleSet::fetched_for(const PlannedBundle& bundle) const {
  const auto it = fetched.find(bundle.fetch_key());
  return it == fetched.end() ? nullptr : &it->second;
}

// Unlike fetch failures, which are keyed by fetch key, these failures are keyed by bundle id.
const std::string* LoadedBundleSet::bundle_failure(const PlannedBundle& bundle) const {
  const auto it = bundle_failures.find(bundle.id);
  return it == bundle_failures.end() ? nullptr : &it->second;
}

bool LoadedBundleSet::bundle_input_missing(const PlannedBundle& bundle) const {
  return missing_bundles.contains(bundle.id);
}

// Pairs the decodes of the first planned surface-analysis and pressure-analysis bundles at the
// set's forecast hour; if either decode is absent, the error text gives one line per absent
// family.
tl::expected<SurfacePressurePair, std::string> require_surface_pressure_pair(const LoadedBundleSet& set) {
  const auto first_of = [&](CanonicalBundleDescriptor family) -> const PlannedBundle* {
    for (const auto& b : set.plan.bundles)
      if (b.id.bundle == family && b.id.forecast_hour == set.forecast_hour) return &b;
    return nullptr;
  };
  const PlannedBundle* surface = first_of(CanonicalBundleDescriptor::SurfaceAnalysis);
  const PlannedBundle* pressure = first_of(CanonicalBundleDescriptor::PressureAnalysis);
  // A family with no planned bundle is handled like one whose decode is absent.
  const auto s = surface ? set.surface_decodes.find(surface->id) : set.surface_decodes.end();
  const auto p = pressure ? set.pressure_decodes.find(pressure->id) : set.pressure_decodes.end();
  if (s != set.surface_decodes.end() && p != set.pressure_decodes.end())
    return SurfacePressurePair{surface, &s->second, pressure, &p->second};

  // The line of a family without a decode.
  const auto line = [&](std::string_view family, const PlannedBundle* bundle) {
    // Reasons are tried in order: not planned, with the hour padded to three digits (6 reads 006),
    // then a recorded bundle failure, else a missing payload that reports whether bytes were
    // fetched for it.
    if (!bundle)
      return pipeline_text<PipelineMessage::BundleNotPlanned>(family,
                                                              velmora_core::text::zero_pad(set.forecast_hour, 3));
    if (const std::string* failure = set.bundle_failure(*bundle))
      return pipeline_text<PipelineMessage::BundleFailed>(family, *failure);
    return pipeline_text<PipelineMessage::BundleMissingPayload>(family, set.fetched_for(*bundle) ? "true" : "false",
                                                                "false", bundle->planned_product);
  };
  // Only a family that is not there is named: a family that decoded is no part of the failure.
  std::string text;
  if (s == set.surface_decodes.end()) text = line("surface", surface);
  // With both absent the text is the surface line, "; ", then the pressure line; with one absent
  // there is no separator.
  if (p == set.pressure_decodes.end()) text += (text.empty() ? "" : "; ") + line("pressure", pressure);
  return tl::make_unexpected(std::move(text));
}

// Builds the variable patterns for one download, where an empty list means the whole file. NOMADS
// keys always take whole files; otherwise each bundle on the key adds its product's patterns and
// its aliases' patterns, and any bundle that wants the whole file empties the list for the key.
std::vector<std::string> fetch_request_patterns(const std::vector<PlannedBundle>& bundles, const BundleFetchKey& key) {
  if (key.source == SourceId::Nomads) return {};  // whole files from NOMADS
  std::vector<std::string> patterns;
  for (const auto& bundle : bundles) {
    if (bundle.fetch_key() != key) continue;
    if (wants_whole_file(bundle)) return {};
    std::vector<std::string> own =
        velmora_volumes::bundle_fetch_variable_patterns(bundle.id.model, bundle.id.bundle, bundle.planned_product);
    for (const auto& alias : bundle.aliases)
      for (const auto& pattern : alias.variable_patterns) add_once(own, pattern);
    // A bundle with no patterns of its own or from aliases empties the request, because a partial
    // file would lack the fields it reads.
    if (own.empty()) return {};  // this bundle needs the whole file
    for (const auto& pattern : own) add_once(patterns, pattern);
  }
  return patterns;
}

// The patterns handed to the checked fetch as needed; empty whenever the request takes the whole
// file, so a whole file is never checked against a pattern list.
std::vector<std::string> fetch_needed_patterns(const std::vector<PlannedBundle>& bundles, const BundleFetchKey& key) {
  if (fetch_request_patterns(bundles, key).empty()) return {};
  std::vector<std::string> patterns;
  for (const auto& bundle : bundles) {
    if (bundle.fetch_key() != key) continue;
    // For example, a NativeAnalysis bundle whose two aliases both list patterns adds only those
    // alias patterns; with no aliases, or with one alias lacking patterns, its product's patterns
    // are added too.
    const bool own_fields_only = bundle.id.bundle == CanonicalBundleDescriptor::NativeAnalysis &&
                                 !bundle.aliases.empty() &&
                                 std::all_of(bundle.aliases.begin(), bundle.aliases.end(),
                                             [](const PlannedFamilyAlias& a) { return !a.variable_patterns.empty(); });
    if (!own_fields_only)
      for (const auto& pattern :
           velmora_volumes::bundle_fetch_variable_patterns(bundle.id.model, bundle.id.bundle, bundle.planned_product))
        add_once(patterns, pattern);
    for (const auto& alias : bundle.aliases)
      for (const auto& pattern : alias.variable_patterns) add_once(patterns, pattern);
  }
  return patterns;
}

// Downloads one fetch key: it checks the forecast hour for the model and builds the cycle before
// any request is sent, times the fetch, then moves the bytes out of the result into the file
// record.
tl::expected<FetchedBundleBytes, PipelineError> fetch_one(const std::vector<PlannedBundle>& bundles, BundleFetchKey key,
                                                          const PlanLoadOptions& options) {
  velmora_io::FetchRequest request;
  request.variable_patterns = fetch_request_patterns(bundles, key);
  if (auto hour = velmora_volumes::check_forecast_hour(key.model, key.forecast_hour); !hour)
    return tl::make_unexpected(PipelineError::core(std::move(hour.error())));
  auto cycle = velmora_core::CycleSpec::make(key.date_yyyymmdd, key.hour_utc);
  if (!cycle) return tl::make_unexpected(PipelineError::core(std::move(cycle.error())));
  request.request = velmora_core::ModelRunRequest{key.model, std::move(*cycle), key.forecast_hour, key.native_product};
  request.source_override = key.source;  // downloads are pinned to the plan's source
  request.earth2_ensemble = options.earth2_ensemble;

  const auto start = std::chrono::steady_clock::now();
  // An injected options.fetch replaces the default and is given no needed-pattern list; only the
  // default checked fetch receives one.
  auto result = options.fetch ? options.fetch(request, options.cache_root, options.use_cache)
                              : velmora_volumes::fetch_bytes_checked(request, options.cache_root, options.use_cache,
                                                                     fetch_needed_patterns(bundles, key));
  const auto fetch_ms = velmora_core::numeric::elapsed_ms(start);
  if (!result) return tl::make_unexpected(PipelineError::io(std::move(result.error())));

  FetchedBundleBytes out;
  out.key = std::move(key);
  out.fetch_ms = fetch_ms;
  // The bytes are moved into out.file.bytes and the result's copy is reset, so fetch_result keeps
  // the metadata without holding the bytes a second time.
  out.file.bytes = std::move(result->result.bytes);
  result->result.bytes = {};
  out.file.fetch_request = std::move(request);
  out.file.fetch_result = std::move(*result);
  return out;
}

// Fetches each fetch key of the plan once and records, per key, either its bytes or its failure
// text; the plan moves into the returned set, so callers read it from there.
LoadedBundleSet fetch_execution_plan(ExecutionPlan plan, const PlanLoadOptions& options) {
  LoadedBundleSet set;
  set.date_yyyymmdd = plan.date_yyyymmdd;
  set.hour_utc = plan.hour_utc;
  set.source = plan.source;
  set.model = plan.model;
  set.forecast_hour = plan.forecast_hour;
  set.plan = std::move(plan);

  const std::vector<BundleFetchKey> keys = set.plan.fetch_keys();
  const std::size_t n = keys.size();
  // Every key ends with an outcome: one its download gave, or this text if none ran it.
  std::vector<Outcome> outcomes(n, run_fault(pipeline_text<PipelineMessage::FetchWorkerDidNotRun>()));
  // With no key or one key the fetch runs on the calling thread, without the I/O threads.
  if (n <= 1) {
    for (std::size_t i = 0; i < n; ++i) outcomes[i] = fetch_outcome(set.plan.bundles, keys[i], options);
  } else {
    // NOMADS keys run in waves of at most three; other sources run all keys as one group. For
    // example, 7 NOMADS keys run as [0,3), [3,6) and [6,7).
    const std::size_t group = set.plan.source == SourceId::Nomads ? std::min(n, kNomadsParallelism) : n;
    for (std::size_t begin = 0; begin < n; begin += group)
      fetch_group(set.plan.bundles, keys, begin, std::min(n, begin + group), options, outcomes);
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (outcomes[i]) {
      // The total adds up the per-key times, so with parallel downloads it can exceed the wall
      // time.
      set.fetch_ms += outcomes[i]->fetch_ms;
      set.fetched.emplace(keys[i], std::move(*outcomes[i]));
    } else {
      // A missing-input failure is recorded both in missing_fetches and, with its text, in
      // fetch_failures.
      if (outcomes[i].error().missing_input) set.missing_fetches.insert(keys[i]);
      set.fetch_failures.emplace(keys[i], std::move(outcomes[i].error().text));
    }
  }
  return set;
}

}  // namespace velmora_pipeline
