#pragma once
// Running a prepared hour over its domains. Each domain run makes its folder, publishes a run
// manifest listing every expected map as planned, runs its direct, derived and windowed lanes one
// after the other or as lane threads, records the lanes' outcomes in the manifest, publishes the
// final manifest with an attempt-stamped copy and returns the domain's report. The domains run
// one after the other on the calling thread or on domain workers, dedicated threads of the
// products' bounded job runner (velmora_products/common/jobs.hpp); their outcomes are stored by
// index, so reports come back in request order whatever the timing. In order the first failing
// domain ends the run; domain workers go on with the other domains, and the first failing domain
// in request order is the run's error.
//
// Faults: a lane error ends the domain ("{lane} lane failed: {text}" in thread mode, the bare
// text inline); a lane or domain run that throws publishes the failed manifest with the fault's
// text first ("{lane} lane panicked: {text}" for a lane) and then goes on up; a domain worker's
// fault ends that worker and is re-raised on the calling thread after every worker has been
// joined (the fault of the first such domain in request order, ahead of an interrupt or another
// domain's error). Nothing reaches std::terminate.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/hour/error.hpp"
#include "velmora_products/hour/prepare.hpp"
#include "velmora_products/hour/report.hpp"
#include "velmora_products/hour/request.hpp"

namespace velmora_products::hour {

using velmora_pipeline::NonEcapeDomainReport;

// What a lane job sees: the request and prepared hour (shared by every domain, read-only), the
// domain and its output folder.
struct DomainLaneContext {
  const NonEcapeMultiDomainRequest& request;
  const PreparedNonEcapeHour& hour;
  const DomainSpec& domain;
  std::filesystem::path domain_dir;
};

template <class Report>
using HourLaneFunction = std::function<tl::expected<Report, HourError>(const DomainLaneContext&)>;

// The lane jobs an hour run calls, one per lane; a test replaces them with its own.
struct HourLaneTable {
  HourLaneFunction<velmora_pipeline::DirectBatchReport> direct;
  HourLaneFunction<velmora_pipeline::DerivedBatchReport> derived;
  HourLaneFunction<velmora_pipeline::HrrrWindowedBatchReport> windowed;
};

// The lanes of this build. A lane whose drawing is not built yet fails with
// "{lane} lane is not available yet".
HourLaneTable default_hour_lanes();

// The choices one hour run made (reported to an observer; tests read them).
struct HourRunChoice {
  std::size_t domain_workers = 1;
  // Per domain in the order the domains ran: its slug and whether its lanes ran as threads.
  std::string domain_slug;
  bool lanes_threaded = false;
};

// Everything an hour run takes besides the request: the services and lanes it calls, the
// environment's settings (read once on the calling thread by the entry), and an observer.
struct HourRunSettings {
  HourPreparationServices preparation;
  HourLaneTable lanes = default_hour_lanes();
  std::optional<std::uint64_t> domain_jobs_variable;  // VELMORA_DOMAIN_JOBS
  std::optional<bool> lane_concurrency_variable;      // VELMORA_PREPARED_LANE_CONCURRENCY
  // Called once with the worker count (domain_slug empty), then once per domain run with its lane
  // mode, possibly from domain workers at the same time; must be thread-safe.
  std::function<void(const HourRunChoice&)> observe;
  // Replaces the per-domain run (tests of the domain workers); default run_prepared_non_ecape_domain.
  std::function<tl::expected<NonEcapeDomainReport, HourError>(const DomainSpec&)> run_domain;
};

// The settings of an hour run as the entry makes them: default services and lanes, the two
// variables read now.
HourRunSettings hour_run_settings_from_environment();

// "velmora_{M}_{D}_{C}z_f{F:03}_{S}_non_ecape_hour" and "{M}_non_ecape_hour" (M the model slug
// with '-' read as '_', C without leading zeros).
std::string domain_run_label(velmora_core::ModelId model, std::string_view date_yyyymmdd, std::uint8_t cycle_utc,
                             std::uint16_t forecast_hour, std::string_view domain_slug);
std::string domain_run_kind(velmora_core::ModelId model);

// One domain of a prepared hour.
tl::expected<NonEcapeDomainReport, HourError> run_prepared_non_ecape_domain(const NonEcapeMultiDomainRequest& request,
                                                                            const PreparedNonEcapeHour& hour,
                                                                            const DomainSpec& domain,
                                                                            const HourRunSettings& settings);

// Every domain of a prepared hour; the first failing domain's text (in request order) fails the run.
tl::expected<NonEcapeMultiDomainReport, HourError> run_prepared_model_non_ecape_hour_multi_domain(
    const NonEcapeMultiDomainRequest& request, const PreparedNonEcapeHour& hour,
    std::chrono::steady_clock::time_point total_start, const HourRunSettings& settings);

// The entry with explicit settings: domain check, preparation, domains.
tl::expected<NonEcapeMultiDomainReport, HourError> run_model_non_ecape_hour_multi_domain_with(
    const NonEcapeMultiDomainRequest& request, const HourRunSettings& settings);

}  // namespace velmora_products::hour
