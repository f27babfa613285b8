/*
 * Renders a SoundingBridgeError as text. std::visit sends the error's payload to the
 * MessageVisitor overload for that alternative. Each overload fills its kind's pattern from
 * messages.hpp with the payload's fields, turning counts into text with arg_text. variant_name
 * looks up a kind's fixed name in kVariantNames.
 */
#include "velmora_sounding/error.hpp"

#include <array>
#include <string>
#include <variant>

#include "messages.hpp"

namespace velmora_sounding::error {
namespace {

namespace msg = velmora_core::messages;
using K = SoundingBridgeError::Kind;

// One name per kind, in the same order as the rows of the message table.
constexpr std::array<const char*, kSoundingBridgeErrorKindCount> kVariantNames = {
    "TooFewValues", "LengthMismatch", "InvalidData", "Profile", "Image", "Io"};
// If a kind is added after Io without raising the count, or Io stops being last, this fails to
// compile.
static_assert(static_cast<std::size_t>(K::Io) + 1 == kSoundingBridgeErrorKindCount,
              "every kind has exactly one payload alternative");

struct MessageVisitor {
  std::string operator()(const bridge_error::TooFewValues& e) const {
    return msg::fill(msg::pattern_of(K::TooFewValues), {e.field, msg::arg_text(e.minimum), msg::arg_text(e.actual)});
  }
  std::string operator()(const bridge_error::LengthMismatch& e) const {
    return msg::fill(msg::pattern_of(K::LengthMismatch), {e.field, msg::arg_text(e.expected), msg::arg_text(e.actual)});
  }
  std::string operator()(const bridge_error::InvalidData& e) const {
    return msg::fill(msg::pattern_of(K::InvalidData), {e.field, e.message});
  }
  std::string operator()(const bridge_error::Profile& e) const {
    // The profile kind's pattern is a bare "{}", so the result is sondrel's own text for the
    // error.
    return msg::fill(msg::pattern_of(K::Profile), {sondrel::profile::to_string(e.error)});
  }
  std::string operator()(const bridge_error::Image& e) const { return msg::fill(msg::pattern_of(K::Image), {e.text}); }
  std::string operator()(const bridge_error::Io& e) const { return msg::fill(msg::pattern_of(K::Io), {e.text}); }
};

}  // namespace

const char* variant_name(SoundingBridgeErrorKind kind) { return msg::kind_name(kVariantNames, kind); }

// The visitor must have an overload for every payload alternative, or std::visit fails to compile.
std::string to_string(const SoundingBridgeError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_sounding::error
