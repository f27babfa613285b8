// The chrome stage.
//
// FIRST STEP: this body draws the title and subtitle rows (plain text at the layout's rows)
// and the colour bar as its boxes (one equal box per colour-bar interval, with an outline).
// Ellipsizing, borders, the domain frame, the projected-domain outline, ticks, tick labels and
// the smooth bar come with the chrome work, which replaces this body; the signature stays.
#include "velmora_render/chrome.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "velmora_core/numeric.hpp"
#include "velmora_render/draw.hpp"
#include "velmora_render/text.hpp"
#include "velmora_render/text_fit.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;

void fill_box(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) draw::blend_pixel(canvas, x, y, c, c.a);
}

void outline_box(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  fill_box(canvas, x0, y0, x1, y0 + 1, c);
  fill_box(canvas, x0, y1 - 1, x1, y1, c);
  fill_box(canvas, x0, y0, x0 + 1, y1, c);
  fill_box(canvas, x1 - 1, y0, x1, y1, c);
}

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
    const std::int64_t w = text::measure_text(*opts.subtitle_center, step, false, 1.0f);
    text::draw_text_inner(canvas, *opts.subtitle_center,
                          static_cast<std::int32_t>(layout.map_x + (std::int64_t{layout.map_width} - w) / 2), y,
                          p.subtitle_color, step, false, 1.0f);
  }
  if (opts.subtitle_right) {
    const std::int64_t w = text::measure_text(*opts.subtitle_right, step, false, 1.0f);
    text::draw_text_inner(canvas, *opts.subtitle_right, static_cast<std::int32_t>(right - w), y, p.subtitle_color,
                          step, false, 1.0f);
  }
}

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
      fill_box(canvas, x0 + k * w / n, y0, x0 + (k + 1) * w / n, y0 + h, colours[static_cast<std::size_t>(k)]);
    }
  }
  outline_box(canvas, x0, y0, x0 + w, y0 + h, opts.presentation.colorbar_frame_color);
}

}  // namespace

std::vector<double> colorbar_ticks(double first, double last, std::optional<double> tick_step) {
  std::vector<double> ticks;
  if (!std::isfinite(first) || !std::isfinite(last)) return ticks;
  if (tick_step) {
    const double step = *tick_step;
    // The count the step gives, checked before anything is generated.
    const double span = (last + 0.01 * step - first) / step;
    if (std::isfinite(step) && step > 0.0 && std::isfinite(span) && span < static_cast<double>(kMaxColorbarTicks)) {
      for (std::size_t k = 0; k < kMaxColorbarTicks; ++k) {
        const double value = first + static_cast<double>(k) * step;
        if (!(value <= last + 0.01 * step)) break;
        ticks.push_back(value);
      }
      return ticks;
    }
  }
  if (last - first <= 0.0) return {first};
  const double raw = (last - first) / 10.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double n = raw / magnitude;
  const double step = magnitude * (n < 1.5 ? 1.0 : n < 3.5 ? 2.0 : n < 7.5 ? 5.0 : 10.0);
  const double start = std::ceil(first / step) * step;
  for (std::size_t k = 0; k < kMaxColorbarTicks; ++k) {
    const double value = start + static_cast<double>(k) * step;
    if (!(value <= last + 0.01 * step)) break;
    ticks.push_back(value);
  }
  return ticks;
}

std::string ellipsize_text_to_width(std::string_view text, std::uint32_t max_width, std::uint32_t size_step,
                                    bool semibold) {
  return text::fit_text_to_width(text, max_width, size_step, semibold, 1.0f);
}

Rgba smooth_color_at_rel(std::span<const double> levels, std::span<const Rgba> colors, double rel) noexcept {
  if (levels.empty() || colors.empty()) return {};
  const double first = levels.front();
  const double last = levels.back();
  if (!std::isfinite(first) || !std::isfinite(last) || !(first < last)) return {};
  if (colors.size() == 1) return colors.front();
  const double value = first + (last - first) * std::clamp(rel, 0.0, 1.0);
  if (value <= first) return colors.front();
  if (value >= last) return colors.back();
  std::size_t k = 0;
  while (k + 1 < levels.size() && levels[k + 1] <= value) ++k;
  k = std::min(k, levels.size() - 2);
  const std::size_t last_color = colors.size() - 1;
  const Rgba a = colors[std::min(k, last_color)];
  const Rgba b = colors[std::min(k + 1, last_color)];
  const double lo = levels[k];
  const double hi = levels[k + 1];
  const double t = hi > lo ? std::clamp((value - lo) / (hi - lo), 0.0, 1.0) : 0.0;
  const auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::clamp(std::round(x + (y - x) * t), 0.0, 255.0));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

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
