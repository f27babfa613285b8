#pragma once
// The RGBA canvas every drawing primitive writes: width x height pixels, four bytes per
// pixel in the order r, g, b, a, rows top to bottom. Pixel (x, y) covers [x, x+1) x [y, y+1).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  Canvas() = default;
  Canvas(std::uint32_t w, std::uint32_t h, Rgba fill = {})
      : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4) {
    this->fill(fill);
  }

  void fill(Rgba colour) noexcept {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      rgba[i] = colour.r;
      rgba[i + 1] = colour.g;
      rgba[i + 2] = colour.b;
      rgba[i + 3] = colour.a;
    }
  }
  std::size_t offset(std::uint32_t x, std::uint32_t y) const noexcept {
    return (static_cast<std::size_t>(y) * width + x) * 4;
  }
  Rgba pixel(std::uint32_t x, std::uint32_t y) const noexcept {
    const std::size_t o = offset(x, y);
    return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
  }
  void set_pixel(std::uint32_t x, std::uint32_t y, Rgba c) noexcept {
    const std::size_t o = offset(x, y);
    rgba[o] = c.r;
    rgba[o + 1] = c.g;
    rgba[o + 2] = c.b;
    rgba[o + 3] = c.a;
  }
  bool operator==(const Canvas&) const = default;
};

}  // namespace velmora_render
