#pragma once
// Small geometry records shared by the map drawing stages: the projected extent a map shows,
// the map rectangle on the canvas, an inclusive clip rectangle of canvas pixels, and the regions
// of a laid-out canvas (laid out by layout.hpp).

#include <cstdint>
#include <utility>

namespace velmora_render {

// A rectangle of whole pixels with inclusive bounds: columns x0..x1 and rows y0..y1, empty when
// x0 > x1 or y0 > y1. The coordinate type is what the rectangle is measured in: unsigned for
// map-local windows inside a raster, signed for canvas boxes that may reach off the canvas. The
// one shape of the frame inset, label boxes, raster windows and clip windows (InsetRect,
// LabelBox, RasterWindow, draw::PixelWindow).
template <class Int>
struct PixelRect {
  Int x0 = 0;
  Int x1 = 0;
  Int y0 = 0;
  Int y1 = 0;
  constexpr bool empty() const noexcept { return x0 > x1 || y0 > y1; }
  constexpr bool contains(Int x, Int y) const noexcept { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool operator==(const PixelRect&) const = default;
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
struct MapRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MapRect&) const = default;
};

// Inclusive canvas pixel rectangle x0..x1 by y0..y1; a disabled clip means the whole canvas.
struct ClipRect {
  bool enabled = false;
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool operator==(const ClipRect&) const = default;
};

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

  constexpr MapRect map_rect() const noexcept { return {map_x, map_y, map_width, map_height}; }
  bool operator==(const MapLayout&) const = default;
};

}  // namespace velmora_render
