#pragma once
// Value labels along contour lines: the per-level label state, the render's label store and
// the drawing of the placed labels with their halo.
//
// Labels are placed while the lines are drawn (contour_cells.hpp offers every drawn segment)
// and drawn after the last contour overlay, so no line is drawn over a label. One store serves
// all contour overlays of a render: labels of different overlays never overlap.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/grid_position.hpp"

namespace velmora_render {

// One placed label: text with its top-left corner at canvas (x, y), drawn in `color` over a
// halo of copies in `halo_color` at every offset within `halo_radius` pixels.
struct ContourLabel {
  std::string text;
  std::int32_t x = 0;
  std::int32_t y = 0;
  Rgba color;
  Rgba halo_color;
  std::int32_t halo_radius = 0;
  std::uint32_t scale = 1;  // text scale step
  float size_factor = 1.0f;
  bool bold = false;
  bool operator==(const ContourLabel&) const = default;
};

// A box covered by a placed label (canvas pixels, inclusive; a contour label's box is already
// grown by its margin, a place label's by its halo).
using LabelBox = PixelRect<std::int32_t>;

// Whether two label boxes share a pixel (bounds inclusive).
inline bool label_boxes_overlap(const LabelBox& a, const LabelBox& b) noexcept {
  return a.x1 >= b.x0 && b.x1 >= a.x0 && a.y1 >= b.y0 && b.y1 >= a.y0;
}

// The render's label store.
struct ContourLabelPlacer {
  std::vector<LabelBox> occupied;
  std::vector<ContourLabel> labels;  // in placement order
  // While one overlay is drawn: the map pixels where its values are missing
  // (missing_value_cells of contour_cells.hpp), or none. No label box may touch them.
  const LocalMask* missing = nullptr;

  // Appends the label (the caller records its box).
  void push(ContourLabel label) { labels.push_back(std::move(label)); }
};

// The labels of one contour level while it is drawn.
struct LevelLabelState {
  std::vector<PixelPoint> anchors;  // map-local centres of this level's labels
  std::size_t max_count = 1;
  double min_distance_sq = 0.0;  // squared pixels between two centres of the level
  bool enabled = false;
};

// How many labels a level may carry and how far apart, for a map of this size:
// spacing = clamp(max(W, H) / 6.5, 120, 240) pixels; count = 1 below 430000 map pixels, else
// floor(W H / 430000), at most 3.
struct ContourLabelLimits {
  std::size_t per_level = 1;
  double spacing_px = 120.0;
};
ContourLabelLimits contour_label_limits(std::uint32_t map_width, std::uint32_t map_height) noexcept;

// A fresh state for one level (anchors reserved for the count).
LevelLabelState new_level_label_state(const ContourLabelLimits& limits, bool enabled);

// Draws every label of the store in placement order: when the halo colour's alpha and the halo
// radius r are at least 1, the text in the halo colour at every offset (dx, dy) in [-r, r]^2
// except (0, 0) (dy outer, dx inner, ascending), then the text in its colour at (x, y); pixels
// outside the clip rectangle, when there is one, are left.
void draw_contour_labels(Canvas& canvas, const ContourLabelPlacer& placer, const ClipRect& clip = {});

}  // namespace velmora_render
