// The cropped RRFS load of a derived batch: on a domain smaller than the grid only the domain's
// window of the surface and pressure sets is decoded (its cropped decode-cache files beside the
// ordinary ones), and the loaded set holds that window alone.
#include <algorithm>
#include <utility>
#include <variant>

#include "batch_internal.hpp"
#include "messages.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_volumes/checked_fetch.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/fetch.hpp"
#include "velmora_volumes/missing_input.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;
namespace vp = velmora_pipeline;
namespace vv = velmora_volumes;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::numeric::elapsed_ms;

// An empty optional means no cropped set was made: either the conditions below do not hold or the
// domain covers the whole grid. An error means the crop applied but failed.
tl::expected<std::optional<vp::LoadedBundleSet>, DerivedError> maybe_load_rrfs_cropped_pair_for_derived(
    const DerivedBatchRequest& request, const velmora_models::LatestRun& run,
    const PlannedDerivedSourceRoutes& routes) {
  using velmora_core::ModelId;
  const bool rrfs = run.model == ModelId::RrfsA || run.model == ModelId::RrfsPublic || run.model == ModelId::RrfsFireWx;
  // The crop applies only to an RRFS run that has at least one computed recipe, with at least one
  // of them needing the pressure volume, and no native routes.
  if (!rrfs || routes.compute.empty() || !derived_compute_recipes_need_pressure(routes.compute) ||
      !routes.native_routes.empty())
    return std::optional<vp::LoadedBundleSet>{};
  auto plan = build_derived_execution_plan(run, request.forecast_hour, request.surface_product_override,
                                           request.pressure_product_override, true, true, {}, routes.heavy);
  const vp::PlannedBundle* sfc_bundle = nullptr;
  const vp::PlannedBundle* prs_bundle = nullptr;
  // Uses the first surface-analysis and first pressure-analysis bundle at the requested forecast
  // hour. Bundles for other hours are ignored.
  for (const auto& b : plan.bundles) {
    if (b.id.forecast_hour != request.forecast_hour) continue;
    if (!sfc_bundle && b.planned_bundle == CanonicalBundleDescriptor::SurfaceAnalysis) sfc_bundle = &b;
    if (!prs_bundle && b.planned_bundle == CanonicalBundleDescriptor::PressureAnalysis) prs_bundle = &b;
  }
  if (!sfc_bundle) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::RrfsMissingSurface>()));
  if (!prs_bundle) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::RrfsMissingPressure>()));

  // The surface messages with the native CAPE messages of the batch's native CAPE ratios (the
  // surface bundle's patterns in the plan).
  std::vector<std::string> sfc_patterns = vv::bundle_fetch_variable_patterns(
      run.model, CanonicalBundleDescriptor::SurfaceAnalysis, sfc_bundle->planned_product);
  // The native-CAPE patterns are added only when the surface bundle already lists patterns, and
  // patterns already present are not added again.
  if (!sfc_patterns.empty())
    for (auto& pattern : detail::native_ratio_cape_patterns(routes.heavy))
      if (std::find(sfc_patterns.begin(), sfc_patterns.end(), pattern) == sfc_patterns.end())
        sfc_patterns.push_back(std::move(pattern));
  const auto sfc_start = detail::Clock::now();
  auto sfc_file = vv::fetch_family_file_with_patterns(run.model, run.cycle, request.forecast_hour, run.source,
                                                      sfc_bundle->planned_product, sfc_patterns, request.cache_dir,
                                                      request.use_cache);
  const auto sfc_ms = elapsed_ms(sfc_start);
  if (!sfc_file) return tl::unexpected(DerivedError::volume(std::move(sfc_file.error())));
  const auto prs_start = detail::Clock::now();
  auto prs_file =
      vv::fetch_family_file(run.model, run.cycle, request.forecast_hour, run.source, prs_bundle->planned_product,
                            CanonicalBundleDescriptor::PressureAnalysis, request.cache_dir, request.use_cache);
  const auto prs_ms = elapsed_ms(prs_start);
  // A pressure file that is not to be had (velmora_volumes/missing_input.hpp) is the bundle's
  // failure in the loaded set: the batch blocks the recipes that read it and draws the others.
  std::optional<std::string> prs_failure;
  // A missing pressure input is recorded and the load goes on without it. Any other fetch error
  // aborts the load.
  if (!prs_file) {
    if (!vv::missing_input(prs_file.error())) return tl::unexpected(DerivedError::volume(std::move(prs_file.error())));
    prs_failure = vv::to_string(prs_file.error());
  }

  // The grid comes from the surface file alone. Its coordinates are copied into float vectors for
  // LatLonGrid.
  auto sgrid = vv::decode_surface_grid(sfc_file->bytes);
  if (!sgrid) return tl::unexpected(DerivedError::volume(std::move(sgrid.error())));
  std::vector<float> lat(sgrid->lat_deg.begin(), sgrid->lat_deg.end());
  std::vector<float> lon(sgrid->lon_deg.begin(), sgrid->lon_deg.end());
  auto grid = velmora_core::LatLonGrid::make(sgrid->nx, sgrid->ny, std::move(lat), std::move(lon));
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
  auto map = detail::full_grid_domain_map<DerivedMessage::RrfsEmptyDomain>(request, *grid,
                                                                           detail::core_projection(sgrid->projection));
  if (!map) return tl::unexpected(std::move(map.error()));
  auto where = vv::classify_projected_grid_intersection(
      sgrid->nx, sgrid->ny, map->x, map->y,
      {map->extent.x_min, map->extent.x_max, map->extent.y_min, map->extent.y_max}, 2);
  if (!where) return tl::unexpected(DerivedError::volume(std::move(where.error())));
  // A domain entirely outside the grid is a plan error. One covering the whole grid returns an
  // empty optional, since cropping would save nothing. Only a window goes on to the cropped
  // decode.
  if (std::holds_alternative<vv::OutsideFrame>(*where))
    return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::RrfsEmptyDomain>(request.domain.slug)));
  if (std::holds_alternative<vv::WholeGrid>(*where)) return std::optional<vp::LoadedBundleSet>{};
  const auto window = std::get<vv::GridCropWindow>(*where);

  // The cropped cache path is derived from the ordinary decode-cache path and the window, so
  // cropped files sit beside the whole-grid ones.
  const auto surface_path = vv::cropped_cache_path(
      vv::decode_cache_path(request.cache_dir, sfc_file->fetch_request, "surface"), "surface", window);
  const auto pressure_kind = vv::pressure_cache_kind();
  const auto sdec_start = detail::Clock::now();
  auto surface = vv::load_or_decode_surface_cropped(surface_path, sfc_file->bytes, request.use_cache, window,
                                                    velmora_io::RunHour::of(sfc_file->fetch_request.request),
                                                    vv::MissingSurfaceField::Gap);
  const auto sdec_ms = elapsed_ms(sdec_start);
  if (!surface) return tl::unexpected(DerivedError::volume(std::move(surface.error())));
  vv::name_file_origin(surface->gaps, *sfc_file);
  const auto pdec_start = detail::Clock::now();
  std::optional<vv::CachedDecode<vv::PressureFields>> pressure;
  if (prs_file) {
    const auto pressure_path = vv::cropped_cache_path(
        vv::decode_cache_path(request.cache_dir, prs_file->fetch_request, pressure_kind), pressure_kind, window);
    auto decoded =
        vv::load_or_decode_pressure_cropped_with_shape(pressure_path, prs_file->bytes, request.use_cache, window,
                                                       velmora_io::RunHour::of(prs_file->fetch_request.request));
    // The pressure decode must match the cropped surface's nx and ny. A decode error is funnelled
    // into the same check, so both kinds of failure take one path.
    tl::expected<void, vv::VolumeError> ok =
        decoded ? vv::validate_pressure_decode_against_surface(decoded->first.value, decoded->second, surface->value.nx,
                                                               surface->value.ny)
                : tl::expected<void, vv::VolumeError>(tl::unexpect, std::move(decoded.error()));
    if (!ok) {
      // A missing-input failure becomes prs_failure, tagged with its file origin. Any other
      // failure aborts the load.
      if (!vv::missing_input(ok.error())) return tl::unexpected(DerivedError::volume(std::move(ok.error())));
      prs_failure = vv::with_file_origin(vv::to_string(ok.error()), *prs_file);
    } else {
      vv::name_file_origin(decoded->first.gaps, *prs_file);
      pressure = std::move(decoded->first);
    }
  }
  // Measured even when there is no pressure file, and includes the validation step.
  const auto pdec_ms = elapsed_ms(pdec_start);

  vp::LoadedBundleSet set;
  set.plan = std::move(plan);
  set.date_yyyymmdd = run.cycle.date_yyyymmdd();
  set.hour_utc = run.cycle.hour_utc();
  set.source = run.source;
  set.model = run.model;
  set.forecast_hour = request.forecast_hour;
  set.native_crop = window;
  // The full-grid size and fetched byte counts are captured here, before the bytes are released.
  // The pressure byte count is 0 when there is no pressure file.
  set.crop_facts = vp::NativeCropFacts{sgrid->nx, sgrid->ny, sfc_file->bytes.size(),
                                       prs_file ? prs_file->bytes.size() : std::size_t{0}};
  // Only the decoded window stays in memory.
  std::vector<std::uint8_t>().swap(sfc_file->bytes);
  if (prs_file) std::vector<std::uint8_t>().swap(prs_file->bytes);
  const vp::PlannedBundle* bundles[2] = {sfc_bundle, prs_bundle};
  vv::FetchedModelFile* files[2] = {&*sfc_file, prs_file ? &*prs_file : nullptr};
  const vr::Millis ms[2] = {sfc_ms, prs_ms};
  // Two slots, surface then pressure. Only the pressure slot can be null.
  for (int i = 0; i < 2; ++i) {
    // The pointers into the plan were taken before it moved; look the bundle up again by id.
    const auto id = bundles[i]->id;
    const vp::BundleFetchKey key{id.model,         id.date_yyyymmdd, id.hour_utc,
                                 id.forecast_hour, id.source,        id.native_product};
    if (files[i] == nullptr) {
      // prs_failure is always set when the pressure file is absent, because every other fetch
      // error returned earlier.
      set.fetch_failures.insert_or_assign(key, *prs_failure);
      set.missing_fetches.insert(key);
      continue;
    }
    vp::FetchedBundleBytes fetched;
    fetched.key = key;
    fetched.fetch_ms = ms[i];
    // The moved file keeps its fetch metadata, but its bytes were already emptied above.
    fetched.file = std::move(*files[i]);
    set.fetched.insert_or_assign(fetched.key, std::move(fetched));
  }
  // The fetch time is the sum of the two fetches. The decode times are kept separately.
  set.fetch_ms = sfc_ms + prs_ms;
  set.decode_surface_ms = sdec_ms;
  set.decode_pressure_ms = pdec_ms;
  set.surface_decodes.emplace(sfc_bundle->id, std::move(*surface));
  // When there is no pressure decode, the bundle is marked both failed and missing, so the batch
  // blocks the recipes that read it and still draws the rest.
  if (pressure) {
    set.pressure_decodes.emplace(prs_bundle->id, std::move(*pressure));
  } else {
    set.bundle_failures.insert_or_assign(prs_bundle->id, *prs_failure);
    set.missing_bundles.insert(prs_bundle->id);
  }
  return std::optional<vp::LoadedBundleSet>(std::move(set));
}

}  // namespace velmora_products::derived
