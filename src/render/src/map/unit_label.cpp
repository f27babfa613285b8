// The colour bar's unit: a field's units text as a reader expects it on a map.
//
// Fields carry units in plain ASCII ("degF", "m^2/s^2", "10^-5 s^-1"). For the bar, words that
// stand for a symbol become the symbol (degF -> °F, degC -> °C, ug -> µg, hr -> h) and powers
// become superscripts (^2 or **2 -> ², ^-1 -> ⁻¹). Quantities without a unit get no label.
#include <array>
#include <string>
#include <string_view>

#include "velmora_render/map/chrome.hpp"

namespace velmora_render {
namespace {

// Units texts of quantities that have no unit to name.
constexpr std::array<std::string_view, 8> kNoUnit = {"",    "dimensionless", "index", "ratio",
                                                     "0/1", "fraction",      "1",     "non-dim"};

// Whole words (runs of letters) written as a symbol.
struct WordSymbol {
  std::string_view word;
  std::string_view symbol;
};
constexpr std::array<WordSymbol, 5> kWordSymbols = {{
    {"degF", "\u00b0F"},
    {"degC", "\u00b0C"},
    {"degK", "K"},
    {"ug", "\u00b5g"},
    {"hr", "h"},
}};

// Superscript digits 0-9 and the superscript minus.
constexpr std::array<std::string_view, 10> kSuperDigits = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
constexpr std::string_view kSuperMinus = "\u207b";

bool is_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

std::string colorbar_unit_label(std::string_view units) {
  // Surrounding blanks are not part of the unit.
  while (!units.empty() && (units.front() == ' ' || units.front() == '\t')) units.remove_prefix(1);
  while (!units.empty() && (units.back() == ' ' || units.back() == '\t')) units.remove_suffix(1);
  for (const std::string_view none : kNoUnit)
    if (units == none) return {};
  std::string out;
  out.reserve(units.size() + 8);
  std::size_t i = 0;
  while (i < units.size()) {
    const char c = units[i];
    if (is_letter(c)) {
      std::size_t end = i;
      while (end < units.size() && is_letter(units[end])) ++end;
      const std::string_view word = units.substr(i, end - i);
      std::string_view written = word;
      for (const WordSymbol& w : kWordSymbols)
        if (word == w.word) written = w.symbol;
      out.append(written);
      i = end;
      continue;
    }
    // A power: '^' (or '**'), an optional minus and digits; a marker not followed by a digit is
    // kept.
    const std::size_t marker = c == '^' ? 1 : units.substr(i, 2) == "**" ? 2 : 0;
    if (marker > 0) {
      std::size_t j = i + marker;
      const bool minus = j < units.size() && units[j] == '-';
      if (minus) ++j;
      if (j < units.size() && is_digit(units[j])) {
        if (minus) out.append(kSuperMinus);
        while (j < units.size() && is_digit(units[j]))
          out.append(kSuperDigits[static_cast<std::size_t>(units[j++] - '0')]);
        i = j;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace velmora_render
