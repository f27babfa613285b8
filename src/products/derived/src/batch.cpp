// The derived batch over an hour's loaded bundles: plan, grid and fields, heavy maps, native
// routes, computed maps and the report; the report's input fetch identities and memory profile.
#include "velmora_products/derived/batch.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "batch_internal.hpp"
#include "input_reads.hpp"
#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vp = velmora_pipeline;
namespace vv = velmora_volumes;
using detail::BatchState;
using detail::LoadedPair;
using velmora_core::numeric::elapsed_ms;

namespace {

// Runs one derived batch over an already loaded set of bundles and assembles its report. The entry
// function plans the recipe routes, records the input fetch identities, and blocks every recipe
// when the domain lies off the grid. It then passes one BatchState through the grid-and-fields
// step, the heavy render, each native route and the render of the remaining computed recipes. Each
// render stores its records in state.rendered by recipe, and the last loop moves them into the
// report in planned order. Fetch identities are grouped so each fetch key is reported once,
// digested from the loaded bytes when the fetch result no longer holds them.
vp::PublishedFetchIdentity input_identity(const vp::PlannedBundle& bundle, const vp::FetchedBundleBytes& fetched,
                                          std::vector<std::string> aliases) {
  // The planned family's slug is the identity's own name; the caller has already left it out of
  // the aliases.
  const std::string planned(vv::slug(vp::family_kind(bundle.planned_family)));
  const vv::FetchedModelFile& file = fetched.file;
  // With no loaded bytes, or with a fetch result that still carries its own bytes, the fetch
  // result goes to the shared builder unchanged.
  if (file.bytes.empty() || !file.fetch_result.result.bytes.empty()) {
    return vp::fetch_identity_from_cached_result_with_aliases(planned, std::move(aliases), file.fetch_request,
                                                              file.fetch_result);
  }
  // The loaded set holds the bytes once, in file.bytes; they are digested from there.
  velmora_io::CachedFetchResult facts;
  // Only source, URL and cache flag are copied, so the result handed to the builder has an empty
  // byte buffer; length and digest are set from file.bytes just below.
  facts.result.resolved_source = file.fetch_result.result.resolved_source;
  facts.result.resolved_url = file.fetch_result.result.resolved_url;
  facts.from_cache = file.fetch_result.from_cache;
  auto identity =
      vp::fetch_identity_from_cached_result_with_aliases(planned, std::move(aliases), file.fetch_request, facts);
  identity.bytes_len = static_cast<std::uint64_t>(file.bytes.size());
  identity.bytes_sha256 = velmora_io::sha256_hex(file.bytes);
  return identity;
}

// Rendered records kept in the batch state under their recipes.
tl::expected<void, DerivedError> keep_rendered(std::vector<DerivedRenderedRecipe>& records, BatchState& state) {
  // Each record's recipe slug is parsed back into a recipe; a slug that fails to parse ends the
  // loop with a plan error, and records kept before it stay in the state.
  for (auto& record : records) {
    auto parsed = parse_derived_recipe(record.recipe_slug);
    if (!parsed) return tl::unexpected(DerivedError::plan(parsed.error()));
    // A second record for the same recipe replaces the first; records are moved out, so the
    // caller's vector is left with moved-from entries.
    state.rendered.insert_or_assign(*parsed, std::move(record));
  }
  return {};
}

// The heavy recipes from one ECAPE run on the domain's crop of the loaded pair. A domain the
// heavy-domain guard refuses blocks each heavy recipe with the refusal; the other recipes of the
// batch are drawn as ever.
tl::expected<void, DerivedError> render_heavy(const DerivedBatchRequest& request, std::span<const DerivedRecipe> heavy,
                                              const LoadedPair& pair, const DerivedRunIdentity& run,
                                              DerivedSharedTiming& timing, BatchState& state,
                                              std::vector<DerivedRecipeBlocker>& blockers) {
  // One call draws every heavy recipe from the whole, uncropped pair and its full-grid map, not
  // from the domain's cut held in the state.
  auto drawn = render_derived_heavy_recipes(request, heavy, *pair.surface, *pair.pressure, pair.grid, pair.full_map,
                                            run, state.input_fetch_keys);
  if (!drawn) return tl::unexpected(std::move(drawn.error()));
  // A refusal is not an error: each heavy recipe gets the same refusal text, nothing is kept and
  // the heavy timing is left unset, and the batch goes on.
  if (drawn->refused) {
    const auto route = detail::input_blocker_route(request);
    for (const DerivedRecipe r : heavy) blockers.push_back({std::string(slug(r)), route, *drawn->refused});
    return {};
  }
  // The heavy timing is recorded only once every drawn record was kept.
  if (auto kept = keep_rendered(drawn->recipes, state); !kept) return kept;
  timing.heavy_timing = drawn->timing;
  return {};
}

// The computed recipes no native route drew, on the batch's grid turned past the periodic seam
// where its map needs it.
tl::expected<void, DerivedError> render_remaining(const DerivedBatchRequest& request,
                                                  std::span<const DerivedRecipe> compute, const DerivedRunIdentity& run,
                                                  const DerivedRenderSeam& seam, BatchState& state) {
  // A computed recipe that a native route already drew is in state.rendered and is not drawn
  // twice.
  std::vector<DerivedRecipe> remaining;
  for (const DerivedRecipe r : compute) {
    if (!state.rendered.contains(r)) remaining.push_back(r);
  }
  // Returning before the grid and map checks lets a batch whose computed recipes were all drawn
  // natively succeed with no grid prepared.
  if (remaining.empty()) return {};
  if (!state.grid) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::NoGridPrepared>()));
  if (!state.map) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::NoProjectionPrepared>()));
  // A default SeamCut means the map needs no turn past the periodic seam.
  if (const auto cut = detail::grid_seam_cut(request, *state.grid, *state.map);
      cut != velmora_presentation::SeamCut{}) {
    // The shared fields belong to the hour and are read through a pointer; they are copied into
    // state.fields and the pointer dropped, so the turn changes only this batch's copy.
    if (state.shared_fields != nullptr) {
      state.fields = *state.shared_fields;
      state.shared_fields = nullptr;
    }
    if (auto turned = detail::turn_past_grid_seam(cut, *state.grid, *state.map, state.fields); !turned)
      return tl::unexpected(std::move(turned.error()));
  }
  // After a turn shared_fields is null, so the turned copy is read; without one the hour's shared
  // fields are read in place.
  const DerivedComputedFields& fields = state.shared_fields != nullptr ? *state.shared_fields : state.fields;
  auto drawn = render_derived_recipes(request, remaining, *state.grid, state.projection, *state.map, fields, run,
                                      state.input_fetch_keys, seam);
  if (!drawn) return tl::unexpected(std::move(drawn.error()));
  return keep_rendered(*drawn, state);
}

