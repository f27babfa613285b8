#pragma once
// Helpers shared by the derived batch's pieces: the frame aspect and domain maps of a batch's
// maps, the write of a finished request with its record, the working state of one batch, its
// grid-and-fields step, the native routes and the periodic-seam turn.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "messages.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_render/map/frame_aspect.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::derived::detail {

using Clock = std::chrono::steady_clock;

// Width / height of the map rectangle of a batch's maps: the product frame aspect of a filled
// meteorology map of the request's size (velmora_presentation::product_map_frame_aspect), the
// rectangle the direct and windowed maps of the domain are drawn in too.
double batch_frame_aspect(const DerivedBatchRequest& request);

// Whether a batch frames its maps on the domain's cut of a grid: a grid with a projected native
// projection (HRRR's Lambert grid) under the default frame source. Such a grid is cut to the
// points inside the domain's box (padded by VELMORA_DOMAIN_CROP_PAD_CELLS, as the direct and
// windowed lanes do) and the map framed on that cut, its frame fitted to the map's aspect;
// every later cut of the grid keeps that frame. VELMORA_PROJECTED_FRAME_SOURCE, when set, frames
// such a grid as it says (a native word: the whole grid); latitude/longitude grids are framed
// on the domain's box as before.
bool frames_on_domain_cut(const std::optional<velmora_core::GridProjection>& projection);

// The padded window of the grid points inside the box (InsideCells::padded), or none when no
// point is inside.
std::optional<velmora_volumes::GridCropWindow> domain_box_window(const velmora_core::LatLonGrid& grid,
                                                                 const velmora_render::GeographicBounds& box,
                                                                 std::uint64_t pad_cells);

// The ".idx" pattern of the native CAPE message that a native CAPE ratio recipe divides by (the
// surface, lowest 90 hPa and lowest 255 hPa parcels); none for any other recipe.
std::optional<std::string_view> native_ratio_cape_pattern(DerivedRecipe recipe) noexcept;
// Those patterns of the recipes, in recipe order, each once.
std::vector<std::string> native_ratio_cape_patterns(std::span<const DerivedRecipe> recipes);

// The domain map of a grid.
tl::expected<velmora_render::ProjectedMap, DerivedError> domain_map_for_grid(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection);

// The domain map of a cut of the grid that `full_map` (the grid's domain map) was built for: on
// a grid framed on the domain's cut, the full map's frame, projection and basemap with the cut's
// points; on any other grid, domain_map_for_grid of the cut.
tl::expected<velmora_render::ProjectedMap, DerivedError> domain_map_for_cut(
    const DerivedBatchRequest& request, const velmora_render::ProjectedMap& full_map,
    const velmora_core::LatLonGrid& cut, const std::optional<velmora_core::GridProjection>& projection);

// The overlay polygons copied a turn east and west where a plate carree frame reaches past the
// turn its grid closes (common::copy_overlay_polygons_round_the_turn), then the custom points and
// place labels of the request, when it has them.
void apply_request_overlays(const DerivedBatchRequest& request, velmora_render::MapRenderRequest& render);

// Renders and writes the request, then reads back the file's identity; the record carries the
// timing of the profile, render and total from `start`.
tl::expected<DerivedRenderedRecipe, DerivedError> save_and_record(const DerivedBatchRequest& request,
                                                                  const velmora_render::MapRenderRequest& render,
                                                                  const std::filesystem::path& path,
                                                                  Clock::time_point start);

inline std::optional<velmora_core::GridProjection> core_projection(
    const std::optional<velmora_volumes::GridProjection>& projection) {
  if (!projection) return std::nullopt;
  return velmora_volumes::core_grid_projection(*projection);
}

// The whole grid's domain map. On a grid framed on the domain's cut (frames_on_domain_cut) the
// map is framed on the grid cut to the domain's box and carries every grid point projected with
// its projection, so the crops after it cut the grid to what the map shows; a domain with no
// grid point inside its box fails with `empty` (the domain slug). Made for
// PrecomputedEmptyDomain and RrfsEmptyDomain.
template <DerivedMessage empty>
tl::expected<velmora_render::ProjectedMap, DerivedError> full_grid_domain_map(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection);

// The report of the planned routes before anything is drawn: the request's model, hour, domain
// and mode, the given run, and the planner's blockers.
DerivedBatchReport planned_only_report(const DerivedBatchRequest& request, const PlannedDerivedSourceRoutes& routes,
                                       std::string_view date, std::uint8_t cycle, velmora_core::SourceId source);

