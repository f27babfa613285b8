/*
 * Renders a VelmoraError as a human-readable message or as a debug form by visiting its payload
 * variant, and names each error kind from a fixed table. Compile-time checks tie the name table,
 * the payload alternatives and the kind enum to the same count.
 */
#include "velmora_core/error.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "velmora_core/text.hpp"

namespace velmora_core {
namespace {

using text::format_float;

// Wraps text fields with text::quote_debug for the debug form.
std::string quoted(std::string_view value) { return text::quote_debug(value); }

// One name per error kind. The asserts below check counts only, so a renamed or reordered kind
// still compiles.
constexpr std::array<const char*, kVelmoraErrorKindCount> kVariantNames = {
    "InvalidGridShape",    "InvalidFieldDataLength", "UnknownModel",      "UnknownSource",
    "InvalidCycleDate",    "InvalidCycleHour",       "InvalidTimeStamp",  "InvalidForecastHour",
    "EmptyPressureLevels", "InvalidPressureLevel",   "EmptyHybridLevels", "InvalidHybridLevel",
};
// Adding a payload alternative without adding a name here breaks the build.
static_assert(std::variant_size_v<VelmoraError::Payload> == kVelmoraErrorKindCount,
              "every error kind has exactly one payload alternative");
// Holds only while InvalidHybridLevel is the last enumerator and the enum starts at 0 with no
// gaps.
static_assert(static_cast<std::size_t>(VelmoraErrorKind::InvalidHybridLevel) + 1 == kVelmoraErrorKindCount);

// std::visit needs an overload for every payload alternative, so a new alternative without a
// message fails to compile.
struct MessageVisitor {
  // For example, nx 0 and ny 5 give "invalid grid shape: nx=0, ny=5".
  std::string operator()(const velmora_error::InvalidGridShape& e) const {
    return "invalid grid shape: nx=" + std::to_string(e.nx) + ", ny=" + std::to_string(e.ny);
  }
  std::string operator()(const velmora_error::InvalidFieldDataLength& e) const {
    return "invalid field data length: expected " + std::to_string(e.expected) + ", got " + std::to_string(e.actual);
  }
  std::string operator()(const velmora_error::UnknownModel& e) const { return "unknown model '" + e.text + "'"; }
  std::string operator()(const velmora_error::UnknownSource& e) const { return "unknown source '" + e.text + "'"; }
  std::string operator()(const velmora_error::InvalidCycleDate& e) const {
    return "invalid cycle date '" + e.text + "', expected YYYYMMDD";
  }
  std::string operator()(const velmora_error::InvalidCycleHour& e) const {
    // For example, hour 24 gives "invalid cycle hour 24, expected 0..23".
    return "invalid cycle hour " + std::to_string(e.hour) + ", expected 0..23";
  }
  std::string operator()(const velmora_error::InvalidTimeStamp& e) const {
    return "invalid UTC timestamp '" + e.text + "', expected YYYY-MM-DDTHH:MM:SSZ";
  }
  std::string operator()(const velmora_error::InvalidForecastHour& e) const {
    return "invalid forecast hour " + std::to_string(e.hour);
  }
  std::string operator()(const velmora_error::EmptyPressureLevels&) const {
    return "pressure-level volume requires at least one level";
  }
  std::string operator()(const velmora_error::InvalidPressureLevel& e) const {
    // The pressure value goes through format_float, while the hybrid level below uses
    // std::to_string.
    return "invalid pressure level at index " + std::to_string(e.index) + ": " + format_float(e.value);
  }
  std::string operator()(const velmora_error::EmptyHybridLevels&) const {
    return "hybrid-level volume requires at least one level";
  }
  std::string operator()(const velmora_error::InvalidHybridLevel& e) const {
    return "invalid hybrid level at index " + std::to_string(e.index) + ": " + std::to_string(e.value);
  }
};

// Prints each payload in a struct-like form: fields in braces, text fields quoted, and unit
// payloads as the bare name.
struct DebugVisitor {
  std::string operator()(const velmora_error::InvalidGridShape& e) const {
    return "InvalidGridShape { nx: " + std::to_string(e.nx) + ", ny: " + std::to_string(e.ny) + " }";
  }
  std::string operator()(const velmora_error::InvalidFieldDataLength& e) const {
    return "InvalidFieldDataLength { expected: " + std::to_string(e.expected) +
           ", actual: " + std::to_string(e.actual) + " }";
  }
  std::string operator()(const velmora_error::UnknownModel& e) const { return "UnknownModel(" + quoted(e.text) + ")"; }
  std::string operator()(const velmora_error::UnknownSource& e) const {
    return "UnknownSource(" + quoted(e.text) + ")";
  }
  std::string operator()(const velmora_error::InvalidCycleDate& e) const {
    return "InvalidCycleDate(" + quoted(e.text) + ")";
  }
  std::string operator()(const velmora_error::InvalidCycleHour& e) const {
    return "InvalidCycleHour(" + std::to_string(e.hour) + ")";
  }
  std::string operator()(const velmora_error::InvalidTimeStamp& e) const {
    return "InvalidTimeStamp(" + quoted(e.text) + ")";
  }
  std::string operator()(const velmora_error::InvalidForecastHour& e) const {
    return "InvalidForecastHour(" + std::to_string(e.hour) + ")";
  }
  std::string operator()(const velmora_error::EmptyPressureLevels&) const { return "EmptyPressureLevels"; }
  std::string operator()(const velmora_error::InvalidPressureLevel& e) const {
    // Uses format_float_debug, unlike the plain message, which uses format_float.
    return "InvalidPressureLevel { index: " + std::to_string(e.index) +
           ", value: " + text::format_float_debug(e.value) + " }";
  }
  std::string operator()(const velmora_error::EmptyHybridLevels&) const { return "EmptyHybridLevels"; }
  std::string operator()(const velmora_error::InvalidHybridLevel& e) const {
    return "InvalidHybridLevel { index: " + std::to_string(e.index) + ", value: " + std::to_string(e.value) + " }";
  }
};

}  // namespace

// Looks the kind's name up in kVariantNames through messages::kind_name.
const char* variant_name(VelmoraErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const VelmoraError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const VelmoraError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_core