// The blocker of a domain off the grid the batch computes on (common::domain_off_grid): the
// shared fields' grid when given, else the first surface volume of the loaded set; none when
// neither is there (native routes only).
std::optional<std::string> batch_domain_off_grid(const DerivedBatchRequest& request, const vp::LoadedBundleSet& loaded,
                                                 const PreparedSharedDerivedFields* precomputed) {
  // The frame aspect comes from the request and is used on both paths below.
  const double aspect = detail::batch_frame_aspect(request);
  // The precomputed grid takes precedence over any loaded surface decode.
  if (precomputed != nullptr)
    return common::domain_off_grid(request.model, request.domain, precomputed->grid,
                                   detail::core_projection(precomputed->projection), aspect);
  // With no surface decode there is no grid to test, so no off-grid blocker is reported.
  if (loaded.surface_decodes.empty()) return std::nullopt;
  // The first entry of the surface decode map by key order stands for the batch's grid.
  const velmora_volumes::SurfaceFields& surface = loaded.surface_decodes.begin()->second.value;
  return common::domain_off_grid(request.model, request.domain, surface.lat_deg, surface.lon_deg,
                                 static_cast<std::size_t>(surface.nx), static_cast<std::size_t>(surface.ny),
                                 detail::core_projection(surface.projection), aspect);
}

}  // namespace

namespace detail {

// Builds a report with the run's identity, the domain, the source mode and the routes' blockers,
// but no recipes, fetches or timings; every early return of a batch starts from it.
DerivedBatchReport planned_only_report(const DerivedBatchRequest& request, const PlannedDerivedSourceRoutes& routes,
                                       std::string_view date, std::uint8_t cycle, velmora_core::SourceId source) {
  DerivedBatchReport report;
  report.model = request.model;
  report.date_yyyymmdd = std::string(date);
  report.cycle_utc = cycle;
  report.forecast_hour = request.forecast_hour;
  report.source = source;
  // Bounds are stored in the order west, east, south, north.
  report.domain = {request.domain.slug,
                   {request.domain.west, request.domain.east, request.domain.south, request.domain.north}};
  report.source_mode = request.source_mode;
  report.blockers = routes.blockers;
  return report;
}

}  // namespace detail

