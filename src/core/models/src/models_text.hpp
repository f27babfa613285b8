#pragma once
// Small text helpers private to the catalogue library.

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_core/text.hpp"

namespace velmora_models::detail {

// Decimal text of n, zero-padded to at least `width` digits (6 at width 3 gives "006",
// 1234 gives "1234").
inline std::string padded(std::int64_t n, int width) { return velmora_core::text::zero_pad(n, width); }

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

}  // namespace velmora_models::detail
