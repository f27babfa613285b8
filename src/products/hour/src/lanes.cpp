/*
 * Runs the direct, derived and windowed lanes for one domain. Each lane builds its batch request
 * from the hour request, the resolved run and the domain folder. It then renders from the hour's
 * shared prepared batch when there is one, or prepares a batch for this domain first. The work
 * goes through replaceable HourLaneServices; hour_lanes_with wraps one shared copy of them in the
 * three table functions. The default services adapt library errors to their text.
 */
#include "velmora_products/hour/lanes.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "velmora_core/files.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/derived/error.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/direct/error.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/render.hpp"

namespace velmora_products::hour {

namespace {

namespace vp = velmora_pipeline;
namespace dr = velmora_products::direct;
namespace wd = velmora_products::windowed;

HourError not_available(std::string_view lane) { return hour_error<HourMessage::LaneNotAvailable>(lane); }

tl::expected<vp::DirectBatchReport, HourError> direct_lane(const HourLaneServices& services,
                                                           const DomainLaneContext& context) {
  // The start is taken before any preparation, so the direct lane's reported time includes
  // preparing its own batch.
  const auto lane_start = std::chrono::steady_clock::now();
  if (!services.render_direct) return tl::unexpected(not_available("direct"));
  const auto request = direct_batch_request(context.request, context.hour.run, context.hour.requested, context.domain,
                                            context.domain_dir);
  // A batch prepared once for the hour is reused. Without one, the lane needs the hour's loaded
  // bundles to prepare a batch for this domain.
  if (context.hour.direct) return services.render_direct(request, *context.hour.direct, lane_start);
  if (!context.hour.loaded) return tl::unexpected(hour_error<HourMessage::PlannerMustLoad>());
  tl::expected<std::shared_ptr<const PreparedDirectBatch>, std::string> prepared;
  // A prepare_direct service replaces the library preparation, and a library error is turned into
  // its text.
  if (services.prepare_direct) {
    prepared =
        services.prepare_direct(request, *context.hour.loaded, context.request.cache_dir, context.request.use_cache);
  } else {
    auto made = dr::prepare_direct_batch_from_loaded(request, *context.hour.loaded, context.request.cache_dir,
                                                     context.request.use_cache);
    if (made)
      prepared = std::move(*made);
    else
      prepared = tl::unexpected(dr::to_string(made.error()));
  }
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return services.render_direct(request, **prepared, lane_start);
}

tl::expected<vp::DerivedBatchReport, HourError> derived_lane(const HourLaneServices& services,
                                                             const DomainLaneContext& context) {
  const auto request = derived_batch_request(context.request, context.hour.run, context.hour.requested, context.domain,
                                             context.domain_dir);
  const auto& recipes = context.hour.derived_recipes;
  // A derived failure at the hour level blocks every recipe through the failure report, with no
  // derived run from loaded bundles.
  if (context.hour.derived_failure)
    return derived_lane_failure_report(services, request, recipes, context.hour.run, *context.hour.derived_failure);
  tl::expected<vp::DerivedBatchReport, std::string> first;
  if (context.hour.derived_source) {
    // Only the service that matches what the hour holds is required. A missing service gives
    // "derived lane is not available yet".
    if (!services.run_derived_from_loaded) return tl::unexpected(not_available("derived"));
    first = services.run_derived_from_loaded(request, recipes, *context.hour.derived_source,
                                             context.hour.shared_derived.get());
  } else {
    if (!services.run_derived_without_loaded) return tl::unexpected(not_available("derived"));
    first = services.run_derived_without_loaded(request, recipes, context.hour.run);
  }
  // A failed derived run does not fail the lane. Its text, wrapped in the DerivedLaneFailed
  // message, becomes the blocker reason for the recipes, and the lane fails only if the fallback
  // run fails too.
  if (first) return first;
  return derived_lane_failure_report(services, request, recipes, context.hour.run,
                                     hour_message<HourMessage::DerivedLaneFailed>(first.error()).text);
}

tl::expected<vp::HrrrWindowedBatchReport, HourError> windowed_lane(const HourLaneServices& services,
                                                                   const DomainLaneContext& context) {
  if (!services.render_windowed) return tl::unexpected(not_available("windowed"));
  const auto request = windowed_batch_request(context.request, context.hour.run, context.hour.requested, context.domain,
                                              context.domain_dir);
  // With a shared prepared batch the clock starts now, so no preparation time is counted.
  if (context.hour.windowed)
    return services.render_windowed(request, *context.hour.windowed, std::chrono::steady_clock::now());
  // The output folder is made before preparing, and the cache folder only when the cache is in
  // use. A failure to create either one ends the lane with that error.
  if (auto made = velmora_core::files::create_folder(request.out_dir, "out_dir"); !made)
    return tl::unexpected(std::move(made.error()));
  if (request.use_cache)
    if (auto made = velmora_core::files::create_folder(request.cache_dir, "cache_dir"); !made)
      return tl::unexpected(std::move(made.error()));
  // The lane's time includes the preparation of its own batch.
  const auto total_start = std::chrono::steady_clock::now();
  const wd::ResolvedRun run{context.hour.run.cycle, context.hour.run.source, context.hour.run.model};
  tl::expected<PreparedWindowedBatch, std::string> prepared;
  if (services.prepare_windowed) {
    prepared = services.prepare_windowed(request, run);
  } else {
    auto made = wd::prepare_hrrr_windowed_batch_with_context(request, run);
    if (made)
      prepared = std::move(*made);
    else
      prepared = tl::unexpected(wd::to_string(made.error()));
  }
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return services.render_windowed(request, *prepared, total_start);
}

}  // namespace

DirectBatchRequest direct_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                        const HrrrNonEcapeHourRequestedProducts& requested, const DomainSpec& domain,
                                        const std::filesystem::path& out_dir) {
  DirectBatchRequest out;
  out.model = request.model;
  // The date comes from the resolved run's cycle, not from the request. The direct request gets no
  // cycle or source here.
  out.date_yyyymmdd = run.cycle.date_yyyymmdd();
  out.forecast_hour = request.forecast_hour;
  out.domain = domain;
  out.out_dir = out_dir;
  out.cache_root = request.cache_dir;
  out.use_cache = request.use_cache;
  out.recipe_slugs = requested.direct_recipe_slugs;
  out.direct_product_overrides = request.direct_product_overrides;
  out.earth2_ensemble = request.ensemble;
  out.output_width = request.output_width;
  out.output_height = request.output_height;
  out.place_labels = request.place_label_overlay;
  out.custom_poi_overlay = request.custom_poi_overlay;
  out.png_compression = request.png_compression;
  return out;
}

