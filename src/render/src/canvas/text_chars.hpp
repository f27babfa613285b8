#pragma once
// Characters of a line of text and the size factor rule shared by the face and bitmap paths
// (private to the render library).

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "velmora_core/text.hpp"

namespace velmora_render::text {

// Calls f(code point) for each character of UTF-8 text; a byte that does not start a valid
// sequence counts as one character, U+FFFD.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  constexpr char32_t kReplacementCharacter = 0xFFFD;
  std::size_t i = 0;
  while (i < text.size()) {
    if (auto cp = velmora_core::text::decode_utf8(text, i)) {
      f(*cp);
    } else {
      ++i;
      f(kReplacementCharacter);
    }
  }
}

// The size factor clamped to [0.65, 2.0]; NaN stays NaN.
inline float clamp_size_factor(float size_factor) noexcept { return std::clamp(size_factor, 0.65f, 2.0f); }

}  // namespace velmora_render::text
