#pragma once
// HourError: the error of a multi-domain hour run. Its own failures (kind Hour) carry a text of
// the library's message table (src/messages.hpp) with the row's id; what the lanes, the run
// resolution, the folders and the manifests report passes through as their text (kind Passed).
//
// An error reads like its text: it compares equal to a text, prints as it, and a text (a lane's
// error, a stand-in's) becomes a Passed error where an hour error is expected.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "velmora_core/error_kit.hpp"

namespace velmora_products::hour {

enum class HourErrorKind : std::uint8_t {
  Hour = 0,    // a text of this library, with its message id
  Passed = 1,  // a text of a lane or a lower layer, as it came
};
inline constexpr std::size_t kHourErrorKindCount = 2;

struct HourTag {};
struct PassedTag {};
using HourText = velmora_core::MessagePayload<HourTag>;
using PassedText = velmora_core::TextPayload<PassedTag>;

class HourError : public velmora_core::VariantError<HourErrorKind, HourText, PassedText> {
 public:
  using VariantError::VariantError;
  HourError(std::string text)  // NOLINT: implicit, a lower layer's text passes through
      : VariantError(PassedText{std::move(text)}) {}
  HourError(const char* text)  // NOLINT: implicit, as above
      : HourError(std::string(text)) {}

  // The display text.
  const std::string& text() const;
  // The message id of an own failure; empty for a passed text.
  velmora_core::messages::MessageId id() const;

  friend bool operator==(const HourError& error, const std::string& text) { return error.text() == text; }
  friend bool operator==(const HourError& error, const char* text) { return error.text() == text; }
};
static_assert(HourError::kKindCount == kHourErrorKindCount);

// "Hour", "Passed".
const char* variant_name(HourErrorKind kind);
// The display text (as HourError::text()).
std::string to_string(const HourError& error);
std::ostream& operator<<(std::ostream& out, const HourError& error);

}  // namespace velmora_products::hour
