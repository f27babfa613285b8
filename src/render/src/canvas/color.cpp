/*
 * Parses #rrggbb text into opaque Rgba values and spreads a list of colour stops evenly over n
 * outputs by linear interpolation per channel. from_hex reads each channel through read_pair and
 * hex_digit. lerp_hex converts text stops with from_hex and hands them to lerp_rgba, which rounds
 * and clamps every mixed channel.
 */
#include "velmora_render/canvas/color.hpp"

#include <algorithm>
#include <cmath>

namespace velmora_render {
namespace {

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel pair: two hexadecimal digits, or '+' followed by one ("+f" is 15).
std::uint8_t read_pair(std::string_view pair) noexcept {
  // Any malformed pair, of the wrong length or with a non-hex digit, yields 0 rather than an
  // error, so parsing bad text still returns a colour.
  if (pair.size() != 2) return 0;
  if (pair[0] == '+') {
    const int d = hex_digit(pair[1]);
    return d < 0 ? 0 : static_cast<std::uint8_t>(d);
  }
  const int hi = hex_digit(pair[0]);
  const int lo = hex_digit(pair[1]);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::uint8_t round_channel(double value) noexcept {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

}  // namespace

Rgba Rgba::from_hex(std::string_view text) noexcept {
  // Any number of leading '#' characters are skipped, a pair cut short by the text's end gives
  // channel 0, and alpha is always 255; for example "#ff8" gives {255, 0, 0, 255} because only one
  // full pair exists.
  const std::size_t start = text.find_first_not_of('#');
  const std::string_view digits = start == std::string_view::npos ? std::string_view{} : text.substr(start);
  auto pair = [&](std::size_t i) { return digits.size() >= i + 2 ? read_pair(digits.substr(i, 2)) : std::uint8_t{0}; };
  return {pair(0), pair(2), pair(4), 255};
}

std::vector<Rgba> lerp_rgba(std::span<const Rgba> stops, std::size_t n) {
  std::vector<Rgba> out;
  if (n == 0 || stops.empty()) return out;
  out.reserve(n);
  if (n == 1 || stops.size() == 1) {
    out.assign(n, stops.front());
    return out;
  }
  const std::size_t k = stops.size();
  for (std::size_t i = 0; i < n; ++i) {
    // p maps output i onto the stop range [0, k-1]; with n=5 and k=3, i=3 gives p=1.5, so lo=1,
    // hi=2 and t=0.5. The min calls keep the last output, where p is exactly k-1, on the final
    // stop with t=0.
    const double p = (static_cast<double>(i) / static_cast<double>(n - 1)) * static_cast<double>(k - 1);
    const double c = std::floor(p);
    const std::size_t lo = std::min(static_cast<std::size_t>(c), k - 1);
    const std::size_t hi = std::min(lo + 1, k - 1);
    const double t = p - c;
    const Rgba& a = stops[lo];
    const Rgba& b = stops[hi];
    auto mix = [t](std::uint8_t from, std::uint8_t to) {
      return round_channel((static_cast<double>(to) - static_cast<double>(from)) * t + static_cast<double>(from));
    };
    out.push_back({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)});
  }
  return out;
}

std::vector<Rgba> lerp_hex(std::span<const std::string_view> stops, std::size_t n) {
  std::vector<Rgba> colours;
  colours.reserve(stops.size());
  for (std::string_view s : stops) colours.push_back(Rgba::from_hex(s));
  return lerp_rgba(colours, n);
}

}  // namespace velmora_render
