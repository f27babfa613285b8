/*
 * Appends a code point's upper-case UTF-8 form, taken from a row table, or the code point itself
 * unchanged when the table has no row for it.
 */
#include "unicode_upper.hpp"

#include <algorithm>

#include "velmora_core/text.hpp"

namespace velmora_python::unicode_upper {

void append_upper(std::string& out, char32_t code_point) {
  const auto rows = upper_rows();
  // Binary search, so upper_rows must stay sorted ascending by code_point.
  const auto it = std::lower_bound(rows.begin(), rows.end(), code_point,
                                   [](const UpperRow& row, char32_t cp) { return row.code_point < cp; });
  if (it != rows.end() && it->code_point == code_point)
    out += it->upper_utf8;
  else
    velmora_core::text::append_utf8(out, code_point);
}

}  // namespace velmora_python::unicode_upper
