// The derived lane of one domain in an hour run: the batch over the hour's loaded bundles (or
// the planned-only report without them), any failure turned into every recipe's blocker.
#include <exception>
#include <set>
#include <string>

#include "messages.hpp"
#include "velmora_products/derived/batch.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vp = velmora_pipeline;

// Builds the planned-only report, then adds a blocker carrying `failure` for each recipe the
// report has not already blocked, always routed as blocked_no_fast_route whatever the source mode.
tl::expected<DerivedBatchReport, DerivedError> derived_lane_failure_report(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source, std::string_view failure) {
  auto report = run_model_derived_batch_without_loaded(request, recipes, date_yyyymmdd, cycle_utc, source);
  // If even the planned-only report fails, its error is returned as it is, with no blockers added.
  if (!report) return report;
  // Slugs the report already blocks: such a recipe keeps its own reason, and a recipe listed twice
  // in `recipes` gets one blocker.
  std::set<std::string> blocked;
  for (const auto& b : report->blockers) blocked.insert(b.recipe_slug);
  for (const DerivedRecipe r : recipes) {
    std::string s(slug(r));
    if (blocked.insert(s).second)
      report->blockers.push_back({std::move(s), DerivedSourceRoute::BlockedNoFastRoute, std::string(failure)});
  }
  return report;
}

tl::expected<DerivedBatchReport, DerivedError> run_derived_lane(
    std::string_view date_yyyymmdd, std::uint8_t cycle_utc, velmora_core::SourceId source,
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const std::optional<std::string>& preparation_failure, const vp::LoadedBundleSet* loaded,
    const PreparedSharedDerivedFields* precomputed, const DerivedRenderSeam& seam) {
  // A preparation failure skips the batch altogether.
  if (preparation_failure) {
    return derived_lane_failure_report(request, recipes, date_yyyymmdd, cycle_utc, source, *preparation_failure);
  }
  tl::expected<DerivedBatchReport, DerivedError> report;
  // An exception from either batch becomes a worker error, so it reaches the failure report below
  // instead of leaving the lane.
  try {
    if (loaded != nullptr) {
      report = run_derived_batch_from_loaded_bundles_with_precomputed(request, recipes, *loaded, precomputed, seam);
    } else {
      // Without loaded bundles only the planned-only report is made.
      report = run_model_derived_batch_without_loaded(request, recipes, date_yyyymmdd, cycle_utc, source);
    }
  } catch (const std::exception& e) {
    report = tl::unexpected(DerivedError::worker(e.what()));
  }
  if (report) return report;
  // A failed batch, whether thrown or returned, ends as every recipe blocked with "derived lane
  // failed: " and the error's text.
  return derived_lane_failure_report(request, recipes, date_yyyymmdd, cycle_utc, source,
                                     format_message<DerivedMessage::LaneFailed>(to_string(report.error())));
}

}  // namespace velmora_products::derived