// Bundles that share a fetch key were served by one fetched file, so they are grouped to publish
// one identity for it.
std::vector<vp::PublishedFetchIdentity> derived_input_fetch_identities(const vp::LoadedBundleSet& loaded) {
  struct Group {
    const vp::PlannedBundle* bundle = nullptr;
    const vp::FetchedBundleBytes* fetched = nullptr;
    std::set<std::string> aliases;
  };
  // The ordered map makes the output ordered by fetch key, not by plan order.
  std::map<vp::BundleFetchKey, Group> groups;
  for (const auto& bundle : loaded.plan.bundles) {
    const vp::FetchedBundleBytes* fetched = loaded.fetched_for(bundle);
    // A planned bundle with no fetched bytes contributes neither an identity nor aliases.
    if (fetched == nullptr) continue;
    auto& group = groups[bundle.fetch_key()];
    // The first bundle seen with a key supplies the planned family and fetched bytes of the
    // group's identity.
    if (group.bundle == nullptr) {
      group.bundle = &bundle;
      group.fetched = fetched;
    }
    const std::string own(vv::slug(vp::family_kind(bundle.planned_family)));
    for (auto& alias : bundle.planned_family_slugs()) {
      // The set drops duplicate aliases; each bundle's own family slug is left out.
      if (alias != own) group.aliases.insert(std::move(alias));
    }
  }
  std::vector<vp::PublishedFetchIdentity> out;
  out.reserve(groups.size());
  for (auto& [key, group] : groups) {
    // Aliases are passed in the set's sorted order.
    out.push_back(input_identity(*group.bundle, *group.fetched, {group.aliases.begin(), group.aliases.end()}));
  }
  return out;
}

