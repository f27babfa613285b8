// The derived batch's grid and computed fields, chosen one of three ways from what the batch
// was given: the hour's shared fields cut to the domain, the loaded pair (its fields computed on
// the domain's cut, or the shared fields cut), or the loaded surface set alone.
#include <algorithm>
#include <utility>

#include "batch_internal.hpp"
#include "input_reads.hpp"
#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;
namespace vp = velmora_pipeline;
namespace vv = velmora_volumes;
using detail::BatchState;
using detail::LoadedPair;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::numeric::elapsed_ms;

namespace detail {

template <DerivedMessage empty>
tl::expected<vr::ProjectedMap, DerivedError> full_grid_domain_map(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection) {
  // Without framing on the domain's cut, the map is made on the whole grid.
  if (!frames_on_domain_cut(projection)) return domain_map_for_grid(request, grid, projection);
  // The domain's bounds are widened by the common crop padding before the window is found.
  const auto window = domain_box_window(grid, request.domain.bounds(), common::domain_crop_pad_cells());
  // An empty window ends the batch with the template's message naming the domain.
  if (!window) return tl::unexpected(DerivedError::plan(format_message<empty>(request.domain.slug)));
  // A window that covers the whole grid needs no cut.
  if (window->x_start == 0 && window->y_start == 0 && window->x_end == grid.nx() && window->y_end == grid.ny())
    return domain_map_for_grid(request, grid, projection);
  // The grid is cut only so the map's frame fits the domain.
  auto cut = vv::crop_latlon_grid(grid, *window);
  if (!cut) return tl::unexpected(DerivedError::core(std::move(cut.error())));
  auto map = domain_map_for_grid(request, *cut, projection);
  if (!map) return tl::unexpected(std::move(map.error()));
  // The points are replaced by every point of the whole grid projected with the cut map's
  // projector, so x and y index the full grid while the extent is the cut's.
  common::ProjectedGridPoints points = common::project_grid_points(grid, map->projector);
  map->x = std::move(points.x);
  map->y = std::move(points.y);
  return map;
}

// Explicit instantiations for the two empty-domain messages callers pass.
template tl::expected<vr::ProjectedMap, DerivedError> full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(
    const DerivedBatchRequest&, const velmora_core::LatLonGrid&, const std::optional<velmora_core::GridProjection>&);
template tl::expected<vr::ProjectedMap, DerivedError> full_grid_domain_map<DerivedMessage::RrfsEmptyDomain>(
    const DerivedBatchRequest&, const velmora_core::LatLonGrid&, const std::optional<velmora_core::GridProjection>&);

}  // namespace detail

