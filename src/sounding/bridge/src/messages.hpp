#pragma once
// Every message text of the sounding bridge, in one place: the error's own texts and the
// details of its InvalidData kind. Each table has one row per value of its enum, in enum order
// (checked below); "{}" stands for the next argument, and a call's argument count is checked at
// compile time (velmora_core/error_kit.hpp). Numbers inside the details are written by
// velmora_core::text::format_float (shortest round-trip, no exponent, "NaN", "inf").
#include <array>
#include <cstdint>
#include <string>

#include "velmora_core/error_kit.hpp"
#include "velmora_sounding/error.hpp"

namespace velmora_sounding::error {

inline constexpr std::array<velmora_core::messages::Row<SoundingBridgeError::Kind>, kSoundingBridgeErrorKindCount>
    kSoundingBridgeErrorTexts = {{
        {SoundingBridgeError::Kind::TooFewValues, "field `{}` needs at least {} values, got {}"},
        {SoundingBridgeError::Kind::LengthMismatch, "field `{}` length mismatch: expected {}, got {}"},
        {SoundingBridgeError::Kind::InvalidData, "field `{}` contains invalid data: {}"},
        {SoundingBridgeError::Kind::Profile, "{}"},  // the profile error's own text
        {SoundingBridgeError::Kind::Image, "{}"},    // the codec's text
        {SoundingBridgeError::Kind::Io, "{}"},       // the system's text
    }};
static_assert(velmora_core::messages::rows_in_order(kSoundingBridgeErrorTexts));

constexpr const auto& message_table(SoundingBridgeError::Kind) { return kSoundingBridgeErrorTexts; }

// The details of InvalidData, by check.
enum class InvalidDataMessage : std::uint8_t {
  NotFinite,          // index, value
  PressureTooDeep,    // index, value
  PressureRose,       // index, value before, value
  HeightFell,         // index, value before, value
  DewpointAboveTemp,  // index, dewpoint, temperature
  Count
};

inline constexpr velmora_core::messages::Table<InvalidDataMessage> kInvalidDataMessages = {{
    {InvalidDataMessage::NotFinite, "index {} must be finite, got {}"},
    {InvalidDataMessage::PressureTooDeep, "index {} is {} hPa, above the highest accepted pressure of 1100 hPa"},
    {InvalidDataMessage::PressureRose, "values must be monotonic non-increasing, but index {} rose from {} to {}"},
    {InvalidDataMessage::HeightFell, "values must be monotonic non-decreasing, but index {} fell from {} to {}"},
    {InvalidDataMessage::DewpointAboveTemp, "index {} has dewpoint {} C above temperature {} C"},
}};
static_assert(velmora_core::messages::rows_in_order(kInvalidDataMessages));

constexpr const auto& message_table(InvalidDataMessage) { return kInvalidDataMessages; }

template <InvalidDataMessage M, class... Args>
std::string invalid_data_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_sounding::error
