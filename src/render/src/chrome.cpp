// The chrome stage.
//
// FIRST STEP: this body draws the title and subtitle rows (plain text at the layout's rows)
// and the colour bar as its boxes (one equal box per colour-bar interval, with an outline).
// Ellipsizing, borders, the domain frame, the projected-domain outline, ticks, tick labels and
// the smooth bar come with the chrome work, which replaces this body; the signature stays.
#include "velmora_render/chrome.hpp"

#include <algorithm>
#include <chrono>

#include "velmora_core/numeric.hpp"
#include "velmora_render/draw.hpp"
#include "velmora_render/text.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;

// Covers the half-open box [x0, x1) by [y0, y1) and blends each pixel with the colour at its own
// alpha; x1 <= x0 or y1 <= y0 draws nothing.
void fill_box(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) draw::blend_pixel(canvas, x, y, c, c.a);
}

// Four one-pixel strips lie inside the box's edges, top, bottom, left and right, so the frame
// stays within x0..x1 and y0..y1.
void outline_box(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  fill_box(canvas, x0, y0, x1, y0 + 1, c);
  fill_box(canvas, x0, y1 - 1, x1, y1, c);
  fill_box(canvas, x0, y0, x0 + 1, y1, c);
  fill_box(canvas, x1 - 1, y0, x1, y1, c);
}

// The title starts at the map's left edge on its own row; the three subtitles share one row,
// placed left, centred and right-aligned within the map width.
void draw_titles(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts) {
  const auto& p = opts.presentation;
  const std::uint32_t step = layout.text_scale;
  const auto left = static_cast<std::int32_t>(layout.map_x);
  const std::int64_t right = std::int64_t{layout.map_x} + layout.map_width;
  if (opts.title)
    text::draw_text_inner(canvas, *opts.title, left, static_cast<std::int32_t>(layout.title_y), p.title_color, step,
                          true, 1.0f);
  const auto y = static_cast<std::int32_t>(layout.subtitle_y);
  if (opts.subtitle_left) text::draw_text_inner(canvas, *opts.subtitle_left, left, y, p.subtitle_color, step, false, 1.0f);
  if (opts.subtitle_center) {
    // The text is centred by measuring it first: a 200-pixel text over an 800-pixel map starts at
    // map_x + 300, and text wider than the map starts left of map_x.
    const std::int64_t w = text::measure_text(*opts.subtitle_center, step, false, 1.0f);
    text::draw_text_inner(canvas, *opts.subtitle_center,
                          static_cast<std::int32_t>(layout.map_x + (std::int64_t{layout.map_width} - w) / 2), y,
                          p.subtitle_color, step, false, 1.0f);
  }
  if (opts.subtitle_right) {
    // Starts the text at the map's right edge minus its width, so it ends flush with that edge.
    const std::int64_t w = text::measure_text(*opts.subtitle_right, step, false, 1.0f);
    text::draw_text_inner(canvas, *opts.subtitle_right, static_cast<std::int32_t>(right - w), y, p.subtitle_color,
                          step, false, 1.0f);
  }
}

// Draws one box per bar colour, taken from the colour-bar colours when the map has them, and
// nothing if there are no colours or the bar has zero size.
void draw_colorbar_boxes(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts) {
  const auto colours = opts.colormap.bar_colors();
  if (colours.empty() || layout.colorbar_width == 0 || layout.colorbar_height == 0) return;
  const std::int64_t x0 = layout.colorbar_x;
  const std::int64_t y0 = layout.colorbar_y;
  const std::int64_t w = layout.colorbar_width;
  const std::int64_t h = layout.colorbar_height;
  const auto n = static_cast<std::int64_t>(colours.size());
  const bool vertical = opts.presentation.colorbar_right;
  for (std::int64_t k = 0; k < n; ++k) {
    if (vertical) {
      // Lowest interval at the bottom.
      fill_box(canvas, x0, y0 + h - (k + 1) * h / n, x0 + w, y0 + h - k * h / n, colours[static_cast<std::size_t>(k)]);
    } else {
      // Box edges come from k * w / n in integer arithmetic, so the boxes tile the bar with no
      // gaps; w = 100 and n = 3 give edges 0, 33, 66 and 100.
      fill_box(canvas, x0 + k * w / n, y0, x0 + (k + 1) * w / n, y0 + h, colours[static_cast<std::size_t>(k)]);
    }
  }
  // The outline is drawn after the boxes, so it covers their outermost pixels.
  outline_box(canvas, x0, y0, x0 + w, y0 + h, opts.presentation.colorbar_frame_color);
}

}  // namespace

// Times the titles and the colour bar separately in milliseconds; when show_colorbar is off, the
// bar time covers only the check.
ChromeTiming draw_chrome_and_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                                      const ProjectedPixels& pixels, const std::optional<InsetRect>& inset,
                                      const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect,
                                      bool projection_clip_mask) {
  ChromeTiming t;
  auto start = Clock::now();
  draw_titles(canvas, layout, opts);
  t.chrome_ms = velmora_core::numeric::elapsed_ms(start);
  start = Clock::now();
  if (opts.show_colorbar) draw_colorbar_boxes(canvas, layout, opts);
  t.colorbar_ms = velmora_core::numeric::elapsed_ms(start);
  return t;
}

}  // namespace velmora_render
