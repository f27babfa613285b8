// Place labels.
//
// A label is a dot at its place and a text beside it. The tier fades and shrinks the less
// important places (tier 0 full size; tiers 1 and 2 smaller, lighter and closer to their dot).
// The text is placed by its anchor (which point of its box sits at the dot plus the offset),
// shortened with "..." when it is wider than the clip, and pushed back inside the clip when it
// would overflow its right or bottom edge. The dot is not moved; like the halo it is cut only
// by the pixel clip of the layer stage (the map rectangle). Labels are drawn tier by tier, in
// list order (the selection's order of preference) within a tier, and a label whose text and halo would share a pixel
// with the text and halo of a label drawn before it, with a contour value or with a high or low mark is left out, dot
// and all: two names written over each other can be read as neither. Every text keeps a white halo of at least 2 pixels
// and an alpha of at least 230, so that the lesser tiers are smaller but never faint.
#include "velmora_render/layers/place_labels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/numeric.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/canvas/text_fit.hpp"
#include "velmora_render/layers/linework.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_round;

// Tier factors, one row per tier.
constexpr PlaceLabelTierFactors kTierFactors[] = {
    {.text_size = 1.0f, .halo_alpha = 1.0f, .marker_radius = 1.0f, .alpha = 1.0f, .width = 1.0f, .offset = 1.0f},
    {.text_size = 0.9f, .halo_alpha = 0.78f, .marker_radius = 0.82f, .alpha = 0.84f, .width = 0.75f, .offset = 0.92f},
    {.text_size = 0.82f, .halo_alpha = 0.62f, .marker_radius = 0.68f, .alpha = 0.72f, .width = 0.5f, .offset = 0.85f},
};
static_assert(std::size(kTierFactors) == 3);

std::uint8_t scaled_alpha(std::uint8_t alpha, float factor) noexcept {
  return static_cast<std::uint8_t>(std::clamp(saturating_round<std::int32_t>(alpha * factor), 0, 255));
}

Rgba with_alpha(Rgba c, std::uint8_t a) noexcept { return {c.r, c.g, c.b, a}; }

// max(round(value x factor), 1) in 32-bit float arithmetic.
std::uint32_t scaled_at_least_one(std::uint32_t value, float factor) noexcept {
  return std::max<std::uint32_t>(saturating_round<std::uint32_t>(static_cast<float>(value) * factor), 1);
}

std::int32_t to_i32(std::int64_t v) noexcept { return velmora_core::numeric::saturating_narrow<std::int32_t>(v); }

using velmora_core::numeric::saturating_add;

// A label's text as it is drawn: the fitted text, its top-left canvas pixel, its size and the
// halo's radius (0 without a visible halo).
struct PlacedText {
  std::string fitted;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t halo_radius = 0;

  // The pixels the text and its halo cover.
  LabelBox box() const noexcept {
    const auto add = [](std::int64_t a, std::int64_t b) { return to_i32(a + b); };
    return {add(x, -halo_radius), add(add(x, width - 1), halo_radius), add(y, -halo_radius),
            add(add(y, height - 1), halo_radius)};
  }
};

