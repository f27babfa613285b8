#pragma once
// Small geometry records shared by the map drawing stages: the projected extent a map shows,
// the map rectangle on the canvas, and an inclusive clip rectangle of canvas pixels.

#include <cstdint>

namespace velmora_render {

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

}  // namespace velmora_render
