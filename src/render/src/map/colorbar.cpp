// The colour bar: its box beside or below the map, the fill (smooth or by bins), the
// separators, outline, tick marks and labels and the unit label; and the tick values, label
// positions and colours the bar is drawn from.
//
// Colour-bar ticks are first + k x step (k = 0, 1, ...), never a running sum, so a long run of
// ticks does not drift off the round values. A tick step that is not a finite number above 0,
// or so small that the bar would get more than kMaxColorbarTicks ticks, is not used: the bar
// falls back to its automatic 1-2-5 ticks, which always number a handful.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "map/chrome_parts.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/text_fit.hpp"
#include "velmora_render/map/chrome.hpp"

namespace velmora_render {
using chrome_parts::blend_span;
using chrome_parts::draw_at;
using chrome_parts::measured;
using chrome_parts::pixel_rectangle;
using chrome_parts::sub0;

namespace {

using velmora_core::numeric::saturating_round;

// Defaults for presentation colours left all zero.
constexpr Rgba kDefaultBarOutline{90, 96, 108, 255};
constexpr Rgba kDefaultSeparatorTint{36, 40, 48, 190};

bool all_zero(Rgba c) noexcept { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }
Rgba or_default(Rgba c, Rgba fallback) noexcept { return all_zero(c) ? fallback : c; }

ColorbarRect colorbar_rect(const MapLayout& layout, const RenderOpts& opts, const std::optional<InsetRect>& inset) {
  if (opts.domain_frame && opts.domain_frame->colorbar_in_frame && inset && !opts.presentation.colorbar_right) {
    const std::int64_t inset_w = std::int64_t{inset->x1} - inset->x0 + 1;
    const std::int64_t indent = std::min(inset_w / 4, sub0(layout.colorbar_x, layout.map_x));
    return ColorbarRect::from_origin_size(
        std::int64_t{layout.map_x} + inset->x0 + indent,
        std::min<std::int64_t>(layout.colorbar_y, std::int64_t{layout.map_y} + inset->y1 + layout.label_height + 8),
        std::max<std::int64_t>(inset_w - 2 * indent, 1), layout.colorbar_height);
  }
  return ColorbarRect::from_origin_size(layout.colorbar_x, layout.colorbar_y, layout.colorbar_width,
                                        layout.colorbar_height);
}

void set_pixel_clipped(Canvas& canvas, std::int64_t x, std::int64_t y, Rgba c) noexcept {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  canvas.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), c);
}

