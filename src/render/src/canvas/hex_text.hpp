#pragma once
// Compile-time check of the colour texts in the palette tables: every built-in colour is
// written "#rrggbb", so a typo in a table stops the build instead of reading as 0.

#include <span>
#include <string_view>

namespace velmora_render::detail {

constexpr bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool is_hex_colour(std::string_view text) noexcept {
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_hex_digit(text[i])) return false;
  }
  return true;
}

constexpr bool all_hex_colours(std::span<const std::string_view> texts) noexcept {
  for (std::string_view t : texts) {
    if (!is_hex_colour(t)) return false;
  }
  return true;
}

}  // namespace velmora_render::detail
