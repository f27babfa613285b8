// The derived batch over an hour's loaded bundles, its native-field routes, the single-domain
// entry with run resolution and loading, the cropped RRFS loader, and the derived lane.
#include "velmora_products/derived/batch.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "batch_internal.hpp"
#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_models/bundle_products.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_products/derived/style.hpp"
#include "velmora_products/direct/domain_crop.hpp"
#include "velmora_products/direct/frame_window.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;
namespace vp = velmora_pipeline;
namespace vv = velmora_volumes;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::numeric::elapsed_ms;

namespace {

DerivedError other(std::string text) { return DerivedError::other(std::move(text)); }

// The working state of one batch.
struct BatchState {
  std::optional<velmora_core::LatLonGrid> grid;
  std::optional<velmora_core::GridProjection> projection;
  std::optional<vr::ProjectedMap> map;
  DerivedComputedFields fields;
  std::map<DerivedRecipe, DerivedRenderedRecipe> rendered;
  std::vector<vp::NativeThermoArtifactReport> artifacts;
  std::vector<std::string> input_fetch_keys;
  vr::Millis native_extract_ms = 0;
  vr::Millis project_ms = 0;
};

// The member a native route fills.
std::optional<std::vector<double>> DerivedComputedFields::*native_member(DerivedRecipe recipe) {
  switch (recipe) {
    case DerivedRecipe::Sbcape: return &DerivedComputedFields::sbcape_jkg;
    case DerivedRecipe::Sbcin: return &DerivedComputedFields::sbcin_jkg;
    case DerivedRecipe::Sblcl: return &DerivedComputedFields::sblcl_m;
    case DerivedRecipe::Mlcape: return &DerivedComputedFields::mlcape_jkg;
    case DerivedRecipe::Mlcin: return &DerivedComputedFields::mlcin_jkg;
    case DerivedRecipe::Mucape: return &DerivedComputedFields::mucape_jkg;
    case DerivedRecipe::Mucin: return &DerivedComputedFields::mucin_jkg;
    case DerivedRecipe::LiftedIndex: return &DerivedComputedFields::lifted_index_c;
    case DerivedRecipe::BulkShear01km: return &DerivedComputedFields::shear_01km_kt;
    case DerivedRecipe::BulkShear06km: return &DerivedComputedFields::shear_06km_kt;
    case DerivedRecipe::Srh01km: return &DerivedComputedFields::srh_01km_m2s2;
    case DerivedRecipe::Srh03km: return &DerivedComputedFields::srh_03km_m2s2;
    default: return nullptr;
  }
}

bool same_grid(const velmora_core::LatLonGrid& a, const velmora_core::LatLonGrid& b) {
  if (a.nx() != b.nx() || a.ny() != b.ny() || a.lat().size() != b.lat().size() || a.lon().size() != b.lon().size())
    return false;
  for (std::size_t i = 0; i < a.lat().size(); ++i) {
    if (!(a.lat()[i] == b.lat()[i]) || !(a.lon()[i] == b.lon()[i])) return false;  // NaN never equals
  }
  return true;
}

// The grid, its projected points and its computed fields turned to start at the meridian
// opposite the domain's centre when the map's frame holds both the grid's last and its first
// column (periodic_seam.hpp): contour-filled maps then join their bands and isolines across the
// seam. Columns with a point projected inside the frame are marked. A grid that needs no turn is
// left as it is.
tl::expected<void, DerivedError> turn_past_grid_seam(const DerivedBatchRequest& request, velmora_core::LatLonGrid& grid,
                                                     vr::ProjectedMap& map, DerivedComputedFields& fields) {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const std::size_t n = nx * ny;
  if (nx < 2 || ny == 0 || grid.lon().size() != n || map.x.size() != n || map.y.size() != n) return {};
  std::vector<std::uint8_t> marked(nx, 0);
  const vr::FrameExtent& e = map.extent;
  for (std::size_t i = 0; i < n; ++i) {
    if (map.x[i] >= e.x_min && map.x[i] <= e.x_max && map.y[i] >= e.y_min && map.y[i] <= e.y_max) marked[i % nx] = 1;
  }
  const std::size_t start =
      velmora_presentation::seam_free_start_column(std::span<const float>(grid.lon()).first(nx), marked,
                                                   velmora_presentation::box_center_longitude(request.domain.bounds()));
  if (start == 0) return {};
  auto [lat, lon] = std::move(grid).take_coordinates();
  velmora_presentation::rotate_grid_rows(std::span<float>(lat), nx, start);
  velmora_presentation::rotate_grid_rows(std::span<float>(lon), nx, start);
  auto turned = velmora_core::LatLonGrid::make(nx, ny, std::move(lat), std::move(lon));
  if (!turned) return tl::unexpected(DerivedError::core(std::move(turned.error())));
  grid = std::move(*turned);
  velmora_presentation::rotate_grid_rows(std::span<double>(map.x), nx, start);
  velmora_presentation::rotate_grid_rows(std::span<double>(map.y), nx, start);
  for (const auto& m : DerivedComputedFields::kMembers) {
    auto& member = fields.*(m.member);
    if (member) velmora_presentation::rotate_grid_rows(std::span<double>(*member), nx, start);
  }
  return {};
}

// One native route drawn into the batch state.
tl::expected<void, DerivedError> render_native_route(const DerivedBatchRequest& request,
                                                     const PlannedNativeThermoRoute& route,
                                                     const vp::LoadedBundleSet& loaded, const DerivedRunIdentity& run,
                                                     BatchState& state, std::size_t* map_builds) {
  const std::string recipe_slug(slug(route.recipe));
  const vp::PlannedBundle* bundle = nullptr;
  for (const auto& b : loaded.plan.bundles) {
    if (b.planned_bundle == CanonicalBundleDescriptor::NativeAnalysis &&
        b.planned_product == route.candidate.fetch_product) {
      bundle = &b;
      break;
    }
  }
  if (bundle == nullptr) {
    return tl::unexpected(
        other(format_message<DerivedMessage::NativePlannerMissedFetch>(recipe_slug, route.candidate.fetch_product)));
  }
  const vp::FetchedBundleBytes* fetched = loaded.fetched_for(*bundle);
  if (fetched == nullptr) return tl::unexpected(other(format_message<DerivedMessage::NativeFetchMissing>(recipe_slug)));

  const auto native_start = detail::Clock::now();
  const auto* grib = std::get_if<GribCandidateSource>(&route.source);
  if (grib == nullptr) {
    if (run.model == velmora_core::ModelId::WrfGdex)
      return tl::unexpected(other(format_message<DerivedMessage::NativeWrfUnavailable>()));
    return tl::unexpected(
        other(format_message<DerivedMessage::NativeFieldNotFound>(recipe_slug, route.candidate.fetch_product)));
  }
  auto extracted = extract_native_thermo_field(run.model, grib->kind, fetched->file.bytes);
  if (!extracted) return tl::unexpected(std::move(extracted.error()));
  if (!*extracted) {
    return tl::unexpected(
        other(format_message<DerivedMessage::NativeFieldNotFound>(recipe_slug, route.candidate.fetch_product)));
  }
  NativeThermoField& field = **extracted;

  auto window = native_domain_window(field.grid, request.domain.bounds());
  if (!window) return tl::unexpected(other(format_message<DerivedMessage::NativeEmptyDomain>()));
  velmora_core::LatLonGrid grid;
  std::vector<double> values;
  const std::size_t width = field.grid.nx();
  const std::size_t height = field.grid.ny();
  if (window->x_start == 0 && window->x_end == width && window->y_start == 0 && window->y_end == height) {
    grid = std::move(field.grid);
    values = std::move(field.values);
  } else {
    const std::size_t pad = velmora_presentation::inverse_raster_projection_for_latlon_mesh(
                                std::nullopt, request.domain.bounds(), field.grid.lat(), field.grid.lon())
                                ? inverse_raster_crop_pad_cells()
                                : 0;
    const vv::GridCropWindow cut{window->x_start > pad ? window->x_start - pad : 0,
                                 std::min(width, window->x_end > width - pad ? width : window->x_end + pad),
                                 window->y_start > pad ? window->y_start - pad : 0,
                                 std::min(height, window->y_end > height - pad ? height : window->y_end + pad)};
    auto cropped = vv::crop_latlon_grid(field.grid, cut);
    if (!cropped) return tl::unexpected(DerivedError::core(std::move(cropped.error())));
    grid = std::move(*cropped);
    values = vv::crop_2d_values(field.values, width, cut);
  }
  state.native_extract_ms += elapsed_ms(native_start);

  vr::ProjectedMap map;
  if (state.grid && same_grid(*state.grid, grid)) {
    if (!state.map) return tl::unexpected(other(format_message<DerivedMessage::NativeProjectionMissing>()));
    map = *state.map;
  } else {
    const auto map_start = detail::Clock::now();
    auto built = detail::domain_map_for_grid(request, grid, std::nullopt);
    if (!built) return tl::unexpected(std::move(built.error()));
    state.project_ms += elapsed_ms(map_start);
    if (map_builds != nullptr) ++*map_builds;
    map = std::move(*built);
    if (!state.grid) {
      state.grid = grid;
      state.projection.reset();
      state.map = map;
    }
  }

  const std::filesystem::path path = request.out_dir / derived_output_file_name(request, run, recipe_slug);
  const auto start = detail::Clock::now();
  const auto member = native_member(route.recipe);
  if (member == nullptr) return tl::unexpected(other(format_message<DerivedMessage::NativeUnsupported>(recipe_slug)));
  DerivedComputedFields one;
  one.*member = std::move(values);
  if (auto turned = turn_past_grid_seam(request, grid, map, one); !turned)
    return tl::unexpected(std::move(turned.error()));
  auto artifact = build_render_artifact_with_contour_mode(
      route.recipe, grid, map, run.date_yyyymmdd, run.cycle_utc, run.forecast_hour, run.source, run.model,
      request.output_width, request.output_height, one, request.contour_mode, request.contour_density);
  if (!artifact) return tl::unexpected(std::move(artifact.error()));
  const std::string title = derived_title_for_request(request, artifact->title);
  artifact->request.title = title;
  detail::apply_request_overlays(request, artifact->request);
  auto record = detail::save_and_record(request, artifact->request, path, start);
  if (!record) return tl::unexpected(std::move(record.error()));
  record->recipe_slug = recipe_slug;
  record->title = title;
  record->input_fetch_keys = state.input_fetch_keys;
  record->source_route = route.source_route;
  state.rendered.insert_or_assign(route.recipe, std::move(*record));
  state.artifacts.push_back(native_thermo_artifact_report(route));
  return {};
}

vp::PublishedFetchIdentity input_identity(const vp::PlannedBundle& bundle, const vp::FetchedBundleBytes& fetched,
                                          std::vector<std::string> aliases) {
  const std::string planned(vv::slug(vp::family_kind(bundle.planned_family)));
  const vv::FetchedModelFile& file = fetched.file;
  if (file.bytes.empty() || !file.fetch_result.result.bytes.empty()) {
    return vp::fetch_identity_from_cached_result_with_aliases(planned, std::move(aliases), file.fetch_request,
                                                              file.fetch_result);
  }
  // The loaded set holds the bytes once, in file.bytes; they are digested from there.
  velmora_io::CachedFetchResult facts;
  facts.result.resolved_source = file.fetch_result.result.resolved_source;
  facts.result.resolved_url = file.fetch_result.result.resolved_url;
  facts.from_cache = file.fetch_result.from_cache;
  auto identity =
      vp::fetch_identity_from_cached_result_with_aliases(planned, std::move(aliases), file.fetch_request, facts);
  identity.bytes_len = static_cast<std::uint64_t>(file.bytes.size());
  identity.bytes_sha256 = velmora_io::sha256_hex(file.bytes);
  return identity;
}

DerivedBatchReport planned_only_report(const DerivedBatchRequest& request, const PlannedDerivedSourceRoutes& routes,
                                       std::string_view date, std::uint8_t cycle, velmora_core::SourceId source) {
  DerivedBatchReport report;
  report.model = request.model;
  report.date_yyyymmdd = std::string(date);
  report.cycle_utc = cycle;
  report.forecast_hour = request.forecast_hour;
  report.source = source;
  report.domain = {request.domain.slug,
                   {request.domain.west, request.domain.east, request.domain.south, request.domain.north}};
  report.source_mode = request.source_mode;
  report.blockers = routes.blockers;
  return report;
}

// The whole grid's domain map. On a grid framed on the domain's cut (detail::frames_on_domain_cut)
// the map is framed on the grid cut to the domain's box and carries every grid point projected
// with its projection, so the crops below cut the grid to what the map shows; a domain with no
// grid point inside its box fails with `empty` (the domain slug).
template <DerivedMessage empty>
tl::expected<vr::ProjectedMap, DerivedError> full_grid_domain_map(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection) {
  if (!detail::frames_on_domain_cut(projection)) return detail::domain_map_for_grid(request, grid, projection);
  const auto window = detail::domain_box_window(grid, request.domain.bounds(), direct::domain_crop_pad_cells());
  if (!window) return tl::unexpected(other(format_message<empty>(request.domain.slug)));
  if (window->x_start == 0 && window->y_start == 0 && window->x_end == grid.nx() && window->y_end == grid.ny())
    return detail::domain_map_for_grid(request, grid, projection);
  auto cut = vv::crop_latlon_grid(grid, *window);
  if (!cut) return tl::unexpected(DerivedError::core(std::move(cut.error())));
  auto map = detail::domain_map_for_grid(request, *cut, projection);
  if (!map) return tl::unexpected(std::move(map.error()));
  direct::ProjectedGridPoints points = direct::project_grid_points(grid, map->projector);
  map->x = std::move(points.x);
  map->y = std::move(points.y);
  return map;
}

// The precomputed fields cut to the domain's frame.
tl::expected<void, DerivedError> adopt_precomputed(const DerivedBatchRequest& request,
                                                   const PreparedSharedDerivedFields& shared,
                                                   const vr::ProjectedMap& full_map,
                                                   const std::optional<velmora_core::GridProjection>& map_projection,
                                                   BatchState& state) {
  auto where = vv::classify_projected_grid_intersection(
      shared.grid.nx(), shared.grid.ny(), full_map.x, full_map.y,
      {full_map.extent.x_min, full_map.extent.x_max, full_map.extent.y_min, full_map.extent.y_max}, 2);
  if (!where) return tl::unexpected(DerivedError::volume(std::move(where.error())));
  if (std::holds_alternative<vv::OutsideFrame>(*where))
    return tl::unexpected(other(format_message<DerivedMessage::PrecomputedEmptyDomain>(request.domain.slug)));
  state.projection = detail::core_projection(shared.projection);
  if (std::holds_alternative<vv::WholeGrid>(*where)) {
    state.grid = shared.grid;
    state.map = full_map;
    state.fields = shared.fields;
    return {};
  }
  const auto& window = std::get<vv::GridCropWindow>(*where);
  auto grid = vv::crop_latlon_grid(shared.grid, window);
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
  auto map = detail::domain_map_for_cut(request, full_map, *grid, map_projection);
  if (!map) return tl::unexpected(std::move(map.error()));
  state.grid = std::move(*grid);
  state.map = std::move(*map);
  state.fields = crop_computed_fields(shared.fields, shared.grid.nx(), window);
  return {};
}

// Native CAPE ratios of a surface set without that native grid become blockers.
void block_missing_native_ratios(std::vector<DerivedRecipe>& heavy, std::vector<DerivedRecipe>& planned,
                                 std::vector<DerivedRecipeBlocker>& blockers, const vv::SurfaceFields& surface) {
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
    blockers.push_back({std::string(slug(r)), DerivedSourceRoute::BlockedNoFastRoute,
                        format_message<DerivedMessage::HeavyMissingField>(slug(r))});
    planned.erase(std::remove(planned.begin(), planned.end(), r), planned.end());
  }
  heavy = std::move(kept);
}

}  // namespace

