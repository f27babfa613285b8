/*
 * Turns arbitrary text into a path component. ASCII letters and digits are kept, lowered when the
 * rule asks, along with '-' and '_' when allowed. Each other character becomes '_', or a run of
 * them becomes one '_'. rule.unit decides how many bytes one replaced character spans. Leading and
 * trailing underscores are trimmed, and a result with nothing else gives rule.when_empty.
 */
#include "velmora_core/path_component.hpp"

#include "velmora_core/text.hpp"

namespace velmora_core::path_component {
namespace {

// The bytes of the replaced character at i (at least 1).
std::size_t replaced_length(std::string_view text, std::size_t i, Unit unit) {
  const auto c = static_cast<unsigned char>(text[i]);
  switch (unit) {
    case Unit::Byte: return 1;
    case Unit::LeadByte: {
      // The lead byte gives the length: 0xC3 >> 5 is 0x6, so 2 bytes; an unrecognised byte counts
      // as 1.
      const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
      // A sequence cut off by the end of the text counts as one byte.
      return i + n > text.size() ? 1 : n;
    }
    case Unit::ScalarValue: {
      std::size_t next = i;
      // Undecodable bytes, or a decode that does not advance, step one byte.
      if (c >= 0x80 && text::decode_utf8(text, next) && next > i) return next - i;
      return 1;
    }
  }
  return 1;
}

}  // namespace

std::string make(std::string_view text, const Rule& rule) {
  std::string out;
  bool in_run = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    const bool digit = c >= '0' && c <= '9';
    if (lower || upper || digit || (rule.keep_dash_underscore && (c == '-' || c == '_'))) {
      out += upper && rule.lower_case ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
      in_run = false;
      ++i;
      continue;
    }
    if (!(rule.one_per_run && in_run)) out += '_';
    in_run = true;
    i += replaced_length(text, i, rule.unit);
  }
  // Trimming also removes underscores kept from the text itself: "_a_" becomes "a".
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return std::string(rule.when_empty);
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

}  // namespace velmora_core::path_component
