// Background removal and the "over" composite of the overlay render.
#include "velmora_projected/overlay_merge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora_projected {
namespace {

// Rounds a 0..255 float to the nearest byte and clamps it into the byte's range.
std::uint8_t channel(float v) noexcept {
  // std::round rounds halves away from zero; NaN cannot arise (out > 0 is tested first).
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

// The strip of one pixel (its first byte at `i`).
void strip_if_near_white(std::vector<std::uint8_t>& px, std::size_t i) noexcept {
  // Sums how far red, green and blue each fall below 255; a total under 7 turns the pixel fully
  // transparent. Example: (253, 254, 254) has a gap of 4 and is cleared, while (248, 255, 255) has
  // a gap of 7 and is kept.
  const int whiteness_gap = (255 - px[i]) + (255 - px[i + 1]) + (255 - px[i + 2]);
  if (whiteness_gap < 7) {
    px[i] = 0;
    px[i + 1] = 0;
    px[i + 2] = 0;
    px[i + 3] = 0;
  }
}

}  // namespace

void strip_overlay_background(velmora_render::Canvas& image) noexcept {
  auto& px = image.rgba;
  // Steps one RGBA pixel at a time, and a trailing partial pixel is skipped.
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) strip_if_near_white(px, i);
}

void strip_overlay_background(velmora_render::Canvas& image, const velmora_render::Canvas& without_contours) noexcept {
  auto& px = image.rgba;
  const auto& plain = without_contours.rgba;
  const bool same_size = image.width == without_contours.width && image.height == without_contours.height;
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    // Pixels that differ from the contour-free render are kept as drawn. When the sizes differ,
    // every pixel gets the plain near-white test.
    if (same_size && i + 3 < plain.size() &&
        (px[i] != plain[i] || px[i + 1] != plain[i + 1] || px[i + 2] != plain[i + 2] || px[i + 3] != plain[i + 3]))
      continue;
    strip_if_near_white(px, i);
  }
}

// Straight-alpha "over": an overlay with zero alpha leaves the base unchanged, and out is the
// combined alpha.
velmora_render::Rgba composite_pixel(velmora_render::Rgba base, velmora_render::Rgba overlay) noexcept {
  const float ao = static_cast<float>(overlay.a) / 255.0f;
  if (ao <= 0.0f) return base;
  const float ab = static_cast<float>(base.a) / 255.0f;
  const float out = ab * (1.0f - ao) + ao;
  // The products in the order written above, so that a float32 reference reproduces every bit.
  const auto mix = [&](std::uint8_t b, std::uint8_t o) -> std::uint8_t {
    if (!(out > 0.0f)) return 0;
    return channel(((static_cast<float>(b) / 255.0f) * ab * (1.0f - ao) + (static_cast<float>(o) / 255.0f) * ao) / out *
                   255.0f);
  };
  return {mix(base.r, overlay.r), mix(base.g, overlay.g), mix(base.b, overlay.b), channel(out * 255.0f)};
}

void alpha_composite(velmora_render::Canvas& base, const velmora_render::Canvas& overlay,
                     const PixelBounds& region) noexcept {
  // The region is clipped to both canvases, and fully transparent overlay pixels are skipped.
  const std::uint32_t x_end = std::min({region.x_end, base.width, overlay.width});
  const std::uint32_t y_end = std::min({region.y_end, base.height, overlay.height});
  for (std::uint32_t y = region.y_start; y < y_end; ++y) {
    for (std::uint32_t x = region.x_start; x < x_end; ++x) {
      const velmora_render::Rgba o = overlay.pixel(x, y);
      if (o.a == 0) continue;
      base.set_pixel(x, y, composite_pixel(base.pixel(x, y), o));
    }
  }
}

}  // namespace velmora_projected
