/*
 * Prepares one model hour for the non-ECAPE lanes before the per-domain fan-out.
 * prepare_non_ecape_hour first normalizes the requested products, creates the output and cache
 * folders, resolves the run and picks a source domain. It then plans direct fetch groups and
 * derived routes, may load a cropped pair through the services, and builds and loads one shared
 * execution plan. When the domain count is not one, it also prepares the direct, derived and
 * windowed inputs once for all domains, and releases fetched bytes and decoded volumes between the
 * derived and windowed stages if no lane still reads them. Timings accumulate in
 * hour.shared_timing, and the loaded sets reach the lanes through shared pointers in the returned
 * PreparedNonEcapeHour.
 */
#include "velmora_products/hour/prepare.hpp"

#include "velmora_products/hour/lanes.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "messages.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_models/bundle_products.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_pipeline/lanes.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_products/derived/error.hpp"
#include "velmora_products/direct/error.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/model_rule.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmora_products::hour {

namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_core::numeric::elapsed_ms;
namespace vp = velmora_pipeline;
namespace dv = velmora_products::derived;
namespace dr = velmora_products::direct;
namespace wd = velmora_products::windowed;

// The source domains of the shared preparation. The global east bound stops short of 180 so that
// the box does not wrap onto itself.
const DomainSpec kConusSource{"conus_source", -127.0, -66.0, 23.0, 51.5};
const DomainSpec kGlobalSource{"global_source", -180.0, 179.999, -90.0, 90.0};
const DomainSpec kAlaskaSource{"alaska_source", -180.0, -100.0, 40.0, 75.0};

// HRRR goes through the pipeline's HRRR resolver, which takes the optional cycle itself. Another
// model with an explicit cycle gets a LatestRun built from CycleSpec::make with no further lookup.
// Without a cycle, the latest run that has this forecast hour on the source and date is looked up.
// Each layer's error is turned into its text.
tl::expected<LatestRun, std::string> resolve_run(const NonEcapeMultiDomainRequest& request) {
  if (request.model == ModelId::Hrrr) {
    auto run = vp::resolve_hrrr_run(request.date_yyyymmdd, request.cycle_utc, request.forecast_hour, request.source);
    if (!run) return tl::unexpected(vp::to_string(run.error()));
    return *run;
  }
  if (request.cycle_utc) {
    auto cycle = velmora_core::CycleSpec::make(request.date_yyyymmdd, *request.cycle_utc);
    if (!cycle) return tl::unexpected(velmora_core::to_string(cycle.error()));
    return LatestRun{request.model, std::move(*cycle), request.source};
  }
  auto run = velmora_models::latest_available_run_at_forecast_hour(request.model, request.source, request.date_yyyymmdd,
                                                                   request.forecast_hour);
  if (!run) return tl::unexpected(velmora_models::to_string(run.error()));
  return *run;
}

// Adds rather than assigns, so the cropped-pair load and the shared plan load both count toward
// the same totals. The three counts are the sizes of the set's maps.
void add_load_figures(NonEcapeSharedTiming& timing, const LoadedBundleSet& set) {
  timing.shared_fetch_ms_total += set.fetch_ms;
  timing.shared_decode_surface_ms_total += set.decode_surface_ms;
  timing.shared_decode_pressure_ms_total += set.decode_pressure_ms;
  timing.shared_fetched_bundle_count += set.fetched.size();
  timing.shared_surface_decode_count += set.surface_decodes.size();
  timing.shared_pressure_decode_count += set.pressure_decodes.size();
}

// The hour's lanes read the required volumes of a pressure set (temperature, moisture, winds,
// heights); the optional ones (vertical velocity, vorticity, hydrometeors) serve the heavy
// recipes, which the hour never draws. They are dropped as soon as the set is loaded: at 3 km they
// are more than half of its decoded bytes. (The decode cache keeps them for the heavy batches.)
void drop_optional_pressure_volumes(LoadedBundleSet& set) {
  // Records whether any optional volume was present, so the allocator trim runs only when
  // something was actually freed. The reset on the next line still runs for every member.
  bool dropped = false;
  for (auto& [id, decode] : set.pressure_decodes) {
    for (const auto member : velmora_volumes::PressureFields::kOptionalVolumes) {
      dropped = dropped || (decode.value.*member).has_value();
      (decode.value.*member).reset();
    }
  }
  if (dropped) return_freed_memory_to_system();
}

