#pragma once
// Small text helpers private to the catalogue library.

#include <cstdint>
#include <initializer_list>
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

// True when `value` equals one of `set` (models, fields, words: {"sfc", "surface"}).
template <class T, class U>
bool one_of(const T& value, std::initializer_list<U> set) {
  for (const U& item : set) {
    if (value == item) return true;
  }
  return false;
}

}  // namespace velmora_models::detail
