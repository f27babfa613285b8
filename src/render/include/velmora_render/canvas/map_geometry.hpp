#pragma once
// Small geometry records shared by the map drawing stages: the rectangle of whole pixels, the
// projected extent a map shows, the map rectangle on the canvas, an inclusive clip rectangle of
// canvas pixels, and the regions of a laid-out canvas (laid out by layout.hpp).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace velmora_render {

// A rectangle of whole pixels with inclusive bounds: columns x0..x1 and rows y0..y1, empty when
// x0 > x1 or y0 > y1. The coordinate type is what the rectangle is measured in: unsigned for
// map-local windows inside a raster and for the map on the canvas, signed for canvas boxes that
// may reach off the canvas. The one rectangle shape of the renderer: the map rectangle, the
// frame inset, label boxes, raster windows, clip windows, glyph boxes and the colour bar
// (MapRect, InsetRect, LabelBox, RasterWindow, draw::PixelWindow, text::PixelBox, ColorbarRect).
//
// A rectangle of zero width (or height) is the form x1 = x0 - 1 (y1 = y0 - 1). Sizes and that
// bound are computed in the wrapping arithmetic of the unsigned type, so with unsigned
// coordinates a zero-width rectangle at column 0 has x1 at the type's maximum: it is empty all
// the same, and width() gives back the 0 it was made with. An unsigned rectangle therefore
// spans at most the type's maximum in pixels per side.
template <class Int>
struct PixelRect {
  Int x0 = 0;
  Int x1 = 0;
  Int y0 = 0;
  Int y1 = 0;

  // The rectangle of w x h pixels whose top-left pixel is (x, y).
  static constexpr PixelRect from_origin_size(Int x, Int y, Int w, Int h) noexcept {
    return {x, last_of(x, w), y, last_of(y, h)};
  }
  // x1 - x0 + 1 and y1 - y0 + 1 in the type's wrapping arithmetic: 0 for the zero-size form;
  // meaningless for other empty rectangles and for sides longer than the type can count.
  constexpr Int width() const noexcept { return size_of(x0, x1); }
  constexpr Int height() const noexcept { return size_of(y0, y1); }
  constexpr bool empty() const noexcept {
    if constexpr (std::is_unsigned_v<Int>) {
      return x0 > x1 || y0 > y1 || width() == 0 || height() == 0;
    } else {
      return x0 > x1 || y0 > y1;
    }
  }
  constexpr bool contains(Int x, Int y) const noexcept { return !empty() && x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  // The pixels in both rectangles; empty when they do not meet or either is empty.
  constexpr PixelRect intersect(const PixelRect& other) const noexcept {
    if (empty()) return *this;
    if (other.empty()) return other;
    return {std::max(x0, other.x0), std::min(x1, other.x1), std::max(y0, other.y0), std::min(y1, other.y1)};
  }
  bool operator==(const PixelRect&) const = default;

 private:
  using Unsigned = std::make_unsigned_t<Int>;
  static constexpr Int last_of(Int first, Int size) noexcept {
    return static_cast<Int>(static_cast<Unsigned>(static_cast<Unsigned>(first) + static_cast<Unsigned>(size) - 1u));
  }
  static constexpr Int size_of(Int first, Int last) noexcept {
    return static_cast<Int>(static_cast<Unsigned>(static_cast<Unsigned>(last) - static_cast<Unsigned>(first) + 1u));
  }
};

// A point in projected map coordinates.
using PointXY = std::pair<double, double>;

// The projected area shown in the map rectangle (projected map coordinates; y grows upward).
struct FrameExtent {
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  bool operator==(const FrameExtent&) const = default;
};

// Where the map sits on the canvas, in canvas pixels.
using MapRect = PixelRect<std::uint32_t>;

// A clip rectangle of canvas pixels; no rectangle means the whole canvas.
using ClipRect = std::optional<PixelRect<std::int32_t>>;

// The regions of a laid-out canvas, in canvas pixels.
struct MapLayout {
  std::uint32_t map_x = 0;
  std::uint32_t map_y = 0;
  std::uint32_t map_width = 1;   // at least 1
  std::uint32_t map_height = 1;  // at least 1
  std::uint32_t colorbar_x = 0;  // the four colour-bar values are 0 without a colour bar
  std::uint32_t colorbar_y = 0;
  std::uint32_t colorbar_width = 0;
  std::uint32_t colorbar_height = 0;
  std::uint32_t title_y = 0;       // 0 without title text
  std::uint32_t subtitle_y = 0;    // 0 without title text
  std::uint32_t text_scale = 3;    // text scale step of the chrome, 3 to 12
  std::uint32_t label_height = 0;  // height of a colour-bar label line

  constexpr MapRect map_rect() const noexcept { return MapRect::from_origin_size(map_x, map_y, map_width, map_height); }
  bool operator==(const MapLayout&) const = default;
};

}  // namespace velmora_render