// The sets the hour loaded, held writable until the fan-out starts (the lanes see them const).
struct OwnedSets {
  // The shared plan's set, which is also stored in hour.loaded.
  std::shared_ptr<LoadedBundleSet> loaded;
  // The set returned by services.load_cropped_pair. When present, it serves the derived lane
  // instead of the shared plan.
  std::shared_ptr<LoadedBundleSet> cropped_pair;
};

// Once the shared preparations hold everything the domains' lanes read, the hour's fetched bytes
// and decoded volumes (the largest part of its memory) are released before the windowed
// preparation and the fan-out; the sets keep their plan, run, timings, download facts and failure
// texts. They
// stay while a lane still reads them: direct fields not prepared, or derived recipes drawn from
// native fields or without shared fields.
void release_lane_inputs(const PreparedNonEcapeHour& hour, const std::optional<PlannedDerivedSourceRoutes>& routes,
                         const OwnedSets& owned) {
  // Direct is finished with the sets when no direct recipes were requested or the shared direct
  // batch was already prepared from them.
  const bool direct_done = hour.requested.direct_recipe_slugs.empty() || hour.direct;
  // Derived is finished when there is no derived source, or when shared fields were prepared and
  // the routes hold no native or heavy routes.
  const bool derived_done =
      !hour.derived_source || (hour.shared_derived && routes && routes->native_routes.empty() && routes->heavy.empty());
  // If either lane still reads the sets, nothing is released.
  if (!direct_done || !derived_done) return;
  for (const auto& set : {owned.loaded, owned.cropped_pair}) {
    if (!set) continue;
    // Each download keeps its facts (key, request, cache result, timing); its bytes go.
    for (auto& [key, fetched] : set->fetched) std::vector<std::uint8_t>().swap(fetched.file.bytes);
    set->surface_decodes.clear();
    set->pressure_decodes.clear();
  }
}

}  // namespace

// On glibc, malloc_trim(0) asks the allocator to hand free heap memory back to the operating
// system. On other C libraries this does nothing.
void return_freed_memory_to_system() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The regional US models map to the CONUS box, the global models to the global box, and HRRR
// Alaska to the Alaska box. The remaining models fall through to the first requested domain, or to
// nullopt when none is given; prepare_non_ecape_hour turns nullopt into NoSourceDomain.
std::optional<DomainSpec> source_domain_for_model(ModelId model, const std::vector<DomainSpec>& domains) {
  switch (model) {
    case ModelId::Hrrr:
    case ModelId::Rap:
    case ModelId::Nam:
    case ModelId::Hiresw:
    case ModelId::Nbm:
    case ModelId::RrfsA:
    case ModelId::RrfsPublic:
    case ModelId::RrfsFireWx: return kConusSource;
    case ModelId::Gfs:
    case ModelId::Gdas:
    case ModelId::Gefs:
    case ModelId::Aigfs:
    case ModelId::Aigefs:
    case ModelId::EcmwfOpenData:
    case ModelId::Aifs: return kGlobalSource;
    case ModelId::HrrrAk: return kAlaskaSource;
    case ModelId::Hgefs:
    case ModelId::Href:
    case ModelId::Sref:
    case ModelId::Rtma:
    case ModelId::Urma:
    case ModelId::Refs:
    case ModelId::WrfGdex: break;
  }
  if (domains.empty()) return std::nullopt;
  return domains.front();
}

