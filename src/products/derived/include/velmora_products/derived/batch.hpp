#pragma once
// The derived batch of one map domain: each computed recipe drawn to its PNG (on render workers
// of the process-wide TBB arena), the heavy entraining-CAPE maps from one ECAPE run on the
// domain's crop, the native-field routes, the batch over an hour's loaded bundles with its
// report, the single-domain entry that resolves and loads its own run, the cropped RRFS loader
// and the derived lane of an hour run.
//
// Workers: the recipes are the jobs of the lanes' bounded job runner
// (velmora_products/common/jobs.hpp) on png_render_parallelism workers; everything a render
// throws is caught ("render worker panicked: {}", "unknown panic" without a text). The first
// failing recipe decides the batch's error. ECAPE and renderer loops nest in the same arena.
//
// File names, subtitles and the report name the run that was drawn: the loaded set's date,
// cycle and source, whatever date the request gave.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_io/latest_run.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_pipeline/plan.hpp"
#include "velmora_presentation/weather_panel.hpp"
#include "velmora_products/derived/compute.hpp"
#include "velmora_products/derived/error.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_products/derived/routes.hpp"
#include "velmora_products/derived/shared.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_volumes/heavy.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_products::derived {

using velmora_pipeline::DerivedBatchReport;
using velmora_pipeline::DerivedMemoryProfile;
using velmora_pipeline::DerivedRenderedRecipe;
using velmora_pipeline::DerivedSharedTiming;
using velmora_pipeline::HeavyTiming;

// A test seam: run before each computed recipe on the thread that draws it; a returned text
// fails that recipe as a drawing error would, a throw aborts the worker. The batch's thread
// counts the native routes' map builds.
struct DerivedRenderSeam {
  std::function<std::optional<std::string>(DerivedRecipe)> before_recipe;
  std::size_t* native_map_builds = nullptr;  // counts the projected maps the native routes build
};

// The run a batch draws: date, cycle hour, forecast hour, source and model.
struct DerivedRunIdentity {
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
};

// The domain slug names output files and folders: refused when empty, "." or "..", or holding
// "/", "\" or a control character (the direct lane's check, its text).
tl::expected<void, DerivedError> check_derived_domain_slug(std::string_view slug);

// "velmora_{model}_{date}_{cycle}z_f{hour:03}_{domain}_{recipe}{suffix}.png", the model slug's
// "-" written "_", the suffix "_" + the ensemble selector's file slug when there is one.
std::string derived_output_file_name(const DerivedBatchRequest& request, const DerivedRunIdentity& run,
                                     std::string_view recipe_slug);

// Workers for `jobs` maps: VELMORA_RENDER_THREADS when valid and above 0, else half the arena's
// concurrency (at least 1); never more than jobs.
std::size_t png_render_parallelism(std::size_t jobs);

// One computed recipe drawn to its PNG with its record (route canonical_derived). In fastest
// mode the written map gives "missing compute source route for '{}'".
tl::expected<DerivedRenderedRecipe, DerivedError> render_derived_output_recipe(
    const DerivedBatchRequest& request, DerivedRecipe recipe, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection, const velmora_render::ProjectedMap& map,
    const DerivedComputedFields& fields, const DerivedRunIdentity& run, std::vector<std::string> input_fetch_keys);

// The recipes drawn in order (fewer than 2 workers) or by the render workers; records in recipe
// order. In order the first failure ends the batch; on parallel workers a failure stops no other
// worker (every other map is drawn) and the lowest failing recipe's error is the batch's.
tl::expected<std::vector<DerivedRenderedRecipe>, DerivedError> render_derived_recipes(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection, const velmora_render::ProjectedMap& map,
    const DerivedComputedFields& fields, const DerivedRunIdentity& run,
    const std::vector<std::string>& input_fetch_keys, const DerivedRenderSeam& seam = {});

// value i: ecape[i] / cape[i] when both are finite and cape[i] >= 100 J/kg, else NaN; as many
// values as the shorter list.
std::vector<double> ecape_cape_ratio(std::span<const double> ecape, std::span<const double> cape);

// The ECAPE map fields of one prepared volume (thirteen, then a native ratio for each native
// CAPE grid present). Cells the parcel run marks as failed are NaN in that parcel's fields and
// in the composites and ratios built on them.
tl::expected<std::vector<velmora_presentation::WeatherPanelField>, DerivedError>
compute_ecape_map_fields_with_prepared_volume(const velmora_volumes::SurfaceFields& surface,
                                              const velmora_volumes::PressureFields& pressure,
                                              const velmora_volumes::PreparedHeavyVolume& volume);

// The right subtitle of a heavy map.
std::string heavy_right_subtitle(DerivedRecipe recipe, velmora_core::SourceId source);

struct HeavyRendered {
  std::vector<DerivedRenderedRecipe> recipes;
  HeavyTiming timing;
  // The heavy-domain guard's refusal (a window over VELMORA_MAX_HEAVY_CELLS without
  // allow_large_heavy_domain): no recipe drawn, each heavy recipe of the domain blocked with it.
  std::optional<std::string> refused;
};

