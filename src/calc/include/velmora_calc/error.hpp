#pragma once
// The one error type of the calculation layer, one payload record per variant. Its texts, and
// those of the calvane drivers it wraps, stand in src/calc/src/messages.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora_core/error_kit.hpp"

namespace velmora_calc {

namespace calc_error {
struct LengthMismatch {
  std::string field;
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const LengthMismatch&) const = default;
};
struct EmptyWindowInputs {
  std::string operation;  // "max", "sum"
  bool operator==(const EmptyWindowInputs&) const = default;
};
struct InvalidStormMotionPair {
  bool operator==(const InvalidStormMotionPair&) const = default;
};
struct InvalidConfig {
  std::string field;
  std::string reason;
  bool operator==(const InvalidConfig&) const = default;
};
struct Calvane {
  std::string message;  // the wrapped text
  bool operator==(const Calvane&) const = default;
};
}  // namespace calc_error

class CalcError {
 public:
  // Kinds in declaration order; the numeric value is the variant's position.
  enum class Kind : std::uint8_t {
    LengthMismatch = 0,
    EmptyWindowInputs = 1,
    InvalidStormMotionPair = 2,
    InvalidConfig = 3,
    Calvane = 4
  };
  // Alternatives in the order of Kind.
  using Payload = std::variant<calc_error::LengthMismatch, calc_error::EmptyWindowInputs,
                               calc_error::InvalidStormMotionPair, calc_error::InvalidConfig, calc_error::Calvane>;

  // Implicit from any payload record (or a Payload).
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CalcError> && std::is_constructible_v<Payload, T &&>)
  CalcError(T&& payload)  // NOLINT: implicit on purpose
      : payload_(std::forward<T>(payload)), field(field_of(payload_)), message(message_of(payload_)) {}

  static CalcError length_mismatch(std::string field, std::size_t expected, std::size_t actual) {
    return calc_error::LengthMismatch{std::move(field), expected, actual};
  }
  static CalcError empty_window_inputs(std::string operation) {
    return calc_error::EmptyWindowInputs{std::move(operation)};
  }
  static CalcError invalid_storm_motion_pair() { return calc_error::InvalidStormMotionPair{}; }
  static CalcError invalid_config(std::string field, std::string reason) {
    return calc_error::InvalidConfig{std::move(field), std::move(reason)};
  }
  static CalcError calvane(std::string message) { return calc_error::Calvane{std::move(message)}; }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  // The payload of kind T, or nullptr when the error is of another kind.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }

  bool operator==(const CalcError&) const = default;

 private:
  static std::string field_of(const Payload& payload);
  static std::string message_of(const Payload& payload);
  Payload payload_;

 public:
  // Readable as members: the input at fault (LengthMismatch, InvalidConfig; else empty) and
  // the wrapped calvane text (Calvane; else empty).
  velmora_core::Mirror<std::string, CalcError> field;
  velmora_core::Mirror<std::string, CalcError> message;
};

inline constexpr std::size_t kCalcErrorKindCount = std::variant_size_v<CalcError::Payload>;

// The variant's name ("LengthMismatch", ...).
const char* variant_name(CalcError::Kind kind);
// The display text of every variant.
std::string to_string(const CalcError& error);
// Variant name and named fields, for logs and test failures.
std::string debug_string(const CalcError& error);

}  // namespace velmora_calc
