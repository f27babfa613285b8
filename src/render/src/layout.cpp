// compute_layout: the chrome scale, the scaled metrics and the regions of the canvas.
//
// Below, a - b on sizes stops at 0 (sub), sums marked sat stop at the largest u32, and
// round is half away from zero. A 32-bit float becomes a u32 by truncation with saturation
// (negative values and NaN give 0).
#include "velmora_render/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/numeric.hpp"
#include "velmora_render/text.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_cast;

// Both helpers take sizes as u32; sums are built in u64 and then passed through sat, so a sum of
// several u32 metrics cannot wrap before it is capped.
constexpr auto sub = velmora_core::numeric::saturating_sub<std::uint32_t>;
constexpr auto sat = velmora_core::numeric::saturating_narrow<std::uint32_t, std::uint64_t>;

// max(1, round(p x s)), the product in 32-bit floats.
std::uint32_t scaled(std::uint32_t p, float s) noexcept {
  // A NaN or negative s makes the product convert to 0, which max lifts to 1. Example: p = 12 and
  // s = 1.5 gives 18.
  return std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::round(static_cast<float>(p) * s)));
}

}  // namespace

// The result is the linear chrome size factor. A Fixed scale is clamped to 0.5..4. An Automatic
// scale is the square root of the canvas area over the reference area, so it follows side length
// rather than area.
float ChromeScale::factor(std::uint32_t canvas_width, std::uint32_t canvas_height) const noexcept {
  if (const auto* f = std::get_if<Fixed>(&value)) {
    // std::clamp keeps NaN (both comparisons are false).
    return std::clamp(f->scale, 0.5f, 4.0f);
  }
  const auto& a = std::get<Automatic>(value);
  // Zero sides count as 1 on both canvas and reference, so the ratio below is always finite and
  // positive.
  const double area = static_cast<double>(std::max<std::uint32_t>(canvas_width, 1)) *
                      static_cast<double>(std::max<std::uint32_t>(canvas_height, 1));
  const double reference = static_cast<double>(std::max<std::uint32_t>(a.reference_width, 1)) *
                           static_cast<double>(std::max<std::uint32_t>(a.reference_height, 1));
  // Example: a 2000 x 1000 canvas against a 1000 x 500 reference gives an area ratio of 4 and r =
  // 2.
  const auto r = static_cast<float>(std::sqrt(area / reference));
  // A NaN bound leaves that side unbounded.
  float lo = std::isnan(a.minimum) ? -std::numeric_limits<float>::infinity() : a.minimum;
  float hi = std::isnan(a.maximum) ? std::numeric_limits<float>::infinity() : a.maximum;
  // Reversed bounds are swapped, so a minimum of 3 and a maximum of 1 clamp to 1..3.
  if (lo > hi) std::swap(lo, hi);
  return std::min(std::max(r, lo), hi);
}

