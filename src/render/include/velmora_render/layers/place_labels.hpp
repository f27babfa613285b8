#pragma once
// Place labels of projected maps: city names and custom point labels, each with an optional
// dot, a halo and a de-emphasis tier, fitted into the data area (shortened with "..." when too
// wide) and anchored by one of nine points of the text box. Drawn last among the data layers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/contour_labels.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// The factors of a label's tier (0 = most prominent; tiers above 2 read as 2).
struct PlaceLabelTierFactors {
  float text_size = 1.0f;
  float halo_alpha = 1.0f;
  float marker_radius = 1.0f;
  float alpha = 1.0f;  // dot fill, dot outline and text
  float width = 1.0f;  // dot outline width and halo radius
  float offset = 1.0f;
  bool operator==(const PlaceLabelTierFactors&) const = default;
};
PlaceLabelTierFactors place_label_tier_factors(std::uint8_t tier) noexcept;

// The text's top-left corner for an anchor (0 to 8; others read as 0) at point (x, y) with text
// width tw and line height th (halves rounded toward zero), before clamping to the clip.
std::array<std::int64_t, 2> place_label_top_left(std::uint8_t anchor, std::int64_t x, std::int64_t y, std::uint32_t tw,
                                                 std::uint32_t th) noexcept;

// The canvas rectangle label texts are kept in, inclusive: the data bounds (map-local x0, x1,
// y0, y1) moved by the map origin when present, else the map rectangle (sums saturating to
// unsigned 32-bit).
struct PlaceLabelClip {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  bool operator==(const PlaceLabelClip&) const = default;
};
PlaceLabelClip place_label_clip(const MapLayout& layout,
                                const std::optional<std::array<std::uint32_t, 4>>& data_bounds) noexcept;

// A label that was drawn: its position in the list and the canvas box its text and halo cover
// (none for a dot without text).
struct DrawnPlaceLabel {
  std::size_t index = 0;
  std::optional<LabelBox> text_box;
  bool operator==(const DrawnPlaceLabel&) const = default;
};

// Legibility floors of every label's text, whatever its tier: a halo of at least 2 output
// pixels (pixel_scale canvas pixels each) in the label's halo colour (white when that one is
// transparent) at alpha 200 or more, and text at alpha 230 or more (a text colour with alpha
// 0 stays unseen). The tier still shrinks the text and the dot.
inline constexpr std::uint32_t kPlaceLabelMinHaloPx = 2;
inline constexpr std::uint8_t kPlaceLabelMinHaloAlpha = 200;
inline constexpr std::uint8_t kPlaceLabelMinTextAlpha = 230;

// All place labels (dot, halo, text) tier by tier (emphasis 0, then 1, then 2), in list order
// within a tier, leaving out a label whose text box (grown by its halo) overlaps the text box of
// a label already drawn or one of the `taken` boxes (the contour value labels and the highs and
// lows already on the map); gives the labels drawn, in drawing order.
// Nothing when the extent is degenerate.
// `pixel_clip` cuts the drawing on top of the placement: the text is still placed and shortened
// by the label clip above, while whatever still reaches past the pixel clip (a dot at the edge,
// the halo, a "..." wider than the label clip) is cut there; disabled, the whole canvas.
std::vector<DrawnPlaceLabel> draw_projected_place_labels(
    Canvas& canvas, const MapLayout& layout, const FrameExtent& extent,
    std::span<const overlay::ProjectedPlaceLabelOverlay> labels, const LocalMask* mask,
    const std::optional<std::array<std::uint32_t, 4>>& data_bounds, const ClipRect& pixel_clip = {},
    std::span<const LabelBox> taken = {}, std::uint32_t pixel_scale = 1);

}  // namespace velmora_render
