#pragma once
// The one error type of the calculation layer, one payload record per variant. Its texts, and
// those of the calvane drivers it wraps, stand in src/calc/src/messages.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_calc {

// Kinds in declaration order; the numeric value is the variant's position.
enum class CalcErrorKind : std::uint8_t {
  LengthMismatch,
  EmptyWindowInputs,
  InvalidStormMotionPair,
  InvalidConfig,
  Calvane
};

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
using Calvane = velmora_core::TextPayload<struct CalvaneTag>;  // the wrapped text
}  // namespace calc_error

class CalcError : public velmora_core::VariantError<CalcErrorKind, calc_error::LengthMismatch,
                                                    calc_error::EmptyWindowInputs, calc_error::InvalidStormMotionPair,
                                                    calc_error::InvalidConfig, calc_error::Calvane> {
 public:
  using Kind = CalcErrorKind;

  // From any payload record (or a Payload).
  using VariantError::VariantError;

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

  friend bool operator==(const CalcError&, const CalcError&) = default;

  // Readable as members: the input at fault (LengthMismatch, InvalidConfig; else empty) and
  // the wrapped calvane text (Calvane; else empty).
  velmora_core::Mirror<std::string, CalcError> field{field_of(payload())};
  velmora_core::Mirror<std::string, CalcError> message{message_of(payload())};

 private:
  static std::string field_of(const Payload& payload);
  static std::string message_of(const Payload& payload);
};

inline constexpr std::size_t kCalcErrorKindCount = CalcError::kKindCount;

// The variant's name ("LengthMismatch", ...).
const char* variant_name(CalcError::Kind kind);
// The display text of every variant.
std::string to_string(const CalcError& error);
// Variant name and named fields, for logs and test failures.
std::string debug_string(const CalcError& error);

}  // namespace velmora_calc
