#pragma once
// The pieces every library's error type is built from (velmora_core/error.hpp shows the shape):
//
// - `VariantError`, the base of every error type: a std::variant of one payload record per
//   kind, in the order of the kind enum, so the kind is the payload's position and a visitor
//   that forgets a kind does not compile. `TextPayload` is the record of a kind that holds one
//   text (a message passed through from a C library or a lower layer).
// - Message tables. A library's message texts stand in one constant table of patterns, one row
//   per message enum value, in enum order (checked by `rows_in_order`); "{}" in a pattern stands
//   for the next argument. `format_message<Id>(args...)` fills the pattern of Id and checks at
//   compile time that the call passes one argument per placeholder. The table's owner makes it
//   reachable with a constexpr `message_table(Id)` in the enum's namespace.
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
#include <variant>

#include "velmora_core/enum_rows.hpp"

namespace velmora_core::messages {

template <class Id>
struct Row {
  Id id;
  std::string_view pattern;
};

// A table with one row per value of Id before Id::Count.
template <class Id>
using Table = std::array<Row<Id>, static_cast<std::size_t>(Id::Count)>;

// Whether row i names enum value i, for every row.
template <class Id, std::size_t N>
constexpr bool rows_in_order(const std::array<Row<Id>, N>& rows) {
  return rows_follow_enum(rows, &Row<Id>::id);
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
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string arg_text(T value) {
  return std::to_string(value);
}
void arg_text(char) = delete;

// The name of a kind from a name table in kind order ("?" past its end).
template <class Kind, std::size_t N>
const char* kind_name(const std::array<const char*, N>& names, Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < N ? names[index] : "?";
}

// The pattern of id in its table (found by argument-dependent lookup of message_table).
template <class Id>
constexpr std::string_view pattern_of(Id id) {
  return message_table(id)[static_cast<std::size_t>(id)].pattern;
}

// The message Id filled with args; the argument count must match the pattern's placeholders.
template <auto Id, class... Args>
std::string format_message(const Args&... args) {
  constexpr std::string_view pattern = pattern_of(Id);
  static_assert(placeholder_count(pattern) == sizeof...(Args),
                "a message takes exactly one argument per {} placeholder of its pattern");
  return fill(pattern, {std::string_view(arg_text(args))...});
}

}  // namespace velmora_core::messages

namespace velmora_core {

template <class Kind, class... Payloads>
class VariantError {
 public:
  // Alternatives in the order of Kind.
  using Payload = std::variant<Payloads...>;
  static constexpr std::size_t kKindCount = sizeof...(Payloads);

  // Implicit from any payload record (or a Payload), so `return Payload{...};` works where
  // the error is expected.
  template <class T>
  requires(!std::is_base_of_v<VariantError, std::remove_cvref_t<T>> && std::is_constructible_v<Payload, T&&>)
      VariantError(T&& payload)
      : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit on purpose

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  // The payload of kind T, or nullptr when the error is of another kind.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }

  bool operator==(const VariantError&) const = default;

 private:
  Payload payload_;
};

// The payload of a kind that holds one text; Tag tells the kinds apart.
template <class Tag>
struct TextPayload {
  std::string text;
  bool operator==(const TextPayload&) const = default;
};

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
