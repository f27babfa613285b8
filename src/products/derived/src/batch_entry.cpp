// The single-domain derived entry: the plan of a resolved run's bundles, the run resolution
// (the given cycle, or the newest run that has every needed product), its load and the batch;
// and the planned-only report of a lane without loaded data.
#include <algorithm>
#include <set>
#include <utility>

#include "batch_internal.hpp"
#include "input_reads.hpp"
#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_models/bundle_products.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vp = velmora_pipeline;
using velmora_core::CanonicalBundleDescriptor;

// Resolves a run for a single-domain derived request, loads its bundles and runs the batch over
// them. run_derived_batch checks the domain slug, plans recipes and routes, and takes the
// requested cycle after checking its date and hour, or else finds the newest run that has every
// needed product. It tries the cropped-pair loader first; otherwise it builds an execution plan
// here and loads it. When the surface/pressure pair is needed but one of its inputs is missing,
// the whole batch becomes blockers instead of an error. A lane with no loaded data gets only the
// planned report.
vp::ExecutionPlan build_derived_execution_plan(const velmora_models::LatestRun& run, std::uint16_t forecast_hour,
                                               const std::optional<std::string>& surface_override,
                                               const std::optional<std::string>& pressure_override, bool needs_pair,
                                               bool needs_surface, std::span<const PlannedNativeThermoRoute> routes,
                                               std::span<const DerivedRecipe> heavy) {
  vp::ExecutionPlanBuilder builder;
  builder.date_yyyymmdd = run.cycle.date_yyyymmdd();
  builder.hour_utc = run.cycle.hour_utc();
  builder.source = run.source;
  builder.model = run.model;
  builder.forecast_hour = forecast_hour;
  // The pair path takes its bundles from the severe plan, so the same surface and pressure
  // products are required here.
  if (needs_pair) {
    const auto severe = vp::build_severe_execution_plan(run, forecast_hour, surface_override, pressure_override);
    // The native CAPE ratios divide by the surface file's own CAPE messages: a source that cuts
    // the surface bundle to its messages brings those too. A surface bundle fetched whole (no
    // messages of its own listed) stays whole.
    const std::vector<std::string> cape = detail::native_ratio_cape_patterns(heavy);
    for (const auto& bundle : severe.bundles) {
      // The set gives one requirement per distinct logical family named by the bundle's aliases.
      std::set<std::string> families;
      for (const auto& alias : bundle.aliases) {
        if (alias.logical_family) families.insert(*alias.logical_family);
      }
      // Native CAPE patterns are added only when a heavy recipe asks for a native ratio, the
      // bundle is the surface analysis, and its product lists fetch patterns of its own.
      const bool with_cape =
          !cape.empty() && bundle.planned_bundle == CanonicalBundleDescriptor::SurfaceAnalysis &&
          !velmora_volumes::bundle_fetch_variable_patterns(run.model, bundle.planned_bundle, bundle.planned_product)
               .empty();
      // Each family adds its own requirement on the same bundle, product and forecast hour.
      for (const auto& family : families) {
        const vp::BundleRequirement requirement{bundle.planned_bundle, bundle.id.forecast_hour, bundle.planned_product};
        if (with_cape)
          builder.require_with_logical_family_and_patterns(requirement, family, cape);
        else
          builder.require_with_logical_family(requirement, family);
      }
    }
  } else if (needs_surface) {
    // Surface-only recipes need the surface analysis alone, with the override product or the
    // model's default one.
    builder.require_with_logical_family(
        {CanonicalBundleDescriptor::SurfaceAnalysis, forecast_hour,
         surface_override ? *surface_override
                          : std::string(velmora_models::default_canonical_bundle_product(
                                run.model, CanonicalBundleDescriptor::SurfaceAnalysis))},
        "sfc");
  }
  std::set<std::string> seen;
  for (const auto& route : routes) {
    // Routes with the same fetch product share one native requirement, whose family name carries
    // the product.
    if (!seen.insert(route.candidate.fetch_product).second) continue;
    builder.require_with_logical_family(
        {CanonicalBundleDescriptor::NativeAnalysis, forecast_hour, route.candidate.fetch_product},
        "thermo-native:" + route.candidate.fetch_product);
  }
  return std::move(builder).build();
}

