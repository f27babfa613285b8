// The renderer's entry points: validation, the canvas budget, the preparation of the render
// options in the thread's scratch store, the render pass, post-processing, encoding and the
// atomic file write.
#include "velmora_render/map/renderer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/trim.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/render_scratch.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;
namespace fs = std::filesystem;

// Contour and barb colours per visual mode (filled_meteorology keeps the layer's own; the
// panel modes replace the contour colour only when it is opaque black). Streamlines keep their
// own colour in every mode: they are drawn translucent and thin under the barbs, and an opaque
// mode colour would make them read as isolines.
constexpr Rgba kAnalysisContour{30, 36, 44, 255};
// Turns a MapRenderRequest into a canvas, PNG bytes or a PNG file. run_render validates the layer
// sizes, checks the supersampled canvas against a pixel limit and half of physical memory, and
// then builds RenderOpts. Its large arrays are copied into buffers from the thread's scratch, and
// its contour and barb colours and contour widths follow the visual mode. After the render pass
// the buffers go back to the scratch. render_png adds trimming and encoding, and the save entry
// point adds the atomic write; render_image_with_style returns the canvas without trimming.
// render_panel_grid renders each request and composes the panels, and each stage records its time.
constexpr Rgba kAnalysisBarb{28, 34, 42, 255};
constexpr Rgba kSevereContour{36, 38, 40, 255};
constexpr Rgba kSevereBarb{34, 38, 42, 255};
constexpr Rgba kPanelContour{42, 48, 56, 255};
constexpr Rgba kPanelBarb{44, 50, 58, 255};
constexpr Rgba kOpaqueBlack{0, 0, 0, 255};

Rgba contour_colour(ProductVisualMode mode, Rgba own) noexcept {
  switch (mode) {
    case ProductVisualMode::FilledMeteorology: return own;
    case ProductVisualMode::UpperAirAnalysis:
    case ProductVisualMode::OverlayAnalysis: return kAnalysisContour;
    case ProductVisualMode::SevereDiagnostic: return kSevereContour;
    case ProductVisualMode::PanelMember:
    // Panel modes replace only opaque black; any other layer colour is kept.
    case ProductVisualMode::ComparisonPanel: return own == kOpaqueBlack ? kPanelContour : own;
  }
  // Reached only for a value outside the enumerators; the layer's own colour is kept.
  return own;
}

// Upper-air isolines (heights) are the map's main lines: one pixel wider than the layer asks
// (majors too), so that the basemap lines of upper-air maps, at most one pixel wide and lighter,
// stay beneath them.
std::uint32_t contour_width(ProductVisualMode mode, std::uint32_t own) noexcept {
  // Examples in UpperAirAnalysis: width 0 becomes 1 and then 2, and width 2 becomes 3;
  // saturating_add keeps the largest uint32 from wrapping to 0.
  if (mode != ProductVisualMode::UpperAirAnalysis) return own;
  const std::uint32_t w = std::max<std::uint32_t>(own, 1);
  return velmora_core::numeric::saturating_add<std::uint32_t>(w, 1);
}

Rgba barb_colour(ProductVisualMode mode, Rgba own) noexcept {
  switch (mode) {
    case ProductVisualMode::FilledMeteorology: return own;
    case ProductVisualMode::UpperAirAnalysis:
    case ProductVisualMode::OverlayAnalysis: return kAnalysisBarb;
    case ProductVisualMode::SevereDiagnostic: return kSevereBarb;
    case ProductVisualMode::PanelMember:
    // Unlike contours, panel barbs always take the panel colour.
    case ProductVisualMode::ComparisonPanel: return kPanelBarb;
  }
  return own;
}

// The plot styles that draw a denser fill (CleanAtlasFast, -Quality, -Combined,
// OperationalFast, -Quality).
bool dense_fill_style(StaticPlotStyle style) noexcept {
  switch (style.value) {
    case StaticPlotStyle::CleanAtlasFast:
    case StaticPlotStyle::CleanAtlasQuality:
    case StaticPlotStyle::CleanAtlasCombined:
    case StaticPlotStyle::OperationalFast:
    case StaticPlotStyle::OperationalQuality: return true;
    default: return false;
  }
}

