#pragma once
// The names a refused name was likely meant as, for the "did you mean ...?" of the product and
// domain refusals: the nearest name by edit distance, the names a short word stands for
// (abbreviations of a name's words, a family of names), and the list of them as a message
// writes it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_python {

// The name of `names` nearest to `name` by edit distance, when that distance is at most 2 and
// below the length of `name`; ties go to the first. None otherwise.
std::optional<std::string> nearest_name(std::string_view name, std::span<const std::string> names);

// Whether `name` (lower case, underscores left out) is made of a non-empty beginning of each of
// `words`, in order, every word used: "okc" of oklahoma, city; "nyc" of new, york, city;
// "southernplains" of southern, plains.
bool abbreviates(std::string_view name, std::span<const std::string_view> words);

// The words of a slug between its underscores ("ok_oklahoma_city": ok, oklahoma, city).
std::vector<std::string_view> slug_words(std::string_view slug);

// The names quoted and joined as a sentence lists them: "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string quoted_alternatives(std::span<const std::string> names);

}  // namespace velmora_python