namespace {

// The report of a batch whose surface/pressure pair did not load because an input is not to be
// had (the hour is not published, a file lacks what its volume needs): every recipe it was to
// make is blocked with the pair's text, as the hour's lanes report a missing input. None when the
// pair loaded, when only the pressure set is lacking (the batch blocks the recipes that read it
// and draws the others), or when a bundle of it failed for a fault of the run (that stays the
// batch's error).
std::optional<DerivedBatchReport> missing_pair_report(const DerivedBatchRequest& request,
                                                      const PlannedDerivedSourceRoutes& routes,
                                                      const vp::LoadedBundleSet& loaded,
                                                      detail::Clock::time_point start) {
  // No report when the pair loaded, or when only the pressure set is lacking, which the batch
  // handles by blocking.
  auto pair = vp::require_surface_pressure_pair(loaded);
  if (pair || detail::pressure_lacking(loaded)) return std::nullopt;
  bool missing = false;
  for (const vp::PlannedBundle& bundle : loaded.plan.bundles) {
    const bool pair_family = bundle.id.bundle == CanonicalBundleDescriptor::SurfaceAnalysis ||
                             bundle.id.bundle == CanonicalBundleDescriptor::PressureAnalysis;
    // Only surface and pressure bundles at the loaded forecast hour count.
    if (!pair_family || bundle.id.forecast_hour != loaded.forecast_hour) continue;
    // Bundles that did not fail are skipped.
    if (loaded.bundle_failure(bundle) == nullptr) continue;
    // A failure that is not a missing input stays a batch error, so this returns none as soon as
    // one is found.
    if (!loaded.bundle_input_missing(bundle)) return std::nullopt;
    missing = true;
  }
  // A pair that failed with no failed bundle of its own gives no report here.
  if (!missing) return std::nullopt;
  DerivedBatchReport report =
      detail::planned_only_report(request, routes, loaded.date_yyyymmdd, loaded.hour_utc, loaded.source);
  const auto route = detail::input_blocker_route(request);
  const std::string reason = format_message<DerivedMessage::PairUnavailable>(pair.error());
  for (const DerivedRecipe r : routes.planned) {
    const std::string_view recipe = slug(r);
    // A recipe the routes already blocked keeps its own blocker and is not blocked a second time.
    const bool blocked = std::any_of(report.blockers.begin(), report.blockers.end(),
                                     [&](const DerivedRecipeBlocker& b) { return b.recipe_slug == recipe; });
    if (!blocked) report.blockers.push_back({std::string(recipe), route, reason});
  }
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return report;
}

}  // namespace

