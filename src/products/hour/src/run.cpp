/*
 * Runs one forecast hour's non-ECAPE products over several map domains.
 * `run_model_non_ecape_hour_multi_domain_with` checks the domains, prepares the hour's shared data
 * once, then fans the domains out over bounded workers. Each domain writes a "running" manifest
 * into its folder and runs up to three lanes (direct, derived, windowed), either in turn or on
 * threads. It then publishes a finished or failed manifest. Every failure path publishes the
 * failed manifest before the error returns or the fault is re-raised, and freed memory goes back
 * to the system after each domain and after the hour.
 */
#include "velmora_products/hour/run.hpp"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/lanes.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_pipeline/provenance.hpp"
#include "velmora_products/common/jobs.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/hour/artifacts.hpp"
#include "velmora_products/hour/choices.hpp"

namespace velmora_products::hour {

namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;
namespace vp = velmora_pipeline;

// Each lane's report; an empty optional means the lane was not requested, or the fan-out ended
// before its result was taken.
struct LaneReports {
  std::optional<vp::DirectBatchReport> direct;
  std::optional<vp::DerivedBatchReport> derived;
  std::optional<vp::HrrrWindowedBatchReport> windowed;
};

// A lane that threw: its name and what it threw.
struct LaneFault {
  std::string_view lane;
  std::exception_ptr fault;
};

// The "lane panicked" text for `lane`; a null fault stands for a thread that ended with neither a
// result nor an exception.
std::string lane_panicked_text(std::string_view lane, std::exception_ptr fault) {
  return vp::to_string(vp::lane_panicked(lane, std::move(fault)));
}

// A requested lane with no function in the table is an error (LaneNotAvailable), not a skipped
// lane; otherwise the job's result passes through unchanged.
template <class Report>
tl::expected<Report, HourError> call_lane(std::string_view lane, const HourLaneFunction<Report>& job,
                                          const DomainLaneContext& context) {
  if (!job) return tl::unexpected(hour_error<HourMessage::LaneNotAvailable>(lane));
  return job(context);
}

// What a fan-out ends with: the reports or the deciding error, and a fault to re-raise after the
// failed manifest is published (an inline lane that threw, or a thread-mode lane that threw after
// an earlier lane's error had decided the outcome).
struct FanoutOutcome {
  tl::expected<LaneReports, HourError> result;
  std::optional<LaneFault> fault;
};

// Which lanes run; the domain run sets each flag when that lane's requested list is non-empty.
struct LaneSet {
  bool direct = false;
  bool derived = false;
  bool windowed = false;
};

// Runs the requested lanes on the calling thread in the fixed order direct, derived, windowed. The
// first error returns at once, so later lanes never start and earlier reports are dropped. Unlike
// the threaded path, the lane's error is returned without the lane-name wrapper. `current` tracks
// the running lane so the catch can name it: if derived throws, the text names "derived" and the
// fault rides along for re-raising.
FanoutOutcome run_lanes_inline(const HourLaneTable& lanes, const LaneSet& set, const DomainLaneContext& context) {
  LaneReports reports;
  std::string_view current;
  try {
    if (set.direct) {
      current = "direct";
      auto report = call_lane(current, lanes.direct, context);
      if (!report) return {tl::unexpected(std::move(report.error())), std::nullopt};
      reports.direct = std::move(*report);
    }
    if (set.derived) {
      current = "derived";
      auto report = call_lane(current, lanes.derived, context);
      if (!report) return {tl::unexpected(std::move(report.error())), std::nullopt};
      reports.derived = std::move(*report);
    }
    if (set.windowed) {
      current = "windowed";
      auto report = call_lane(current, lanes.windowed, context);
      if (!report) return {tl::unexpected(std::move(report.error())), std::nullopt};
      reports.windowed = std::move(*report);
    }
  } catch (...) {
    // Kept both in the text and as the fault, so the caller can publish the failed manifest first
    // and rethrow afterwards.
    auto fault = std::current_exception();
    return {tl::unexpected(lane_panicked_text(current, fault)), LaneFault{current, fault}};
  }
  return {std::move(reports), std::nullopt};
}

// One lane thread's outcome slot: the report, the "{lane} lane failed: ..." text, or a fault.
template <class Report>
struct LaneSlot {
  // Stays empty if the job threw before a value was stored; `take` then reads the fault instead.
  std::optional<tl::expected<Report, HourError>> outcome;
  std::exception_ptr fault;
};

template <class Report>
std::jthread start_lane_thread(std::string_view lane, const HourLaneFunction<Report>& job,
                               const DomainLaneContext& context, LaneSlot<Report>& slot) {
  // The thread holds `job`, `context` and `slot` by reference, so all three must outlive it;
  // `run_lanes_threaded` joins every thread before it reads any slot.
  return std::jthread([lane, &job, &context, &slot] {
    try {
      auto report = call_lane(lane, job, context);
      if (report)
        slot.outcome = std::move(*report);
      else
        slot.outcome =
            tl::unexpected<HourError>(vp::to_string(vp::lane_error(lane, std::string_view(report.error().text()))));
    } catch (...) {
      // The exception is stored rather than allowed to escape, because an exception leaving a
      // thread function calls std::terminate.
      slot.fault = std::current_exception();
    }
  });
}

FanoutOutcome run_lanes_threaded(const HourLaneTable& lanes, const LaneSet& set, const DomainLaneContext& context) {
  LaneSlot<vp::DirectBatchReport> direct;
  LaneSlot<vp::DerivedBatchReport> derived;
  LaneSlot<vp::HrrrWindowedBatchReport> windowed;
  {
    std::vector<std::jthread> threads;
    // At most three lanes, so the vector never reallocates while threads are pushed.
    threads.reserve(3);
    if (set.direct) threads.push_back(start_lane_thread("direct", lanes.direct, context, direct));
    if (set.derived) threads.push_back(start_lane_thread("derived", lanes.derived, context, derived));
    if (set.windowed) threads.push_back(start_lane_thread("windowed", lanes.windowed, context, windowed));
    // All lanes finish before any outcome is read, so a slow lane delays the result even when
    // another has already failed.
    for (auto& thread : threads) thread.join();
  }
  FanoutOutcome outcome{LaneReports{}, std::nullopt};
  // The result is decided by the first failing lane in direct, derived, windowed order, not by
  // which lane finished first.
  bool decided = false;
  // Once the result is decided, later lanes contribute only their fault: the first such fault is
  // kept for re-raising, and their errors and reports are dropped. For example, if direct returns
  // an error and derived throws, the result is direct's error and derived's exception is rethrown
  // after the failed manifest is published.
  const auto take = [&](std::string_view lane, bool exists, auto& slot, auto& report_out) {
    if (!exists) return;
    if (decided) {
      if (slot.fault && !outcome.fault) outcome.fault = LaneFault{lane, slot.fault};
      return;
    }
    if (slot.fault) {
      outcome.result = tl::unexpected<HourError>(lane_panicked_text(lane, slot.fault));
      decided = true;
    } else if (!slot.outcome) {
      // No outcome and no fault: reported as a panic with a null fault.
      outcome.result = tl::unexpected<HourError>(lane_panicked_text(lane, nullptr));
      decided = true;
    } else if (!*slot.outcome) {
      outcome.result = tl::unexpected<HourError>(std::move(slot.outcome->error()));
      decided = true;
    } else {
      report_out = std::move(**slot.outcome);
    }
  };
  LaneReports reports;
  take("direct", set.direct, direct, reports.direct);
  take("derived", set.derived, derived, reports.derived);
  take("windowed", set.windowed, windowed, reports.windowed);
  // Set only when every requested lane produced a report.
  if (!decided) outcome.result = std::move(reports);
  return outcome;
}

// `runner_count` counts requested lanes, whether or not they produced anything. Output paths run
// direct, then derived, then windowed. For example, 3 direct recipes and 2 windowed products give
// `output_count` 5.
vp::HrrrNonEcapeHourSummary summary_of(const LaneReports& reports, const LaneSet& set) {
  vp::HrrrNonEcapeHourSummary summary;
  summary.runner_count = static_cast<std::uint64_t>(set.direct) + static_cast<std::uint64_t>(set.derived) +
                         static_cast<std::uint64_t>(set.windowed);
  if (reports.direct) {
    summary.direct_rendered_count = reports.direct->recipes.size();
    for (const auto& recipe : reports.direct->recipes) summary.output_paths.push_back(recipe.output_path);
  }
  if (reports.derived) {
    summary.derived_rendered_count = reports.derived->recipes.size();
    for (const auto& recipe : reports.derived->recipes) summary.output_paths.push_back(recipe.output_path);
  }
  if (reports.windowed) {
    summary.windowed_rendered_count = reports.windowed->products.size();
    summary.windowed_blocker_count = reports.windowed->blockers.size();
    for (const auto& product : reports.windowed->products) summary.output_paths.push_back(product.output_path);
  }
  summary.output_count = summary.output_paths.size();
  return summary;
}

// The failed manifest of a domain whose lanes or run ended with `text`: published to the canonical
// path and the attempt copy; a failure of this publication is not reported.
void publish_failed_manifest(vp::RunPublicationManifest manifest, const std::filesystem::path& manifest_path,
                             const std::filesystem::path& domain_dir, std::string_view label, std::string text) {
  // The manifest arrives by value, so the caller's copy keeps its Running state; the publish
  // result is discarded on purpose.
  manifest.state = vp::RunPublicationState::Failed;
  manifest.finished_unix_ms = vp::unix_ms_now();
  manifest.detail = std::move(text);
  (void)vp::publish_run_manifest_with_attempt(manifest_path, domain_dir, label, manifest);
}

}  // namespace