std::size_t inverse_raster_crop_pad_cells() {
  const auto value = velmora_core::settings::unsigned_decimal("VELMORA_INVERSE_RASTER_CROP_PAD_CELLS");
  if (!value || *value == 0 || *value > std::numeric_limits<std::size_t>::max()) return 1000;
  return static_cast<std::size_t>(*value);
}

std::optional<vv::GridCropWindow> native_domain_window(const velmora_core::LatLonGrid& grid,
                                                       const vr::GeographicBounds& bounds) {
  const double west = velmora_core::wrap_longitude(bounds.west);
  const double east = velmora_core::wrap_longitude(bounds.east);
  // A box spanning the whole circle (-180 to 180 reduces to 180 to 180) keeps every longitude.
  const bool all_longitudes = std::abs(bounds.east - bounds.west) >= 359.0;
  const std::size_t nx = grid.nx();
  direct::InsideCells inside_cells;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double lat = grid.lat()[i];
    const double lon_raw = grid.lon()[i];
    if (!std::isfinite(lat) || !std::isfinite(lon_raw)) continue;
    if (!(bounds.south <= lat && lat <= bounds.north)) continue;
    const double lon = velmora_core::wrap_longitude(lon_raw);
    const bool inside = all_longitudes || (west <= east ? (west <= lon && lon <= east) : (lon >= west || lon <= east));
    if (!inside) continue;
    inside_cells.add(i, nx);
  }
  if (!inside_cells.any) return std::nullopt;
  return inside_cells.padded(0, nx, grid.ny());
}

