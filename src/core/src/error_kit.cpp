/*
 * Replaces each "{}" in the pattern with the next argument in order. Extra "{}" stay literal and
 * extra arguments are ignored, so fill("{} of {}", {"a"}) gives "a of {}".
 */
#include "velmora_core/error_kit.hpp"

namespace velmora_core::messages {

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  const std::string_view* next = args.begin();
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (next != args.end() && i + 1 < pattern.size() && pattern[i] == '{' && pattern[i + 1] == '}') {
      out += *next++;
      i += 2;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

}  // namespace velmora_core::messages