MapLayout compute_layout(std::uint32_t W, std::uint32_t H, bool colorbar, bool title_text, const RenderPresentation& p,
                         const ChromeScale& chrome_scale) {
  // A Fixed NaN scale flows through: every metric from scaled becomes 1, and k becomes 3, because
  // ceil of NaN converts to 0 and 0 + 1 clamps up to 3.
  const float s = chrome_scale.factor(W, H);

  const std::uint32_t m0 = scaled(p.side_margin, s);
  const std::uint32_t m1 = scaled(p.header_min_height, s);
  const std::uint32_t m2 = scaled(p.bottom_margin, s);
  const std::uint32_t m3 = scaled(p.colorbar_thickness, s);
  const std::uint32_t m4 = scaled(p.colorbar_gap, s);
  const std::uint32_t m5 = scaled(p.colorbar_inset, s);
  // The 3- and 5-pixel gaps of the title stack, scaled like the metrics.
  const std::uint32_t g3 = scaled(3, s);
  const std::uint32_t g5 = scaled(5, s);

  // Text scale step: ceil(3 s) + 1, clamped to 3..12.
  const std::uint32_t k =
      std::clamp<std::uint32_t>(sat(std::uint64_t{saturating_cast<std::uint32_t>(std::ceil(3.0f * s))} + 1), 3, 12);
  // The bold title and regular subtitle line heights at step k, which set both the header height
  // and the subtitle row.
  const std::uint32_t title_line = text::line_height(k, true, 1.0f);
  const std::uint32_t subtitle_line = text::line_height(k, false, 1.0f);

  // The margin is kept below W, so map_x stays inside the canvas (0 when W is 0).
  const std::uint32_t left = std::min(sub(W, 1), m0);
  const std::uint32_t header =
      title_text ? std::max(m1, sat(std::uint64_t{g5} + title_line + g3 + subtitle_line + g5)) : 0;
  const std::uint32_t top = std::min(sub(H, 1), header);

  const bool bar_below = colorbar && !p.colorbar_right;
  const bool bar_right = colorbar && p.colorbar_right;
  // With the bar below, the bottom reserve fits gap, bar and 10 pixels. Otherwise the bottom
  // margin is capped at an unscaled 18 pixels.
  const std::uint32_t bottom =
      bar_below ? std::max(m2, sat(std::uint64_t{m4} + m3 + 10)) : std::min<std::uint32_t>(m2, 18);
  const std::uint32_t thickness = std::max<std::uint32_t>(m3, 8);
  const std::uint32_t right = bar_right ? sat(std::uint64_t{thickness} + m4 + m5) : 0;

  MapLayout l;
  // The left margin is taken off both sides, then the right-bar reserve. Example: W = 800, left =
  // 20, right = 40 gives 760, then 720.
  l.map_width =
      std::max<std::uint32_t>(1, sub(std::max<std::uint32_t>(1, sub(W, sat(2 * std::uint64_t{left}))), right));
  l.map_height = std::max<std::uint32_t>(1, sub(sub(H, top), bottom));
  l.map_x = left;
  l.map_y = top;

  if (bar_right) {
    l.colorbar_x = std::min(sat(std::uint64_t{left} + l.map_width + m4), sub(W, 1));
    l.colorbar_y = top;
    l.colorbar_width = thickness;
    l.colorbar_height = l.map_height;
  } else if (bar_below) {
    l.colorbar_x = std::min(sat(std::uint64_t{left} + m5), sub(W, 1));
    l.colorbar_width = std::max<std::uint32_t>(1, sub(l.map_width, sat(2 * std::uint64_t{m5})));
    // The bar sits one gap plus its thickness above the canvas bottom, but never above the row
    // after the map.
    l.colorbar_y = std::max(sub(sub(H, m4), thickness), sat(std::uint64_t{top} + l.map_height));
    l.colorbar_height = thickness;
  }

  if (title_text) {
    l.title_y = g5;
    // This mirrors the header stack: gap 5, title line, gap 3.
    l.subtitle_y = sat(std::uint64_t{g5} + title_line + g3);
  }
  l.text_scale = k;
  // The band for horizontal bar tick labels, which the framed layout also keeps clear.
  l.label_height = std::max(scaled(12, s), sat(std::uint64_t{subtitle_line} + 6));
  return l;
}

// When a domain frame is drawn with the bar below, the map is shortened so its last row ends above
// the label band and 6 text steps. Example: colorbar_y 900, label_height 20, step 4 give limit
// 856. A map at y 60 with height 820 ends at row 879, so it loses 23 rows and ends at 856.
MapLayout compute_framed_layout(std::uint32_t W, std::uint32_t H, bool colorbar, bool title_text, bool domain_frame,
                                const RenderPresentation& p, const ChromeScale& chrome_scale) {
  MapLayout layout = compute_layout(W, H, colorbar, title_text, p, chrome_scale);
  if (domain_frame && colorbar && !p.colorbar_right) {
    const std::uint32_t steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        6ull * std::max<std::uint32_t>(layout.text_scale, 1), std::numeric_limits<std::uint32_t>::max()));
    const std::uint32_t limit = sub(sub(layout.colorbar_y, layout.label_height), steps);
    const std::uint64_t last_row = std::uint64_t{layout.map_y} + layout.map_height - 1;
    if (last_row > limit) {
      const std::uint64_t excess = last_row - limit;
      // If the excess reaches the whole height, one row is kept.
      layout.map_height = excess >= layout.map_height ? 1 : static_cast<std::uint32_t>(layout.map_height - excess);
    }
  }
  return layout;
}

}  // namespace velmora_render