// Where the label's text goes when its dot is at canvas (cx, cy); none without a text or when
// the text does not fit the clip.
std::optional<PlacedText> place_text(const overlay::ProjectedPlaceLabelOverlay& label, const PlaceLabelTierFactors& f,
                                     double cx, double cy, const PlaceLabelClip& clip, std::uint32_t pixel_scale) {
  if (!label.text) return std::nullopt;
  const std::string_view trimmed = velmora_core::text::trim(*label.text);
  if (trimmed.empty()) return std::nullopt;
  const std::uint32_t s = std::max<std::uint32_t>(label.text_size_step, 1);
  const float size = f.text_size;
  const std::int64_t max_w = std::max<std::int64_t>(clip.right - clip.left + 1, 1);
  const std::int64_t max_h = std::max<std::int64_t>(clip.bottom - clip.top, 0) + 1;
  PlacedText out;
  out.fitted = text::fit_text_to_width(
      trimmed, static_cast<std::uint32_t>(std::min<std::int64_t>(max_w, std::numeric_limits<std::uint32_t>::max())), s,
      label.bold, size);
  out.width = text::measure_text(out.fitted, s, label.bold, size);
  out.height = text::line_height(s, label.bold, size);
  if (out.width == 0 || out.height == 0 || out.height > max_h) return std::nullopt;

  const std::int64_t ax = std::int64_t{to_i32(saturating_round<std::int64_t>(cx))} +
                          saturating_round<std::int32_t>(static_cast<float>(label.offset_x_px) * f.offset);
  const std::int64_t ay = std::int64_t{to_i32(saturating_round<std::int64_t>(cy))} +
                          saturating_round<std::int32_t>(static_cast<float>(label.offset_y_px) * f.offset);
  auto [left, top] = place_label_top_left(label.anchor, to_i32(ax), to_i32(ay), out.width, out.height);
  left = std::clamp(left, clip.left, std::max(clip.left, clip.right - std::int64_t{out.width} + 1));
  top = std::clamp(top, clip.top, std::max(clip.top, clip.bottom - std::int64_t{out.height} + 1));
  out.x = to_i32(left);
  out.y = to_i32(top);
  std::uint32_t radius = label.halo_width_px == 0 ? 0 : scaled_at_least_one(label.halo_width_px, f.width);
  const std::uint64_t floor = std::uint64_t{kPlaceLabelMinHaloPx} * std::max<std::uint32_t>(pixel_scale, 1);
  radius = static_cast<std::uint32_t>(std::max<std::uint64_t>(radius, floor));
  out.halo_radius =
      static_cast<std::int32_t>(std::min<std::uint32_t>(radius, std::numeric_limits<std::int32_t>::max()));
  return out;
}

// Draws one label unless its text would cover the text of a label drawn before it (any of
// `drawn`): that label is left out whole, dot and text. A drawn label joins `drawn`.
void draw_label(Canvas& canvas, const MapLayout& layout, const FrameExtent& extent,
                const overlay::ProjectedPlaceLabelOverlay& label, std::size_t index, const LocalMask* mask,
                const PlaceLabelClip& clip, const ClipRect& pixel_clip, std::span<const LabelBox> taken,
                std::uint32_t pixel_scale, std::vector<DrawnPlaceLabel>& drawn) {
  const MapPlacement p = place_projected_point(extent, layout, label.x, label.y);
  if (!p.in_window()) return;
  if (mask != nullptr && !mask_contains_local_pixel(*mask, p.local_x, p.local_y)) return;
  const PlaceLabelTierFactors f = place_label_tier_factors(label.emphasis);
  const double cx = std::clamp(p.local_x, 0.0, layout.map_width - 1.0) + layout.map_x;
  const double cy = std::clamp(p.local_y, 0.0, layout.map_height - 1.0) + layout.map_y;
  const std::optional<PlacedText> placed = place_text(label, f, cx, cy, clip, pixel_scale);
  std::optional<LabelBox> box;
  if (placed) {
    box = placed->box();
    for (const DrawnPlaceLabel& before : drawn) {
      if (before.text_box && label_boxes_overlap(*box, *before.text_box)) return;
    }
    for (const LabelBox& other : taken) {
      if (label_boxes_overlap(*box, other)) return;
    }
  }
  drawn.push_back({index, box});

  // The dot.
  if (label.marker_radius_px != 0) {
    const double rd = scaled_at_least_one(label.marker_radius_px, f.marker_radius);
    draw::draw_circle_fill_aa(canvas, with_alpha(label.marker_fill, scaled_alpha(label.marker_fill.a, f.alpha)), cx, cy,
                              rd, pixel_clip);
    if (label.marker_outline_width_px != 0) {
      const std::uint32_t ow = scaled_at_least_one(label.marker_outline_width_px, f.width);
      const std::uint8_t a = scaled_alpha(label.marker_outline.a, f.alpha);
      if (a != 0) draw::draw_circle_stroke_aa(canvas, with_alpha(label.marker_outline, a), ow, cx, cy, rd, pixel_clip);
    }
  }

  // The text.
  if (!placed) return;
  const std::uint32_t s = std::max<std::uint32_t>(label.text_size_step, 1);
  const float size = f.text_size;
  if (const std::int32_t hr = placed->halo_radius; hr != 0) {
    const Rgba own = label.halo_color.a != 0 ? label.halo_color : Rgba{255, 255, 255, 255};
    const Rgba halo = with_alpha(own, std::max(scaled_alpha(own.a, f.halo_alpha), kPlaceLabelMinHaloAlpha));
    for (std::int64_t dy = -hr; dy <= hr; ++dy)
      for (std::int64_t dx = -hr; dx <= hr; ++dx)
        if (dx != 0 || dy != 0)
          text::draw_text_inner(canvas, placed->fitted, to_i32(placed->x + dx), to_i32(placed->y + dy), halo, s,
                                label.bold, size, pixel_clip);
  }
  const std::uint8_t text_alpha =
      label.text_color.a == 0 ? 0 : std::max(scaled_alpha(label.text_color.a, f.alpha), kPlaceLabelMinTextAlpha);
  text::draw_text_inner(canvas, placed->fitted, placed->x, placed->y, with_alpha(label.text_color, text_alpha), s,
                        label.bold, size, pixel_clip);
}

}  // namespace

