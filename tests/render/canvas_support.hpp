#pragma once
// What the render tests share: the plain colours, pixel counts on a canvas, a map layout of a
// given size, a one-colour map and the two-band colour map of the raster tests.
#include <cstddef>
#include <cstdint>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render::test_support {

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
inline constexpr Rgba kClear{0, 0, 0, 0};

// The pixels of `c` that are `colour`.
inline std::size_t count_colour(const Canvas& c, Rgba colour) {
  std::size_t n = 0;
  for (std::uint32_t y = 0; y < c.height; ++y)
    for (std::uint32_t x = 0; x < c.width; ++x) n += c.pixel(x, y) == colour ? 1 : 0;
  return n;
}

// The pixels of `c` that are not `colour`.
inline std::size_t count_not(const Canvas& c, Rgba colour) {
  return static_cast<std::size_t>(c.width) * c.height - count_colour(c, colour);
}

// The pixels of `c` with any opacity.
inline std::size_t painted_count(const Canvas& c) {
  std::size_t n = 0;
  for (std::size_t i = 3; i < c.rgba.size(); i += 4) n += c.rgba[i] != 0 ? 1 : 0;
  return n;
}

// A map of w x h pixels with its top-left corner at (x, y) on the canvas.
inline MapLayout layout_of(std::uint32_t w, std::uint32_t h, std::uint32_t x = 0, std::uint32_t y = 0) {
  MapLayout l;
  l.map_x = x;
  l.map_y = y;
  l.map_width = w;
  l.map_height = h;
  return l;
}

// A colour map of one colour over -1000..1000.
inline LeveledColormap one_colour_map(Rgba colour) {
  LeveledColormap map;
  map.levels = {-1000.0, 1000.0};
  map.colors = {colour};
  return map;
}

// The raster tests' colour map: levels 0, 10, 20 with two colours and no extension; kUnder and
// kOver are the colours the tests give the ends when they extend it.
inline constexpr Rgba kFirst{10, 20, 30, 255};
inline constexpr Rgba kSecond{40, 50, 60, 255};
inline constexpr Rgba kUnder{1, 2, 3, 255};
inline constexpr Rgba kOver{200, 201, 202, 255};

inline LeveledColormap two_band_map() {
  LeveledColormap map;
  map.levels = {0.0, 10.0, 20.0};
  map.colors = {kFirst, kSecond};
  return map;
}

}  // namespace velmora_render::test_support