// A level as a box-edge label: whole numbers plain, others with up to three decimals and no
// trailing zeros (0.01, 0.05, 0.25, 2.5), so close levels of an uneven set stay distinct.
std::string format_level(double value) {
  if (value == std::floor(value)) return text::format_tick(value);
  std::string out = velmora_core::text::format_float_fixed(value, 3);
  while (!out.empty() && out.back() == '0') out.pop_back();
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

void fill_bar(Canvas& canvas, const ColorbarRect& r, const RenderOpts& opts, bool vertical) {
  const auto paint = [&](double rel) { return colorbar_color_at(opts, rel); };
  if (vertical) {
    for (std::int64_t row = r.y0; row <= r.y1; ++row) {
      const std::optional<Rgba> c =
          paint(1.0 - (static_cast<double>(row - r.y0) + 0.5) / static_cast<double>(r.height()));
      if (!c) continue;
      for (std::int64_t col = r.x0; col <= r.x1; ++col) set_pixel_clipped(canvas, col, row, *c);
    }
  } else {
    for (std::int64_t col = r.x0; col <= r.x1; ++col) {
      const std::optional<Rgba> c = paint((static_cast<double>(col - r.x0) + 0.5) / static_cast<double>(r.width()));
      if (!c) continue;
      for (std::int64_t row = r.y0; row <= r.y1; ++row) set_pixel_clipped(canvas, col, row, *c);
    }
  }
}

void tint_pixel(Canvas& canvas, std::int64_t x, std::int64_t y, Rgba tint) noexcept {
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  const Rgba c = canvas.pixel(ux, uy);
  const double a = tint.a / 255.0;
  const auto mix = [a](std::uint8_t ch, std::uint8_t t) {
    return static_cast<std::uint8_t>(std::clamp(std::round(ch * (1.0 - a) + t * a), 0.0, 255.0));
  };
  canvas.set_pixel(ux, uy, {mix(c.r, tint.r), mix(c.g, tint.g), mix(c.b, tint.b), 255});
}

// One line across the bar at each interior level (the second to the second-last).
void draw_separators(Canvas& canvas, const ColorbarRect& r, std::span<const double> stops, bool vertical, Rgba tint) {
  if (stops.size() < 3) return;
  for (std::size_t i = 1; i + 1 < stops.size(); ++i) {
    const double rel = std::clamp(stops[i], 0.0, 1.0);
    if (std::isnan(rel)) continue;
    if (vertical) {
      const std::int64_t row = r.y0 + saturating_round<std::int64_t>((1.0 - rel) * static_cast<double>(r.height()));
      if (row <= r.y0 || row >= r.y1) continue;  // outline rows or outside
      for (std::int64_t col = r.x0 + 1; col < r.x1; ++col) tint_pixel(canvas, col, row, tint);
    } else {
      const std::int64_t col = r.x0 + saturating_round<std::int64_t>(rel * static_cast<double>(r.width()));
      if (col <= r.x0 || col >= r.x1) continue;
      for (std::int64_t row = r.y0 + 1; row < r.y1; ++row) tint_pixel(canvas, col, row, tint);
    }
  }
}

// The unit, in the subtitle colour: above a vertical bar (over its tick labels; below the bar
// when it starts at the canvas top), right of a horizontal one (centred on its height); kept on
// the canvas with the tick labels' margin from its right edge.
void draw_unit_label(Canvas& canvas, const ColorbarRect& r, const RenderOpts& opts, bool vertical, bool boxes,
                     std::uint32_t step) {
  if (opts.colorbar_units.empty()) return;
  const std::int64_t w = measured(opts.colorbar_units, step, false);
  const std::int64_t lh = text::line_height(step, false, 1.0f);
  std::int64_t x = 0;
  std::int64_t y = 0;
  if (vertical) {
    // Above the bar, over its tick labels (and clear of a box label reaching half a line over
    // the bar's end); else (no room under the canvas top) below it, else not at all.
    x = r.x1 + 1 + 6 * std::int64_t{step};
    const std::int64_t gap = 2 * std::int64_t{step} + (boxes ? lh / 2 : 0);
    if (r.y0 >= lh + gap) {
      y = r.y0 - lh - gap;
    } else if (r.y1 + 1 + gap + lh <= std::int64_t{canvas.height}) {
      y = r.y1 + 1 + gap;
    } else {
      return;
    }
  } else {
    x = r.x1 + 1 + 3 * std::int64_t{step};
    y = r.y0 + r.height() / 2 - lh / 2;
  }
  // A unit wider than the label column moves left, keeping the margin the tick labels keep.
  const std::int64_t margin = 2 * std::int64_t{step};
  x = std::clamp<std::int64_t>(x, 0, std::max<std::int64_t>(std::int64_t{canvas.width} - w - margin, 0));
  draw_at(canvas, opts.colorbar_units, x, std::max<std::int64_t>(y, 0), opts.presentation.subtitle_color, step, false);
}

}  // namespace

