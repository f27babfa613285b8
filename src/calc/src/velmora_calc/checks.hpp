#pragma once
// Input length checks shared by every entry: the first field whose length differs
// from its expected count is reported.
#include <initializer_list>
#include <optional>

#include "velmora_calc/error.hpp"

namespace velmora_calc::detail {

struct LengthCheck {
  const char* field;
  std::size_t actual;
  std::size_t expected;
};

inline std::optional<CalcError> first_mismatch(std::initializer_list<LengthCheck> checks) {
  for (const LengthCheck& c : checks) {
    if (c.actual != c.expected) return CalcError::length_mismatch(c.field, c.expected, c.actual);
  }
  return std::nullopt;
}

}  // namespace velmora_calc::detail