bool effective_sharpen(bool requested, StaticPlotStyle style) noexcept {
  // Quality styles never sharpen, CleanAtlasCombined always does, and every other style follows
  // the request.
  if (style.value == StaticPlotStyle::CleanAtlasQuality || style.value == StaticPlotStyle::OperationalQuality)
    return false;
  if (style.value == StaticPlotStyle::CleanAtlasCombined) return true;
  return requested;
}

tl::unexpected<VelmoraRenderError> layer_mismatch(const char* layer, std::size_t expected, std::size_t actual) {
  return tl::unexpected(VelmoraRenderError(render_error::LayerShapeMismatch{layer, expected, actual}));
}

overlay::ProjectedPolygon scratch_polygon(RenderScratch& scratch, const ProjectedPolygonFill& fill) {
  // Each ring is copied into a scratch point buffer, so reclaim_render_opts can pool it after the
  // pass.
  overlay::ProjectedPolygon p;
  p.rings.reserve(fill.rings.size());
  for (const auto& ring : fill.rings) p.rings.push_back(scratch.fill_point_buffer(ring));
  p.color = fill.color;
  p.role = fill.role;
  return p;
}

// What a render produced before post-processing, with what post-processing needs.
struct PassResult {
  Canvas canvas;
  RenderImageTiming image;
  RenderStateTiming state;
  Rgba canvas_color;  // the presentation's
};

