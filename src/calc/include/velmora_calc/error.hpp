#pragma once
// The one error type of the calculation layer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora_calc {

struct CalcError {
  enum class Kind : std::uint8_t { LengthMismatch, EmptyWindowInputs, InvalidStormMotionPair, InvalidConfig, Calvane };
  Kind kind = Kind::LengthMismatch;
  std::string field;      // LengthMismatch, InvalidConfig
  std::size_t expected = 0;
  std::size_t actual = 0;
  std::string operation;  // EmptyWindowInputs
  std::string reason;     // InvalidConfig
  std::string message;    // Calvane: the wrapped text

  static CalcError length_mismatch(std::string field, std::size_t expected, std::size_t actual);
  static CalcError empty_window_inputs(std::string operation);
  static CalcError invalid_storm_motion_pair();
  static CalcError invalid_config(std::string field, std::string reason);
  static CalcError calvane(std::string message);

  bool operator==(const CalcError&) const = default;
};

// The display text of every variant.
std::string to_string(const CalcError& error);
// Variant name and named fields, for logs and test failures.
std::string debug_string(const CalcError& error);

}  // namespace velmora_calc
