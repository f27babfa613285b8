/*
 * Sizes contour labels from the map's dimensions, turns those limits into the per-level placement
 * state, and draws the labels a placer has collected. Each label is painted as a halo of offset
 * copies first and then once in its own colour on top.
 */
#include "velmora_render/layers/contour_labels.hpp"

#include <algorithm>

#include "velmora_render/canvas/text.hpp"

namespace velmora_render {

ContourLabelLimits contour_label_limits(std::uint32_t map_width, std::uint32_t map_height) noexcept {
  ContourLabelLimits limits;
  // The spacing is the longer side / 6.5, clamped to 120..240 px; a 1300 px side gives 200.
  limits.spacing_px = std::clamp(static_cast<double>(std::max(map_width, map_height)) / 6.5, 120.0, 240.0);
  const std::uint64_t area = std::uint64_t{map_width} * map_height;
  // Allows one label per 430000 px² of map area, at least 1 and at most 3; 1000 x 900 gives 2.
  limits.per_level = area < 430000 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(area / 430000, 3));
  return limits;
}

LevelLabelState new_level_label_state(const ContourLabelLimits& limits, bool enabled) {
  LevelLabelState state;
  state.anchors.reserve(limits.per_level);
  state.max_count = limits.per_level;
  // Kept squared, so distances can be compared without a square root.
  state.min_distance_sq = limits.spacing_px * limits.spacing_px;
  state.enabled = enabled;
  return state;
}

void draw_contour_labels(Canvas& canvas, const ContourLabelPlacer& placer, const ClipRect& clip) {
  for (const ContourLabel& label : placer.labels) {
    // The halo draws the text at every offset of the square of radius r except the centre, which
    // is (2r + 1)² − 1 copies (24 for r = 2). The main text is drawn afterwards, so it sits on
    // top.
    if (label.halo_color.a >= 1 && label.halo_radius >= 1) {
      const std::int32_t r = label.halo_radius;
      for (std::int32_t dy = -r; dy <= r; ++dy) {
        for (std::int32_t dx = -r; dx <= r; ++dx) {
          if (dx == 0 && dy == 0) continue;
          text::draw_text_inner(canvas, label.text, label.x + dx, label.y + dy, label.halo_color, label.scale,
                                label.bold, label.size_factor, clip);
        }
      }
    }
    text::draw_text_inner(canvas, label.text, label.x, label.y, label.color, label.scale, label.bold, label.size_factor,
                          clip);
  }
}

}  // namespace velmora_render