// Steps 1 to 11 and 14 of a render: validation, budget, preparation in the thread's scratch
// store, the render pass, and the scratch handed back.
tl::expected<PassResult, VelmoraRenderError> run_render(const MapRenderRequest& request, StaticPlotStyle style) {
  // prep_start spans validation through state preparation, so state_prep_ms includes every stage
  // time below.
  const auto prep_start = Clock::now();
  RenderStateTiming st;

  auto stage = Clock::now();
  if (auto valid = validate_request(request); !valid) return tl::unexpected(valid.error());
  // The factor is fixed before the budget check so that the supersampled canvas is the one
  // measured.
  const std::uint32_t factor = effective_supersample_factor(request.supersample_factor, style);
  // One render is counted against half of physical memory.
  if (auto budget = check_canvas_budget(request.width, request.height, factor, 1,
                                        velmora_core::memory::half_physical_memory_bytes());
      !budget)
    return tl::unexpected(budget.error());
  st.validate_ms = elapsed_ms(stage);

  const bool blank = is_blank_fill(request);
  // A blank fill is drawn in OverlayAnalysis mode, both here for the contour and barb colours and
  // in colour_options_for for the presentation.
  const ProductVisualMode mode = blank ? ProductVisualMode::OverlayAnalysis : request.visual_mode;
  RenderOpts opts = colour_options_for(request, style);
  std::optional<std::string> default_title;
  // The field's name is only a fallback; an explicit title wins later.
  if (request.title_from_field_name && !request.field.name().empty()) default_title = request.field.name();

  // No return follows this point before reclaim_render_opts, so every buffer taken from this
  // borrow goes back to it.
  ScratchBorrow scratch;
  const auto& grid = request.field.grid();

  stage = Clock::now();
  // A blank fill becomes 0.5 at every point, between the levels 0 and 1 of the scale that
  // is_blank_fill accepts.
  std::vector<double> data = blank ? scratch->fill_f64_constant(request.field.values().size(), 0.5)
                                   : scratch->fill_f64_from_f32(request.field.values());
  st.data_buffer_ms = elapsed_ms(stage);

  stage = Clock::now();
  if (request.projected_domain) {
    overlay::ProjectedGrid pg;
    pg.x = request.projected_domain->x;
    pg.y = request.projected_domain->y;
    pg.ny = grid.ny;
    pg.nx = grid.nx;
    // Only plate carrée grids get an x wrap, with a period of 360.
    if (request.projected_domain->projector.kind() == ProjectionKind::PlateCarree) pg.wrap_x = 360.0;
    opts.projected_grid = std::move(pg);
    opts.frame_extent = request.projected_domain->extent;
    opts.globe_window = frame_globe_window(request.projected_domain->projector, request.projected_domain->extent);
  }
  st.projected_grid_ms = elapsed_ms(stage);

  if (request.projection) {
    const auto& p = *request.projection;
    auto projector = p.projection.build_projector(p.reference_latitude, p.central_longitude, grid.lats, grid.lons);
    // If no projector can be built, the render goes on without an inverse grid and reports no
    // error.
    if (projector) {
      overlay::InverseProjectedGrid ig;
      ig.lats = scratch->fill_f64_from_f32(grid.lats);
      ig.lons = scratch->fill_f64_from_f32(grid.lons);
      ig.projector = *projector;
      ig.clip = p.clip_bounds;
      opts.inverse_grid = std::move(ig);
    }
  }
  if (request.rgba_grid) opts.rgba_pixels = request.rgba_grid->pixels;

  stage = Clock::now();
  opts.polylines.reserve(request.projected_lines.size());
  for (const auto& line : request.projected_lines)
    opts.polylines.push_back({scratch->fill_point_buffer(line.points), line.color, line.width, line.role});
  st.projected_lines_ms = elapsed_ms(stage);

  stage = Clock::now();
  opts.basemap_polygons.reserve(request.projected_polygons.size());
  for (const auto& fill : request.projected_polygons) opts.basemap_polygons.push_back(scratch_polygon(*scratch, fill));
  st.projected_polygons_ms = elapsed_ms(stage);
  opts.overlay_polygons.reserve(request.projected_overlay_polygons.size());
  for (const auto& fill : request.projected_overlay_polygons)
    opts.overlay_polygons.push_back(scratch_polygon(*scratch, fill));
  opts.place_labels = request.projected_place_labels;
  opts.markers = request.projected_markers;

  stage = Clock::now();
  opts.contours.reserve(request.contours.size());
  for (const auto& layer : request.contours) {
    overlay::ContourOverlay c;
    c.values = scratch->fill_f64_from_f32(layer.values);
    // Levels are already doubles and are copied into a scratch buffer like the values.
    c.levels = scratch->fill_f64_from_f64(layer.levels);
    c.ny = grid.ny;
    c.nx = grid.nx;
    c.color = contour_colour(mode, layer.style.color);
    c.width = contour_width(mode, layer.style.width);
    c.labels = layer.style.labels;
    c.show_extrema = layer.style.show_extrema;
    c.pattern = layer.style.pattern;
    c.major_every = layer.style.major_every;
    // A major width is only set when the style gives one, and it is widened like the ordinary
    // width.
    if (layer.style.major_width) c.major_width = contour_width(mode, *layer.style.major_width);
    opts.contours.push_back(std::move(c));
  }
  st.contour_prep_ms = elapsed_ms(stage);

  stage = Clock::now();
  opts.barbs.reserve(request.wind_barbs.size());
  for (const auto& layer : request.wind_barbs) {
    overlay::BarbOverlay b;
    b.request_u = layer.u;
    b.request_v = layer.v;
    b.ny = grid.ny;
    b.nx = grid.nx;
    b.color = barb_colour(mode, layer.style.color);
    b.width = layer.style.width;
    b.length_px = layer.style.length_px;
    b.stride_x = layer.style.stride_x;
    b.stride_y = layer.style.stride_y;
    b.lats = grid.lats;
    b.lons = grid.lons;
    b.frame = request.wind_frame;
    // Barbs get a map projection only on a projected domain.
    if (request.projected_domain)
      b.map = overlay::MapProjection{request.projected_domain->projector, request.projected_domain->extent};
    opts.barbs.push_back(std::move(b));
  }
  opts.streamlines.reserve(request.wind_streamlines.size());
  for (const auto& layer : request.wind_streamlines) {
    overlay::StreamlineOverlay s;
    s.u = scratch->fill_f64_from_f32(layer.u);
    s.v = scratch->fill_f64_from_f32(layer.v);
    s.ny = grid.ny;
    s.nx = grid.nx;
    s.color = layer.style.color;
    s.width = layer.style.width;
    s.stride_x = layer.style.stride_x;
    s.stride_y = layer.style.stride_y;
    s.steps = layer.style.steps;
    s.step_cells = layer.style.step_cells;
    s.min_speed = layer.style.min_speed;
    s.lats = grid.lats;
    s.lons = grid.lons;
    s.frame = request.wind_frame;
    opts.streamlines.push_back(std::move(s));
  }
  // This one time covers both the barb and the streamline preparation.
  st.barb_prep_ms = elapsed_ms(stage);

  // An explicit title overrides the field name, even if it is an empty string.
  opts.title = request.title ? request.title : default_title;
  opts.subtitle_left = request.subtitle_left;
  opts.subtitle_center = request.subtitle_center;
  opts.subtitle_right = request.subtitle_right;
  opts.domain_frame = request.domain_frame;
  opts.chrome_scale = request.chrome_scale;
  opts.width = request.width;
  opts.height = request.height;
  opts.background = request.background;
  opts.supersample_factor = factor;
  opts.show_colorbar = request.show_colorbar;
  opts.sharpen = effective_sharpen(request.sharpen, style);
  opts.nearest_raster_sampling = request.nearest_raster_sampling;
  st.state_prep_ms = elapsed_ms(prep_start);

  RenderedCanvas rendered = render_to_image_profile(data, grid.ny, grid.nx, opts);
  // The canvas colour is read before opts is handed to the scratch, because trimming needs it
  // after the pass.
  PassResult result{std::move(rendered.canvas), rendered.timing, st, opts.presentation.canvas_color};
  scratch->reclaim_render_opts(std::move(opts), std::move(data));
  return result;
}