tl::expected<DerivedBatchReport, DerivedError> run_derived_batch(const DerivedBatchRequest& request,
                                                                 const DerivedRenderSeam& seam) {
  // The slug names files and folders: refused before anything is fetched or made.
  if (auto ok = check_derived_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  // Unknown recipe slugs end the batch with a plan error before any run is resolved.
  auto recipes = plan_derived_recipes(request.recipe_slugs);
  if (!recipes) return tl::unexpected(DerivedError::plan(std::move(recipes.error())));
  const auto routes = plan_native_thermo_routes_with_surface_product(request.model, *recipes, request.source_mode,
                                                                     request.surface_product_override);
  // The pair is needed when a computed recipe reads pressure fields or any heavy recipe is
  // planned.
  const bool needs_pair = derived_compute_recipes_need_pressure(routes.compute) || !routes.heavy.empty();

  // The cycle starts empty and is filled from the request or from the newest available run.
  velmora_models::LatestRun run{request.model, {}, request.source};
  if (request.cycle_utc) {
    const auto& date = request.date_yyyymmdd;
    // The date must be exactly eight ASCII digits before it is validated as a calendar date.
    const bool digits =
        date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !velmora_core::validate_cycle_date(date))
      return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::InvalidCycleDate>(date)));
    // The cycle hour must be 0 to 23.
    if (*request.cycle_utc > 23)
      return tl::unexpected(DerivedError::plan(
          format_message<DerivedMessage::InvalidCycleHour>(static_cast<unsigned>(*request.cycle_utc))));
    auto cycle = velmora_core::CycleSpec::make(date, *request.cycle_utc);
    if (!cycle) return tl::unexpected(DerivedError::core(std::move(cycle.error())));
    run.cycle = *cycle;
  } else {
    tl::expected<velmora_models::LatestRun, velmora_models::ModelError> found;
    // With neither the pair nor a native route, any run published at the forecast hour will do.
    if (!needs_pair && routes.native_routes.empty()) {
      found = velmora_models::latest_available_run_at_forecast_hour(request.model, request.source,
                                                                    request.date_yyyymmdd, request.forecast_hour);
    } else {
      // The set holds each product once: the override or the model's default for the surface and
      // pressure analyses, then each native route's fetch product.
      std::set<std::string> products;
      if (needs_pair) {
        products.insert(request.surface_product_override
                            ? *request.surface_product_override
                            : std::string(velmora_models::default_canonical_bundle_product(
                                  request.model, CanonicalBundleDescriptor::SurfaceAnalysis)));
        products.insert(request.pressure_product_override
                            ? *request.pressure_product_override
                            : std::string(velmora_models::default_canonical_bundle_product(
                                  request.model, CanonicalBundleDescriptor::PressureAnalysis)));
      }
      for (const auto& route : routes.native_routes) products.insert(route.candidate.fetch_product);
      found = velmora_models::latest_available_run_for_products_at_forecast_hour(
          request.model, request.source, request.date_yyyymmdd, {products.begin(), products.end()},
          request.forecast_hour);
    }
    // A failed lookup becomes an input error with the model error's text.
    if (!found) return tl::unexpected(DerivedError::input(velmora_models::to_string(found.error())));
    run = *found;
  }

  // With nothing planned the report names the resolved run but nothing is loaded.
  if (routes.planned.empty()) {
    return detail::planned_only_report(request, routes, run.cycle.date_yyyymmdd(), run.cycle.hour_utc(), run.source);
  }
  // When the cropped-pair loader gives a loaded set, the batch runs on it and the execution plan
  // below is never built.
  auto cropped = maybe_load_rrfs_cropped_pair_for_derived(request, run, routes);
  if (!cropped) return tl::unexpected(std::move(cropped.error()));
  if (*cropped)
    return run_derived_batch_from_loaded_bundles_with_precomputed(request, *recipes, **cropped, nullptr, seam);

  // Surface data is required whenever any computed recipe is planned, even without the pair.
  auto plan = build_derived_execution_plan(run, request.forecast_hour, request.surface_product_override,
                                           request.pressure_product_override, needs_pair, !routes.compute.empty(),
                                           routes.native_routes, routes.heavy);
  vp::PlanLoadOptions options;
  options.cache_root = request.cache_dir;
  options.earth2_ensemble = request.ensemble;
  options.use_cache = request.use_cache;
  // The load's start is the start time of a missing-pair report.
  const auto load_start = detail::Clock::now();
  const vp::LoadedBundleSet loaded = vp::load_execution_plan(std::move(plan), options);
  // Only a batch that needed the pair can become a missing-pair report.
  if (needs_pair)
    if (auto blocked = missing_pair_report(request, routes, loaded, load_start)) return std::move(*blocked);
  return run_derived_batch_from_loaded_bundles_with_precomputed(request, *recipes, loaded, nullptr, seam);
}

// Plans the routes and reports the planned recipes' blockers without fetching or loading anything.
tl::expected<DerivedBatchReport, DerivedError> run_model_derived_batch_without_loaded(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source) {
  const auto routes = plan_native_thermo_routes_with_surface_product(request.model, recipes, request.source_mode,
                                                                     request.surface_product_override);
  return detail::planned_only_report(request, routes, date_yyyymmdd, cycle_utc, source);
}

}  // namespace velmora_products::derived
