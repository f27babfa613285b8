#pragma once
// The map renderer's entry points: every map enters here. A request is validated, turned into
// render options whose large arrays are borrowed from the thread's scratch store, drawn by the
// render pass (render_pass.hpp), optionally trimmed, encoded as PNG and written
// atomically (readers see the previous file or the complete new one), with a timing profile
// of every stage.
//
// Preparation, in order: validation (validate_request); the canvas budget (a side of 0, or a
// canvas beyond kMaxRenderPixels at the effective supersample factor, is InvalidCanvasSize; a
// canvas whose render would need more than half the physical memory is CanvasOverMemory; both
// refused before anything is allocated); blank-fill detection; presentation; colour map; the
// timed stages of the render options; the options themselves.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/panel.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_render/map/error.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/render_pass.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {

// The preparation of the render options, each in whole milliseconds.
struct RenderStateTiming {
  Millis validate_ms = 0;
  Millis data_buffer_ms = 0;
  Millis projected_grid_ms = 0;
  Millis projected_lines_ms = 0;
  Millis projected_polygons_ms = 0;
  Millis contour_prep_ms = 0;
  Millis barb_prep_ms = 0;
  Millis state_prep_ms = 0;  // from the start of the preparation to the finished options
};

// The timing profile of the PNG entry points.
struct RenderPngTiming {
  RenderStateTiming state_timing;
  Millis write_ms = 0;
  Millis total_ms = 0;
  Millis render_to_image_ms = 0;  // the render pass plus trimming
  Millis png_encode_ms = 0;
  Millis file_write_ms = 0;  // the same as write_ms
  Millis png_total_ms = 0;
  RenderImageTiming image_timing;  // postprocess and total raised by trimming
};

// The encoded map with its profile (write_ms and file_write_ms 0).
struct RenderedPng {
  std::vector<std::uint8_t> bytes;
  RenderPngTiming timing;
};

// The rendered canvas with its profile (no encoding or writing).
struct RenderedImage {
  Canvas canvas;
  RenderPngTiming timing;
};

// The first failure in this order (n = base nx x ny): an RGBA grid whose nx, ny or pixel count
// differ (LayerShapeMismatch "rgba_grid", expected n, actual the pixel count); a projected
// domain on a grid with nx or ny below 2 (DegenerateProjectedGrid), with x and y of different
// lengths (InvalidProjectedGrid) or an x length other than n (LayerShapeMismatch
// "projected_domain"); each contour layer's value count ("contour"); each barb layer's u then
// v count ("wind_barb_u", "wind_barb_v"); each streamline layer's u then v count
// ("wind_streamline_u", "wind_streamline_v").
tl::expected<void, VelmoraRenderError> validate_request(const MapRenderRequest& request);

// The effective supersample factor: the request's, raised to at least 2 for the plot styles
// CleanAtlasQuality, CleanAtlasCombined and OperationalQuality and to at least 1 otherwise.
std::uint32_t effective_supersample_factor(std::uint32_t requested, StaticPlotStyle style) noexcept;

// InvalidCanvasSize when a side is 0 or (width x factor) x (height x factor) exceeds
// kMaxRenderPixels.
tl::expected<void, VelmoraRenderError> check_canvas_budget(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t factor);

// The memory that `renders` renders of this canvas hold at once: (width x factor) x (height x
// factor) x kRenderBytesPerPixel for each (a factor of 0 counts as 1), saturating.
std::uint64_t render_memory_estimate(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                                     std::uint64_t renders) noexcept;

// The canvas budget above, then CanvasOverMemory when `renders` renders of the canvas at once
// (render_memory_estimate) would need more than `limit_bytes`. Every render checks itself with
// one render against half the physical memory; a run that draws on several workers checks the
// whole before it fetches anything.
tl::expected<void, VelmoraRenderError> check_canvas_budget(std::uint32_t width, std::uint32_t height,
                                                           std::uint32_t factor, std::uint64_t renders,
                                                           std::uint64_t limit_bytes);

// True when the request draws no fill: no RGBA grid, colour bar off, and a discrete scale
// without threshold of exactly the levels 0 and 1, one colour (0, 0, 0, 0), extend Neither.
bool is_blank_fill(const MapRenderRequest& request);

// A preset is expanded with its weather preset's scale; then the leveled colour map of the
// scale's colours, levels, extend and threshold with the options.
LeveledColormap build_colormap(const ColorScale& scale, const LeveledColormapOptions& options);

// The colour-map options a request is drawn with under a plot style: the request's own, the
// fill densified and the palette spread for the dense plot styles, and none of that for a
// boxed colour bar (whose map paints exactly the boxes' colours).
LeveledColormapOptions colormap_options_for(const MapRenderRequest& request, StaticPlotStyle style);

// The colour part of a render's options, as the render pass gets it: the presentation of the
// request's visual mode (overlay analysis for a blank fill), the colour map, the tick step and
// the colour bar's switches and unit (colorbar_unit_label of the field's units). What the map
// paints for a value is `colormap.color_for_value`; what the bar shows is chrome.hpp's
// colorbar_color_at.
RenderOpts colour_options_for(const MapRenderRequest& request, StaticPlotStyle style);

class MapRenderer {
 public:
  // Renders, trims (VELMORA_TRIM_VERTICAL_WHITESPACE), encodes and writes the PNG (the canvas
  // is not recentred on its content: every product of a domain and size keeps its frame on the
  // same pixels). The file is written atomically; a write failure (the folder missing
  // included) is WriteFile with the path, and leaves any previous file in place.
  static tl::expected<RenderPngTiming, VelmoraRenderError> save_png_profile_with_options_and_style(
      const MapRenderRequest& request, const std::filesystem::path& output_path, PngOptions options,
      StaticPlotStyle style);

  // The same up to the encoding; returns the PNG bytes.
  static tl::expected<RenderedPng, VelmoraRenderError> render_png_profile_with_options_and_style(
      const MapRenderRequest& request, PngOptions options, StaticPlotStyle style);

  // The rendered canvas (no recentring, trimming or encoding) under the given plot style.
  static tl::expected<RenderedImage, VelmoraRenderError> render_image_with_style(const MapRenderRequest& request,
                                                                                 StaticPlotStyle style);

  // The rendered canvas under the plot style of VELMORA_PLOT_STYLE.
  static tl::expected<Canvas, VelmoraRenderError> render_image(const MapRenderRequest& request);
};

// Encodes a ready image and writes it atomically: WriteFile on failure. The profile has the
// encode and write times; the state timing and image timing are zero.
tl::expected<RenderPngTiming, VelmoraRenderError> save_rgba_png_profile_with_options(
    const Canvas& image, const std::filesystem::path& output_path, PngOptions options);

// Renders every request with MapRenderer::render_image and composes the panels: TooManyPanels
// before any rendering when there are more requests than cells; PanelSizeMismatch for a
// request whose canvas is not the panel size; a render's own error unchanged.
tl::expected<Canvas, VelmoraRenderError> render_panel_grid(const PanelGridLayout& layout,
                                                           std::span<const MapRenderRequest> requests);

}  // namespace velmora_render