namespace {

// The precomputed fields cut to the domain's frame.
tl::expected<void, DerivedError> adopt_precomputed(const DerivedBatchRequest& request,
                                                   const PreparedSharedDerivedFields& shared,
                                                   const vr::ProjectedMap& full_map,
                                                   const std::optional<velmora_core::GridProjection>& map_projection,
                                                   BatchState& state) {
  // Classifies where the full map's projected points meet its frame extent: outside, the whole
  // grid, or a crop window.
  auto where = vv::classify_projected_grid_intersection(
      shared.grid.nx(), shared.grid.ny(), full_map.x, full_map.y,
      {full_map.extent.x_min, full_map.extent.x_max, full_map.extent.y_min, full_map.extent.y_max}, 2);
  if (!where) return tl::unexpected(DerivedError::volume(std::move(where.error())));
  // Shared fields with no point in the frame are a plan error naming the domain.
  if (std::holds_alternative<vv::OutsideFrame>(*where))
    return tl::unexpected(
        DerivedError::plan(format_message<DerivedMessage::PrecomputedEmptyDomain>(request.domain.slug)));
  state.projection = detail::core_projection(shared.projection);
  // On the whole grid the fields are read in place through a pointer into shared, with no copy, so
  // shared must outlive the batch.
  if (std::holds_alternative<vv::WholeGrid>(*where)) {
    state.grid = shared.grid;
    state.map = full_map;
    state.shared_fields = &shared.fields;
    return {};
  }
  // Otherwise the grid and map are cut to the window and the fields are copied cropped.
  const auto& window = std::get<vv::GridCropWindow>(*where);
  auto grid = vv::crop_latlon_grid(shared.grid, window);
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
  auto map = detail::domain_map_for_cut(request, full_map, *grid, map_projection);
  if (!map) return tl::unexpected(std::move(map.error()));
  state.grid = std::move(*grid);
  state.map = std::move(*map);
  // The shared grid's nx is passed so rows of the uncropped fields can be indexed.
  state.fields = crop_computed_fields(shared.fields, shared.grid.nx(), window);
  return {};
}

// Native CAPE ratios of a surface set without that native grid become blockers naming the
// message the surface file lacks.
void block_missing_native_ratios(std::vector<DerivedRecipe>& heavy, std::vector<DerivedRecipe>& planned,
                                 std::vector<DerivedRecipeBlocker>& blockers, const vv::SurfaceFields& surface) {
  // Only the three native ratio recipes can miss a grid; any other heavy recipe is always kept.
  auto missing = [&](DerivedRecipe r) {
    switch (r) {
      case DerivedRecipe::SbEcapeNativeCapeRatio: return !surface.native_sbcape_jkg.has_value();
      case DerivedRecipe::MlEcapeNativeCapeRatio: return !surface.native_mlcape_jkg.has_value();
      case DerivedRecipe::MuEcapeNativeCapeRatio: return !surface.native_mucape_jkg.has_value();
      default: return false;
    }
  };
  std::vector<DerivedRecipe> kept;
  for (const DerivedRecipe r : heavy) {
    if (!missing(r)) {
      kept.push_back(r);
      continue;
    }
    const auto pattern = detail::native_ratio_cape_pattern(r);
    // The blocker names the CAPE message when the recipe has one, else the missing field.
    blockers.push_back({std::string(slug(r)), DerivedSourceRoute::BlockedNoFastRoute,
                        pattern ? format_message<DerivedMessage::HeavyMissingNativeCape>(slug(r), *pattern)
                                : format_message<DerivedMessage::HeavyMissingField>(slug(r))});
    // The blocked recipe also leaves the planned list so the batch does not look for its record.
    planned.erase(std::remove(planned.begin(), planned.end(), r), planned.end());
  }
  heavy = std::move(kept);
}

// Light recipes from the shared fields alone: their grid, projection and crops; the loaded
// set's decoded volumes and fetched bytes are not read (the hour may have released them).
tl::expected<void, DerivedError> shared_grid_and_fields(const DerivedBatchRequest& request,
                                                        const PreparedSharedDerivedFields& shared,
                                                        DerivedSharedTiming& timing, BatchState& state) {
  const auto project_start = detail::Clock::now();
  const auto projection = detail::core_projection(shared.projection);
  auto full_map =
      detail::full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(request, shared.grid, projection);
  if (!full_map) return tl::unexpected(std::move(full_map.error()));
  if (auto ok = adopt_precomputed(request, shared, *full_map, projection, state); !ok)
    return tl::unexpected(ok.error());
  // Fetch, decode and memory timings come from the hour's shared fields, not from this batch.
  timing.fetch_decode = shared.timing;
  timing.memory_profile = shared.memory_profile;
  state.project_ms += elapsed_ms(project_start);
  return {};
}

// The loaded pair's grid with the shared fields cut to the domain, or the fields computed on the
// domain's cut of the pair.
tl::expected<LoadedPair, DerivedError> pair_grid_and_fields(const DerivedBatchRequest& request,
                                                            PlannedDerivedSourceRoutes& routes,
                                                            const vp::LoadedBundleSet& loaded,
                                                            const PreparedSharedDerivedFields* precomputed,
                                                            DerivedSharedTiming& timing, BatchState& state) {
  auto pair = vp::require_surface_pressure_pair(loaded);
  // A pair that did not load is an input error here; callers route missing inputs away before this
  // point.
  if (!pair) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::PairUnavailable>(pair.error())));
  const vv::SurfaceFields& surface = pair->surface_decode->value;
  const vv::PressureFields& pressure = pair->pressure_decode->value;
  const auto& surface_gaps = pair->surface_decode->gaps;
  const auto& pressure_gaps = pair->pressure_decode->gaps;
  // The memory profile is made only when there are computed recipes.
  if (!routes.compute.empty())
    timing.memory_profile = derived_memory_profile(loaded, routes.compute, surface, pressure);
  // The heavy recipes lift through every column of the whole grid: each gap blocks them.
  std::vector<DerivedRecipe>* heavy_lists[] = {&routes.heavy, &routes.planned};
  // Heavy recipes are checked against the gaps with no field pointers, since they read the whole
  // grid, not a cut; the blocked ones leave the heavy and planned lists.
  detail::block_recipes(detail::recipes_reading_gaps(routes.heavy, surface_gaps, pressure_gaps, nullptr, nullptr),
                        detail::input_blocker_route(request), heavy_lists, routes.blockers);
  // Runs after the gap check, so only heavy recipes still listed are tested for native CAPE grids.
  block_missing_native_ratios(routes.heavy, routes.planned, routes.blockers, surface);

  auto core = surface.core_grid();
  if (!core) return tl::unexpected(DerivedError::core(std::move(core.error())));
  const auto projection = detail::core_projection(surface.projection);
  const auto project_start = detail::Clock::now();
  auto full_map = detail::full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(request, *core, projection);
  if (!full_map) return tl::unexpected(std::move(full_map.error()));

  // With shared fields the pair gives only the grid and map; the fields are the shared ones cut to
  // the frame.
  if (precomputed != nullptr) {
    if (auto ok = adopt_precomputed(request, *precomputed, *full_map, projection, state); !ok)
      return tl::unexpected(ok.error());
    timing.fetch_decode = precomputed->timing;
  } else {
    if (!routes.compute.empty()) {
      // The pair is cut to the map's extent so computed fields cover only the domain.
      auto cut = vv::crop_heavy_domain_for_projected_extent(
          surface, pressure, full_map->x, full_map->y,
          {full_map->extent.x_min, full_map->extent.x_max, full_map->extent.y_min, full_map->extent.y_max}, 2);
      if (!cut) return tl::unexpected(DerivedError::volume(std::move(cut.error())));
      const vv::SurfaceFields* sfc = &surface;
      const vv::PressureFields* prs = &pressure;
      // A filled result is the cut; an empty one means the whole grid is used.
      if (*cut) {
        auto map = detail::domain_map_for_cut(request, *full_map, (*cut)->grid,
                                              detail::core_projection((*cut)->surface.projection));
        if (!map) return tl::unexpected(std::move(map.error()));
        state.grid = (*cut)->grid;
        state.map = std::move(*map);
        sfc = &(*cut)->surface;
        prs = &(*cut)->pressure;
      } else {
        state.grid = *core;
        state.map = *full_map;
      }
      state.projection = projection;
      // A recipe that reads what the pair lacks on the domain's cut is blocked naming it.
      std::vector<DerivedRecipe>* lists[] = {&routes.compute, &routes.planned};
      // Gaps are checked on the cut pair, so a gap outside the domain blocks nothing.
      detail::block_recipes(detail::recipes_reading_gaps(routes.compute, surface_gaps, pressure_gaps, sfc, prs),
                            detail::input_blocker_route(request), lists, routes.blockers);
      const auto compute_start = detail::Clock::now();
      auto fields = compute_derived_fields_generic(*sfc, *prs, routes.compute);
      if (!fields) return tl::unexpected(std::move(fields.error()));
      timing.compute_ms = elapsed_ms(compute_start);
      state.fields = std::move(*fields);
    }
    // Fetch and decode timing is built from the loaded pair whether or not any recipe was
    // computed.
    auto shared = vp::build_shared_timing_for_pair(loaded, *pair->surface, *pair->pressure);
    if (!shared) return tl::unexpected(DerivedError::input(vp::to_string(shared.error())));
    timing.fetch_decode = std::move(*shared);
  }
  // The surface and pressure pointers and the full-grid map are uncropped, for the heavy render;
  // the pointers refer into the loaded set, which must outlive the pair.
  return LoadedPair{&surface, &pressure, std::move(*core), std::move(*full_map), project_start};
}