std::vector<vp::PublishedFetchIdentity> derived_input_fetch_identities(const vp::LoadedBundleSet& loaded) {
  struct Group {
    const vp::PlannedBundle* bundle = nullptr;
    const vp::FetchedBundleBytes* fetched = nullptr;
    std::set<std::string> aliases;
  };
  std::map<vp::BundleFetchKey, Group> groups;
  for (const auto& bundle : loaded.plan.bundles) {
    const vp::FetchedBundleBytes* fetched = loaded.fetched_for(bundle);
    if (fetched == nullptr) continue;
    auto& group = groups[bundle.fetch_key()];
    if (group.bundle == nullptr) {
      group.bundle = &bundle;
      group.fetched = fetched;
    }
    const std::string own(vv::slug(vp::family_kind(bundle.planned_family)));
    for (auto& alias : bundle.planned_family_slugs()) {
      if (alias != own) group.aliases.insert(std::move(alias));
    }
  }
  std::vector<vp::PublishedFetchIdentity> out;
  out.reserve(groups.size());
  for (auto& [key, group] : groups) {
    out.push_back(input_identity(*group.bundle, *group.fetched, {group.aliases.begin(), group.aliases.end()}));
  }
  return out;
}

std::optional<DerivedMemoryProfile> derived_memory_profile(const vp::LoadedBundleSet& loaded,
                                                           std::span<const DerivedRecipe> compute,
                                                           const vv::SurfaceFields& surface,
                                                           const vv::PressureFields& pressure) {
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
  p.needs_volume = parcel || downdraft || li || lapse;
  p.needs_height_agl = p.needs_volume || shear || helicity;
  p.compute_recipe_count = compute.size();
  const std::uint64_t levels = pressure.pressure_levels_hpa.size();
  p.pressure_level_count = levels;
  p.thermo_volume_points = levels * surface.nx * surface.ny;
  p.canonical_pressure_3d_pa_bytes_estimate = p.needs_volume ? 8 * p.thermo_volume_points : 0;
  p.canonical_height_agl_3d_bytes_estimate = p.needs_height_agl ? 8 * p.thermo_volume_points : 0;
  p.canonical_shared_volume_work_bytes_estimate =
      p.canonical_pressure_3d_pa_bytes_estimate + p.canonical_height_agl_3d_bytes_estimate;
  std::uint64_t surface_grids = 8;
  for (const auto* g :
       {&surface.native_sbcape_jkg, &surface.native_mlcape_jkg, &surface.native_mucape_jkg, &surface.native_pblh_m}) {
    if (g->has_value()) ++surface_grids;
  }
  p.cropped_surface_decoded_bytes_estimate = 8 * surface_grids * surface.lat_deg.size() + 1;
  std::uint64_t pressure_values = levels + 5 * pressure.temperature_c_3d.size();
  if (pressure.pressure_3d_pa) pressure_values += pressure.pressure_3d_pa->size();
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
  if (auto ok = check_derived_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  if (auto made = velmora_core::files::create_folder(request.out_dir, "out_dir"); !made)
    return tl::unexpected(other(std::move(made.error())));
  if (request.use_cache)
    if (auto made = velmora_core::files::create_folder(request.cache_dir, "cache_dir"); !made)
      return tl::unexpected(other(std::move(made.error())));

  const auto batch_start = detail::Clock::now();
  PlannedDerivedSourceRoutes routes = plan_native_thermo_routes_with_surface_product(
      request.model, recipes, request.source_mode, request.surface_product_override);
  // The run that was loaded names the maps and the report.
  const DerivedRunIdentity run{loaded.date_yyyymmdd, loaded.hour_utc, request.forecast_hour, loaded.source,
                               request.model};
  DerivedBatchReport report =
      planned_only_report(request, routes, loaded.date_yyyymmdd, loaded.hour_utc, loaded.source);
  if (routes.planned.empty()) return report;

  BatchState state;
  report.input_fetches = derived_input_fetch_identities(loaded);
  for (const auto& identity : report.input_fetches) {
    if (std::find(state.input_fetch_keys.begin(), state.input_fetch_keys.end(), identity.fetch_key) ==
        state.input_fetch_keys.end())
      state.input_fetch_keys.push_back(identity.fetch_key);
  }

  auto& timing = report.shared_timing;
  const bool needs_pressure = derived_compute_recipes_need_pressure(routes.compute);
  if (needs_pressure || !routes.heavy.empty()) {
    auto pair = vp::require_surface_pressure_pair(loaded);
    if (!pair) return tl::unexpected(other(format_message<DerivedMessage::PairUnavailable>(pair.error())));
    const vv::SurfaceFields& surface = pair->surface_decode->value;
    const vv::PressureFields& pressure = pair->pressure_decode->value;
    if (!routes.compute.empty())
      timing.memory_profile = derived_memory_profile(loaded, routes.compute, surface, pressure);
    block_missing_native_ratios(routes.heavy, routes.planned, routes.blockers, surface);
    report.blockers = routes.blockers;

    auto core = surface.core_grid();
    if (!core) return tl::unexpected(DerivedError::core(std::move(core.error())));
    const auto projection = detail::core_projection(surface.projection);
    const auto project_start = detail::Clock::now();
    auto full_map = full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(request, *core, projection);
    if (!full_map) return tl::unexpected(std::move(full_map.error()));

    if (precomputed != nullptr) {
      if (auto ok = adopt_precomputed(request, *precomputed, *full_map, projection, state); !ok)
        return tl::unexpected(ok.error());
      timing.fetch_decode = precomputed->timing;
    } else {
      if (!routes.compute.empty()) {
        auto cut = vv::crop_heavy_domain_for_projected_extent(
            surface, pressure, full_map->x, full_map->y,
            {full_map->extent.x_min, full_map->extent.x_max, full_map->extent.y_min, full_map->extent.y_max}, 2);
        if (!cut) return tl::unexpected(DerivedError::volume(std::move(cut.error())));
        const vv::SurfaceFields* sfc = &surface;
        const vv::PressureFields* prs = &pressure;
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
        const auto compute_start = detail::Clock::now();
        auto fields = compute_derived_fields_generic(*sfc, *prs, routes.compute);
        if (!fields) return tl::unexpected(std::move(fields.error()));
        timing.compute_ms = elapsed_ms(compute_start);
        state.fields = std::move(*fields);
      }
      auto shared = vp::build_shared_timing_for_pair(loaded, *pair->surface, *pair->pressure);
      if (!shared) return tl::unexpected(other(vp::to_string(shared.error())));
      timing.fetch_decode = std::move(*shared);
    }
    if (!routes.heavy.empty()) {
      auto heavy = render_derived_heavy_recipes(request, routes.heavy, surface, pressure, *core, *full_map, run,
                                                state.input_fetch_keys);
      if (!heavy) return tl::unexpected(std::move(heavy.error()));
      for (auto& record : heavy->recipes) {
        auto parsed = parse_derived_recipe(record.recipe_slug);
        if (!parsed) return tl::unexpected(other(parsed.error()));
        state.rendered.insert_or_assign(*parsed, std::move(record));
      }
      timing.heavy_timing = heavy->timing;
    }
    state.project_ms += elapsed_ms(project_start);
  } else if (!routes.compute.empty()) {
    const vp::PlannedBundle* bundle = nullptr;
    for (const auto& b : loaded.plan.bundles) {
      if (b.planned_bundle == CanonicalBundleDescriptor::SurfaceAnalysis &&
          b.id.forecast_hour == request.forecast_hour) {
        bundle = &b;
        break;
      }
    }
    if (bundle == nullptr)
      return tl::unexpected(other(format_message<DerivedMessage::BatchSurfaceOnlyMissingPlanned>()));
    const auto decode = loaded.surface_decodes.find(bundle->id);
    if (decode == loaded.surface_decodes.end())
      return tl::unexpected(other(format_message<DerivedMessage::BatchSurfaceOnlyMissingDecoded>()));
    const vv::SurfaceFields& surface = decode->second.value;
    auto core = surface.core_grid();
    if (!core) return tl::unexpected(DerivedError::core(std::move(core.error())));
    const auto project_start = detail::Clock::now();
    const auto projection = detail::core_projection(surface.projection);
    auto full_map = full_grid_domain_map<DerivedMessage::PrecomputedEmptyDomain>(request, *core, projection);
    if (!full_map) return tl::unexpected(std::move(full_map.error()));
    state.project_ms += elapsed_ms(project_start);
    if (precomputed != nullptr) {
      if (auto ok = adopt_precomputed(request, *precomputed, *full_map,
                                      detail::core_projection(precomputed->projection), state);
          !ok)
        return tl::unexpected(ok.error());
      timing.fetch_decode = precomputed->timing;
    } else {
      const auto compute_start = detail::Clock::now();
      auto fields = compute_surface_only_derived_fields(surface, routes.compute);
      if (!fields) return tl::unexpected(std::move(fields.error()));
      timing.compute_ms = elapsed_ms(compute_start);
      state.fields = std::move(*fields);
      state.grid = std::move(*core);
      state.projection = projection;
      state.map = std::move(*full_map);
    }
  }

  for (const auto& route : routes.native_routes) {
    if (auto ok = render_native_route(request, route, loaded, run, state, seam.native_map_builds); !ok)
      return tl::unexpected(ok.error());
  }

  std::vector<DerivedRecipe> remaining;
  for (const DerivedRecipe r : routes.compute) {
    if (!state.rendered.contains(r)) remaining.push_back(r);
  }
  if (!remaining.empty()) {
    if (!state.grid) return tl::unexpected(other(format_message<DerivedMessage::NoGridPrepared>()));
    if (!state.map) return tl::unexpected(other(format_message<DerivedMessage::NoProjectionPrepared>()));
    if (auto turned = turn_past_grid_seam(request, *state.grid, *state.map, state.fields); !turned)
      return tl::unexpected(std::move(turned.error()));
    auto drawn = render_derived_recipes(request, remaining, *state.grid, state.projection, *state.map, state.fields,
                                        run, state.input_fetch_keys, seam);
    if (!drawn) return tl::unexpected(std::move(drawn.error()));
    for (auto& record : *drawn) {
      auto parsed = parse_derived_recipe(record.recipe_slug);
      if (!parsed) return tl::unexpected(other(parsed.error()));
      state.rendered.insert_or_assign(*parsed, std::move(record));
    }
  }

  for (const DerivedRecipe r : routes.planned) {
    auto it = state.rendered.find(r);
    if (it == state.rendered.end())
      return tl::unexpected(other(format_message<DerivedMessage::RendererMissedRecipe>(slug(r))));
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

vp::ExecutionPlan build_derived_execution_plan(const velmora_models::LatestRun& run, std::uint16_t forecast_hour,
                                               const std::optional<std::string>& surface_override,
                                               const std::optional<std::string>& pressure_override, bool needs_pair,
                                               bool needs_surface, std::span<const PlannedNativeThermoRoute> routes) {
  vp::ExecutionPlanBuilder builder;
  builder.date_yyyymmdd = run.cycle.date_yyyymmdd();
  builder.hour_utc = run.cycle.hour_utc();
  builder.source = run.source;
  builder.model = run.model;
  builder.forecast_hour = forecast_hour;
  if (needs_pair) {
    const auto severe = vp::build_severe_execution_plan(run, forecast_hour, surface_override, pressure_override);
    for (const auto& bundle : severe.bundles) {
      std::set<std::string> families;
      for (const auto& alias : bundle.aliases) {
        if (alias.logical_family) families.insert(*alias.logical_family);
      }
      for (const auto& family : families) {
        builder.require_with_logical_family({bundle.planned_bundle, bundle.id.forecast_hour, bundle.planned_product},
                                            family);
      }
    }
  } else if (needs_surface) {
    builder.require_with_logical_family(
        {CanonicalBundleDescriptor::SurfaceAnalysis, forecast_hour,
         surface_override ? *surface_override
                          : std::string(velmora_models::default_canonical_bundle_product(
                                run.model, CanonicalBundleDescriptor::SurfaceAnalysis))},
        "sfc");
  }
  std::set<std::string> seen;
  for (const auto& route : routes) {
    if (!seen.insert(route.candidate.fetch_product).second) continue;
    builder.require_with_logical_family(
        {CanonicalBundleDescriptor::NativeAnalysis, forecast_hour, route.candidate.fetch_product},
        "thermo-native:" + route.candidate.fetch_product);
  }
  return std::move(builder).build();
}

tl::expected<std::optional<vp::LoadedBundleSet>, DerivedError> maybe_load_rrfs_cropped_pair_for_derived(
    const DerivedBatchRequest& request, const velmora_models::LatestRun& run,
    const PlannedDerivedSourceRoutes& routes) {
  using velmora_core::ModelId;
  const bool rrfs = run.model == ModelId::RrfsA || run.model == ModelId::RrfsPublic || run.model == ModelId::RrfsFireWx;
  if (!rrfs || routes.compute.empty() || !derived_compute_recipes_need_pressure(routes.compute) ||
      !routes.native_routes.empty())
    return std::optional<vp::LoadedBundleSet>{};
  auto plan = build_derived_execution_plan(run, request.forecast_hour, request.surface_product_override,
                                           request.pressure_product_override, true, true, {});
  const vp::PlannedBundle* sfc_bundle = nullptr;
  const vp::PlannedBundle* prs_bundle = nullptr;
  for (const auto& b : plan.bundles) {
    if (b.id.forecast_hour != request.forecast_hour) continue;
    if (!sfc_bundle && b.planned_bundle == CanonicalBundleDescriptor::SurfaceAnalysis) sfc_bundle = &b;
    if (!prs_bundle && b.planned_bundle == CanonicalBundleDescriptor::PressureAnalysis) prs_bundle = &b;
  }
  if (!sfc_bundle) return tl::unexpected(other(format_message<DerivedMessage::RrfsMissingSurface>()));
  if (!prs_bundle) return tl::unexpected(other(format_message<DerivedMessage::RrfsMissingPressure>()));

  const auto sfc_start = detail::Clock::now();
  auto sfc_file = vv::fetch_family_file_with_patterns(
      run.model, run.cycle, request.forecast_hour, run.source, sfc_bundle->planned_product,
      vv::bundle_fetch_variable_patterns(run.model, CanonicalBundleDescriptor::SurfaceAnalysis,
                                         sfc_bundle->planned_product),
      request.cache_dir, request.use_cache);
  const auto sfc_ms = elapsed_ms(sfc_start);
  if (!sfc_file) return tl::unexpected(DerivedError::volume(std::move(sfc_file.error())));
  const auto prs_start = detail::Clock::now();
  auto prs_file =
      vv::fetch_family_file(run.model, run.cycle, request.forecast_hour, run.source, prs_bundle->planned_product,
                            CanonicalBundleDescriptor::PressureAnalysis, request.cache_dir, request.use_cache);
  const auto prs_ms = elapsed_ms(prs_start);
  if (!prs_file) return tl::unexpected(DerivedError::volume(std::move(prs_file.error())));

  auto sgrid = vv::decode_surface_grid(sfc_file->bytes);
  if (!sgrid) return tl::unexpected(DerivedError::volume(std::move(sgrid.error())));
  std::vector<float> lat(sgrid->lat_deg.begin(), sgrid->lat_deg.end());
  std::vector<float> lon(sgrid->lon_deg.begin(), sgrid->lon_deg.end());
  auto grid = velmora_core::LatLonGrid::make(sgrid->nx, sgrid->ny, std::move(lat), std::move(lon));
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
  auto map =
      full_grid_domain_map<DerivedMessage::RrfsEmptyDomain>(request, *grid, detail::core_projection(sgrid->projection));
  if (!map) return tl::unexpected(std::move(map.error()));
  auto where = vv::classify_projected_grid_intersection(
      sgrid->nx, sgrid->ny, map->x, map->y,
      {map->extent.x_min, map->extent.x_max, map->extent.y_min, map->extent.y_max}, 2);
  if (!where) return tl::unexpected(DerivedError::volume(std::move(where.error())));
  if (std::holds_alternative<vv::OutsideFrame>(*where))
    return tl::unexpected(other(format_message<DerivedMessage::RrfsEmptyDomain>(request.domain.slug)));
  if (std::holds_alternative<vv::WholeGrid>(*where)) return std::optional<vp::LoadedBundleSet>{};
  const auto window = std::get<vv::GridCropWindow>(*where);

  const auto surface_path = vv::cropped_cache_path(
      vv::decode_cache_path(request.cache_dir, sfc_file->fetch_request, "surface"), "surface", window);
  const auto pressure_kind = vv::pressure_cache_kind();
  const auto pressure_path = vv::cropped_cache_path(
      vv::decode_cache_path(request.cache_dir, prs_file->fetch_request, pressure_kind), pressure_kind, window);
  const auto sdec_start = detail::Clock::now();
  auto surface = vv::load_or_decode_surface_cropped(surface_path, sfc_file->bytes, request.use_cache, window);
  const auto sdec_ms = elapsed_ms(sdec_start);
  if (!surface) return tl::unexpected(DerivedError::volume(std::move(surface.error())));
  const auto pdec_start = detail::Clock::now();
  auto decoded =
      vv::load_or_decode_pressure_cropped_with_shape(pressure_path, prs_file->bytes, request.use_cache, window);
  const auto pdec_ms = elapsed_ms(pdec_start);
  if (!decoded) return tl::unexpected(DerivedError::volume(std::move(decoded.error())));
  auto& pressure = decoded->first;
  if (auto ok = vv::validate_pressure_decode_against_surface(pressure.value, decoded->second, surface->value.nx,
                                                             surface->value.ny);
      !ok)
    return tl::unexpected(DerivedError::volume(std::move(ok.error())));

  vp::LoadedBundleSet set;
  set.plan = std::move(plan);
  set.date_yyyymmdd = run.cycle.date_yyyymmdd();
  set.hour_utc = run.cycle.hour_utc();
  set.source = run.source;
  set.model = run.model;
  set.forecast_hour = request.forecast_hour;
  set.native_crop = window;
  set.crop_facts = vp::NativeCropFacts{sgrid->nx, sgrid->ny, sfc_file->bytes.size(), prs_file->bytes.size()};
  // Only the decoded window stays in memory.
  std::vector<std::uint8_t>().swap(sfc_file->bytes);
  std::vector<std::uint8_t>().swap(prs_file->bytes);
  const vp::PlannedBundle* bundles[2] = {sfc_bundle, prs_bundle};
  vv::FetchedModelFile* files[2] = {&*sfc_file, &*prs_file};
  const vr::Millis ms[2] = {sfc_ms, prs_ms};
  for (int i = 0; i < 2; ++i) {
    // The pointers into the plan were taken before it moved; look the bundle up again by id.
    const auto id = bundles[i]->id;
    vp::FetchedBundleBytes fetched;
    fetched.key =
        vp::BundleFetchKey{id.model, id.date_yyyymmdd, id.hour_utc, id.forecast_hour, id.source, id.native_product};
    fetched.fetch_ms = ms[i];
    fetched.file = std::move(*files[i]);
    set.fetched.insert_or_assign(fetched.key, std::move(fetched));
  }
  set.fetch_ms = sfc_ms + prs_ms;
  set.decode_surface_ms = sdec_ms;
  set.decode_pressure_ms = pdec_ms;
  set.surface_decodes.emplace(sfc_bundle->id, std::move(*surface));
  set.pressure_decodes.emplace(prs_bundle->id, std::move(pressure));
  return std::optional<vp::LoadedBundleSet>(std::move(set));
}

tl::expected<DerivedBatchReport, DerivedError> run_derived_batch(const DerivedBatchRequest& request,
                                                                 const DerivedRenderSeam& seam) {
  // The slug names files and folders: refused before anything is fetched or made.
  if (auto ok = check_derived_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  auto recipes = plan_derived_recipes(request.recipe_slugs);
  if (!recipes) return tl::unexpected(other(std::move(recipes.error())));
  const auto routes = plan_native_thermo_routes_with_surface_product(request.model, *recipes, request.source_mode,
                                                                     request.surface_product_override);
  const bool needs_pair = derived_compute_recipes_need_pressure(routes.compute) || !routes.heavy.empty();

  velmora_models::LatestRun run{request.model, {}, request.source};
  if (request.cycle_utc) {
    const auto& date = request.date_yyyymmdd;
    const bool digits =
        date.size() == 8 && std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !velmora_core::validate_cycle_date(date))
      return tl::unexpected(other(format_message<DerivedMessage::InvalidCycleDate>(date)));
    if (*request.cycle_utc > 23)
      return tl::unexpected(
          other(format_message<DerivedMessage::InvalidCycleHour>(static_cast<unsigned>(*request.cycle_utc))));
    auto cycle = velmora_core::CycleSpec::make(date, *request.cycle_utc);
    if (!cycle) return tl::unexpected(DerivedError::core(std::move(cycle.error())));
    run.cycle = *cycle;
  } else {
    tl::expected<velmora_models::LatestRun, velmora_models::ModelError> found;
    if (!needs_pair && routes.native_routes.empty()) {
      found = velmora_models::latest_available_run_at_forecast_hour(request.model, request.source,
                                                                    request.date_yyyymmdd, request.forecast_hour);
    } else {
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
    if (!found) return tl::unexpected(other(velmora_models::to_string(found.error())));
    run = *found;
  }

  if (routes.planned.empty()) {
    return planned_only_report(request, routes, run.cycle.date_yyyymmdd(), run.cycle.hour_utc(), run.source);
  }
  auto cropped = maybe_load_rrfs_cropped_pair_for_derived(request, run, routes);
  if (!cropped) return tl::unexpected(std::move(cropped.error()));
  if (*cropped)
    return run_derived_batch_from_loaded_bundles_with_precomputed(request, *recipes, **cropped, nullptr, seam);

  auto plan = build_derived_execution_plan(run, request.forecast_hour, request.surface_product_override,
                                           request.pressure_product_override, needs_pair, !routes.compute.empty(),
                                           routes.native_routes);
  vp::PlanLoadOptions options;
  options.cache_root = request.cache_dir;
  options.earth2_ensemble = request.ensemble;
  options.use_cache = request.use_cache;
  const vp::LoadedBundleSet loaded = vp::load_execution_plan(std::move(plan), options);
  return run_derived_batch_from_loaded_bundles_with_precomputed(request, *recipes, loaded, nullptr, seam);
}

tl::expected<DerivedBatchReport, DerivedError> run_model_derived_batch_without_loaded(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source) {
  const auto routes = plan_native_thermo_routes_with_surface_product(request.model, recipes, request.source_mode,
                                                                     request.surface_product_override);
  return planned_only_report(request, routes, date_yyyymmdd, cycle_utc, source);
}

tl::expected<DerivedBatchReport, DerivedError> derived_lane_failure_report(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source, std::string_view failure) {
  auto report = run_model_derived_batch_without_loaded(request, recipes, date_yyyymmdd, cycle_utc, source);
  if (!report) return report;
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
  if (preparation_failure) {
    return derived_lane_failure_report(request, recipes, date_yyyymmdd, cycle_utc, source, *preparation_failure);
  }
  tl::expected<DerivedBatchReport, DerivedError> report;
  try {
    if (loaded != nullptr) {
      report = run_derived_batch_from_loaded_bundles_with_precomputed(request, recipes, *loaded, precomputed, seam);
    } else {
      report = run_model_derived_batch_without_loaded(request, recipes, date_yyyymmdd, cycle_utc, source);
    }
  } catch (const std::exception& e) {
    report = tl::unexpected(other(e.what()));
  }
  if (report) return report;
  return derived_lane_failure_report(request, recipes, date_yyyymmdd, cycle_utc, source,
                                     format_message<DerivedMessage::LaneFailed>(to_string(report.error())));
}

}  // namespace velmora_products::derived
