// The local mask test shared by the data layers.
#include "velmora_render/canvas/local_mask.hpp"

#include <cmath>
#include <cstdint>

#include "velmora_core/numeric.hpp"

namespace velmora_render {

bool mask_contains_local_pixel(const LocalMask& mask, double x, double y) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  // Rounds each coordinate to the nearest pixel. Saturation keeps very large values in range, and
  // those values then fail the bounds tests.
  const auto px = velmora_core::numeric::saturating_round<std::int32_t>(x);
  const auto py = velmora_core::numeric::saturating_round<std::int32_t>(y);
  if (px < 0 || py < 0) return false;
  if (static_cast<std::uint32_t>(px) >= mask.width || static_cast<std::uint32_t>(py) >= mask.height) return false;
  // A pixel counts as inside when its alpha byte, at offset + 3, is non-zero. An rgba buffer
  // shorter than the mask's size reads as outside.
  const std::size_t alpha = mask.offset(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py)) + 3;
  return alpha < mask.rgba.size() && mask.rgba[alpha] != 0;
}

}  // namespace velmora_render