void chrome_parts::draw_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                                 const std::optional<InsetRect>& inset) {
  const RenderPresentation& p = opts.presentation;
  const ColorbarRect r = colorbar_rect(layout, opts, inset);
  if (r.empty()) return;
  const bool vertical = p.colorbar_right;
  const ColorbarScale bar = colorbar_scale(opts);

  if (bar.levels.size() >= 2) fill_bar(canvas, r, opts, vertical);
  if (!bar.smooth)
    draw_separators(canvas, r, bar.stops, vertical, or_default(p.colorbar_separator_color, kDefaultSeparatorTint));
  pixel_rectangle(canvas, r.x0, r.y0, r.x1, r.y1, or_default(p.colorbar_frame_color, kDefaultBarOutline));
  const std::uint32_t step = layout.text_scale;
  draw_unit_label(canvas, r, opts, vertical, bar.boxes, step);
  if (bar.levels.empty()) return;

  const Rgba tick_colour = or_default(p.colorbar_tick_color, kDefaultBarOutline);
  std::vector<double> rels;
  rels.reserve(bar.ticks.size());
  for (const ColorbarTick& t : bar.ticks) {
    rels.push_back(t.rel);
    if (vertical) {
      const std::int64_t row = r.y0 + saturating_round<std::int64_t>((1.0 - t.rel) * static_cast<double>(r.height()));
      blend_span(canvas, r.x1 + 1, row, r.x1 + 4, row, tick_colour);
    } else if (r.y0 > 3) {
      const std::int64_t col = r.x0 + saturating_round<std::int64_t>(t.rel * static_cast<double>(r.width()));
      blend_span(canvas, col, r.y0 - 3, col, r.y0 - 1, tick_colour);
    }
  }
  std::vector<ColorbarLabel> placed;
  if (vertical) {
    const std::uint32_t lh = text::line_height(step, false, 1.0f);
    if (bar.boxes) {
      // Box edges are labelled on the edge itself, so the end labels may reach half a line
      // past the bar (within the canvas) instead of crowding the next edge's label.
      const std::int64_t half = lh / 2;
      placed = colorbar_vertical_labels(r, rels, lh, step, std::max<std::int64_t>(r.y0 - half, 0),
                                        std::min<std::int64_t>(r.y1 + 1 + half, canvas.height));
    } else {
      placed = colorbar_vertical_labels(r, rels, lh, step);
    }
  } else {
    std::vector<std::uint32_t> widths;
    widths.reserve(bar.ticks.size());
    for (const ColorbarTick& t : bar.ticks) widths.push_back(text::measure_text(t.label, step, false, 1.0f));
    placed = colorbar_horizontal_labels(r, rels, widths, layout.label_height, step);
  }
  for (const ColorbarLabel& l : placed)
    draw_at(canvas, bar.ticks[l.tick].label, l.left, l.top, p.colorbar_label_color, step, false);
}

using velmora_core::numeric::saturating_cast;

ColorbarScale colorbar_scale(const RenderOpts& opts) {
  ColorbarScale bar;
  const std::span<const double> levels = opts.colormap.bar_levels();
  bar.levels.assign(levels.begin(), levels.end());
  bar.boxes = opts.colorbar_boxes && levels.size() >= 2;
  bar.smooth = opts.colorbar_smooth && !bar.boxes;
  if (levels.empty()) return bar;
  const double first = levels.front();
  const double last = levels.back();
  bar.stops.reserve(levels.size());
  if (bar.boxes) {
    // One equal box per interval; every level is labelled at its box edge.
    const double n = static_cast<double>(levels.size() - 1);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const double rel = static_cast<double>(i) / n;
      bar.stops.push_back(rel);
      bar.ticks.push_back({rel, format_level(levels[i])});
    }
    return bar;
  }
  for (const double level : levels) bar.stops.push_back((level - first) / (last - first));
  for (const double value : colorbar_ticks(first, last, opts.tick_step)) {
    const double rel = (value - first) / (last - first);
    if (!(rel >= 0.0 && rel <= 1.0)) continue;
    bar.ticks.push_back({rel, text::format_tick(value)});
  }
  return bar;
}

