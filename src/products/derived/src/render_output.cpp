// One computed derived recipe drawn to its PNG, and the render workers of a batch.
#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <utility>

#include "batch_internal.hpp"
#include "messages.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/common/jobs.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_products/derived/style.hpp"

namespace velmora_products::derived {

using velmora_core::messages::format_message;
namespace vr = velmora_render;

namespace detail {

// Derives the frame aspect for the filled-meteorology mode from the requested output pixel size,
// so the fitted map frame matches the PNG's shape.
double batch_frame_aspect(const DerivedBatchRequest& request) {
  return velmora_presentation::product_map_frame_aspect(vr::ProductVisualMode::FilledMeteorology, request.output_width,
                                                        request.output_height);
}

// True when the projection has a native projected form and no frame-source override is set. Only
// then does a cut grid reuse the full grid's frame.
bool frames_on_domain_cut(const std::optional<velmora_core::GridProjection>& projection) {
  return velmora_presentation::has_projected_native(projection) &&
         !velmora_presentation::projected_frame_source_override();
}

// Forwards to common::box_cells_window. Callers must handle an empty result.
std::optional<velmora_volumes::GridCropWindow> domain_box_window(const velmora_core::LatLonGrid& grid,
                                                                 const vr::GeographicBounds& box,
                                                                 std::uint64_t pad_cells) {
  return common::box_cells_window(grid, box, pad_cells);
}

// Fits a projected map to the grid's coordinates, the domain bounds and the frame aspect. A build
// failure becomes a render error that carries the map error's text.
tl::expected<vr::ProjectedMap, DerivedError> domain_map_for_grid(
    const DerivedBatchRequest& request, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection) {
  auto map = velmora_presentation::build_projected_map_with_projection(
      grid.lat(), grid.lon(), projection, batch_frame_aspect(request), request.domain.bounds());
  if (!map) return tl::unexpected(DerivedError::render(std::string(vr::to_string(map.error()))));
  return std::move(*map);
}

// On a projected-native grid the cut keeps the full map's projector, extent and frame, and only
// its cells' x and y are re-projected, so a cropped grid is drawn in exactly the frame the whole
// grid would use. Otherwise the map is rebuilt from the cut alone.
tl::expected<vr::ProjectedMap, DerivedError> domain_map_for_cut(
    const DerivedBatchRequest& request, const vr::ProjectedMap& full_map, const velmora_core::LatLonGrid& cut,
    const std::optional<velmora_core::GridProjection>& projection) {
  if (!frames_on_domain_cut(projection)) return domain_map_for_grid(request, cut, projection);
  // Works on a copy, so the full map stays unchanged for other recipes that share it.
  vr::ProjectedMap map = full_map;
  common::ProjectedGridPoints points = common::project_grid_points(cut, map.projector);
  map.x = std::move(points.x);
  map.y = std::move(points.y);
  return map;
}

// Polygon overlays are copied first. The POI overlay and the place-label overlay are added only
// when the request carries them, both tied to the domain.
void apply_request_overlays(const DerivedBatchRequest& request, vr::MapRenderRequest& render) {
  common::copy_overlay_polygons_round_the_turn(render);
  if (request.custom_poi_overlay) {
    velmora_presentation::apply_custom_poi_overlay(render, *request.custom_poi_overlay, request.domain.bounds());
  }
  if (request.place_labels) {
    velmora_presentation::apply_place_label_overlay_with_density_styling(render, *request.place_labels, request.domain);
  }
}

// Writes the PNG and turns its profile into the recipe record. render_ms and total_ms are both the
// time since start, which the caller takes before building the artifact, so they include more than
// drawing. If no identity can be derived from the path, the result is a render error even though
// the file is already written.
tl::expected<DerivedRenderedRecipe, DerivedError> save_and_record(const DerivedBatchRequest& request,
                                                                  const vr::MapRenderRequest& render,
                                                                  const std::filesystem::path& path,
                                                                  Clock::time_point start) {
  auto saved = vr::MapRenderer::save_png_profile_with_options_and_style(
      render, path, vr::PngOptions{request.png_compression}, vr::StaticPlotStyle::from_env());
  if (!saved) return tl::unexpected(DerivedError::render(vr::to_string(saved.error())));
  const auto elapsed = velmora_core::numeric::elapsed_ms(start);
  auto identity = velmora_pipeline::artifact_identity_from_path(path);
  if (!identity) return tl::unexpected(DerivedError::render(velmora_pipeline::to_string(identity.error())));

  const auto& profile = *saved;
  const auto& image = profile.image_timing;
  DerivedRenderedRecipe record;
  record.output_path = path;
  record.content_identity = std::move(*identity);
  record.timing.state_timing = profile.state_timing;
  record.timing.image_timing = image;
  record.timing.render_to_image_ms = profile.render_to_image_ms;
  record.timing.png_encode_ms = profile.png_encode_ms;
  record.timing.file_write_ms = profile.file_write_ms;
  record.timing.render_state_prep_ms = profile.state_timing.state_prep_ms;
  // The data-layer time is the sum of the four fill and raster stages. The overlay time is the sum
  // of the linework, contour and barb stages.
  record.timing.data_layer_draw_ms =
      image.polygon_fill_ms + image.projected_pixel_ms + image.rasterize_ms + image.raster_blit_ms;
  record.timing.overlay_draw_ms = image.linework_ms + image.contour_ms + image.barb_ms;
  record.timing.render_ms = elapsed;
  record.timing.total_ms = elapsed;
  record.source_route = DerivedSourceRoute::CanonicalDerived;
  return record;
}

}  // namespace detail

// Keeps the common domain-slug check and wraps its error text as a render error.
tl::expected<void, DerivedError> check_derived_domain_slug(std::string_view slug) {
  auto checked = common::check_domain_slug(slug);
  if (!checked) return tl::unexpected(DerivedError::render(std::move(checked.error())));
  return {};
}

// The name comes from the run identity, the domain slug, the recipe slug and the ensemble suffix.
// Within one batch only the recipe slug differs between files.
std::string derived_output_file_name(const DerivedBatchRequest& request, const DerivedRunIdentity& run,
                                     std::string_view recipe_slug) {
  return common::map_file_name(run.model, run.date_yyyymmdd, run.cycle_utc, run.forecast_hour, request.domain.slug,
                               recipe_slug, derived_output_suffix(request.ensemble, std::nullopt));
}

// Never runs more workers than there are jobs, so zero jobs gives zero workers.
std::size_t png_render_parallelism(std::size_t jobs) {
  return std::min(jobs, common::render_threads(common::RenderWorkers::Derived));
}

tl::expected<DerivedRenderedRecipe, DerivedError> render_derived_output_recipe(
    const DerivedBatchRequest& request, DerivedRecipe recipe, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection, const vr::ProjectedMap& map,
    const DerivedComputedFields& fields, const DerivedRunIdentity& run, std::vector<std::string> input_fetch_keys) {
  const std::filesystem::path path = request.out_dir / derived_output_file_name(request, run, slug(recipe));
  // The clock starts before the artifact is built, so the recorded time covers artifact build,
  // projection setup, overlays and the save.
  const auto start = detail::Clock::now();
  auto artifact = build_render_artifact_with_contour_mode(
      recipe, grid, map, run.date_yyyymmdd, run.cycle_utc, run.forecast_hour, run.source, run.model,
      request.output_width, request.output_height, fields, request.contour_mode, request.contour_density);
  if (!artifact) return tl::unexpected(std::move(artifact.error()));
  auto& render = artifact->request;

  // The domain frame is left off only for a domain that spans (nearly) the whole globe.
  const auto& d = request.domain;
  // Both spans must be near-global. For example, a 180-degree-tall box with a wrapped width of 360
  // drops the frame, while a box 120 degrees tall but only 200 wide keeps it.
  if (std::abs(d.north - d.south) >= 100.0) {
    if (d.bounds().wrapped_width() >= 300.0) render.domain_frame.reset();
  }
  // Builds the inverse raster projection from the native projection, the domain bounds and the
  // grid's lat/lon mesh.
  render.projection =
      velmora_presentation::inverse_raster_projection_for_latlon_mesh(projection, d.bounds(), grid.lat(), grid.lon());
  // A plate carree map's data are clipped where its frame ends (the map's own record), not at the
  // domain's box that the frame was fitted and padded on.
  if (render.projection && render.projection->clip_bounds && map.inverse_raster)
    render.projection->clip_bounds = map.inverse_raster->clip_bounds;
  // The same title goes to the image and, after saving, to the record.
  const std::string title = derived_title_for_request(request, artifact->title);
  render.title = title;
  detail::apply_request_overlays(request, render);

  auto record = detail::save_and_record(request, render, path, start);
  if (!record) return tl::unexpected(std::move(record.error()));
  if (request.source_mode == SourceMode::Fastest) {
    return tl::unexpected(DerivedError::plan(format_message<DerivedMessage::MissingComputeRoute>(slug(recipe))));
  }
  // The slug, title and fetch keys are filled in after save_and_record, which builds the record
  // without them.
  record->recipe_slug = std::string(slug(recipe));
  record->title = title;
  record->input_fetch_keys = std::move(input_fetch_keys);
  record->source_route = DerivedSourceRoute::CanonicalDerived;
  return record;
}

namespace {

// An exception with empty text is reported with the unknown-panic wording, so the message never
// has a blank cause.
DerivedError panicked(std::string_view what) {
  return DerivedError::worker(format_message<DerivedMessage::WorkerPanicked>(
      what.empty() ? format_message<DerivedMessage::UnknownPanic>() : std::string(what)));
}

// Rethrows the stored exception to read its what(). Anything not derived from std::exception
// becomes the unknown-panic message.
DerivedError panicked(const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return panicked(std::string_view(e.what()));
  } catch (...) {
    return panicked(std::string_view());
  }
}

// An interrupt is reported as a worker error with the shared interrupted text.
DerivedError interrupted() { return DerivedError::worker(std::string(velmora_core::interrupt::kInterruptedText)); }

}  // namespace