// Trimming; the time raises the pass's postprocess and total times. The canvas is not
// recentred on its content: the layout already centres the map between equal side margins, and
// a shift by the content's width would move the frame with the width of the colour-bar labels,
// so that two products of one domain and size would not put their frames on the same pixels.
void postprocess(PassResult& r) {
  const auto start = Clock::now();
  // Trimming runs only when trim_vertical_whitespace_requested says so; otherwise only the
  // near-zero check time is added.
  if (trim_vertical_whitespace_requested()) r.canvas = trim_vertical_canvas_whitespace(r.canvas, r.canvas_color);
  const Millis ms = elapsed_ms(start);
  // The trim time is added to both the postprocess time and the total, so the total stays the sum
  // of its stages.
  r.image.postprocess_ms += ms;
  r.image.total_ms += ms;
}

VelmoraRenderError write_error(const fs::path& path, ErrorSource source) {
  return render_error::WriteFile{path.string(), std::move(source)};
}

// Writes the whole file through the atomic write (temporary file in the target's folder,
// fsync, rename). A missing folder is an error, as a plain create would report it.
tl::expected<void, VelmoraRenderError> write_png(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path parent = path.parent_path();
  // An empty parent, a bare file name, is not checked and resolves against the working folder.
  if (!parent.empty()) {
    std::error_code ec;
    // With an error code the query does not throw; a failed query counts as not existing and is
    // reported as ENOENT.
    const auto status = fs::status(parent, ec);
    if (!fs::exists(status)) return tl::unexpected(write_error(path, ErrorSource::os(ENOENT)));
    if (!fs::is_directory(status)) return tl::unexpected(write_error(path, ErrorSource::os(ENOTDIR)));
  }
  if (auto written = velmora_io::atomic_write_bytes(path, bytes); !written) {
    const std::string* message = written.error().message();
    // A missing message becomes an empty string rather than failing.
    return tl::unexpected(write_error(path, ErrorSource{ErrorSource::Kind::Io, message ? *message : std::string()}));
  }
  return {};
}

