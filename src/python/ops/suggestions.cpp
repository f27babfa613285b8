/*
 * Builds the pieces of "did you mean" messages: finding the candidate name closest to a misspelt
 * one, testing whether a name abbreviates the words of a snake_case name, splitting such names
 * into words, and joining candidates into a quoted list.
 */
#include "suggestions.hpp"

#include <algorithm>

#include "velmora_core/json_unread.hpp"

namespace velmora_python {

// Keeps the first candidate whose edit distance is below 3 and below the name's length, so ties go
// to the earlier one, and a one-letter name matches only exactly.
std::optional<std::string> nearest_name(std::string_view name, std::span<const std::string> names) {
  std::optional<std::string> nearest;
  std::size_t best = 3;
  for (const std::string& candidate : names) {
    const std::size_t distance = velmora_core::json::edit_distance(name, candidate);
    if (distance < best && distance < name.size()) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

// Every word must give a leading piece of at least one letter, and the pieces must use up the
// whole name: "tc" abbreviates {"temperature", "c"}.
bool abbreviates(std::string_view name, std::span<const std::string_view> words) {
  if (words.empty()) return name.empty();
  const std::string_view word = words.front();
  // The longest beginning of this word first; each word gives at least one letter.
  for (std::size_t n = std::min(word.size(), name.size()); n >= 1; --n)
    if (name.substr(0, n) == word.substr(0, n) && abbreviates(name.substr(n), words.subspan(1))) return true;
  return false;
}

// Empty pieces from leading, trailing or doubled underscores are dropped: "a__b_" gives {"a",
// "b"}.
std::vector<std::string_view> slug_words(std::string_view slug) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start <= slug.size()) {
    std::size_t end = slug.find('_', start);
    if (end == std::string_view::npos) end = slug.size();
    if (end > start) words.push_back(slug.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// {"a", "b", "c"} gives "'a', 'b' or 'c'".
std::string quoted_alternatives(std::span<const std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += "'" + names[i] + "'";
  }
  return out;
}

}  // namespace velmora_python