// Both variables are read once here and carried in the settings, not reread per domain.
HourRunSettings hour_run_settings_from_environment() {
  HourRunSettings settings;
  settings.domain_jobs_variable = read_domain_jobs_variable();
  settings.lane_concurrency_variable = read_lane_concurrency_variable();
  return settings;
}

// The map name stem with "_non_ecape_hour" appended; it names this domain's manifest files and the
// manifest's run label.
std::string domain_run_label(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                             std::uint16_t forecast_hour, std::string_view domain_slug) {
  return velmora_products::common::map_name_stem(model, date_yyyymmdd, cycle_utc, forecast_hour, domain_slug) +
         "_non_ecape_hour";
}

std::string domain_run_kind(velmora_core::ModelId model) {
  return velmora_products::common::model_file_part(model) + "_non_ecape_hour";
}

// Steps run in order: folder, running manifest, lanes, interrupt check, report folding, final
// publication. Once the running manifest is written, every return or throw leaves a final state
// behind.
tl::expected<NonEcapeDomainReport, HourError> run_prepared_non_ecape_domain(const NonEcapeMultiDomainRequest& request,
                                                                            const PreparedNonEcapeHour& hour,
                                                                            const DomainSpec& domain,
                                                                            const HourRunSettings& settings) {
  const auto start = Clock::now();
  const std::filesystem::path domain_dir = request.out_dir / domain.slug;
  // The folder must exist before any manifest can be written into it.
  if (auto made = velmora_core::files::create_folder(domain_dir, "domain folder"); !made)
    return tl::unexpected(std::move(made.error()));
  const std::string& date = hour.run.cycle.date_yyyymmdd();
  const std::uint8_t cycle = hour.run.cycle.hour_utc();
  const std::string label = domain_run_label(request.model, date, cycle, request.forecast_hour, domain.slug);
  const std::filesystem::path manifest_path = domain_dir / vp::canonical_manifest_file_name(label);

  vp::RunPublicationManifest manifest;
  manifest.schema_version = vp::kRunManifestSchemaVersion;
  manifest.run_kind = domain_run_kind(request.model);
  manifest.run_label = label;
  manifest.output_root = domain_dir;
  // The attempt start and the run start share one timestamp.
  manifest.attempt_id = vp::new_attempt_id();
  manifest.attempt_started_unix_ms = vp::unix_ms_now();
  manifest.started_unix_ms = manifest.attempt_started_unix_ms;
  manifest.model = std::string(velmora_core::slug(request.model));
  manifest.date_yyyymmdd = date;
  manifest.cycle_utc = cycle;
  manifest.forecast_hour = request.forecast_hour;
  manifest.source = std::string(velmora_core::slug(hour.run.source));
  manifest.domain_slug = domain.slug;
  // Artifacts are planned up front; the lane reports later mark theirs, and
  // `fail_unreported_artifacts` fails whatever no lane reported.
  manifest.artifacts = planned_domain_artifacts(hour.requested, request.model, date, cycle, request.forecast_hour,
                                                domain.slug, request.ensemble);
  manifest.build_provenance =
      vp::capture_build_provenance(vp::workspace_root_from_manifest_dir(vp::build_source_folder()));
  manifest.state = vp::RunPublicationState::Running;
  // If this write fails, the function returns before any lane runs and no failed manifest is
  // attempted.
  if (auto written = vp::write_run_manifest(manifest_path, manifest); !written)
    return tl::unexpected(vp::to_string(written.error()));

  // From here on the manifest says "running": every way out publishes a final state.
  bool failure_published = false;
  try {
    const LaneSet set{!hour.requested.direct_recipe_slugs.empty(), !hour.requested.derived_recipe_slugs.empty(),
                      !hour.requested.windowed_products.empty()};
    const bool threaded = lanes_run_threaded(settings.lane_concurrency_variable, request.domains.size(),
                                             hour.has_shared_lane_data(), request.model, hour.run.source);
    // A worker count of 0 with a slug marks a per-domain lane-mode choice, as opposed to the
    // domain-level choice.
    if (settings.observe) settings.observe(HourRunChoice{0, domain.slug, threaded});
    const DomainLaneContext context{request, hour, domain, domain_dir};
    FanoutOutcome outcome =
        threaded ? run_lanes_threaded(settings.lanes, set, context) : run_lanes_inline(settings.lanes, set, context);
    if (!outcome.result) {
      // Published before the rethrow, so the manifest is final before the exception leaves.
      publish_failed_manifest(manifest, manifest_path, domain_dir, label, outcome.result.error().text());
      failure_published = true;
      if (outcome.fault) std::rethrow_exception(outcome.fault->fault);
      return tl::unexpected(std::move(outcome.result.error()));
    }
    // Stopped by Ctrl-C: whatever the lanes got to, the domain's run did not finish.
    if (velmora_core::interrupt::requested()) {
      publish_failed_manifest(manifest, manifest_path, domain_dir, label,
                              std::string(velmora_core::interrupt::kInterruptedText));
      failure_published = true;
      return tl::unexpected(std::string(velmora_core::interrupt::kInterruptedText));
    }
    LaneReports& reports = *outcome.result;

    NonEcapeDomainReport report;
    report.summary = summary_of(reports, set);
    manifest.input_fetches = gather_domain_input_fetches(reports.direct, reports.derived, reports.windowed);
    if (reports.direct) apply_direct_report(manifest, *reports.direct);
    if (reports.derived) apply_derived_report(manifest, *reports.derived);
    if (reports.windowed) apply_windowed_report(manifest, *reports.windowed);
    // Must follow the three apply calls, or reported artifacts would also be marked failed.
    fail_unreported_artifacts(manifest);
    auto published = vp::finalize_and_publish_run_manifest(manifest, domain_dir, label);
    // A publication error returns rather than throws, so the catch never runs for it.
    if (!published) return tl::unexpected(vp::to_string(published.error()));

    report.domain = vp::ReportDomain{domain.slug, {domain.west, domain.east, domain.south, domain.north}};
    report.publication_manifest_path = published->canonical;
    report.attempt_manifest_path = published->attempt;
    report.direct = std::move(reports.direct);
    report.derived = std::move(reports.derived);
    report.windowed = std::move(reports.windowed);
    // Includes the folder creation and manifest writes, not just the lanes.
    report.total_ms = elapsed_ms(start);
    return report;
  } catch (...) {
    // A fault past the lanes (their own faults were published above and are re-raised here).
    auto fault = std::current_exception();
    // A fault after a lane failure was already published keeps that earlier manifest.
    if (!failure_published)
      publish_failed_manifest(manifest, manifest_path, domain_dir, label, vp::panic_message(fault));
    std::rethrow_exception(fault);
  }
}

