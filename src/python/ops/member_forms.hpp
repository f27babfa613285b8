#pragma once
// The accepted forms that request members and command options declare beyond their type, named
// in a refusal of their value ("cycle must be an hour 0-23, got 24", "--forecast-hour takes a
// whole number of hours from 0, got '-6'"): a whole accepted form, or the unit a number counts
// (velmora_core::json::FieldOptions::accepted and ::unit), and the largest value below the
// type's (::max: a cycle hour past 23 is refused as one past 255 is, with the same text).
#include <cstdint>
#include <string_view>

#include "velmora_core/json.hpp"

namespace velmora_python::forms {

inline constexpr std::string_view kCycleHour = "an hour 0-23";
inline constexpr std::string_view kCanvasSide = "a whole number of pixels from 1";
inline constexpr std::string_view kHours = "hours";
inline constexpr std::string_view kMinutes = "minutes";
inline constexpr std::string_view kMilliseconds = "milliseconds";
inline constexpr std::string_view kPixels = "pixels";

// The member options shared by several requests: the cycle and forecast hour (with their other
// names), and the counts and canvas sides that take no other name.
inline constexpr std::uint8_t kLastCycleHour = 23;
inline const velmora_core::json::FieldOptions kCycleKeys{
    .aliases = {"cycle"}, .accepted = kCycleHour, .max = kLastCycleHour};
inline const velmora_core::json::FieldOptions kHourKeys{.aliases = {"forecastHour"}, .unit = kHours};
inline const velmora_core::json::FieldOptions kHourCount{.unit = kHours};
inline const velmora_core::json::FieldOptions kMinuteCount{.unit = kMinutes};
inline const velmora_core::json::FieldOptions kMillisecondCount{.unit = kMilliseconds};
inline const velmora_core::json::FieldOptions kPixelCount{.unit = kPixels};
inline const velmora_core::json::FieldOptions kCanvasSideOptions{.accepted = kCanvasSide};

}  // namespace velmora_python::forms
