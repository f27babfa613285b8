/*
 * Renders a prepared windowed batch into one PNG per product. The run first checks whether the
 * domain lies on the model grid, then builds a crop window, cut grid and projected map once and
 * shares them read-only through RenderShared with bounded render jobs, one per product index. Each
 * job crops its field, builds a map request from the renderer's helicity defaults adjusted for its
 * product, writes the file and reports its render time. run_windowed_lane either reuses a batch
 * prepared elsewhere or prepares one first. The report gathers batch blockers, off-grid blockers,
 * the shared timing with the projection time, and the total time.
 */
#include "velmora_products/windowed/render.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "messages.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_presentation/time_labels.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"
#include "workers.hpp"

namespace velmora_products::windowed {

namespace {

namespace vr = velmora_render;
using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

// The frame every windowed map carries (as the weather panels draw it).
constexpr std::int32_t kFrameInsetPx = 5;
// Both frame values go into the domain frame that every render job sets.
constexpr std::uint32_t kFrameLineWidthPx = 3;

std::string hour3(std::uint32_t hour) {
  std::string digits = std::to_string(hour);
  // Pads to at least three digits: 6 gives "F006", 48 gives "F048", and 1200 stays "F1200".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "F" + digits;
}

tl::expected<void, WindowedError> create_folders(const HrrrWindowedBatchRequest& request) {
  // The second argument names which request field the folder belongs to; the cache folder is made
  // only when caching is on.
  if (auto made = velmora_core::files::create_folder(request.out_dir, "out_dir"); !made)
    return tl::unexpected(WindowedError::output(std::move(made.error())));
  if (request.use_cache)
    if (auto made = velmora_core::files::create_folder(request.cache_dir, "cache_dir"); !made)
      return tl::unexpected(WindowedError::output(std::move(made.error())));
  return {};
}

bool is_dewpoint(HrrrWindowedProduct p) {
  // Relies on the dewpoint products lying contiguous in the enum, from the 0-24 h maximum to the
  // 0-48 h range.
  return p >= HrrrWindowedProduct::Dewpoint2m0to24hMax && p <= HrrrWindowedProduct::Dewpoint2m0to48hRange;
}

bool is_helicity(HrrrWindowedProduct p) { return input_family(p) == WindowedInputFamily::Uh25km; }

// Holds only references, so it must not outlive the request, batch, map grid and options it points
// to; the run builds it inside the scope where the map grid lives.
struct RenderShared {
  const HrrrWindowedBatchRequest& request;
  const PreparedWindowedBatch& batch;
  const velmora_core::LatLonGrid& grid;  // the cut grid, or the batch grid
  const std::optional<velmora_volumes::GridCropWindow>& window;
  const vr::ProjectedMap& projected_map;
  // Set from is_global_domain; it selects the denser fill and palette settings.
  bool global = false;
  const WindowedRenderOptions& options;
};

tl::expected<HrrrWindowedRenderedProduct, WindowedError> render_job(const RenderShared& s, std::size_t index) {
  if (s.options.before_render_job) {
    // The hook may refuse a job by returning a text, which becomes a worker error for that job.
    if (auto refused = s.options.before_render_job(index)) return tl::unexpected(WindowedError::worker(*refused));
  }
  const PreparedWindowedProduct& prepared = s.batch.products[index];
  const ComputedWindowedField& computed = prepared.field;

  // 1. The field on the cut grid.
  std::vector<float> values;
  if (s.window) {
    // Cropping steps rows by the full batch grid's nx; a result whose size differs from width
    // times height means the field and window disagree, and the job fails.
    values = velmora_volumes::crop_values_f32(computed.field.values(), s.batch.grid.nx(), *s.window);
    if (values.size() != s.window->width() * s.window->height())
      return tl::unexpected(
          WindowedError::core(velmora_core::VelmoraError::invalid_grid_shape(s.window->width(), s.window->height())));
  } else {
    values = computed.field.values();
  }
  // Built from the same grid the values were cut to (the cut grid or the whole one), so its size
  // matches the values.
  auto render_grid = vr::request::LatLonGrid::make(s.grid.nx(), s.grid.ny(), s.grid.lat(), s.grid.lon());
  if (!render_grid) return tl::unexpected(WindowedError::output(vr::to_string(render_grid.error())));
  auto field = vr::request::Field2D::make(computed.field.name(), computed.field.units(), std::move(*render_grid),
                                          std::move(values));
  if (!field) return tl::unexpected(WindowedError::output(vr::to_string(field.error())));

  // 3. The file.
  const std::filesystem::path output_path =
      s.request.out_dir / windowed_output_file_name(s.batch.model, s.request.date_yyyymmdd, s.batch.cycle.hour_utc(),
                                                    s.request.forecast_hour, s.request.domain.slug, prepared.product);
  const auto render_start = Clock::now();

  // 5. The map request.
  // Helicity maps are the renderer's helicity product; the others take the same defaults
  // without the helicity kind's own settings (metadata, colour-bar tick step).
  vr::MapRenderRequest map = vr::MapRenderRequest::for_weather_product(std::move(*field), vr::WeatherProductKind::Uh);
  // Non-helicity products drop the helicity kind's own settings but keep the rest of its defaults.
  if (!is_helicity(prepared.product)) {
    map.product_metadata = std::nullopt;
    map.tick_step = std::nullopt;
    map.aux_flag = false;
  }
  map.color_scale = computed.scale;
  map.width = s.request.output_width;
  map.height = s.request.output_height;
  map.title = velmora_presentation::static_title_with_suffix(computed.title);
  map.subtitle_left = velmora_presentation::model_time_subtitle_with_lead_label(
      s.batch.model, s.request.date_yyyymmdd, s.batch.cycle.hour_utc(), s.request.forecast_hour,
      windowed_lead_label(prepared.product, s.request.forecast_hour));
  map.subtitle_center = std::nullopt;
  map.subtitle_right = "source: " + std::string(velmora_core::slug(s.batch.source));
  map.chrome_scale = velmora_presentation::static_chrome_scale();
  map.supersample_factor = velmora_presentation::static_supersample_factor();
  map.sharpen = velmora_presentation::static_supersample_sharpen();
  // Fill and palette densities depend on whether the domain is global.
  set_windowed_colour_options(map, prepared.product, s.global);
  map.domain_frame = vr::DomainFrame{kFrameInsetPx,          vr::Rgba{0, 0, 0, 255},     kFrameLineWidthPx,
                                     /*clip_to_inset=*/true, /*colorbar_in_frame=*/true, /*title_in_frame=*/true};
  // Every job applies the same projected map, built once for the domain before the jobs start.
  map.apply_projected_map(s.projected_map);

  // 6. Place labels.
  if (s.request.place_label_overlay)
    velmora_presentation::apply_place_label_overlay_with_density_styling(map, *s.request.place_label_overlay,
                                                                         s.request.domain);

  // 7. The PNG.
  auto written = vr::MapRenderer::save_png_profile_with_options_and_style(
      map, output_path, vr::PngOptions{s.request.png_compression}, vr::StaticPlotStyle::from_env());
  // A failed write fails this job with the renderer's error text.
  if (!written) return tl::unexpected(WindowedError::output(vr::to_string(written.error())));

  HrrrWindowedRenderedProduct out;
  out.product = std::string(slug(prepared.product));
  out.output_path = output_path;
  // Compute ran in the prepare stage for the whole batch, so each product's compute time is zero
  // and its total is its render time alone.
  out.timing.compute_ms = 0;
  out.timing.render_ms = elapsed_ms(render_start);
  out.timing.total_ms = out.timing.render_ms;
  out.metadata = computed.metadata;
  return out;
}

}  // namespace

std::uint64_t domain_crop_pad_cells() { return common::domain_crop_pad_cells(); }

std::optional<velmora_volumes::GridCropWindow> domain_crop_window(const velmora_core::LatLonGrid& grid,
                                                                  const velmora_presentation::DomainSpec& domain,
                                                                  std::uint64_t pad_cells) {
  const auto w = common::box_cells_window(grid, domain.bounds(), pad_cells);
  // No window when the box can't be placed or would cover the whole grid, so cropping is skipped
  // in both cases.
  if (!w || (w->x_start == 0 && w->y_start == 0 && w->x_end == grid.nx() && w->y_end == grid.ny())) return std::nullopt;
  return w;
}

// Builds the crop window, cut grid and projected map for the domain; the window may then grow so
// the cut covers everything inside the projected frame.
tl::expected<WindowedMapGrid, WindowedError> windowed_map_grid(
    const velmora_core::LatLonGrid& grid, const std::optional<velmora_core::GridProjection>& projection,
    const velmora_presentation::DomainSpec& domain, double aspect, std::uint64_t pad_cells) {
  WindowedMapGrid out;
  out.window = domain_crop_window(grid, domain, pad_cells);
  if (out.window) {
    auto cropped = velmora_volumes::crop_latlon_grid(grid, *out.window);
    if (!cropped) return tl::unexpected(WindowedError::core(std::move(cropped.error())));
    out.cut = std::move(*cropped);
  }
  // The map is projected from the cut grid when there is one, otherwise from the whole grid.
  const velmora_core::LatLonGrid& framed = out.cut ? *out.cut : grid;
  auto projected = velmora_presentation::build_projected_map_with_projection(framed.lat(), framed.lon(), projection,
                                                                             aspect, domain.bounds());
  if (!projected) return tl::unexpected(WindowedError::output(std::string(vr::to_string(projected.error()))));
  out.map = std::move(*projected);
  // Without a window the projected map already covers the whole grid.
  if (!out.window) return out;

  // The whole grid projected as the map projects the cut grid (the projector is read only).
  const std::size_t nx = grid.nx();
  const std::size_t ny = grid.ny();
  // Projects every point of the full grid with the map's projector, so the window can grow to take
  // in whatever falls inside the map's extent.
  common::ProjectedGridPoints whole = common::project_grid_points(grid, out.map.projector);
  const velmora_volumes::GridCropWindow& domain_window = *out.window;
  const velmora_volumes::GridCropWindow grown =
      common::window_reaching_frame(domain_window, whole, nx, ny, out.map.extent, pad_cells);
  // An unchanged window means the cut already fills the frame.
  if (grown == domain_window) return out;
  // Growth to the full grid drops the crop entirely and takes the whole grid's projected points as
  // the map coordinates.
  if (grown.x_start == 0 && grown.y_start == 0 && grown.x_end == nx && grown.y_end == ny) {
    out.window.reset();
    out.cut.reset();
    out.map.x = std::move(whole.x);
    out.map.y = std::move(whole.y);
    return out;
  }
  auto cropped = velmora_volumes::crop_latlon_grid(grid, grown);
  if (!cropped) return tl::unexpected(WindowedError::core(std::move(cropped.error())));
  out.window = grown;
  out.cut = std::move(*cropped);
  // Otherwise the grid is recut to the grown window and the projected coordinates are cut the same
  // way, with nx as row stride, so map points match cut grid cells.
  out.map.x = velmora_volumes::crop_2d_values(whole.x, nx, grown);
  out.map.y = velmora_volumes::crop_2d_values(whole.y, nx, grown);
  return out;
}

bool is_global_domain(const velmora_presentation::DomainSpec& domain) noexcept {
  // Written as a negated comparison so a NaN bound counts as not global. Example: south -90 and
  // north 90 span 180 and pass; the box must also be at least 300 degrees wide across the wrap.
  if (!(std::fabs(domain.north - domain.south) >= 100.0)) return false;
  return domain.bounds().wrapped_width() >= 300.0;
}

void set_windowed_colour_options(vr::MapRenderRequest& map, HrrrWindowedProduct product, bool global) {
  map.visual_mode =
      is_helicity(product) ? vr::ProductVisualMode::SevereDiagnostic : vr::ProductVisualMode::FilledMeteorology;
  map.colorbar_density = 1;
  map.colorbar_min_levels = vr::kUnsetMaximum;
  // Dewpoint colour bars are stepped; every other product gets a smooth bar.
  map.colorbar_smooth = !is_dewpoint(product);
  // Precipitation totals: one labelled box per level, as on the catalogue's QPF maps.
  map.colorbar_boxes = is_qpf(product);
  // Global domains use the denser settings: 8, 5 and 8 against 4, 2 and 4.
  map.fill_density = global ? 8 : 4;
  map.fill_min_levels = global ? 5 : 2;
  map.palette_factor = global ? 8 : 4;
}

std::string windowed_lead_label(HrrrWindowedProduct product, std::uint16_t forecast_hour) {
  const WindowedProductSpec& spec = windowed_product_spec(product);
  // 2 m snapshots are instants: the label names the first and last hour sampled.
  if (spec.family == WindowedInputFamily::SurfaceSnapshot) return hour3(spec.first_hour) + "-" + hour3(spec.last_hour);
  // Accumulations and hourly maxima: the value of hour h covers the hour ending at h, so a
  // window of hours a..b covers F(a-1) to F(b). The label names that span.
  std::uint32_t first = 0;
  std::uint32_t last = forecast_hour;
  switch (spec.shape) {
    // Trailing: F=12 with a 6-hour window gives F006-F012; a window longer than F is clamped at 0,
    // so F=3 with 6 hours gives F000-F003.
    case WindowShape::Trailing: first = last > spec.length_hours ? last - spec.length_hours : 0; break;
    case WindowShape::Run: first = 0; break;
    case WindowShape::Fixed:
      // Fixed: hours 1..24 give F000-F024, and a first hour of 0 also starts at F000.
      first = spec.first_hour > 0 ? spec.first_hour - 1U : 0;
      last = spec.last_hour;
      break;
  }
  // Equal ends collapse to one label: a Run product at F=0 gives F000.
  if (first == last) return hour3(last);
  return hour3(first) + "-" + hour3(last);
}

std::string windowed_output_file_name(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                      std::uint8_t cycle_hour, std::uint16_t forecast_hour,
                                      std::string_view domain_slug, HrrrWindowedProduct product) {
  return common::map_file_name(model, date_yyyymmdd, cycle_hour, forecast_hour, domain_slug, slug(product));
}

// Draws only when the batch has products and the domain is on the grid; otherwise the report
// carries just timing and blockers. total_start comes from the caller so preparation time can
// count toward the total.
tl::expected<HrrrWindowedBatchReport, WindowedError> run_hrrr_windowed_batch_from_prepared_with_total_start(
    const HrrrWindowedBatchRequest& request, const PreparedWindowedBatch& batch, Clock::time_point total_start,
    const WindowedRenderOptions& options) {
  // 1. Folders.
  if (auto made = create_folders(request); !made) return tl::unexpected(std::move(made.error()));

  // A batch without products draws nothing and frames nothing (one whose geometry input was
  // missing has no grid). A domain off the model grid has nothing to draw: each of its products
  // is blocked instead.
  const bool draws = !batch.products.empty();
  const double frame_aspect = velmora_presentation::product_map_frame_aspect(
      vr::ProductVisualMode::FilledMeteorology, request.output_width, request.output_height);
  // off_grid holds the reason text when the domain misses the grid; each product then becomes a
  // blocker carrying it.
  const auto off_grid =
      draws ? common::domain_off_grid(batch.model, request.domain, batch.grid, batch.projection, frame_aspect)
            : std::nullopt;
  std::vector<HrrrWindowedRenderedProduct> products;
  velmora_pipeline::Millis project_ms = 0;
  if (draws && !off_grid) {
    // 2-5. The domain window, the cut grid and the domain's projected map.
    const auto project_start = Clock::now();
    // The same aspect as frame_aspect, so the map grid is framed as the off-grid check assumed.
    const double aspect = velmora_presentation::product_map_frame_aspect(vr::ProductVisualMode::FilledMeteorology,
                                                                         request.output_width, request.output_height);
    auto map_grid = windowed_map_grid(batch.grid, batch.projection, request.domain, aspect, domain_crop_pad_cells());
    if (!map_grid) return tl::unexpected(std::move(map_grid.error()));
    const std::optional<velmora_volumes::GridCropWindow>& window = map_grid->window;
    const velmora_core::LatLonGrid& grid = map_grid->cut ? *map_grid->cut : batch.grid;
    const vr::ProjectedMap& projected = map_grid->map;
    project_ms = elapsed_ms(project_start);

    // 6. The render jobs.
    const RenderShared shared{request, batch, grid, window, projected, is_global_domain(request.domain), options};
    // Results are gathered per product index; a failed result from run_bounded_jobs fails the
    // whole run.
    auto rendered = detail::run_bounded_jobs<HrrrWindowedRenderedProduct>(
        batch.products.size(), [&](std::size_t i) { return render_job(shared, i); });
    if (!rendered) return tl::unexpected(std::move(rendered.error()));
    products = std::move(*rendered);
  }

  // 7-8. The report.
  HrrrWindowedBatchReport report;
  report.model = batch.model;
  report.date_yyyymmdd = request.date_yyyymmdd;
  report.cycle_utc = batch.cycle.hour_utc();
  report.forecast_hour = request.forecast_hour;
  report.source = batch.source;
  report.domain = velmora_pipeline::ReportDomain{
      request.domain.slug, {request.domain.west, request.domain.east, request.domain.south, request.domain.north}};
  report.shared_timing = batch.shared_timing;
  // Projection time is only known here, so it replaces the value copied from the batch.
  report.shared_timing.project_ms = project_ms;
  report.products = std::move(products);
  for (const HrrrWindowedBlocker& b : batch.blockers) report.blockers.push_back(to_report(b));
  if (off_grid)
    for (const PreparedWindowedProduct& p : batch.products)
      report.blockers.push_back(to_report(HrrrWindowedBlocker{p.product, *off_grid}));
  report.total_ms = elapsed_ms(total_start);
  return report;
}

tl::expected<HrrrWindowedBatchReport, WindowedError> run_windowed_lane(const HrrrWindowedBatchRequest& request,
                                                                       const ResolvedRun& run,
                                                                       const PreparedWindowedBatch* shared_batch,
                                                                       const WindowedPreparationOptions& preparation,
                                                                       const WindowedRenderOptions& options) {
  // A batch prepared elsewhere: the total starts now and counts only this render.
  if (shared_batch != nullptr)
    return run_hrrr_windowed_batch_from_prepared_with_total_start(request, *shared_batch, Clock::now(), options);
  // Folders are made before the clock starts, so the total covers preparation and rendering.
  if (auto made = create_folders(request); !made) return tl::unexpected(std::move(made.error()));
  const auto total_start = Clock::now();
  auto batch = prepare_hrrr_windowed_batch_with_context(request, run, preparation);
  if (!batch) return tl::unexpected(std::move(batch.error()));
  return run_hrrr_windowed_batch_from_prepared_with_total_start(request, *batch, total_start, options);
}

}  // namespace velmora_products::windowed