tl::expected<NonEcapeMultiDomainReport, HourError> run_prepared_model_non_ecape_hour_multi_domain(
    const NonEcapeMultiDomainRequest& request, const PreparedNonEcapeHour& hour,
    std::chrono::steady_clock::time_point total_start, const HourRunSettings& settings) {
  const std::size_t n = request.domains.size();
  // Worker count from the domain count, the request's job setting and the environment variable.
  const std::size_t workers = domain_worker_count(n, request.domain_jobs, settings.domain_jobs_variable);
  // An empty slug with the worker count records the domain-level choice.
  if (settings.observe) settings.observe(HourRunChoice{workers, {}, false});
  const auto fanout_start = Clock::now();

  const auto run_one = [&](const DomainSpec& domain) {
    // `run_domain` replaces the whole per-domain run when set.
    auto report = settings.run_domain ? settings.run_domain(domain)
                                      : run_prepared_non_ecape_domain(request, hour, domain, settings);
    // The domain's crops, maps and lane scratch are freed: give their pages back before the next.
    return_freed_memory_to_system();
    return report;
  };

  // The domains on dedicated threads (a domain blocks for long joining its lane threads); each
  // domain publishes its own manifest, so on parallel workers the other domains go on after one
  // fails, and in order the first failure ends the run. A domain's fault ends the whole run
  // abnormally, once every worker has ended.
  common::JobRunOptions options;
  options.executor = common::JobExecutor::DedicatedThreads;
  // With one worker, domains run in order and a failure stops new ones; with two or more, the
  // remaining domains still finish.
  options.after_failure = workers < 2 ? common::AfterFailure::StopStarting : common::AfterFailure::FinishTheRest;
  options.faults = common::FaultOrder::AheadOfAll;
  auto ran = common::run_bounded_jobs<vp::NonEcapeDomainReport, HourError>(
      n, workers, [&](std::size_t i) { return run_one(request.domains[i]); },
      [](std::size_t, const std::exception_ptr& fault) -> HourError { std::rethrow_exception(fault); },
      []() -> HourError { return std::string(velmora_core::interrupt::kInterruptedText); }, options);
  // The first failing domain's error (or the interrupted text) becomes the run's error.
  if (!ran) return tl::unexpected(std::move(ran.error()));
  // Every domain ran when none failed; a missing report would be the runner's own fault.
  if (ran->size() != n) return tl::unexpected(hour_error<HourMessage::DomainWorkerDroppedResult>());
  std::vector<vp::NonEcapeDomainReport> reports = std::move(*ran);
  // Fan-out wall time covers only the domain jobs, measured before the report is assembled.
  const Millis fanout_wall_ms = elapsed_ms(fanout_start);

  NonEcapeMultiDomainReport out;
  out.model = request.model;
  out.date_yyyymmdd = hour.run.cycle.date_yyyymmdd();
  out.cycle_utc = hour.run.cycle.hour_utc();
  out.forecast_hour = request.forecast_hour;
  out.source = hour.run.source;
  out.out_dir = request.out_dir;
  out.cache_root = request.cache_dir;
  out.use_cache = request.use_cache;
  out.source_mode = request.source_mode;
  out.requested = hour.requested;
  out.shared_timing = hour.shared_timing;
  out.fanout_timing = fanout_timing_of(reports, fanout_wall_ms);
  out.domains = std::move(reports);
  // Measured from `total_start`, so it includes the shared preparation.
  out.total_ms = elapsed_ms(total_start);
  return out;
}

tl::expected<NonEcapeMultiDomainReport, HourError> run_model_non_ecape_hour_multi_domain_with(
    const NonEcapeMultiDomainRequest& request, const HourRunSettings& settings) {
  // Validated before the clock starts, so a rejected request does no work and validation is not
  // timed.
  auto checked = validate_requested_domains(request.domains);
  if (!checked) return tl::unexpected(std::move(checked.error()));
  const auto total_start = Clock::now();
  // The lambda's scope ends `hour`'s lifetime before memory is returned, so the shared data's
  // pages can actually be released.
  auto report = [&]() -> tl::expected<NonEcapeMultiDomainReport, HourError> {
    auto hour = prepare_non_ecape_hour(request, settings.preparation);
    if (!hour) return tl::unexpected(std::move(hour.error()));
    return run_prepared_model_non_ecape_hour_multi_domain(request, *hour, total_start, settings);
  }();
  // The hour's shared data is gone with the call; its pages go back to the system.
  return_freed_memory_to_system();
  return report;
}

}  // namespace velmora_products::hour