std::optional<double> colorbar_value_at(const RenderOpts& opts, double rel) noexcept {
  const std::span<const double> levels = opts.colormap.bar_levels();
  if (levels.size() < 2) return std::nullopt;
  const double t = std::clamp(rel, 0.0, 1.0);
  if (!(opts.colorbar_boxes)) return levels.front() + (levels.back() - levels.front()) * t;
  const std::size_t n = levels.size() - 1;
  const double at = t * static_cast<double>(n);
  const std::size_t i = std::min(static_cast<std::size_t>(at), n - 1);
  return levels[i] + (at - static_cast<double>(i)) * (levels[i + 1] - levels[i]);
}

std::optional<Rgba> colorbar_color_at(const RenderOpts& opts, double rel) noexcept {
  const std::span<const double> levels = opts.colormap.bar_levels();
  if (levels.size() < 2) return std::nullopt;
  const double first = levels.front();
  const double last = levels.back();
  if (!std::isfinite(first) || !(first < last) || opts.colormap.bar_colors().empty()) return Rgba{};
  // The fill's own colour for the value the bar stands for at rel: a densified fill shows its
  // finer steps here too, a threshold leaves the bar blank below it, and a category shows its
  // own colour, not one spread from its neighbours.
  const std::optional<double> value = colorbar_value_at(opts, rel);
  return value ? opts.colormap.color_for_value(*value) : std::nullopt;
}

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

std::vector<ColorbarLabel> colorbar_vertical_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                    std::uint32_t line_height, std::uint32_t size_step) {
  return colorbar_vertical_labels(bar, rels, line_height, size_step, bar.y0, bar.y1 + 1);
}

std::vector<ColorbarLabel> colorbar_vertical_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                    std::uint32_t line_height, std::uint32_t size_step,
                                                    std::int64_t span_top, std::int64_t span_bottom) {
  const std::int64_t lh = line_height;
  std::vector<ColorbarLabel> candidates;
  candidates.reserve(rels.size());
  const std::int64_t lowest = std::max(span_top, span_bottom - lh);
  for (std::size_t i = 0; i < rels.size(); ++i) {
    const std::int64_t centre = saturating_round<std::int64_t>((1.0 - rels[i]) * static_cast<double>(bar.height()) +
                                                               static_cast<double>(bar.y0));
    candidates.push_back({i, bar.x1 + 1 + 6 * std::int64_t{size_step}, std::clamp(centre - lh / 2, span_top, lowest)});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ColorbarLabel& a, const ColorbarLabel& b) { return a.top < b.top; });
  std::vector<ColorbarLabel> drawn;
  for (const ColorbarLabel& c : candidates) {
    if (!drawn.empty() && !(c.top - (drawn.back().top + lh) > 2 * std::int64_t{size_step})) continue;
    drawn.push_back(c);
  }
  return drawn;
}

std::vector<ColorbarLabel> colorbar_horizontal_labels(const ColorbarRect& bar, std::span<const double> rels,
                                                      std::span<const std::uint32_t> widths, std::uint32_t label_band,
                                                      std::uint32_t size_step) {
  const std::int64_t top = sub0(bar.y0, label_band);
  std::vector<ColorbarLabel> drawn;
  std::int64_t last_right = 0;
  for (std::size_t i = 0; i < rels.size() && i < widths.size(); ++i) {
    const std::int64_t w = widths[i];
    if (w > bar.width()) continue;
    const std::int64_t at =
        saturating_cast<std::int64_t>(static_cast<double>(bar.x0) + rels[i] * static_cast<double>(bar.width()));
    const std::int64_t left = std::clamp(at - w / 2, bar.x0, std::max(bar.x0, bar.x1 + 1 - w));
    if (!drawn.empty() && !(left > last_right + 6 * std::int64_t{size_step})) continue;
    drawn.push_back({i, left, top});
    last_right = left + w;
  }
  return drawn;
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
  // Saturating: a NaN position (and so a NaN channel) gives 0.
  const auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return velmora_core::numeric::saturating_round<std::uint8_t>(x + (y - x) * t);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

}  // namespace velmora_render
