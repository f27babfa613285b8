#pragma once
// Every message text of the calculation layer, in one place: CalcError's own texts and those of
// the calvane ECAPE driver whose errors CalcError wraps.
//
// Each table has one row per value of its enum, in enum order (checked below); "{}" stands for
// the next argument (velmora_core/error_kit.hpp), and a call's argument count is checked at
// compile time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_calc/error.hpp"
#include "velmora_core/error_kit.hpp"

namespace velmora_calc {

// Refused by CalcError and by the ECAPE grid driver alike.
inline constexpr std::string_view kStormMotionPairText =
    "storm_u and storm_v must either both be provided or both be omitted";

inline constexpr std::array<velmora_core::messages::Row<CalcError::Kind>, kCalcErrorKindCount> kCalcErrorTexts = {{
    {CalcError::Kind::LengthMismatch, "length mismatch for {}: expected {}, got {}"},
    {CalcError::Kind::EmptyWindowInputs, "{} requires at least one input field"},
    {CalcError::Kind::InvalidStormMotionPair, kStormMotionPairText},
    {CalcError::Kind::InvalidConfig, "invalid {}: {}"},  // field, reason
    {CalcError::Kind::Calvane, "calvane error: {}"},
}};
static_assert(velmora_core::messages::rows_in_order(kCalcErrorTexts));

constexpr const auto& message_table(CalcError::Kind) { return kCalcErrorTexts; }

}  // namespace velmora_calc

namespace calvane::messages {

// The ECAPE grid driver's refusals (its errors are texts).
enum class EcapeGridMessage : std::uint8_t {
  PressureLevelsLength,
  VolumeInputsLength,
  SurfaceInputsLength,
  StormMotionPair,
  UnsupportedStormMotionType,
  Count
};

inline constexpr velmora_core::messages::Table<EcapeGridMessage> kEcapeGridMessages = {{
    {EcapeGridMessage::PressureLevelsLength, "ECAPE pressure levels input must have length nz"},
    {EcapeGridMessage::VolumeInputsLength, "ECAPE 3-D inputs must all have length nx*ny*nz"},
    {EcapeGridMessage::SurfaceInputsLength, "ECAPE surface inputs must all have length nx*ny"},
    {EcapeGridMessage::StormMotionPair, velmora_calc::kStormMotionPairText},
    {EcapeGridMessage::UnsupportedStormMotionType,
     "unsupported ECAPE storm_motion_type '{}'; expected 'right_moving', 'bunkers_rm', 'left_moving', "
     "'bunkers_lm', or 'mean_wind'"},  // the caller's text as given
}};
static_assert(velmora_core::messages::rows_in_order(kEcapeGridMessages));

constexpr const auto& message_table(EcapeGridMessage) { return kEcapeGridMessages; }

template <EcapeGridMessage M, class... Args>
std::string ecape_grid_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace calvane::messages

namespace velmora_calc {

// The point-wise minimum of a window reports its refusals as texts of its own.
enum class WindowMessage : std::uint8_t { MinEmpty, MinLengthMismatch, Count };

inline constexpr velmora_core::messages::Table<WindowMessage> kWindowMessages = {{
    {WindowMessage::MinEmpty, "min window requires at least one input field"},
    {WindowMessage::MinLengthMismatch, "window_field length mismatch: expected {}, got {}"},  // nx * ny, length
}};
static_assert(velmora_core::messages::rows_in_order(kWindowMessages));

constexpr const auto& message_table(WindowMessage) { return kWindowMessages; }

template <WindowMessage M, class... Args>
std::string window_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

}  // namespace velmora_calc