DerivedBatchRequest derived_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                          const HrrrNonEcapeHourRequestedProducts& requested, const DomainSpec& domain,
                                          const std::filesystem::path& out_dir) {
  DerivedBatchRequest out;
  out.custom_poi_overlay = request.custom_poi_overlay;
  out.model = request.model;
  out.date_yyyymmdd = run.cycle.date_yyyymmdd();
  out.cycle_utc = run.cycle.hour_utc();
  out.source = run.source;
  out.forecast_hour = request.forecast_hour;
  out.domain = domain;
  out.out_dir = out_dir;
  out.cache_dir = request.cache_dir;
  out.use_cache = request.use_cache;
  out.recipe_slugs = requested.derived_recipe_slugs;
  out.surface_product_override = request.surface_product_override;
  out.pressure_product_override = request.pressure_product_override;
  out.source_mode = request.source_mode;
  out.allow_large_heavy_domain = request.allow_large_heavy_domain;
  out.png_compression = request.png_compression;
  out.output_width = request.output_width;
  out.output_height = request.output_height;
  out.place_labels = request.place_label_overlay;
  out.ensemble = request.ensemble;
  // The contour mode and density are fixed here and not taken from the hour request.
  out.contour_mode = 0;
  out.contour_density = 1;
  return out;
}

// Unlike the other two, the windowed request carries no overlays, source mode or product
// overrides.
HrrrWindowedBatchRequest windowed_batch_request(const NonEcapeMultiDomainRequest& request, const LatestRun& run,
                                                const HrrrNonEcapeHourRequestedProducts& requested,
                                                const DomainSpec& domain, const std::filesystem::path& out_dir) {
  HrrrWindowedBatchRequest out;
  out.date_yyyymmdd = run.cycle.date_yyyymmdd();
  out.cycle_utc = run.cycle.hour_utc();
  out.source = run.source;
  out.model = request.model;
  out.forecast_hour = request.forecast_hour;
  out.domain = domain;
  out.out_dir = out_dir;
  out.cache_dir = request.cache_dir;
  out.products = requested.windowed_products;
  out.output_width = request.output_width;
  out.output_height = request.output_height;
  out.use_cache = request.use_cache;
  out.png_compression = request.png_compression;
  return out;
}

