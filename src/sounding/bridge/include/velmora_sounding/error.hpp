#pragma once
// The one error of the sounding road: a column refused by the bridge's checks, a profile the
// sounding analysis refuses, an image that cannot be decoded or encoded, and a failed write of
// the finished PNG. Its texts stand in src/messages.hpp.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "sondrel/error.hpp"
#include "velmora_core/error_kit.hpp"

namespace velmora_sounding::error {

// Kinds in declaration order; the numeric value is the variant's position.
enum class SoundingBridgeErrorKind : std::uint8_t { TooFewValues, LengthMismatch, InvalidData, Profile, Image, Io };

namespace bridge_error {
// `field` is always one of the column's JSON keys ("pressure_hpa", ...).
struct TooFewValues {
  std::string field;
  std::size_t minimum = 0;
  std::size_t actual = 0;
  bool operator==(const TooFewValues&) const = default;
};
struct LengthMismatch {
  std::string field;
  std::size_t expected = 0;
  std::size_t actual = 0;
  bool operator==(const LengthMismatch&) const = default;
};
struct InvalidData {
  std::string field;
  std::string message;  // what is wrong, naming the index and the values
  bool operator==(const InvalidData&) const = default;
};
struct Profile {
  sondrel::profile::ProfileError error;
  bool operator==(const Profile&) const = default;
};
using Image = velmora_core::TextPayload<struct ImageTag>;  // the PNG codec's text
using Io = velmora_core::TextPayload<struct IoTag>;        // the system's text of a failed write
}  // namespace bridge_error

class SoundingBridgeError
    : public velmora_core::VariantError<SoundingBridgeErrorKind, bridge_error::TooFewValues,
                                        bridge_error::LengthMismatch, bridge_error::InvalidData, bridge_error::Profile,
                                        bridge_error::Image, bridge_error::Io> {
 public:
  using Kind = SoundingBridgeErrorKind;
  using VariantError::VariantError;

  static SoundingBridgeError too_few_values(std::string field, std::size_t minimum, std::size_t actual) {
    return bridge_error::TooFewValues{std::move(field), minimum, actual};
  }
  static SoundingBridgeError length_mismatch(std::string field, std::size_t expected, std::size_t actual) {
    return bridge_error::LengthMismatch{std::move(field), expected, actual};
  }
  static SoundingBridgeError invalid_data(std::string field, std::string message) {
    return bridge_error::InvalidData{std::move(field), std::move(message)};
  }
  static SoundingBridgeError profile(sondrel::profile::ProfileError error) {
    return bridge_error::Profile{std::move(error)};
  }
  static SoundingBridgeError image(std::string message) { return bridge_error::Image{std::move(message)}; }
  static SoundingBridgeError io(std::string message) { return bridge_error::Io{std::move(message)}; }
};

inline constexpr std::size_t kSoundingBridgeErrorKindCount = SoundingBridgeError::kKindCount;

// The variant's name ("TooFewValues", ...).
const char* variant_name(SoundingBridgeErrorKind kind);
// The display text, e.g. "field `pressure_hpa` needs at least 2 values, got 1".
std::string to_string(const SoundingBridgeError& error);

}  // namespace velmora_sounding::error
