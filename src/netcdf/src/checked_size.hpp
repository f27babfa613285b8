#pragma once
// Element and byte counts of an array shape, refused when they overflow a machine
// word (a file can declare extents whose product wraps around).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hollin::detail {

// The number of elements of `shape`, when it and its size in bytes of
// `element_size` each fit a machine word.
inline std::optional<std::size_t> checked_element_count(const std::vector<std::size_t>& shape,
                                                        std::size_t element_size) {
  std::size_t count = 1;
  for (std::size_t extent : shape) {
    if (__builtin_mul_overflow(count, extent, &count)) return std::nullopt;
  }
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, element_size, &bytes)) return std::nullopt;
  return count;
}

// "[a, b, c]"
inline std::string shape_list(const std::vector<std::size_t>& shape) {
  std::string out = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(shape[i]);
  }
  return out + "]";
}

}  // namespace hollin::detail
