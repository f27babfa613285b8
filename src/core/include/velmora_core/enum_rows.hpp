#pragma once
// Tables indexed by an enum: row i describes enum value i, and a row names its value so that
// the order can be checked where the table is written, in one form:
//
//   static_assert(velmora_core::rows_follow_enum(kRows, &Row::kind), "rows must follow Kind order");

#include <cstddef>

namespace velmora_core {

// Whether the member `key` of row i converts to i, for every row of `rows` in turn (a
// std::array or any other range of rows).
template <class Rows, class Row, class Key>
constexpr bool rows_follow_enum(const Rows& rows, Key Row::*key) {
  std::size_t i = 0;
  for (const Row& row : rows) {
    if (static_cast<std::size_t>(row.*key) != i) return false;
    ++i;
  }
  return true;
}

}  // namespace velmora_core
