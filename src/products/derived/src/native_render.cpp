// The native-field routes of a derived batch: a route's field extracted from the fetched native
// bytes, cut to the domain and drawn, and the turn of a grid, its projected points and its
// fields past the periodic seam.
#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "batch_internal.hpp"
#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_products/derived/style.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;
namespace vp = velmora_pipeline;
namespace vv = velmora_volumes;
using velmora_core::CanonicalBundleDescriptor;
using velmora_core::numeric::elapsed_ms;

namespace {

// The member a native route fills.
std::optional<std::vector<double>> DerivedComputedFields::*native_member(DerivedRecipe recipe) {
  // Maps a recipe to the one DerivedComputedFields member that its native values fill. Any recipe
  // outside these twelve yields nullptr, which render_native_route turns into a NativeUnsupported
  // plan error before it draws anything.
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

// Grids match only with equal shape and exactly equal coordinates at every point. Map reuse
// depends on this, because a map's x and y are indexed point by point against the grid.
bool same_grid(const velmora_core::LatLonGrid& a, const velmora_core::LatLonGrid& b) {
  if (a.nx() != b.nx() || a.ny() != b.ny() || a.lat().size() != b.lat().size() || a.lon().size() != b.lon().size())
    return false;
  for (std::size_t i = 0; i < a.lat().size(); ++i) {
    if (!(a.lat()[i] == b.lat()[i]) || !(a.lon()[i] == b.lon()[i])) return false;  // NaN never equals
  }
  return true;
}

}  // namespace

namespace detail {

// Marks each column that has at least one projected point inside the frame extent, folding point i
// onto column i % nx: with nx 4, point 9 marks column 1. A cut is worked out only when both the
// first and last stored columns are visible. The first row's longitudes, the marks and the box's
// centre longitude then pick where the columns restart. A default SeamCut means no turn.
velmora_presentation::SeamCut grid_seam_cut(const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
                                            const vr::ProjectedMap& map) {
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  const std::size_t n = nx * ny;
  // A grid with fewer than two columns or no rows, or arrays whose size is not nx·ny, gets no cut
  // instead of being indexed out of range.
  if (nx < 2 || ny == 0 || grid.lon().size() != n || map.x.size() != n || map.y.size() != n) return {};
  std::vector<std::uint8_t> marked(nx, 0);
  const vr::FrameExtent& e = map.extent;
  for (std::size_t i = 0; i < n; ++i) {
    if (map.x[i] >= e.x_min && map.x[i] <= e.x_max && map.y[i] >= e.y_min && map.y[i] <= e.y_max) marked[i % nx] = 1;
  }
  // The stored order serves while the frame leaves out the grid's own seam.
  if (marked[0] == 0 || marked[nx - 1] == 0) return {};
  return velmora_presentation::whole_turn_seam_cut(std::span<const float>(grid.lon()).first(nx), marked,
                                                   velmora_presentation::box_center_longitude(request.domain.bounds()));
}

// Reorders the columns of the grid and of the projected points by the same cut and keeps the
// row-major layout. With repeats_first the width grows by one. For example, nx 1440 becomes 1441,
// and index r·1441 + 1440, the appended column of row r, gets 360 added.
tl::expected<void, DerivedError> turn_grid_past_seam(velmora_presentation::SeamCut cut, velmora_core::LatLonGrid& grid,
                                                     vr::ProjectedMap& map) {
  namespace vp = velmora_presentation;
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  // The default cut, or a start past the last column, leaves the grid and map unchanged and
  // reports success.
  if (cut == vp::SeamCut{} || nx == 0 || cut.start >= nx) return {};
  const std::size_t cut_nx = nx + (cut.repeats_first ? 1 : 0);
  auto lat = vp::seam_cut_rows(std::span<const float>(grid.lat()), nx, cut);
  auto lon = vp::seam_cut_rows(std::span<const float>(grid.lon()), nx, cut);
  // The repeated column lies a turn east of the column it repeats, so the rows run on across the seam.
  if (cut.repeats_first) {
    for (std::size_t r = 0; r < ny; ++r) lon[r * cut_nx + nx] += 360.0f;
  }
  // The grid is rebuilt and checked before the map is touched, so a failed make leaves both the
  // grid and the map unchanged.
  auto turned = velmora_core::LatLonGrid::make(cut_nx, ny, std::move(lat), std::move(lon));
  if (!turned) return tl::unexpected(DerivedError::core(std::move(turned.error())));
  grid = std::move(*turned);
  map.x = vp::seam_cut_rows(std::span<const double>(map.x), nx, cut);
  map.y = vp::seam_cut_rows(std::span<const double>(map.y), nx, cut);
  // On a plate carree frame the columns beyond the meridian opposite the centre lie a turn on.
  if (map.projector.kind() == vr::ProjectionKind::PlateCarree) vp::unwrap_turn_rows(map.x, cut_nx);
  return {};
}

tl::expected<void, DerivedError> turn_past_grid_seam(velmora_presentation::SeamCut cut, velmora_core::LatLonGrid& grid,
                                                     vr::ProjectedMap& map, DerivedComputedFields& fields) {
  namespace vp = velmora_presentation;
  // nx is read before the turn. After it the grid may be one column wider, but the fields still
  // have the old width that seam_cut_rows needs.
  const std::size_t nx = grid.nx();
  if (cut == vp::SeamCut{} || nx == 0 || cut.start >= nx) return {};
  if (auto turned = turn_grid_past_seam(cut, grid, map); !turned) return turned;
  for (const auto& m : DerivedComputedFields::kMembers) {
    auto& member = fields.*(m.member);
    // Members that are unset stay unset. Each set member is rebuilt from its old nx-wide rows, so
    // its values stay aligned with the turned points.
    if (member) *member = vp::seam_cut_rows(std::span<const double>(*member), nx, cut);
  }
  return {};
}

namespace {

// The same turn where the grid needs one.
tl::expected<void, DerivedError> turn_past_grid_seam(const DerivedBatchRequest& request, velmora_core::LatLonGrid& grid,
                                                     vr::ProjectedMap& map, DerivedComputedFields& fields) {
  return detail::turn_past_grid_seam(grid_seam_cut(request, grid, map), grid, map, fields);
}

}  // namespace

// There are three outcomes. An empty optional means the field was drawn and recorded. A message
// means only this recipe lacks its input. An error fails the batch. The steps, in order: find the
// planned bundle, check that its bytes arrived, extract at the fetched run and hour, cut to the
// domain, get a map, turn past the seam, render, then save and record.
tl::expected<std::optional<std::string>, DerivedError> render_native_route(const DerivedBatchRequest& request,
                                                                           const PlannedNativeThermoRoute& route,
                                                                           const vp::LoadedBundleSet& loaded,
                                                                           const DerivedRunIdentity& run,
                                                                           BatchState& state, std::size_t* map_builds) {
  using Missing = std::optional<std::string>;
  const std::string recipe_slug(slug(route.recipe));
  const vp::PlannedBundle* bundle = nullptr;
  // The first native-analysis bundle whose product equals the candidate's fetch product supplies
  // the bytes. If none exists, the batch fails with an input error.
  for (const auto& b : loaded.plan.bundles) {
    if (b.planned_bundle == CanonicalBundleDescriptor::NativeAnalysis &&
        b.planned_product == route.candidate.fetch_product) {
      bundle = &b;
      break;
    }
  }
  if (bundle == nullptr) {
    return tl::unexpected(DerivedError::input(
        format_message<DerivedMessage::NativePlannerMissedFetch>(recipe_slug, route.candidate.fetch_product)));
  }
  const vp::FetchedBundleBytes* fetched = loaded.fetched_for(*bundle);
  if (fetched == nullptr) {
    // A file no source delivered is this recipe's missing input, named with the download's
    // failure; a download that failed for a fault of the run fails the batch.
    const auto failure = loaded.fetch_failures.find(bundle->fetch_key());
    // With no recorded failure text there is nothing to name, so the batch fails with a generic
    // missing-fetch message.
    if (failure == loaded.fetch_failures.end() || failure->second.empty())
      return tl::unexpected(DerivedError::input(format_message<DerivedMessage::NativeFetchMissing>(recipe_slug)));
    std::string text = format_message<DerivedMessage::NativeFetchFailed>(recipe_slug, failure->second);
    // Only a fetch key listed in missing_fetches turns a failed download into this recipe's
    // missing input. Any other failure fails the batch with the same text.
    if (loaded.missing_fetches.contains(bundle->fetch_key())) return Missing(std::move(text));
    return tl::unexpected(DerivedError::input(std::move(text)));
  }

  const auto native_start = Clock::now();
  const auto* grib = std::get_if<GribCandidateSource>(&route.source);
  // Only GRIB candidate sources are extracted here. Any other source fails the batch, and WrfGdex
  // runs get their own message.
  if (grib == nullptr) {
    if (run.model == velmora_core::ModelId::WrfGdex)
      return tl::unexpected(DerivedError::input(format_message<DerivedMessage::NativeWrfUnavailable>()));
    return tl::unexpected(DerivedError::input(
        format_message<DerivedMessage::NativeFieldNotFound>(recipe_slug, route.candidate.fetch_product)));
  }
  // The run and hour come from the fetch request, so a match held only at another time comes back
  // as held elsewhere, not as the field.
  auto extracted = extract_native_thermo_field(run.model, grib->kind, fetched->file.bytes,
                                               velmora_io::RunHour::of(fetched->file.fetch_request.request));
  if (!extracted) return tl::unexpected(std::move(extracted.error()));
  // A file without the candidate's message at the requested run and hour lacks this recipe's
  // input alone: a message held only at another time is named with what the file holds.
  if (extracted->held_elsewhere) return Missing(std::move(*extracted->held_elsewhere));
  // This branch is also reached when the model and kind have no candidate row, because extraction
  // then returns an empty lookup.
  if (!extracted->field) {
    return Missing(format_message<DerivedMessage::NativeMessageNotFound>(
        recipe_slug, fetched->file.fetch_request.request.product, route.candidate.label));
  }
  NativeThermoField& field = *extracted->field;

  auto window = native_domain_window(field.grid, request.domain.bounds());
  if (!window) return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::NativeEmptyDomain>()));
  velmora_core::LatLonGrid grid;
  std::vector<double> values;
  const std::size_t width = field.grid.nx();
  const std::size_t height = field.grid.ny();
  if (window->x_start == 0 && window->x_end == width && window->y_start == 0 && window->y_end == height) {
    grid = std::move(field.grid);
    values = std::move(field.values);
  } else {
    // Padding applies only when the domain is drawn by inverse raster projection of this mesh.
    // Each edge widens by the pad and is clamped to the grid. With width 100 and pad 4, columns
    // 10..50 become 6..54, and columns 2..98 become 0..100, because 2 is not above 4 and 98
    // exceeds 96.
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
  // The timing covers extraction and cropping; map building is timed separately in project_ms.
  state.native_extract_ms += elapsed_ms(native_start);

  vr::ProjectedMap map;
  // native_cut holds the box cut that an earlier rotated grid was grown from, and native_grown
  // holds the grown window. An equal cut regrows by that same window, so the grid and values line
  // up with the stored map's x and y, which were cut by it.
  if (state.native_cut && state.native_grown && state.map && same_grid(*state.native_cut, grid)) {
    // The cut the batch's rotated grid was grown from: the same growth, the same map.
    auto regrown = vv::crop_latlon_grid(field.grid, *state.native_grown);
    if (!regrown) return tl::unexpected(DerivedError::core(std::move(regrown.error())));
    grid = std::move(*regrown);
    values = vv::crop_2d_values(field.values, width, *state.native_grown);
    map = *state.map;
  } else if (state.grid && same_grid(*state.grid, grid)) {
    if (!state.map)
      return tl::unexpected(DerivedError::input(format_message<DerivedMessage::NativeProjectionMissing>()));
    map = *state.map;
  } else {
    const auto map_start = Clock::now();
    auto built = domain_map_for_grid(request, grid, std::nullopt);
    if (!built) return tl::unexpected(std::move(built.error()));
    state.project_ms += elapsed_ms(map_start);
    if (map_builds != nullptr) ++*map_builds;
    map = std::move(*built);
    // A rotated grid is cut to the box's cells, but the frame fitted to the canvas shows more:
    // the cut grows to every point the frame shows (a projected grid's fields are cut alike).
    std::optional<velmora_core::LatLonGrid> cut_grid;
    std::optional<vv::GridCropWindow> grown_window;
    // Growth applies only to a cropped grid whose mesh is off the graticule. A whole grid, or a
    // regular lat/lon mesh, keeps its box cut.
    if ((grid.nx() != width || grid.ny() != height) &&
        velmora_presentation::latlon_mesh_off_graticule(field.grid.lat(), field.grid.lon())) {
      // The whole native grid is projected once, and the window grows until it reaches every point
      // in the frame plus the domain pad. The grid, the values and the map's x and y are then all
      // cut by that one window, so they stay aligned point by point.
      const common::ProjectedGridPoints whole = common::project_grid_points(field.grid, map.projector);
      const vv::GridCropWindow grown =
          common::window_reaching_frame(*window, whole, width, height, map.extent, common::domain_crop_pad_cells());
      auto regrown = vv::crop_latlon_grid(field.grid, grown);
      if (!regrown) return tl::unexpected(DerivedError::core(std::move(regrown.error())));
      cut_grid = std::move(grid);
      grown_window = grown;
      grid = std::move(*regrown);
      values = vv::crop_2d_values(field.values, width, grown);
      map.x = vv::crop_2d_values(whole.x, width, grown);
      map.y = vv::crop_2d_values(whole.y, width, grown);
    }
    // Only the first grid drawn fills the batch state, and storing it clears the stored
    // projection. Later grids that differ get their own map without replacing the stored one.
    if (!state.grid) {
      state.grid = grid;
      state.projection.reset();
      state.map = map;
      state.native_cut = std::move(cut_grid);
      state.native_grown = grown_window;
    }
  }

  const std::filesystem::path path = request.out_dir / derived_output_file_name(request, run, recipe_slug);
  const auto start = Clock::now();
  const auto member = native_member(route.recipe);
  // This check comes before rendering, so an unsupported recipe writes no file.
  if (member == nullptr)
    return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::NativeUnsupported>(recipe_slug)));
  DerivedComputedFields one;
  one.*member = std::move(values);
  // The turn runs on the final grid, values and map, after any cropping or regrowth, because the
  // cut depends on which points the frame shows.
  if (auto turned = turn_past_grid_seam(request, grid, map, one); !turned)
    return tl::unexpected(std::move(turned.error()));
  auto artifact = build_render_artifact_with_contour_mode(
      route.recipe, grid, map, run.date_yyyymmdd, run.cycle_utc, run.forecast_hour, run.source, run.model,
      request.output_width, request.output_height, one, request.contour_mode, request.contour_density);
  if (!artifact) return tl::unexpected(std::move(artifact.error()));
  // A native field is the model's own parcel: the catalogue title, without the parcel that the
  // derived lane's map title names (MLCAPE's 100 hPa mixed layer is not HRRR's 90 hPa one).
  const std::string title = derived_title_for_request(request, derived_recipe_row(route.recipe).title);
  artifact->request.title = title;
  apply_request_overlays(request, artifact->request);
  auto record = save_and_record(request, artifact->request, path, start);
  if (!record) return tl::unexpected(std::move(record.error()));
  record->recipe_slug = recipe_slug;
  record->title = title;
  // If the same recipe is rendered again, its record replaces the earlier one.
  record->input_fetch_keys = state.input_fetch_keys;
  record->source_route = route.source_route;
  state.rendered.insert_or_assign(route.recipe, std::move(*record));
  state.artifacts.push_back(native_thermo_artifact_report(route));
  return Missing();
}

}  // namespace detail

std::size_t inverse_raster_crop_pad_cells() { return common::inverse_raster_crop_pad_cells(); }

// Pad 0 gives exactly the box's cells; render_native_route adds any pad itself. No cell inside the
// box gives nullopt, which the caller reports as NativeEmptyDomain.
std::optional<vv::GridCropWindow> native_domain_window(const velmora_core::LatLonGrid& grid,
                                                       const vr::GeographicBounds& bounds) {
  return common::box_cells_window(grid, bounds, 0);
}

}  // namespace velmora_products::derived