std::optional<DerivedMemoryProfile> derived_memory_profile(const vp::LoadedBundleSet& loaded,
                                                           std::span<const DerivedRecipe> compute,
                                                           const vv::SurfaceFields& surface,
                                                           const vv::PressureFields& pressure) {
  // A profile is made only for RrfsA with computed recipes and with both the crop window and its
  // crop facts loaded; any other case gives none.
  if (loaded.model != velmora_core::ModelId::RrfsA || compute.empty() || !loaded.native_crop || !loaded.crop_facts)
    return std::nullopt;
  const auto& w = *loaded.native_crop;
  const auto& facts = *loaded.crop_facts;
  DerivedMemoryProfile p;
  p.source_grid_nx = facts.source_nx;
  p.source_grid_ny = facts.source_ny;
  p.cropped_grid_nx = w.width();
  p.cropped_grid_ny = w.height();
  p.crop_x_start = w.x_start;
  p.crop_x_end = w.x_end;
  p.crop_y_start = w.y_start;
  p.crop_y_end = w.y_end;
  p.surface_fetch_bytes_len = facts.surface_bytes_len;
  p.pressure_fetch_bytes_len = facts.pressure_bytes_len;

  // Each flag marks a kind of work some computed recipe needs; Ehi recipes need parcel and
  // helicity work, StpFixed and ScpMu03km06kmProxy also shear.
  bool parcel = false, downdraft = false, li = false, lapse = false, shear = false, helicity = false;
  for (const DerivedRecipe r : compute) {
    switch (r) {
      case DerivedRecipe::Sbcape:
      case DerivedRecipe::Sbcin:
      case DerivedRecipe::Sblcl:
      case DerivedRecipe::Mlcape:
      case DerivedRecipe::Mlcin:
      case DerivedRecipe::Mucape:
      case DerivedRecipe::Mucin: parcel = true; break;
      case DerivedRecipe::Dcape: downdraft = true; break;
      case DerivedRecipe::LiftedIndex: li = true; break;
      case DerivedRecipe::LapseRate700500:
      case DerivedRecipe::LapseRate03km: lapse = true; break;
      case DerivedRecipe::BulkShear01km:
      case DerivedRecipe::BulkShear06km: shear = true; break;
      case DerivedRecipe::Srh01km:
      case DerivedRecipe::Srh03km: helicity = true; break;
      case DerivedRecipe::Ehi01km:
      case DerivedRecipe::Ehi03km: parcel = helicity = true; break;
      case DerivedRecipe::StpFixed:
      case DerivedRecipe::ScpMu03km06kmProxy: parcel = helicity = shear = true; break;
      default: break;
    }
  }
  // The 3-D pressure volume is needed for parcel, downdraft, lifted index and lapse work; height
  // above ground is needed for those and also for shear and helicity.
  p.needs_volume = parcel || downdraft || li || lapse;
  p.needs_height_agl = p.needs_volume || shear || helicity;
  p.compute_recipe_count = compute.size();
  const std::uint64_t levels = pressure.pressure_levels_hpa.size();
  p.pressure_level_count = levels;
  // For example 40 levels on a 300 by 200 grid give 2,400,000 points, and each 3-D estimate below
  // is 8 bytes a point, 19,200,000 bytes.
  p.thermo_volume_points = levels * surface.nx * surface.ny;
  p.canonical_pressure_3d_pa_bytes_estimate = p.needs_volume ? 8 * p.thermo_volume_points : 0;
  p.canonical_height_agl_3d_bytes_estimate = p.needs_height_agl ? 8 * p.thermo_volume_points : 0;
  p.canonical_shared_volume_work_bytes_estimate =
      p.canonical_pressure_3d_pa_bytes_estimate + p.canonical_height_agl_3d_bytes_estimate;
  // Eight surface grids are counted as a base, plus one for each optional native grid the decode
  // holds.
  std::uint64_t surface_grids = 8;
  for (const auto* g :
       {&surface.native_sbcape_jkg, &surface.native_mlcape_jkg, &surface.native_mucape_jkg, &surface.native_pblh_m}) {
    if (g->has_value()) ++surface_grids;
  }
  p.cropped_surface_decoded_bytes_estimate = 8 * surface_grids * surface.lat_deg.size() + 1;
  // The level list plus five volumes the size of the temperature volume, then every optional
  // pressure volume that is present, all counted at 8 bytes a value.
  std::uint64_t pressure_values = levels + 5 * pressure.temperature_c_3d.size();
  if (pressure.pressure_3d_pa) pressure_values += pressure.pressure_3d_pa->size();
  // kOptionalVolumes holds pointers to members, read here through .* on the pressure fields.
  for (const auto member : vv::PressureFields::kOptionalVolumes) {
    if ((pressure.*member).has_value()) pressure_values += (pressure.*member)->size();
  }
  p.cropped_pressure_decoded_bytes_estimate = 8 * pressure_values;
  p.cropped_decoded_total_bytes_estimate =
      p.cropped_surface_decoded_bytes_estimate + p.cropped_pressure_decoded_bytes_estimate;
  return p;
}

