#pragma once
// The three lane jobs of a domain and the batch requests they are given. Every lane shares the
// hour's resolved date, cycle and source, the request's model and forecast hour, the domain's
// slug and bounds, the domain folder as output folder, the cache folder and the cache flag.
//
// The jobs:
// - direct: draws from the batch prepared once for the hour when there is one; else prepares the
//   domain's own batch from the hour's loaded bundles and draws it;
// - derived: a failed shared derived preparation gives a report whose recipes are all blocked with
//   that text; else the batch runs from the hour's derived bundles (with the shared fields when
//   present) or, without bundles, plans only; a run error E turns into the same blocked report
//   with "derived lane failed: E", so the lane fails only when its planning fails;
// - windowed: draws from the batch prepared once for the hour when there is one; else makes the
//   folders, prepares the domain's own batch and draws it. Its report's total time begins before
//   that preparation, so a lane that prepares its own batch counts the preparation.
// The drawing steps come in as services (default_hour_lane_services() for the real ones); one
// left empty makes its lane fail with "{lane} lane is not available yet".

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/hour/error.hpp"
#include "velmora_products/hour/prepare.hpp"
#include "velmora_products/hour/run.hpp"
#include "velmora_products/windowed/batch_request.hpp"

namespace velmora_products::hour {

using velmora_products::derived::DerivedBatchRequest;
using velmora_products::direct::DirectBatchRequest;
using velmora_products::windowed::HrrrWindowedBatchRequest;

// The batch requests of one domain (or of the source domain) writing into `out_dir`.
DirectBatchRequest direct_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                        const HrrrNonEcapeHourRequestedProducts& requested, const DomainSpec& domain,
                                        const std::filesystem::path& out_dir);
DerivedBatchRequest derived_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                          const HrrrNonEcapeHourRequestedProducts& requested, const DomainSpec& domain,
                                          const std::filesystem::path& out_dir);
HrrrWindowedBatchRequest windowed_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                                const HrrrNonEcapeHourRequestedProducts& requested,
                                                const DomainSpec& domain, const std::filesystem::path& out_dir);

// The drawing steps the lane jobs call.
struct HourLaneServices {
  using DirectReport = velmora_pipeline::DirectBatchReport;
  using DerivedReport = velmora_pipeline::DerivedBatchReport;
  using WindowedReport = velmora_pipeline::HrrrWindowedBatchReport;
  // Draws a prepared direct batch for the request's domain; the instant is the lane's start.
  std::function<tl::expected<DirectReport, std::string>(const DirectBatchRequest&, const PreparedDirectBatch&,
                                                        std::chrono::steady_clock::time_point)>
      render_direct;
  // Runs the derived batch from loaded bundles, with the shared full-grid fields when given.
  std::function<tl::expected<DerivedReport, std::string>(const DerivedBatchRequest&, std::span<const DerivedRecipe>,
                                                         const LoadedBundleSet&, const PreparedSharedDerivedFields*)>
      run_derived_from_loaded;
  // The derived report of a run for which nothing was loaded: routes planned, nothing drawn, the
  // recipes planning blocked listed; or the planning error.
  std::function<tl::expected<DerivedReport, std::string>(const DerivedBatchRequest&, std::span<const DerivedRecipe>,
                                                         const LatestRun&)>
      run_derived_without_loaded;
  // Draws a prepared windowed batch for the request's domain; the instant is the lane's start
  // (before its own preparation when it prepares one).
  std::function<tl::expected<WindowedReport, std::string>(const HrrrWindowedBatchRequest&, const PreparedWindowedBatch&,
                                                          std::chrono::steady_clock::time_point)>
      render_windowed;
  // Prepares a windowed batch (default: prepare_hrrr_windowed_batch_with_context).
  std::function<tl::expected<PreparedWindowedBatch, std::string>(const HrrrWindowedBatchRequest&,
                                                                 const velmora_products::windowed::ResolvedRun&)>
      prepare_windowed;
  // Prepares a direct batch from loaded bundles (default: prepare_direct_batch_from_loaded).
  std::function<tl::expected<std::shared_ptr<const PreparedDirectBatch>, std::string>(
      const DirectBatchRequest&, const LoadedBundleSet&, const std::filesystem::path&, bool)>
      prepare_direct;
};

// The drawing steps of this build: the direct, derived and windowed batch renderers (the
// preparation steps left empty, so the lanes use their own defaults).
HourLaneServices default_hour_lane_services();

// The lane table over these services.
HourLaneTable hour_lanes_with(HourLaneServices services);

// The derived report of a lane that cannot run: the planning-only report, then one blocker with
// `failure` as reason for every requested recipe (slug as written) not already blocked, routed
// "blocked_no_fast_route" in fastest mode, else "canonical_derived". The planning error otherwise.
tl::expected<velmora_pipeline::DerivedBatchReport, HourError> derived_lane_failure_report(
    const HourLaneServices& services, const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const LatestRun& run, const std::string& failure);

}  // namespace velmora_products::hour