// The heavy recipes from one ECAPE run on the domain's crop of the full sets; a domain the guard
// refuses gives no recipes and the refusal.
tl::expected<HeavyRendered, DerivedError> render_derived_heavy_recipes(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> heavy,
    const velmora_volumes::SurfaceFields& surface, const velmora_volumes::PressureFields& pressure,
    const velmora_core::LatLonGrid& grid, const velmora_render::ProjectedMap& map, const DerivedRunIdentity& run,
    const std::vector<std::string>& input_fetch_keys);

// VELMORA_INVERSE_RASTER_CROP_PAD_CELLS: the lanes' shared reading
// (velmora_products/common/settings.hpp): unsigned decimal ("+" allowed, no spaces); unset,
// unparsable or 0 give 1000.
std::size_t inverse_raster_crop_pad_cells();

// The window of a native field's grid inside the domain bounds (west past east: across 180);
// none when no point is inside. End bounds exclusive.
std::optional<velmora_volumes::GridCropWindow> native_domain_window(const velmora_core::LatLonGrid& grid,
                                                                    const velmora_render::GeographicBounds& bounds);

// The hour's input fetch identities: one per distinct fetch key among the plan's successfully
// fetched bundles, in key order, with their aliases.
std::vector<velmora_pipeline::PublishedFetchIdentity> derived_input_fetch_identities(
    const velmora_pipeline::LoadedBundleSet& loaded);

// The memory profile of a cropped RRFS-A pair (none for other runs or an uncropped load).
std::optional<DerivedMemoryProfile> derived_memory_profile(const velmora_pipeline::LoadedBundleSet& loaded,
                                                           std::span<const DerivedRecipe> compute,
                                                           const velmora_volumes::SurfaceFields& surface,
                                                           const velmora_volumes::PressureFields& pressure);

// The batch over an hour's loaded bundles (precomputed shared fields optional). A domain whose box
// misses the grid it computes on (the shared fields' grid, else the first surface volume) draws
// nothing: each planned recipe becomes a blocker with velmora_products/common/domain_grid.hpp's
// text, routed "blocked_no_fast_route" in fastest mode, else "canonical_derived".
tl::expected<DerivedBatchReport, DerivedError> run_derived_batch_from_loaded_bundles_with_precomputed(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const velmora_pipeline::LoadedBundleSet& loaded, const PreparedSharedDerivedFields* precomputed,
    const DerivedRenderSeam& seam = {});

// The plan of a resolved run's bundles. With a pair, the surface bundle of a source that cuts it
// to its messages also asks for the native CAPE messages of the `heavy` recipes' native CAPE
// ratios.
velmora_pipeline::ExecutionPlan build_derived_execution_plan(const velmora_models::LatestRun& run,
                                                             std::uint16_t forecast_hour,
                                                             const std::optional<std::string>& surface_override,
                                                             const std::optional<std::string>& pressure_override,
                                                             bool needs_pair, bool needs_surface,
                                                             std::span<const PlannedNativeThermoRoute> routes,
                                                             std::span<const DerivedRecipe> heavy = {});

// RRFS runs on a domain smaller than the grid: only the domain's window decoded (its cropped
// decode-cache files beside the ordinary ones); none when not applicable or the whole grid.
tl::expected<std::optional<velmora_pipeline::LoadedBundleSet>, DerivedError> maybe_load_rrfs_cropped_pair_for_derived(
    const DerivedBatchRequest& request, const velmora_models::LatestRun& run, const PlannedDerivedSourceRoutes& routes);

// The single-domain entry: plans, resolves the run (the given cycle, or the newest run that has
// every needed product), loads it and runs the batch. A surface/pressure pair that did not load
// for want of its input (velmora_volumes/missing_input.hpp) gives the report with every recipe
// blocked by the pair's text ("derived surface/pressure pair unavailable: ..."); a pair that failed
// for a fault of the run stays the batch's error.
tl::expected<DerivedBatchReport, DerivedError> run_derived_batch(const DerivedBatchRequest& request,
                                                                 const DerivedRenderSeam& seam = {});

// The planned-only report of a lane without loaded data.
tl::expected<DerivedBatchReport, DerivedError> run_model_derived_batch_without_loaded(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source);

// The planned report with every recipe not yet blocked blocked by `failure`.
tl::expected<DerivedBatchReport, DerivedError> derived_lane_failure_report(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, std::string_view date_yyyymmdd,
    std::uint8_t cycle_utc, velmora_core::SourceId source, std::string_view failure);

// The derived lane of one domain in an hour run: always a report (a failure becomes blockers
// with "derived lane failed: {}") unless the failure report itself fails. Never decodes.
tl::expected<DerivedBatchReport, DerivedError> run_derived_lane(
    std::string_view date_yyyymmdd, std::uint8_t cycle_utc, velmora_core::SourceId source,
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const std::optional<std::string>& preparation_failure, const velmora_pipeline::LoadedBundleSet* loaded,
    const PreparedSharedDerivedFields* precomputed, const DerivedRenderSeam& seam = {});

}  // namespace velmora_products::derived