tl::expected<vp::DerivedBatchReport, HourError> derived_lane_failure_report(const HourLaneServices& services,
                                                                            const DerivedBatchRequest& request,
                                                                            std::span<const DerivedRecipe> recipes,
                                                                            const LatestRun& run,
                                                                            const std::string& failure) {
  if (!services.run_derived_without_loaded) return tl::unexpected(not_available("derived"));
  // The fallback run without loaded bundles supplies its own blockers first; if that run fails,
  // its error is returned instead.
  auto report = services.run_derived_without_loaded(request, recipes, run);
  if (!report) return report;
  std::vector<std::string> blocked;
  for (const auto& blocker : report->blockers) blocked.push_back(blocker.recipe_slug);
  const auto route = request.source_mode == vp::SourceMode::Fastest ? vp::DerivedSourceRoute::BlockedNoFastRoute
                                                                    : vp::DerivedSourceRoute::CanonicalDerived;
  // Each requested slug not already blocked gets a blocker with the failure text. This includes
  // slugs the fallback reported as rendered, and since blockers are applied after recipes those
  // end Blocked. For example, slugs a,b,c with b blocked add blockers for a and c. The route is
  // BlockedNoFastRoute under Fastest, otherwise CanonicalDerived.
  for (const std::string& slug : request.recipe_slugs) {
    if (std::find(blocked.begin(), blocked.end(), slug) != blocked.end()) continue;
    report->blockers.push_back({slug, route, failure});
  }
  return report;
}

HourLaneTable hour_lanes_with(HourLaneServices services) {
  // One shared copy of the services is kept alive by all three lambdas. Copies of the table share
  // it, and it outlives the caller's value.
  auto shared = std::make_shared<const HourLaneServices>(std::move(services));
  HourLaneTable table;
  table.direct = [shared](const DomainLaneContext& context) { return direct_lane(*shared, context); };
  table.derived = [shared](const DomainLaneContext& context) { return derived_lane(*shared, context); };
  table.windowed = [shared](const DomainLaneContext& context) { return windowed_lane(*shared, context); };
  return table;
}

HourLaneServices default_hour_lane_services() {
  namespace dv = velmora_products::derived;
  // prepare_direct and prepare_windowed stay empty, so the lanes call the library preparations
  // directly. Each adapter below returns a library error as its text.
  HourLaneServices services;
  services.render_direct =
      [](const DirectBatchRequest& request, const PreparedDirectBatch& batch,
         std::chrono::steady_clock::time_point start) -> tl::expected<vp::DirectBatchReport, std::string> {
    auto report = dr::run_direct_batch_from_prepared_with_total_start(request, batch, start);
    if (!report) return tl::unexpected(dr::to_string(report.error()));
    return std::move(*report);
  };
  services.run_derived_from_loaded =
      [](const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, const LoadedBundleSet& loaded,
         const PreparedSharedDerivedFields* shared) -> tl::expected<vp::DerivedBatchReport, std::string> {
    auto report = dv::run_derived_batch_from_loaded_bundles_with_precomputed(request, recipes, loaded, shared);
    if (!report) return tl::unexpected(dv::to_string(report.error()));
    return std::move(*report);
  };
  services.run_derived_without_loaded = [](const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
                                           const LatestRun& run) -> tl::expected<vp::DerivedBatchReport, std::string> {
    auto report = dv::run_model_derived_batch_without_loaded(request, recipes, run.cycle.date_yyyymmdd(),
                                                             run.cycle.hour_utc(), run.source);
    if (!report) return tl::unexpected(dv::to_string(report.error()));
    return std::move(*report);
  };
  services.render_windowed =
      [](const HrrrWindowedBatchRequest& request, const PreparedWindowedBatch& batch,
         std::chrono::steady_clock::time_point start) -> tl::expected<vp::HrrrWindowedBatchReport, std::string> {
    auto report = wd::run_hrrr_windowed_batch_from_prepared_with_total_start(request, batch, start);
    if (!report) return tl::unexpected(wd::to_string(report.error()));
    return std::move(*report);
  };
  return services;
}

// The table returned here is the one used by default by HourRunSettings::lanes.
HourLaneTable default_hour_lanes() { return hour_lanes_with(default_hour_lane_services()); }

}  // namespace velmora_products::hour