tl::expected<RenderedPng, VelmoraRenderError> render_png(const MapRenderRequest& request, PngOptions options,
                                                         StaticPlotStyle style, const fs::path& label) {
  const auto call_start = Clock::now();
  auto pass = run_render(request, style);
  if (!pass) return tl::unexpected(pass.error());
  postprocess(*pass);
  auto encoded = encode_rgba_png_profile_with_options(pass->canvas, options);
  // Encoding failures are reported as write errors on label, which is the file path or "<memory>".
  if (!encoded) return tl::unexpected(write_error(label, ErrorSource::image(std::string(encoded.error().message()))));
  RenderedPng out;
  out.bytes = std::move(encoded->bytes);
  RenderPngTiming& t = out.timing;
  t.state_timing = pass->state;
  t.image_timing = pass->image;
  t.render_to_image_ms = pass->image.total_ms;
  t.png_encode_ms = encoded->encode_ms;
  // png_total covers the render and the encode; total_ms also includes the time between them.
  t.png_total_ms = t.render_to_image_ms + t.png_encode_ms;
  t.total_ms = elapsed_ms(call_start);
  return out;
}

}  // namespace

tl::expected<void, VelmoraRenderError> validate_request(const MapRenderRequest& request) {
  const auto& grid = request.field.grid();
  const std::size_t n = grid.nx * grid.ny;  // the field's invariant: its value count, so no overflow
  if (request.rgba_grid) {
    const auto& g = *request.rgba_grid;
    // On a dimension mismatch the error still reports the pixel counts, which may be equal.
    if (g.grid.nx != grid.nx || g.grid.ny != grid.ny || g.pixels.size() != n)
      return layer_mismatch("rgba_grid", n, g.pixels.size());
  }
  if (request.projected_domain) {
    const auto& d = *request.projected_domain;
    // A projected domain needs at least 2 by 2 points; this is checked before the coordinate
    // lengths.
    if (grid.nx < 2 || grid.ny < 2) return tl::unexpected(VelmoraRenderError(render_error::DegenerateProjectedGrid{}));
    if (d.x.size() != d.y.size()) return tl::unexpected(VelmoraRenderError(render_error::InvalidProjectedGrid{}));
    if (d.x.size() != n) return layer_mismatch("projected_domain", n, d.x.size());
  }
  for (const auto& c : request.contours)
    if (c.values.size() != n) return layer_mismatch("contour", n, c.values.size());
  for (const auto& b : request.wind_barbs) {
    if (b.u.size() != n) return layer_mismatch("wind_barb_u", n, b.u.size());
    if (b.v.size() != n) return layer_mismatch("wind_barb_v", n, b.v.size());
  }
  for (const auto& s : request.wind_streamlines) {
    if (s.u.size() != n) return layer_mismatch("wind_streamline_u", n, s.u.size());
    if (s.v.size() != n) return layer_mismatch("wind_streamline_v", n, s.v.size());
  }
  return {};
}

// Examples: a Quality or Combined style turns a request of 0 or 1 into 2 and keeps 3; other styles
// turn 0 into 1.
std::uint32_t effective_supersample_factor(std::uint32_t requested, StaticPlotStyle style) noexcept {
  switch (style.value) {
    case StaticPlotStyle::CleanAtlasQuality:
    case StaticPlotStyle::CleanAtlasCombined:
    case StaticPlotStyle::OperationalQuality: return std::max<std::uint32_t>(requested, 2);
    default: return std::max<std::uint32_t>(requested, 1);
  }
}

tl::expected<void, VelmoraRenderError> check_canvas_budget(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t factor) {
  // A factor of 0 counts as 1.
  const std::uint32_t f = std::max<std::uint32_t>(factor, 1);
  // Each side times the factor fits 64 bits; their product is compared by division so that it
  // cannot wrap.
  const std::uint64_t w = std::uint64_t{width} * f;
  const std::uint64_t h = std::uint64_t{height} * f;
  // For positive integers, w > M / h with integer division holds exactly when w * h > M, so the
  // test needs no product. Either side being 0 is rejected.
  if (w == 0 || h == 0 || w > kMaxRenderPixels / h)
    return tl::unexpected(VelmoraRenderError(render_error::InvalidCanvasSize{width, height, factor, kMaxRenderPixels}));
  return {};
}