// Renders each recipe as one bounded job over shared read-only inputs. Each job's result is a
// record or an error, and a thrown exception becomes a panic error.
tl::expected<std::vector<DerivedRenderedRecipe>, DerivedError> render_derived_recipes(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes, const velmora_core::LatLonGrid& grid,
    const std::optional<velmora_core::GridProjection>& projection, const vr::ProjectedMap& map,
    const DerivedComputedFields& fields, const DerivedRunIdentity& run,
    const std::vector<std::string>& input_fetch_keys, const DerivedRenderSeam& seam) {
  auto render_one = [&](DerivedRecipe recipe) -> tl::expected<DerivedRenderedRecipe, DerivedError> {
    // The seam hook runs first for each recipe and can veto it by returning failure text, which
    // becomes a worker error before any drawing.
    if (seam.before_recipe) {
      if (auto failure = seam.before_recipe(recipe)) return tl::unexpected(DerivedError::worker(std::move(*failure)));
    }
    return render_derived_output_recipe(request, recipe, grid, projection, map, fields, run, input_fetch_keys);
  };

  // In order the first failure ends the batch; on parallel workers a failure stops no other
  // worker, so every other map still reaches the disk, and the lowest failing recipe is the
  // batch's error.
  const auto job = [&](std::size_t i) { return render_one(recipes[i]); };
  const std::size_t workers = png_render_parallelism(recipes.size());
  common::JobRunOptions options;
  // For example, 5 recipes with 4 render threads use 4 workers and FinishTheRest. A single recipe,
  // or a thread limit of 1, uses StopStarting.
  options.after_failure = workers < 2 ? common::AfterFailure::StopStarting : common::AfterFailure::FinishTheRest;
  return common::run_bounded_jobs<DerivedRenderedRecipe, DerivedError>(
      recipes.size(), workers, job, [](std::size_t, const std::exception_ptr& fault) { return panicked(fault); },
      interrupted, options);
}

}  // namespace velmora_products::derived
