/*
 * Turns a CalcError's payload into text. to_string fills the kind's message pattern with the
 * payload's values, debug_string builds a structured form with member names, and variant_name
 * looks the kind up in a fixed name table. Both text functions dispatch with std::visit over the
 * payload, so each payload type needs one overload in each visitor. field_of and message_of pull a
 * single value out of the payloads that carry one and give an empty string for the rest.
 */
#include "velmora_calc/error.hpp"

#include <array>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace velmora_calc {
namespace {

namespace msg = velmora_core::messages;
using velmora_core::text::quote_debug;
using K = CalcError::Kind;

// Names follow Kind's declaration order with Calvane last, which is the position the static_assert
// below checks.
constexpr std::array<const char*, kCalcErrorKindCount> kVariantNames = {
    "LengthMismatch", "EmptyWindowInputs", "InvalidStormMotionPair", "InvalidConfig", "Calvane"};
// Ties the table size to the last kind: a kind added after Calvane without raising
// kCalcErrorKindCount stops compilation here.
static_assert(static_cast<std::size_t>(K::Calvane) + 1 == kCalcErrorKindCount,
              "every kind has exactly one payload alternative");

// One overload per payload alternative; std::visit needs every alternative callable, so a missing
// overload fails to compile.
struct MessageVisitor {
  std::string operator()(const calc_error::LengthMismatch& e) const {
    return msg::fill(msg::pattern_of(K::LengthMismatch), {e.field, msg::arg_text(e.expected), msg::arg_text(e.actual)});
  }
  std::string operator()(const calc_error::EmptyWindowInputs& e) const {
    return msg::fill(msg::pattern_of(K::EmptyWindowInputs), {e.operation});
  }
  // This kind's pattern takes no arguments, so it is returned as it stands instead of being
  // filled.
  std::string operator()(const calc_error::InvalidStormMotionPair&) const {
    return std::string(msg::pattern_of(K::InvalidStormMotionPair));
  }
  std::string operator()(const calc_error::InvalidConfig& e) const {
    return msg::fill(msg::pattern_of(K::InvalidConfig), {e.field, e.reason});
  }
  std::string operator()(const calc_error::Calvane& e) const {
    return msg::fill(msg::pattern_of(K::Calvane), {e.text});
  }
};

struct DebugVisitor {
  // Counts are printed bare with std::to_string and text with quote_debug, so expected 4 and
  // actual 3 appear as "expected: 4, actual: 3".
  std::string operator()(const calc_error::LengthMismatch& e) const {
    return "LengthMismatch { field: " + quote_debug(e.field) + ", expected: " + std::to_string(e.expected) +
           ", actual: " + std::to_string(e.actual) + " }";
  }
  std::string operator()(const calc_error::EmptyWindowInputs& e) const {
    return "EmptyWindowInputs { operation: " + quote_debug(e.operation) + " }";
  }
  std::string operator()(const calc_error::InvalidStormMotionPair&) const { return "InvalidStormMotionPair"; }
  std::string operator()(const calc_error::InvalidConfig& e) const {
    return "InvalidConfig { field: " + quote_debug(e.field) + ", reason: " + quote_debug(e.reason) + " }";
  }
  std::string operator()(const calc_error::Calvane& e) const { return "Calvane(" + quote_debug(e.text) + ")"; }
};

}  // namespace

// Only LengthMismatch and InvalidConfig carry a field; every other payload gives an empty string.
std::string CalcError::field_of(const Payload& payload) {
  if (const auto* e = std::get_if<calc_error::LengthMismatch>(&payload)) return e->field;
  if (const auto* e = std::get_if<calc_error::InvalidConfig>(&payload)) return e->field;
  return {};
}

// Only a Calvane payload carries free text; every other kind gives an empty string.
std::string CalcError::message_of(const Payload& payload) {
  if (const auto* e = std::get_if<calc_error::Calvane>(&payload)) return e->text;
  return {};
}

const char* variant_name(CalcError::Kind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const CalcError& error) { return std::visit(MessageVisitor{}, error.payload()); }

std::string debug_string(const CalcError& error) { return std::visit(DebugVisitor{}, error.payload()); }

}  // namespace velmora_calc