std::uint64_t render_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                                     std::uint64_t renders) noexcept {
  const std::uint64_t f = std::max<std::uint32_t>(factor, 1);
  // Each side times the factor fits 64 bits; every later product saturates.
  constexpr auto times = velmora_core::numeric::saturating_mul<std::uint64_t>;
  // An estimate that saturates at the largest uint64 exceeds any limit, so an overflow is still
  // refused.
  return times(times(times(std::uint64_t{width} * f, std::uint64_t{height} * f), kRenderBytesPerPixel), renders);
}

tl::expected<void, VelmoraRenderError> check_canvas_budget(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t factor, std::uint64_t renders,
                                                           std::uint64_t limit_bytes) {
  // The pixel limit is checked first, so an oversized canvas reports InvalidCanvasSize, not
  // CanvasOverMemory.
  if (auto pixels = check_canvas_budget(width, height, factor); !pixels) return pixels;
  const std::uint64_t estimate = render_memory_estimate(width, height, factor, renders);
  if (estimate > limit_bytes)
    return tl::unexpected(VelmoraRenderError(render_error::CanvasOverMemory{
        width, height, std::max<std::uint32_t>(factor, 1), renders, estimate, limit_bytes}));
  return {};
}

bool is_blank_fill(const MapRenderRequest& request) {
  // An RGBA grid or a colour bar means the request is never treated as blank.
  if (request.rgba_grid || request.show_colorbar) return false;
  const auto* s = std::get_if<DiscreteColorScale>(&request.color_scale.value);
  // Only this exact scale counts as blank: levels exactly {0, 1}, one fully transparent colour, no
  // threshold and no extension.
  return s && !s->threshold && s->levels == std::vector<double>{0.0, 1.0} && s->colors.size() == 1 &&
         s->colors[0] == Rgba{0, 0, 0, 0} && s->extend == ExtendMode::Neither;
}

LeveledColormapOptions colormap_options_for(const MapRenderRequest& request, StaticPlotStyle style) {
  LeveledColormapOptions o;
  // A boxed colour bar: the map paints exactly the colours of the bar's boxes.
  if (request.colorbar_boxes) return o;
  o.fill_density = request.fill_density;
  o.fill_min_levels = request.fill_min_levels;
  o.palette_factor = request.palette_factor;
  o.colorbar_density = request.colorbar_density;
  o.colorbar_min_levels = request.colorbar_min_levels;
  if (dense_fill_style(style)) {
    // Examples for dense styles: fill density 8 becomes 16, 32 stays 32, and fill_min_levels 10
    // becomes 5.
    o.fill_density = std::max<std::size_t>(o.fill_density, 16);
    o.fill_min_levels = std::min<std::size_t>(o.fill_min_levels, 5);
    o.palette_factor = std::max<std::size_t>(o.palette_factor, 16);
  }
  return o;
}

RenderOpts colour_options_for(const MapRenderRequest& request, StaticPlotStyle style) {
  const bool blank = is_blank_fill(request);
  RenderOpts opts;
  opts.presentation =
      RenderPresentation::for_mode_with_style(blank ? ProductVisualMode::OverlayAnalysis : request.visual_mode, style);
  opts.colormap =
      blank ? *BLANK_FILL_COLORMAP : build_colormap(request.color_scale, colormap_options_for(request, style));
  opts.tick_step = request.tick_step;
  opts.colorbar_boxes = request.colorbar_boxes;
  // Boxes turn the smooth colour bar off, whatever was asked.
  opts.colorbar_smooth = request.colorbar_smooth && !request.colorbar_boxes;
  opts.colorbar_units = colorbar_unit_label(request.field.units());
  return opts;
}

LeveledColormap build_colormap(const ColorScale& scale, const LeveledColormapOptions& options) {
  // Any colour scale is resolved to a discrete one before the colormap is built.
  const DiscreteColorScale s = scale.resolved_discrete();
  return LeveledColormap::from_palette_with_options(s.colors, s.levels, s.extend, s.threshold, options);
}

