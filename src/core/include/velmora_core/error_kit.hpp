#pragma once
// The pieces every library's error type is built from (the shape is velmora_core/error.hpp's):
//
// - Message tables. A library's message texts stand in one constant table of patterns, one row
//   per message enum value, in enum order (checked by `rows_in_order`); "{}" in a pattern stands
//   for the next argument. `format_message<Id>(args...)` fills the pattern of Id and checks at
//   compile time that the call passes one argument per placeholder. The table's owner makes the
//   patterns reachable with a constexpr `message_pattern(Id)` in the enum's namespace.
// - `Mirror`, a public member that repeats part of its owner's payload for callers that read it
//   without visiting (an error's kind, the input at fault): everyone reads it, only the owner
//   writes it, so it cannot drift from the payload.

#include <array>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace velmora_core::messages {

template <class Id>
struct Row {
  Id id;
  std::string_view pattern;
};

// Whether row i names enum value i, for every row.
template <class Id, std::size_t N>
constexpr bool rows_in_order(const std::array<Row<Id>, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].id) != i) return false;
  }
  return true;
}

// The number of "{}" placeholders in a pattern.
constexpr std::size_t placeholder_count(std::string_view pattern) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '{' && pattern[i + 1] == '}') {
      ++count;
      ++i;
    }
  }
  return count;
}

// The pattern with each "{}" replaced by the next argument; placeholders beyond the
// arguments stay as they are.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args);

// One argument as text: text as it is, integers in decimal. A `char` is refused: say whether
// it is a character (pass a one-character string) or a number (cast it).
inline std::string_view arg_text(std::string_view text) { return text; }
inline std::string_view arg_text(const std::string& text) { return text; }
inline std::string_view arg_text(const char* text) { return text; }
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string arg_text(T value) {
  return std::to_string(value);
}
void arg_text(char) = delete;

// The message Id filled with args; the argument count must match the pattern's placeholders.
template <auto Id, class... Args>
std::string format_message(const Args&... args) {
  constexpr std::string_view pattern = message_pattern(Id);
  static_assert(placeholder_count(pattern) == sizeof...(Args),
                "a message takes exactly one argument per {} placeholder of its pattern");
  return fill(pattern, {std::string_view(arg_text(args))...});
}

}  // namespace velmora_core::messages

namespace velmora_core {

template <class T, class Owner>
class Mirror {
 public:
  Mirror(const Mirror&) = default;
  const T& value() const noexcept { return value_; }
  operator const T&() const noexcept { return value_; }  // NOLINT: read like the value it mirrors
  friend bool operator==(const Mirror& a, const T& b) { return a.value_ == b; }
  friend bool operator==(const Mirror&, const Mirror&) = default;

 private:
  friend Owner;
  Mirror() = default;
  explicit Mirror(T value) : value_(std::move(value)) {}
  Mirror& operator=(const Mirror&) = default;
  T value_{};
};

}  // namespace velmora_core