// The fields of surface-only recipes computed on the whole surface grid of the loaded set; a
// recipe that reads what the surface set lacks is blocked naming it.
tl::expected<void, DerivedError> surface_grid_and_fields(const DerivedBatchRequest& request,
                                                         PlannedDerivedSourceRoutes& routes,
                                                         const vp::LoadedBundleSet& loaded, DerivedSharedTiming& timing,
                                                         BatchState& state) {
  const vp::PlannedBundle* bundle = nullptr;
  // The first surface analysis bundle at the requested forecast hour is used.
  for (const auto& b : loaded.plan.bundles) {
    if (b.planned_bundle == CanonicalBundleDescriptor::SurfaceAnalysis && b.id.forecast_hour == request.forecast_hour) {
      bundle = &b;
      break;
    }
  }
  if (bundle == nullptr)
    return tl::unexpected(DerivedError::input(format_message<DerivedMessage::BatchSurfaceOnlyMissingPlanned>()));
  const auto decode = loaded.surface_decodes.find(bundle->id);
  if (decode == loaded.surface_decodes.end())
    return tl::unexpected(DerivedError::input(format_message<DerivedMessage::BatchSurfaceOnlyMissingDecoded>()));
  const vv::SurfaceFields& surface = decode->second.value;
  std::vector<DerivedRecipe>* lists[] = {&routes.compute, &routes.planned};
  // No pressure gaps are passed: surface-only recipes read the surface set alone.
  detail::block_recipes(detail::recipes_reading_gaps(routes.compute, decode->second.gaps, {}, &surface, nullptr),
                        detail::input_blocker_route(request), lists, routes.blockers);
  auto core = surface.core_grid();
  if (!core) return tl::unexpected(DerivedError::core(std::move(core.error())));
  const auto project_start = detail::Clock::now();
  const auto projection = detail::core_projection(surface.projection);
  auto full_map = detail::full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(request, *core, projection);
  if (!full_map) return tl::unexpected(std::move(full_map.error()));
  state.project_ms += elapsed_ms(project_start);
  const auto compute_start = detail::Clock::now();
  auto fields = compute_surface_only_derived_fields(surface, routes.compute);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  timing.compute_ms = elapsed_ms(compute_start);
  state.fields = std::move(*fields);
  state.grid = std::move(*core);
  state.projection = projection;
  state.map = std::move(*full_map);
  return {};
}

}  // namespace

