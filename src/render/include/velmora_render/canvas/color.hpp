#pragma once
// The renderer's colour type and its interpolation helpers.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace velmora_render {

// A colour, four unsigned bytes; as one 32-bit word r sits in bits 0-7 and a in bits 24-31,
// which is also the byte order r, g, b, a in memory. The one colour type of the renderer and
// of what renders through it: requests call it Color (request JSON reads and writes it as the
// record "Color", {"r", "g", "b", "a"}).
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  // Reads "#rrggbb" (any number of leading '#'); a pair that is not a hexadecimal number
  // gives 0 for its channel, alpha is always 255 and characters past the sixth are ignored.
  static Rgba from_hex(std::string_view text) noexcept;

  static constexpr Rgba from_u32(std::uint32_t word) noexcept {
    return {static_cast<std::uint8_t>(word & 0xFFu), static_cast<std::uint8_t>((word >> 8) & 0xFFu),
            static_cast<std::uint8_t>((word >> 16) & 0xFFu), static_cast<std::uint8_t>(word >> 24)};
  }
  constexpr std::uint32_t to_u32() const noexcept {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
  }
  bool operator==(const Rgba&) const = default;
};

// n colours spread evenly over the stops. Every channel, alpha included, is interpolated
// and rounded half away from zero, so translucent palettes stay translucent. n = 1 or a
// single stop repeats the first stop; an empty stop list gives an empty result.
std::vector<Rgba> lerp_rgba(std::span<const Rgba> stops, std::size_t n);

// lerp_rgba over stops read with Rgba::from_hex.
std::vector<Rgba> lerp_hex(std::span<const std::string_view> stops, std::size_t n);

}  // namespace velmora_render