tl::expected<DerivedBatchReport, DerivedError> run_derived_batch_from_loaded_bundles_with_precomputed(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, const vp::LoadedBundleSet& loaded,
    const PreparedSharedDerivedFields* precomputed, const DerivedRenderSeam& seam) {
  // The slug is checked before any folder is made.
  if (auto ok = check_derived_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  if (auto made = velmora_core::files::create_folder(request.out_dir, "out_dir"); !made)
    return tl::unexpected(DerivedError::render(std::move(made.error())));
  // The cache folder is made only when the request uses the cache.
  if (request.use_cache)
    if (auto made = velmora_core::files::create_folder(request.cache_dir, "cache_dir"); !made)
      return tl::unexpected(DerivedError::render(std::move(made.error())));

  const auto batch_start = detail::Clock::now();
  PlannedDerivedSourceRoutes routes = plan_native_thermo_routes_with_surface_product(
      request.model, recipes, request.source_mode, request.surface_product_override);
  // The run that was loaded names the maps and the report.
  const DerivedRunIdentity run{loaded.date_yyyymmdd, loaded.hour_utc, request.forecast_hour, loaded.source,
                               request.model};
  DerivedBatchReport report =
      detail::planned_only_report(request, routes, loaded.date_yyyymmdd, loaded.hour_utc, loaded.source);
  // With nothing planned the report has only the routes' blockers; no fetch identities are
  // gathered.
  if (routes.planned.empty()) return report;

  BatchState state;
  // Precomputed fields carry the fetch identities of the hour, which are reused instead of being
  // built again from the loaded set.
  report.input_fetches = precomputed != nullptr ? precomputed->input_fetches : derived_input_fetch_identities(loaded);
  // Fetch keys are kept once each, in first-seen order; every render below tags its records with
  // this list.
  for (const auto& identity : report.input_fetches) {
    if (std::find(state.input_fetch_keys.begin(), state.input_fetch_keys.end(), identity.fetch_key) ==
        state.input_fetch_keys.end())
      state.input_fetch_keys.push_back(identity.fetch_key);
  }

  // A domain off the model grid has nothing to draw: each of its recipes is blocked instead.
  if (const auto off_grid = batch_domain_off_grid(request, loaded, precomputed)) {
    const auto route = detail::input_blocker_route(request);
    // Every planned recipe is blocked with the same text, and the batch ends here with its total
    // time.
    for (const DerivedRecipe r : routes.planned) report.blockers.push_back({std::string(slug(r)), route, *off_grid});
    report.total_ms = elapsed_ms(batch_start);
    return report;
  }

  // The recipes the hour's shared fields left out for want of an input are blocked in every domain.
  if (precomputed != nullptr) {
    // Lacking recipes are removed from both the compute and the planned lists so the final loop
    // does not look for them.
    std::vector<DerivedRecipe>* lists[] = {&routes.compute, &routes.planned};
    detail::block_recipes(precomputed->lacking, detail::input_blocker_route(request), lists, routes.blockers);
  }

  auto& timing = report.shared_timing;
  // This step may move recipes from the route lists into routes.blockers and fills the state's
  // grid, map and fields; a LoadedPair comes back only on the pair path.
  auto pair = detail::batch_grid_and_fields(request, routes, loaded, precomputed, timing, state);
  if (!pair) return tl::unexpected(std::move(pair.error()));
  // Assigned after the grid step so the report carries every blocker the precomputed and grid
  // steps added to the routes; later blockers are appended to the report directly.
  report.blockers = routes.blockers;  // with the native ratios the pair cannot give
  // Heavy recipes are drawn only when the pair path ran.
  if (*pair) {
    if (!routes.heavy.empty()) {
      if (auto ok = render_heavy(request, routes.heavy, **pair, run, timing, state, report.blockers); !ok)
        return tl::unexpected(ok.error());
    }
    // Projection time is measured from the pair's project_start, so it includes the heavy render.
    state.project_ms += elapsed_ms((*pair)->project_start);
  }

  // A native route whose input is missing blocks its own recipe; the others are drawn.
  for (const auto& route : routes.native_routes) {
    // A route that draws leaves an empty optional; a filled one holds the text of its blocker.
    auto drawn = detail::render_native_route(request, route, loaded, run, state, seam.native_map_builds);
    if (!drawn) return tl::unexpected(std::move(drawn.error()));
    if (*drawn)
      report.blockers.push_back(
          {std::string(slug(route.recipe)), detail::input_blocker_route(request), std::move(**drawn)});
  }
  // Runs after the native routes so the computed recipes they drew are skipped.
  if (auto ok = render_remaining(request, routes.compute, run, seam, state); !ok) return tl::unexpected(ok.error());

  // Records move into the report in planned order, each erased from the state once taken.
  for (const DerivedRecipe r : routes.planned) {
    auto it = state.rendered.find(r);
    if (it == state.rendered.end()) {
      // A recipe blocked on the way (a heavy domain refused) is in the blockers, not a miss.
      const bool blocked = std::any_of(report.blockers.begin(), report.blockers.end(),
                                       [&](const DerivedRecipeBlocker& b) { return b.recipe_slug == slug(r); });
      if (blocked) continue;
      return tl::unexpected(DerivedError::worker(format_message<DerivedMessage::RendererMissedRecipe>(slug(r))));
    }
    report.recipes.push_back(std::move(it->second));
    state.rendered.erase(it);
  }
  report.native_thermo_artifacts = std::move(state.artifacts);
  timing.project_ms = state.project_ms;
  timing.native_extract_ms = state.native_extract_ms;
  timing.native_compare_ms = 0;
  report.total_ms = elapsed_ms(batch_start);
  return report;
}

}  // namespace velmora_products::derived