PlaceLabelTierFactors place_label_tier_factors(std::uint8_t tier) noexcept {
  return kTierFactors[std::min<std::size_t>(tier, std::size(kTierFactors) - 1)];
}

std::array<std::int64_t, 2> place_label_top_left(std::uint8_t anchor, std::int64_t x, std::int64_t y, std::uint32_t tw,
                                                 std::uint32_t th) noexcept {
  const std::int64_t w = tw;
  const std::int64_t h = th;
  switch (anchor) {
    case 1: return {x - w, y - h / 2};
    case 2: return {x, y - h / 2};
    case 3: return {x - w / 2, y - h};
    case 4: return {x - w / 2, y};
    case 5: return {x - w, y - h};
    case 6: return {x, y - h};
    case 7: return {x - w, y};
    case 8: return {x, y};
    default: return {x - w / 2, y - h / 2};
  }
}

PlaceLabelClip place_label_clip(const MapLayout& layout,
                                const std::optional<std::array<std::uint32_t, 4>>& data_bounds) noexcept {
  if (data_bounds) {
    const auto& [x0, x1, y0, y1] = *data_bounds;
    return {saturating_add(layout.map_x, x0), saturating_add(layout.map_y, y0), saturating_add(layout.map_x, x1),
            saturating_add(layout.map_y, y1)};
  }
  const std::uint32_t right = layout.map_width == 0 ? layout.map_x : saturating_add(layout.map_x, layout.map_width - 1);
  const std::uint32_t bottom =
      layout.map_height == 0 ? layout.map_y : saturating_add(layout.map_y, layout.map_height - 1);
  return {layout.map_x, layout.map_y, right, bottom};
}

std::vector<DrawnPlaceLabel> draw_projected_place_labels(Canvas& canvas, const MapLayout& layout,
                                                         const FrameExtent& extent,
                                                         std::span<const overlay::ProjectedPlaceLabelOverlay> labels,
                                                         const LocalMask* mask,
                                                         const std::optional<std::array<std::uint32_t, 4>>& data_bounds,
                                                         const ClipRect& pixel_clip, std::span<const LabelBox> taken,
                                                         std::uint32_t pixel_scale) {
  std::vector<DrawnPlaceLabel> drawn;
  if (!frame_extent_is_usable(extent)) return drawn;
  const PlaceLabelClip clip = place_label_clip(layout, data_bounds);
  // Tier by tier (list order within a tier): a lesser name never keeps out a more prominent one.
  std::vector<std::size_t> order(labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto tier = [&](std::size_t i) { return std::min<std::uint8_t>(labels[i].emphasis, 2); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tier(a) < tier(b); });
  for (const std::size_t i : order) {
    draw_label(canvas, layout, extent, labels[i], i, mask, clip, pixel_clip, taken, pixel_scale, drawn);
  }
  return drawn;
}

}  // namespace velmora_render
