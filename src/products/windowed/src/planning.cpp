/*
 * Plans and fetches the GRIB bundles that the windowed loaders read, and describes each fetch for
 * the report. windowed_execution_plan takes the union of the four families' hour sets. For each
 * hour it requires one native bundle of the model's surface-analysis product, filtered by the GRIB
 * patterns of every family that wants that hour. load_windowed_plan_for_hours fetches that plan
 * using the request's cache settings. The loaders then find each hour's bundle by hour and product
 * name, or ask planner_hour_failure_reason why none is there, and build fetch info whose identity
 * comes from the bundle's held bytes.
 */
#include "velmora_products/windowed/planning.hpp"

#include <algorithm>
#include <set>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_models/bundle_products.hpp"
#include "velmora_pipeline/decode.hpp"
#include "velmora_pipeline/manifest.hpp"

namespace velmora_products::windowed {

using velmora_core::CanonicalBundleDescriptor;
using velmora_pipeline::BundleRequirement;
using velmora_pipeline::ExecutionPlanBuilder;
using velmora_pipeline::FetchedBundleBytes;
using velmora_pipeline::LoadedBundleSet;

// Both the plan's requirements and the later lookups use this name as the product key, so the two
// sides must agree on it.
std::string windowed_product_text(velmora_core::ModelId model) {
  return std::string(
      velmora_models::default_canonical_bundle_product(model, CanonicalBundleDescriptor::SurfaceAnalysis));
}

// Keeps the order in which values are first seen and drops later repeats.
void push_unique(std::vector<std::string>& list, std::string_view value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.emplace_back(value);
}

velmora_pipeline::ExecutionPlan windowed_execution_plan(const HrrrWindowedBatchRequest& request, const ResolvedRun& run,
                                                        const HourSet& apcp_hours, const HourSet& uh_hours,
                                                        const HourSet& wind_hours, const HourSet& snapshot_hours) {
  HourSet all = apcp_hours;
  all.insert(uh_hours.begin(), uh_hours.end());
  all.insert(wind_hours.begin(), wind_hours.end());
  all.insert(snapshot_hours.begin(), snapshot_hours.end());

  const std::string product = windowed_product_text(run.model);
  ExecutionPlanBuilder builder;
  builder.model = run.model;
  builder.date_yyyymmdd = run.cycle.date_yyyymmdd();
  builder.hour_utc = run.cycle.hour_utc();
  // A source already resolved for the run takes precedence over the source named in the request.
  builder.source = run.source.value_or(request.source);
  builder.forecast_hour = request.forecast_hour;

  for (std::uint16_t h : all) {
    const bool apcp = apcp_hours.contains(h);
    const bool uh = uh_hours.contains(h);
    const bool wind = wind_hours.contains(h);
    const bool snapshot = snapshot_hours.contains(h);
    std::vector<std::string> patterns;
    if (apcp) push_unique(patterns, kApcpPattern);
    if (uh)
      for (std::string_view p : kUhPatterns) push_unique(patterns, p);
    if (wind) push_unique(patterns, kWind10mPattern);
    if (snapshot)
      for (std::string_view p : kSnapshotPatterns) push_unique(patterns, p);
    // The bundle is a native one, yet it is keyed by the surface-analysis product name, the same
    // key that lookup_planner_bundle_for_hour and planner_hour_failure_reason compare against.
    const BundleRequirement requirement{CanonicalBundleDescriptor::NativeAnalysis, h, product};
    // The builder merges both requirements of the hour into one bundle with the union of the
    // patterns, sorted and without repeats.
    if (apcp || wind || snapshot) builder.require_with_logical_family_and_patterns(requirement, product, patterns);
    // The UH call comes last, so it can move the list. When both calls run, each one passes the
    // full list, which holds the patterns of every family wanted at that hour.
    if (uh) builder.require_with_logical_family_and_patterns(requirement, product, std::move(patterns));
  }
  return std::move(builder).build();
}

tl::expected<std::optional<LoadedBundleSet>, WindowedError> load_windowed_plan_for_hours(
    const HrrrWindowedBatchRequest& request, const ResolvedRun& run, const HourSet& apcp_hours, const HourSet& uh_hours,
    const HourSet& wind_hours, const HourSet& snapshot_hours, velmora_pipeline::PlanLoadOptions options) {
  velmora_pipeline::ExecutionPlan plan =
      windowed_execution_plan(request, run, apcp_hours, uh_hours, wind_hours, snapshot_hours);
  // When every hour set is empty, the result is an empty optional rather than an error; the
  // loaders then report PlannerNoBundles for each requested hour.
  if (plan.bundles.empty()) return std::optional<LoadedBundleSet>{};
  // The request's cache directory and cache flag replace those in the caller's options, and any
  // ensemble setting is dropped.
  options.cache_root = request.cache_dir;
  options.earth2_ensemble.reset();
  options.use_cache = request.use_cache;
  // Neither step fails as a whole: a failed download stays in the set as its text, and native
  // bundles are not decoded by the plan decode (the loaders decode their own messages).
  LoadedBundleSet fetched = velmora_pipeline::fetch_execution_plan(std::move(plan), options);
  return std::optional<LoadedBundleSet>{velmora_pipeline::decode_loaded_execution_plan(std::move(fetched), options)};
}

const FetchedBundleBytes* lookup_planner_bundle_for_hour(const LoadedBundleSet& plan, std::uint16_t hour,
                                                         std::string_view product) {
  // The first bundle that matches both the hour and the product is returned, and a miss gives
  // nullptr.
  for (const auto& [key, bundle] : plan.fetched)
    if (key.forecast_hour == hour && key.native_product == product) return &bundle;
  return nullptr;
}

std::string planner_hour_failure_reason(const LoadedBundleSet* plan, std::uint16_t hour, std::string_view product) {
  // Reasons are checked in this order: there is no plan at all, then a recorded download failure
  // for the hour and product, and otherwise the planner simply has no bundle for the hour.
  if (plan == nullptr) return windowed_text<WindowedMessage::PlannerNoBundles>(hour);
  for (const auto& [key, text] : plan->fetch_failures)
    if (key.forecast_hour == hour && key.native_product == product)
      return windowed_text<WindowedMessage::PlannerHourFetchFailed>(hour, text);
  return windowed_text<WindowedMessage::PlannerMissedHour>(hour);
}

HrrrFetchRuntimeInfo hrrr_fetch_runtime_info_from_bundle(const velmora_volumes::FetchRuntimeInfo& info) {
  // Fields are given by position, so this order must match the field order of
  // HrrrFetchRuntimeInfo.
  return {info.planned_product, info.fetched_product, info.requested_source, info.resolved_source, info.resolved_url};
}

velmora_pipeline::PublishedFetchIdentity windowed_fetch_identity(std::string_view product,
                                                                 const velmora_volumes::FetchedModelFile& file) {
  // The plan keeps a bundle's bytes once, in file.bytes; the identity is of those bytes.
  velmora_io::CachedFetchResult without_bytes;
  // Only the source, URL, file paths and cache flag are copied, so the helper below sees a result
  // without bytes.
  without_bytes.result.resolved_source = file.fetch_result.result.resolved_source;
  without_bytes.result.resolved_url = file.fetch_result.result.resolved_url;
  without_bytes.bytes_path = file.fetch_result.bytes_path;
  without_bytes.metadata_path = file.fetch_result.metadata_path;
  without_bytes.from_cache = file.fetch_result.from_cache;
  velmora_pipeline::PublishedFetchIdentity identity = velmora_pipeline::fetch_identity_from_cached_result_with_aliases(
      std::string(product), {}, file.fetch_request, without_bytes);
  // The length and SHA-256 are computed from the held bytes; when there are none, the helper's
  // values are kept unchanged.
  if (!file.bytes.empty()) {
    identity.bytes_len = static_cast<std::uint64_t>(file.bytes.size());
    identity.bytes_sha256 = velmora_io::sha256_hex(std::span<const std::uint8_t>(file.bytes));
  }
  return identity;
}

HrrrWindowedHourFetchInfo windowed_hour_fetch_info(std::uint16_t hour, std::string_view product,
                                                   const FetchedBundleBytes& bundle) {
  const velmora_volumes::FetchedModelFile& file = bundle.file;
  HrrrWindowedHourFetchInfo info;
  info.hour = hour;
  info.planned_product = std::string(product);
  info.fetched_product = file.fetch_request.request.product;
  info.resolved_source = file.fetch_result.result.resolved_source;
  // The requested source is the override when one was given, and otherwise equals the resolved
  // source.
  info.requested_source = file.fetch_request.source_override.value_or(info.resolved_source);
  info.resolved_url = file.fetch_result.result.resolved_url;
  info.fetch_cache_hit = file.fetch_result.from_cache;
  info.input_fetch = windowed_fetch_identity(product, file);
  return info;
}

}  // namespace velmora_products::windowed