// The working state of one batch.
struct BatchState {
  std::optional<velmora_core::LatLonGrid> grid;
  std::optional<velmora_core::GridProjection> projection;
  std::optional<velmora_render::ProjectedMap> map;
  // When a native recipe set `grid` by growing a rotated grid's cut to its frame: that cut (what
  // the next native recipe's cut is compared with) and the window it grew to.
  std::optional<velmora_core::LatLonGrid> native_cut;
  std::optional<velmora_volumes::GridCropWindow> native_grown;
  DerivedComputedFields fields;
  // The hour's shared fields themselves when the domain takes the whole grid (read in place of
  // `fields`, not copied; copied into `fields` only when they must be turned).
  const DerivedComputedFields* shared_fields = nullptr;
  std::map<DerivedRecipe, DerivedRenderedRecipe> rendered;
  std::vector<velmora_pipeline::NativeThermoArtifactReport> artifacts;
  std::vector<std::string> input_fetch_keys;
  velmora_render::Millis native_extract_ms = 0;
  velmora_render::Millis project_ms = 0;
};

// The loaded pair a batch drew its grid from, for the heavy maps: the decoded sets (pointers
// into the loaded set), the whole grid and its domain map. The batch's project_ms on the pair
// counts from `project_start` (before the domain map) through the heavy maps.
struct LoadedPair {
  const velmora_volumes::SurfaceFields* surface = nullptr;
  const velmora_volumes::PressureFields* pressure = nullptr;
  velmora_core::LatLonGrid grid;
  velmora_render::ProjectedMap full_map;
  Clock::time_point project_start;
};

// The batch's grid, projection, domain map and computed fields, into `state`, one of three ways:
// - shared fields with computed recipes and no heavy one: the shared fields cut to the domain
//   (the loaded set's decoded volumes and fetched bytes are not read);
// - computed recipes that need the pressure set, or heavy recipes: the loaded pair's grid, with
//   the shared fields cut to the domain when given, else the fields computed on the domain's
//   cut of the pair; native CAPE ratios the surface set cannot give, and recipes that read what
//   the pair lacks (input_reads.hpp), become blockers (routes). When the pressure set is lacking
//   (pressure_lacking) the recipes that read it become blockers and the third way follows;
// - computed recipes from the surface set alone: the shared fields cut to the domain when given
//   (only after heavy recipes were blocked), else the fields computed on the whole surface grid,
//   the recipes that read what the surface set lacks blocked.
// The pair when the second way was taken. Fills the timing's fetch/decode facts, memory profile
// and compute time as the way gives them.
tl::expected<std::optional<LoadedPair>, DerivedError> batch_grid_and_fields(
    const DerivedBatchRequest& request, PlannedDerivedSourceRoutes& routes,
    const velmora_pipeline::LoadedBundleSet& loaded, const PreparedSharedDerivedFields* precomputed,
    DerivedSharedTiming& timing, BatchState& state);

// When the hour's surface set decoded and its pressure bundle did not for want of its input
// (velmora_volumes/missing_input.hpp): the pair's text ("derived surface/pressure pair
// unavailable: ..."), which blocks the recipes that read the pressure set; none otherwise.
std::optional<std::string> pressure_lacking(const velmora_pipeline::LoadedBundleSet& loaded);

// How the grid, its projected points and its computed fields are cut when the map's frame holds
// both the grid's last and its first column: the direct lane's cut of a grid round the globe
// (velmora_presentation::whole_turn_seam_cut), turned to start at the meridian opposite the
// domain's centre so that contour-filled maps join their bands and isolines across the seam, and
// closed by a repeated first column when the frame shows that meridian too (a frame round the
// pole), so that the cells between the last and first column are drawn. {0, false} when the grid
// needs no cut. Columns with a point projected inside the frame are marked.
velmora_presentation::SeamCut grid_seam_cut(const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
                                            const velmora_render::ProjectedMap& map);

// The grid and its projected points cut as `cut` says: the repeated first column's longitudes
// a turn east, and on a plate carree frame every row's x made continuous across the seam
// (velmora_presentation::unwrap_turn_rows). A field on the grid is cut alike with
// velmora_presentation::seam_cut_rows on the grid's column count before the cut.
tl::expected<void, DerivedError> turn_grid_past_seam(velmora_presentation::SeamCut cut, velmora_core::LatLonGrid& grid,
                                                     velmora_render::ProjectedMap& map);

// The grid, its projected points (turn_grid_past_seam) and its computed fields cut as `cut` says.
tl::expected<void, DerivedError> turn_past_grid_seam(velmora_presentation::SeamCut cut, velmora_core::LatLonGrid& grid,
                                                     velmora_render::ProjectedMap& map, DerivedComputedFields& fields);

// One native route drawn into the batch state: its field extracted from the fetched native
// bytes and cut to the domain, drawn on the batch's map when it lies on the batch's grid (else
// on a map of its own, which becomes the batch's when the batch has none yet). `map_builds`
// counts the maps built. A route whose input is not to be had (no source delivered its file, the
// file holds no message of its candidate) draws nothing and gives the text naming what it lacks,
// the recipe's blocker; a fault of the run is the error.
tl::expected<std::optional<std::string>, DerivedError> render_native_route(
    const DerivedBatchRequest& request, const PlannedNativeThermoRoute& route,
    const velmora_pipeline::LoadedBundleSet& loaded, const DerivedRunIdentity& run, BatchState& state,
    std::size_t* map_builds);

}  // namespace velmora_products::derived::detail
