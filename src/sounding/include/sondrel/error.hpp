#pragma once
// The errors of the sounding analysis.
//
// `ProfileError` refuses a profile's input; its texts stand in one table (error.cpp) beside a
// check that the table covers every kind. `ParamError` is the value a wind function returns
// when it cannot answer; callers read it as a missing value, and it has no display text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace sondrel::profile {

enum class ProfileErrorKind : std::uint8_t {
  InvalidLength,
  PressureBelow100,
  PressureAbove1100,
  NoValidTemperature,
  Parse
};

namespace profile_error {
using InvalidLength = velmora_core::TextPayload<struct InvalidLengthTag>;  // which arrays disagree
struct PressureBelow100 {
  bool operator==(const PressureBelow100&) const = default;
};
// A level deeper than any surface pressure: the first such pressure (hPa) in input order.
struct PressureAbove1100 {
  double pres = 0.0;
  bool operator==(const PressureAbove1100&) const = default;
};
struct NoValidTemperature {
  bool operator==(const NoValidTemperature&) const = default;
};
using Parse = velmora_core::TextPayload<struct ParseTag>;  // what could not be read
}  // namespace profile_error

class ProfileError
    : public velmora_core::VariantError<ProfileErrorKind, profile_error::InvalidLength, profile_error::PressureBelow100,
                                        profile_error::PressureAbove1100, profile_error::NoValidTemperature,
                                        profile_error::Parse> {
 public:
  using Kind = ProfileErrorKind;
  using VariantError::VariantError;

  static ProfileError invalid_length(std::string message) { return profile_error::InvalidLength{std::move(message)}; }
  static ProfileError pressure_below_100() { return profile_error::PressureBelow100{}; }
  static ProfileError pressure_above_1100(double pres) { return profile_error::PressureAbove1100{pres}; }
  static ProfileError no_valid_temperature() { return profile_error::NoValidTemperature{}; }
  static ProfileError parse(std::string message) { return profile_error::Parse{std::move(message)}; }
};

inline constexpr std::size_t kProfileErrorKindCount = ProfileError::kKindCount;

// The variant's name ("InvalidLength", ...).
const char* variant_name(ProfileErrorKind kind);
// The display text, e.g. "invalid array length: omeg array must match pres length".
std::string to_string(const ProfileError& error);

}  // namespace sondrel::profile

namespace sondrel::winds {

enum class ParamErrorKind : std::uint8_t { Missing, TooFewPoints, Message };

namespace param_error {
// What is missing: "wind", "pressure", "pressure at 500 m", "pressure at 1.5 km",
// "pressure at 6 km" (static texts).
struct Missing {
  const char* what = "";
  bool operator==(const Missing& o) const { return std::string(what) == o.what; }
};
struct TooFewPoints {
  std::size_t needed = 0;
  std::size_t found = 0;
  bool operator==(const TooFewPoints&) const = default;
};
using Message = velmora_core::TextPayload<struct MessageTag>;
}  // namespace param_error

class ParamError : public velmora_core::VariantError<ParamErrorKind, param_error::Missing, param_error::TooFewPoints,
                                                     param_error::Message> {
 public:
  using Kind = ParamErrorKind;
  using VariantError::VariantError;
};

}  // namespace sondrel::winds
