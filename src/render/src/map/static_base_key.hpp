#pragma once
// The key of a thread's cached static base (background and basemap polygons): a 64-bit
// SipHash-2-4 with fixed keys, the same in every run, over every input the base depends on.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/polygon.hpp"

namespace velmora_render {

struct StaticBaseKeyInput {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t visual_mode = 0;
  std::uint8_t plot_style = 0;
  MapRect map;
  Rgba canvas_colour;
  Rgba map_colour;
  std::optional<bool> frame_clip_to_inset;            // present with a domain frame
  std::optional<std::array<std::uint32_t, 4>> inset;  // x0, x1, y0, y1 when an inset exists
  std::optional<FrameExtent> extent;
  std::span<const overlay::ProjectedPolygon> polygons;
};

// Hashes, in order: width, height, visual mode, plot style, map x, y, width, height, the four
// bytes of the canvas and of the map colour, the frame's presence byte and (with a frame) its
// clip switch, the inset's four values when present, the extent's four values (a zero byte
// when absent), then the polygon count and for each polygon its colour bytes, role byte, ring
// count and every ring's point count and the bit patterns of its points' x and y.
std::uint64_t static_base_key(const StaticBaseKeyInput& input) noexcept;

}  // namespace velmora_render