// For HRRR, a direct recipe whose canonical slug is "1h_qpf" moves to the windowed list as Qpf1h.
// The canonical slug comes from plot_recipe, or is the slug as given when plot_recipe knows no
// such recipe. Qpf1h is added only once. For example, direct ["1h_qpf", "x"] with windowed []
// becomes direct ["x"] with windowed [Qpf1h].
tl::expected<HrrrNonEcapeHourRequestedProducts, HourError> normalize_requested_products(
    const NonEcapeMultiDomainRequest& request) {
  HrrrNonEcapeHourRequestedProducts out;
  out.windowed_products = request.windowed_products;
  out.derived_recipe_slugs = request.derived_recipes;
  for (const std::string& slug : request.direct_recipes) {
    if (request.model == ModelId::Hrrr) {
      const velmora_models::PlotRecipe* recipe = velmora_models::plot_recipe(slug);
      const std::string_view canonical = recipe != nullptr ? std::string_view(recipe->slug) : std::string_view(slug);
      if (canonical == "1h_qpf") {
        auto& windowed = out.windowed_products;
        if (std::find(windowed.begin(), windowed.end(), wd::HrrrWindowedProduct::Qpf1h) == windowed.end())
          windowed.push_back(wd::HrrrWindowedProduct::Qpf1h);
        continue;
      }
    }
    out.direct_recipe_slugs.push_back(slug);
  }
  // This check runs after the QPF rewrite, so a request whose only product is a direct "1h_qpf"
  // still passes here.
  if (out.direct_recipe_slugs.empty() && out.derived_recipe_slugs.empty() && out.windowed_products.empty())
    return tl::unexpected(hour_error<HourMessage::NoProduct>());
  // HRRR windowed products skip this model support check.
  if (request.model != ModelId::Hrrr && !out.windowed_products.empty()) {
    auto supported = wd::check_windowed_products_for_hour(request.model, out.windowed_products);
    if (!supported) return tl::unexpected(wd::to_string(supported.error()));
  }
  for (const std::string& slug : out.derived_recipe_slugs) {
    auto recipe = dv::parse_derived_recipe(slug);
    // A slug that does not parse is not rejected here; only a parsed heavy recipe fails this loop.
    if (recipe && dv::is_heavy(*recipe)) return tl::unexpected(hour_error<HourMessage::HeavyDerivedRecipe>(slug));
  }
  return out;
}

// Starts from the run's date, cycle, source and model. With include_derived, recipes that need
// pressure take every bundle of the severe plan under each of its aliases' logical families.
// Compute recipes that need no pressure require only the surface analysis, under family "sfc",
// using the override product or the model's default. Direct groups are added last.
vp::ExecutionPlan build_shared_non_ecape_execution_plan(const LatestRun& run, std::uint16_t forecast_hour,
                                                        const std::vector<FetchGroup>& direct_groups,
                                                        const PlannedDerivedSourceRoutes* derived_routes,
                                                        bool include_derived,
                                                        const std::optional<std::string>& surface_product_override,
                                                        const std::optional<std::string>& pressure_product_override) {
  vp::ExecutionPlanBuilder builder;
  builder.date_yyyymmdd = run.cycle.date_yyyymmdd();
  builder.hour_utc = run.cycle.hour_utc();
  builder.forecast_hour = forecast_hour;
  builder.source = run.source;
  builder.model = run.model;
  using velmora_core::CanonicalBundleDescriptor;
  if (include_derived && derived_routes != nullptr) {
    if (dv::derived_compute_recipes_need_pressure(derived_routes->compute)) {
      const vp::ExecutionPlan severe =
          vp::build_severe_execution_plan(run, forecast_hour, surface_product_override, pressure_product_override);
      for (const vp::PlannedBundle& bundle : severe.bundles)
        for (const vp::PlannedFamilyAlias& alias : bundle.aliases)
          builder.require_with_logical_family({bundle.planned_bundle, forecast_hour, bundle.planned_product},
                                              alias.logical_family);
    } else if (!derived_routes->compute.empty()) {
      const std::string product = surface_product_override.value_or(std::string(
          velmora_models::default_canonical_bundle_product(run.model, CanonicalBundleDescriptor::SurfaceAnalysis)));
      builder.require_with_logical_family({CanonicalBundleDescriptor::SurfaceAnalysis, forecast_hour, product},
                                          std::string("sfc"));
    }
  }
  // Native routes are added whenever the routes are given, even when include_derived is false.
  if (derived_routes != nullptr) {
    std::set<std::string, std::less<>> seen;
    for (const auto& route : derived_routes->native_routes) {
      const std::string& product = route.candidate.fetch_product;
      // Two routes with the same fetch product request one native bundle, under family
      // "thermo-native:" plus that product.
      if (!seen.insert(product).second) continue;
      builder.require_with_logical_family({CanonicalBundleDescriptor::NativeAnalysis, forecast_hour, product},
                                          "thermo-native:" + product);
    }
  }
  dr::require_direct_fetch_groups(builder, direct_groups);
  return std::move(builder).build();
}