tl::expected<RenderPngTiming, VelmoraRenderError> MapRenderer::save_png_profile_with_options_and_style(
    const MapRenderRequest& request, const fs::path& output_path, PngOptions options, StaticPlotStyle style) {
  const auto call_start = Clock::now();
  auto png = render_png(request, options, style, output_path);
  if (!png) return tl::unexpected(png.error());
  const auto write_start = Clock::now();
  // The write is timed on its own, while total_ms covers the render, the encode and the write.
  if (auto written = write_png(output_path, png->bytes); !written) return tl::unexpected(written.error());
  RenderPngTiming t = png->timing;
  t.write_ms = elapsed_ms(write_start);
  t.file_write_ms = t.write_ms;
  t.total_ms = elapsed_ms(call_start);
  return t;
}

tl::expected<RenderedPng, VelmoraRenderError> MapRenderer::render_png_profile_with_options_and_style(
    const MapRenderRequest& request, PngOptions options, StaticPlotStyle style) {
  // "<memory>" stands in for a path only in the text of encoding errors.
  return render_png(request, options, style, fs::path("<memory>"));
}

tl::expected<RenderedImage, VelmoraRenderError> MapRenderer::render_image_with_style(const MapRenderRequest& request,
                                                                                     StaticPlotStyle style) {
  const auto call_start = Clock::now();
  // No postprocess runs here, so this canvas is never trimmed, unlike the one render_png encodes.
  auto pass = run_render(request, style);
  if (!pass) return tl::unexpected(pass.error());
  RenderedImage out;
  out.canvas = std::move(pass->canvas);
  out.timing.state_timing = pass->state;
  out.timing.image_timing = pass->image;
  out.timing.render_to_image_ms = pass->image.total_ms;
  // With nothing encoded, the png total equals the render time.
  out.timing.png_total_ms = out.timing.render_to_image_ms;
  out.timing.total_ms = elapsed_ms(call_start);
  return out;
}

tl::expected<Canvas, VelmoraRenderError> MapRenderer::render_image(const MapRenderRequest& request) {
  // The style is read from the environment on each call.
  auto image = render_image_with_style(request, StaticPlotStyle::from_env());
  if (!image) return tl::unexpected(image.error());
  return std::move(image->canvas);
}

tl::expected<RenderPngTiming, VelmoraRenderError> save_rgba_png_profile_with_options(const Canvas& image,
                                                                                     const fs::path& output_path,
                                                                                     PngOptions options) {
  const auto call_start = Clock::now();
  auto encoded = encode_rgba_png_profile_with_options(image, options);
  if (!encoded)
    return tl::unexpected(write_error(output_path, ErrorSource::image(std::string(encoded.error().message()))));
  const auto write_start = Clock::now();
  if (auto written = write_png(output_path, encoded->bytes); !written) return tl::unexpected(written.error());
  RenderPngTiming t;
  t.write_ms = elapsed_ms(write_start);
  t.file_write_ms = t.write_ms;
  t.png_encode_ms = encoded->encode_ms;
  // png_total here is the encode time plus the write time; there is no render stage.
  t.png_total_ms = t.png_encode_ms + t.file_write_ms;
  t.total_ms = elapsed_ms(call_start);
  return t;
}

tl::expected<Canvas, VelmoraRenderError> render_panel_grid(const PanelGridLayout& layout,
                                                           std::span<const MapRenderRequest> requests) {
  // The panel count is checked before any panel is rendered.
  if (requests.size() > layout.capacity())
    return tl::unexpected(VelmoraRenderError(render_error::TooManyPanels{requests.size(), layout.capacity()}));
  std::vector<Canvas> images;
  images.reserve(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    // Sizes are checked in request order, so panels before a mismatched one have already been
    // rendered when the error is returned.
    if (r.width != layout.panel_width || r.height != layout.panel_height)
      return tl::unexpected(VelmoraRenderError(
          render_error::PanelSizeMismatch{i, layout.panel_width, layout.panel_height, r.width, r.height}));
    // Each panel is rendered with the environment's style and without trimming.
    auto image = MapRenderer::render_image(r);
    if (!image) return tl::unexpected(image.error());
    images.push_back(std::move(*image));
  }
  return compose_panel_images(layout, images);
}

}  // namespace velmora_render
