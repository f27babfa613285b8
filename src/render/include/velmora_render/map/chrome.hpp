#pragma once
// The chrome of one render: the title and subtitle rows, the map border and domain frame, the
// outline of the projected domain and the colour bar with its ticks and labels, drawn around
// the map after the data layers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace velmora_render {

struct ChromeTiming {
  Millis chrome_ms = 0;    // title area, titles, borders
  Millis colorbar_ms = 0;  // the colour bar
};

// Draws the chrome for the layout and options. pixels: the projected pixel list (may be
// absent); inset: the frame inset; domain_clip_rect: the data layers' clip rectangle
// (map-local x0, x1, y0, y1); projection_clip_mask: whether the layers used a clip mask.
ChromeTiming draw_chrome_and_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                                      const ProjectedPixels& pixels, const std::optional<InsetRect>& inset,
                                      const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect,
                                      bool projection_clip_mask);

// The colour-bar tick values between the first and the last level. With a step: first + k x step
// for k = 0, 1, ... while at most last + 0.01 x step. A step that is not finite, not above 0 or
// that would give more than kMaxColorbarTicks ticks is not used. Without a usable step: the
// single value first when last <= first; else a 1-2-5 step near a tenth of the range, values
// from ceil(first / step) x step upward while at most last + 0.01 x step. Non-finite levels
// give no ticks.
inline constexpr std::size_t kMaxColorbarTicks = 1000;
std::vector<double> colorbar_ticks(double first, double last, std::optional<double> tick_step);

// Where the colour-bar tick labels go. The bar is a rectangle of canvas pixels; each tick has
// its relative position rel on the bar (0 = first level) and, for horizontal bars, its label
// width. The result lists the labels drawn, in drawing order: the tick index and the label's
// top-left corner.
using ColorbarRect = PixelRect<std::int64_t>;
struct ColorbarLabel {
  std::size_t tick = 0;
  std::int64_t left = 0;
  std::int64_t top = 0;
  bool operator==(const ColorbarLabel&) const = default;
};
// Vertical bar: labels right of the bar (6 size steps out), centred on their tick row and kept
// within the bar's height, taken from the top down; a label is skipped unless its top is more
// than 2 size steps below the bottom of the last label drawn.
std::vector<ColorbarLabel> colorbar_vertical_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                    std::uint32_t line_height, std::uint32_t size_step);
// The same with the labels kept within rows span_top .. span_bottom instead of the bar's rows.
std::vector<ColorbarLabel> colorbar_vertical_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                    std::uint32_t line_height, std::uint32_t size_step,
                                                    std::int64_t span_top, std::int64_t span_bottom);
// Horizontal bar: labels above the bar (top = bar y - label band, at least 0), centred on their
// tick column and kept within the bar's width, in tick order; a label wider than the bar is
// skipped, and so is one whose left edge is not more than 6 size steps right of the last label.
std::vector<ColorbarLabel> colorbar_horizontal_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                      std::span<const std::uint32_t> widths, std::uint32_t label_band,
                                                      std::uint32_t size_step);

// What the colour bar shows, wherever it is drawn: the bar's levels, where each level sits
// along the bar (stops, 0 = first level, 1 = last), the ticks with their labels, whether it is
// one box per interval and whether it is smooth (drawn without separators).
//   linear bar: stops and ticks in proportion to the value; ticks from colorbar_ticks.
//   boxes (opts.colorbar_boxes): every interval one equal box, every level a labelled tick at
//     its box edge; for uneven level sets (precipitation amounts) whose low levels a linear bar
//     would squeeze into a few pixels. Never smooth.
struct ColorbarTick {
  double rel = 0.0;
  std::string label;
  bool operator==(const ColorbarTick&) const = default;
};
struct ColorbarScale {
  std::vector<double> levels;
  std::vector<double> stops;
  std::vector<ColorbarTick> ticks;
  bool boxes = false;
  bool smooth = false;
};
ColorbarScale colorbar_scale(const RenderOpts& opts);

// The value the bar stands for at relative position rel (clamped to 0..1): linear between the
// first and last level, or linear within the box holding rel. None with fewer than two levels.
std::optional<double> colorbar_value_at(const RenderOpts& opts, double rel) noexcept;

// The bar's colour at rel: the colour the map paints for the value the bar stands for there
// (colorbar_value_at, then the fill colour map's color_for_value), so the bar shows exactly the
// colours of the map: a densified fill's finer steps, a category's own colour, and nothing
// where the map paints nothing (below the threshold). None with fewer than two bar levels;
// transparent black when the bar's levels do not span a finite range or it has no colours.
std::optional<Rgba> colorbar_color_at(const RenderOpts& opts, double rel) noexcept;

// The unit a colour bar names for a field's units text, written for reading: "degF" -> "°F",
// "degC/hr" -> "°C/h", "m^2/s^2" -> "m²/s²", "10^-5 s^-1" -> "10⁻⁵ s⁻¹", "ug/m^3" -> "µg/m³";
// empty for quantities without a unit ("", "dimensionless", "index", "ratio", "0/1", "fraction").
std::string colorbar_unit_label(std::string_view units);

// A title shortened to max_width pixels (scale 1, the size step, semibold or regular) with a
// trailing "..." (text::fit_text_to_width).
std::string ellipsize_text_to_width(std::string_view text, std::uint32_t max_width, std::uint32_t size_step,
                                    bool semibold);

// The smooth colour-bar colour at relative position rel (0 = first level, 1 = last), each
// channel interpolated between the colours of the two levels around the value; transparent
// black when the levels do not span a finite range or there are no colours.
Rgba smooth_color_at_rel(std::span<const double> levels, std::span<const Rgba> colors, double rel) noexcept;

}  // namespace velmora_render
