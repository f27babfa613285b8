/*
 * An hour error carries either its own message (with an id) or text passed through from another
 * layer, and both kinds read out as plain text.
 */
#include "velmora_products/hour/error.hpp"

#include <array>
#include <ostream>

namespace velmora_products::hour {
namespace {

// The static_assert ties this name table to the last enumerator, so adding a kind without a name
// fails to compile.
constexpr std::array<const char*, kHourErrorKindCount> kVariantNames = {"Hour", "Passed"};
static_assert(static_cast<std::size_t>(HourErrorKind::Passed) + 1 == kHourErrorKindCount);

}  // namespace

const std::string& HourError::text() const {
  if (const HourText* own = get<HourText>()) return own->text;
  // Any payload that is not an HourText is read as PassedText.
  return std::get<PassedText>(payload()).text;
}

velmora_core::messages::MessageId HourError::id() const {
  const HourText* own = get<HourText>();
  // Passed-through errors carry no message id, so they report a default-constructed MessageId.
  return own != nullptr ? own->id : velmora_core::messages::MessageId();
}

const char* variant_name(HourErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const HourError& error) { return error.text(); }

std::ostream& operator<<(std::ostream& out, const HourError& error) { return out << error.text(); }

}  // namespace velmora_products::hour