tl::expected<PreparedNonEcapeHour, HourError> prepare_non_ecape_hour(const NonEcapeMultiDomainRequest& request,
                                                                     const HourPreparationServices& services) {
  const auto prepare_start = Clock::now();
  PreparedNonEcapeHour hour;

  auto requested = normalize_requested_products(request);
  if (!requested) return tl::unexpected(std::move(requested.error()));
  hour.requested = std::move(*requested);

  // The folders are created before the run is resolved, so a bad path fails the hour before any
  // planning.
  if (auto made = velmora_core::files::create_folder(request.out_dir, "out_dir"); !made)
    return tl::unexpected(std::move(made.error()));
  if (request.use_cache)
    if (auto made = velmora_core::files::create_folder(request.cache_dir, "cache_dir"); !made)
      return tl::unexpected(std::move(made.error()));

  const auto resolve_start = Clock::now();
  auto run = resolve_run(request);
  hour.shared_timing.resolve_run_ms = elapsed_ms(resolve_start);
  if (!run) return tl::unexpected(std::move(run.error()));
  hour.run = std::move(*run);

  auto source_domain = source_domain_for_model(request.model, request.domains);
  if (!source_domain) return tl::unexpected(hour_error<HourMessage::NoSourceDomain>());

  // Direct planning.
  std::vector<FetchGroup> direct_groups;
  if (!hour.requested.direct_recipe_slugs.empty()) {
    auto groups = dr::plan_direct_fetch_groups(
        direct_batch_request(request, hour.run, hour.requested, *source_domain, request.out_dir));
    if (!groups) return tl::unexpected(dr::to_string(groups.error()));
    direct_groups = std::move(*groups);
  }

  // Derived planning.
  std::optional<PlannedDerivedSourceRoutes> routes;
  std::optional<dv::DerivedBatchRequest> derived_request;
  OwnedSets owned;
  if (!hour.requested.derived_recipe_slugs.empty()) {
    // An empty plan leaves hour.derived_recipes empty, and the rest of the preparation treats the
    // hour as having no derived lane.
    auto planned = dv::plan_derived_recipes(hour.requested.derived_recipe_slugs);
    if (!planned) return tl::unexpected(std::move(planned.error()));
    if (!planned->empty()) {
      hour.derived_recipes = std::move(*planned);
      routes = dv::plan_native_thermo_routes_with_surface_product(
          request.model, hour.derived_recipes, request.source_mode, request.surface_product_override);
      derived_request = derived_batch_request(request, hour.run, hour.requested, *source_domain, request.out_dir);
      // The cropped-pair service is optional. Its error is kept in derived_failure instead of
      // failing the hour, so the direct and windowed lanes still run. An empty result leaves no
      // cropped pair, and the shared plan then carries the derived bundles.
      if (services.load_cropped_pair) {
        const auto load_start = Clock::now();
        auto pair = services.load_cropped_pair(*derived_request, hour.run, *routes);
        hour.shared_timing.shared_load_decode_ms += elapsed_ms(load_start);
        if (!pair) {
          hour.derived_failure = hour_message<HourMessage::DerivedSharedLoadFailed>(pair.error()).text;
        } else if (*pair) {
          add_load_figures(hour.shared_timing, **pair);
          owned.cropped_pair = std::make_shared<LoadedBundleSet>(std::move(**pair));
        }
      }
    }
  }

  // The shared execution plan: with derived bundles unless a cropped pair serves the derived lane
  // or derived preparation already failed (HRRR always takes this road).
  const bool derived_planned = !hour.derived_recipes.empty();
  // Example: HRRR with a cropped pair and no failure gives road_a true and plan_has_derived true,
  // but include_derived false, so the plan adds only native-route bundles for derived. A non-HRRR
  // model with a cropped pair gets a plan only when direct groups exist, and that plan carries no
  // derived bundles.
  const bool road_a = request.model == ModelId::Hrrr || (!owned.cropped_pair && !hour.derived_failure);
  std::optional<vp::ExecutionPlan> plan;
  bool plan_has_derived = false;
  if (road_a) {
    plan_has_derived = derived_planned && routes && !hour.derived_failure;
    plan = build_shared_non_ecape_execution_plan(hour.run, request.forecast_hour, direct_groups,
                                                 plan_has_derived ? &*routes : nullptr, !owned.cropped_pair,
                                                 request.surface_product_override, request.pressure_product_override);
  } else if (!direct_groups.empty()) {
    plan = build_shared_non_ecape_execution_plan(hour.run, request.forecast_hour, direct_groups, nullptr, false,
                                                 std::nullopt, std::nullopt);
  }
  // An empty plan is never loaded, so hour.loaded stays null.
  if (plan && !plan->bundles.empty()) {
    const auto load_start = Clock::now();
    vp::PlanLoadOptions options = services.plan_load;
    options.cache_root = request.cache_dir;
    options.earth2_ensemble = request.ensemble;
    options.use_cache = request.use_cache;
    // A plan load does not fail as a whole: failed downloads and decodes stay inside the set as
    // texts, and the lanes report them.
    auto loaded = vp::load_execution_plan(std::move(*plan), options);
    // A download or decode that failed for a fault of the run (a setting the run needs and lacks,
    // the fetch or decode cache, a build without WRF support) is no map's missing input: it fails
    // the hour (velmora_volumes/missing_input.hpp).
    for (const auto& [key, text] : loaded.fetch_failures)
      if (!loaded.missing_fetches.contains(key)) return tl::unexpected(text);
    for (const auto& [id, text] : loaded.bundle_failures)
      if (!loaded.missing_bundles.contains(id)) return tl::unexpected(text);
    hour.shared_timing.shared_load_decode_ms += elapsed_ms(load_start);
    // The volumes are dropped before the figures are added. The decode counts are unaffected
    // because they count map entries, not volumes.
    drop_optional_pressure_volumes(loaded);
    add_load_figures(hour.shared_timing, loaded);
    owned.loaded = std::make_shared<LoadedBundleSet>(std::move(loaded));
    hour.loaded = owned.loaded;
  }

  // A cropped pair takes precedence. The loaded set serves derived only when the plan carried
  // derived bundles and nothing has failed. Otherwise derived_source stays null.
  if (derived_planned) {
    if (owned.cropped_pair)
      hour.derived_source = owned.cropped_pair;
    else if (!hour.derived_failure && road_a && plan_has_derived)
      hour.derived_source = hour.loaded;
  }

  const std::size_t domain_count = request.domains.size();

  auto stage_start = Clock::now();
  // With exactly one domain, or with no loaded set, no shared direct batch is prepared and
  // hour.direct stays empty.
  if (!hour.requested.direct_recipe_slugs.empty() && domain_count != 1 && hour.loaded) {
    auto prepared = dr::prepare_direct_batch_from_loaded(
        direct_batch_request(request, hour.run, hour.requested, *source_domain, request.out_dir), *hour.loaded,
        request.cache_dir, request.use_cache);
    if (!prepared) return tl::unexpected(dr::to_string(prepared.error()));
    hour.direct = std::move(*prepared);
  }
  // The stage time is recorded even when the stage is skipped.
  hour.shared_timing.shared_direct_prepare_ms = elapsed_ms(stage_start);

  stage_start = Clock::now();
  if (derived_planned && domain_count != 1 && hour.derived_source && derived_request) {
    auto fields = dv::prepare_shared_derived_fields(*derived_request, hour.derived_recipes, *hour.derived_source);
    if (!fields) return tl::unexpected(dv::to_string(fields.error()));
    // An empty result leaves shared_derived null, which also keeps release_lane_inputs from
    // releasing the sets while a derived source exists.
    if (*fields) hour.shared_derived = std::make_shared<const PreparedSharedDerivedFields>(std::move(**fields));
  }
  hour.shared_timing.shared_derived_prepare_ms = elapsed_ms(stage_start);
  // Release happens only after both shared stages have had their chance to read the sets, and
  // before the windowed preparation loads its own data through plan_load.
  if (domain_count != 1) {
    release_lane_inputs(hour, routes, owned);
    return_freed_memory_to_system();
  }

  stage_start = Clock::now();
  if (!hour.requested.windowed_products.empty() && domain_count != 1) {
    const auto windowed_request =
        windowed_batch_request(request, hour.run, hour.requested, *source_domain, request.out_dir);
    wd::WindowedPreparationOptions options;
    options.plan_load = services.plan_load;
    // The windowed batch reuses the already resolved run rather than resolving it again.
    const wd::ResolvedRun resolved{hour.run.cycle, hour.run.source, hour.run.model};
    auto prepared = wd::prepare_hrrr_windowed_batch_with_context(windowed_request, resolved, options);
    if (!prepared) return tl::unexpected(wd::to_string(prepared.error()));
    hour.windowed = std::make_shared<const PreparedWindowedBatch>(std::move(*prepared));
  }
  hour.shared_timing.shared_windowed_prepare_ms = elapsed_ms(stage_start);

  hour.shared_timing.total_prepare_ms = elapsed_ms(prepare_start);
  return hour;
}

}  // namespace velmora_products::hour