namespace detail {

// Gives the surface CAPE message pattern of each native ratio recipe, and none for any other
// recipe.
std::optional<std::string_view> native_ratio_cape_pattern(DerivedRecipe recipe) noexcept {
  // The surface decode's native CAPE messages (velmora_volumes/surface.hpp) as the inventories
  // name them.
  switch (recipe) {
    case DerivedRecipe::SbEcapeNativeCapeRatio: return "CAPE:surface";
    case DerivedRecipe::MlEcapeNativeCapeRatio: return "CAPE:90-0 mb above ground";
    case DerivedRecipe::MuEcapeNativeCapeRatio: return "CAPE:255-0 mb above ground";
    default: return std::nullopt;
  }
}

std::vector<std::string> native_ratio_cape_patterns(std::span<const DerivedRecipe> recipes) {
  std::vector<std::string> out;
  for (const DerivedRecipe r : recipes) {
    const auto pattern = native_ratio_cape_pattern(r);
    // Patterns are kept once each, in first-seen recipe order.
    if (pattern && std::find(out.begin(), out.end(), *pattern) == out.end()) out.emplace_back(*pattern);
  }
  return out;
}

// Gives the pair's failure text only when the pair did not load, the surface bundle decoded and
// the pressure bundle's input is missing; any other failure gives none.
std::optional<std::string> pressure_lacking(const vp::LoadedBundleSet& loaded) {
  auto pair = vp::require_surface_pressure_pair(loaded);
  if (pair) return std::nullopt;
  // Finds the first planned bundle of a family at the loaded forecast hour.
  const auto first_of = [&](CanonicalBundleDescriptor family) -> const vp::PlannedBundle* {
    for (const auto& b : loaded.plan.bundles)
      if (b.id.bundle == family && b.id.forecast_hour == loaded.forecast_hour) return &b;
    return nullptr;
  };
  const vp::PlannedBundle* surface = first_of(CanonicalBundleDescriptor::SurfaceAnalysis);
  const vp::PlannedBundle* pressure = first_of(CanonicalBundleDescriptor::PressureAnalysis);
  if (surface == nullptr || pressure == nullptr || !loaded.surface_decodes.contains(surface->id) ||
      !loaded.bundle_input_missing(*pressure))
    return std::nullopt;
  return format_message<DerivedMessage::PairUnavailable>(pair.error());
}

tl::expected<std::optional<LoadedPair>, DerivedError> batch_grid_and_fields(
    const DerivedBatchRequest& request, PlannedDerivedSourceRoutes& routes, const vp::LoadedBundleSet& loaded,
    const PreparedSharedDerivedFields* precomputed, DerivedSharedTiming& timing, BatchState& state) {
  // The shared-fields path is taken only when no heavy recipe remains and some computed recipe
  // does.
  if (precomputed != nullptr && routes.heavy.empty() && !routes.compute.empty()) {
    if (auto ok = shared_grid_and_fields(request, *precomputed, timing, state); !ok) return tl::unexpected(ok.error());
    return std::optional<LoadedPair>{};
  }
  if (derived_compute_recipes_need_pressure(routes.compute) || !routes.heavy.empty()) {
    // Without the pressure set (its file lacks what it needs) the recipes that read it are
    // blocked with the pair's text, and the surface recipes are drawn from the surface set.
    if (const auto lacking = pressure_lacking(loaded)) {
      // Recipes reading pressure leave the compute, heavy and planned lists, and the code below
      // draws the surface ones.
      std::vector<DerivedRecipe>* lists[] = {&routes.compute, &routes.heavy, &routes.planned};
      block_recipes(recipes_reading_pressure(routes.compute, routes.heavy, *lacking), input_blocker_route(request),
                    lists, routes.blockers);
    } else {
      auto pair = pair_grid_and_fields(request, routes, loaded, precomputed, timing, state);
      if (!pair) return tl::unexpected(std::move(pair.error()));
      return std::optional<LoadedPair>{std::move(*pair)};
    }
  }
  if (!routes.compute.empty()) {
    // Shared fields get here with computed recipes only when the heavy ones were blocked.
    auto ok = precomputed != nullptr ? shared_grid_and_fields(request, *precomputed, timing, state)
                                     : surface_grid_and_fields(request, routes, loaded, timing, state);
    if (!ok) return tl::unexpected(ok.error());
  }
  // An empty optional tells the caller there is no pair to draw heavy recipes from.
  return std::optional<LoadedPair>{};
}

}  // namespace detail

}  // namespace velmora_products::derived
