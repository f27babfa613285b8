/*
 * Builds a GribError from a kind and its fields, and renders it as message text or as a debug
 * form. Rendering uses std::visit over the payload: every alternative with a `text` member goes
 * through one template, and UnsupportedTemplate has its own overload that adds the template
 * number.
 */
#include "kelvor/error.hpp"

#include <array>

#include "messages.hpp"
#include "velmora_core/text.hpp"

namespace kelvor {
namespace {

namespace msg = velmora_core::messages;
using velmora_core::text::quote_debug;

constexpr std::array<const char*, kGribErrorKindCount> kVariantNames = {"Io", "Parse", "Unpack", "UnsupportedTemplate"};
// Checks that UnsupportedTemplate is the last kind, so the kind count matches the payload
// alternatives.
static_assert(static_cast<std::size_t>(GribError::Kind::UnsupportedTemplate) + 1 == kGribErrorKindCount,
              "every kind has exactly one payload alternative");

struct MessageVisitor {
  template <class Text>
  requires requires(const Text& e) { e.text; }
  std::string operator()(const Text& e) const { return msg::fill(msg::pattern_of(kind_of<Text>()), {e.text}); }
  std::string operator()(const grib_error::UnsupportedTemplate& e) const {
    return msg::fill(msg::pattern_of(GribError::Kind::UnsupportedTemplate),
                     {e.detail, msg::arg_text(e.template_number)});
  }

  template <class T>
  static constexpr GribError::Kind kind_of() {
    // The kind is the alternative's index in Payload, so Kind must list its enumerators in the
    // same order as Payload's alternatives.
    return static_cast<GribError::Kind>(GribError::Payload(T{}).index());
  }
};

struct DebugVisitor {
  template <class Text>
  requires requires(const Text& e) { e.text; }
  std::string operator()(const Text& e) const {
    // Gives the kind's variant name followed by the quoted text in parentheses.
    return std::string(variant_name(MessageVisitor::kind_of<Text>())) + "(" + quote_debug(e.text) + ")";
  }
  std::string operator()(const grib_error::UnsupportedTemplate& e) const {
    return "UnsupportedTemplate { template: " + std::to_string(e.template_number) +
           ", detail: " + quote_debug(e.detail) + " }";
  }
};

}  // namespace

GribError::GribError(Kind kind, std::string text, std::uint16_t template_number, std::string detail)
    : VariantError([&]() -> Payload {
        // Only the field the chosen kind uses is moved into the payload.
        switch (kind) {
          case Kind::Io: return grib_error::Io{std::move(text)};
          case Kind::Parse: return grib_error::Parse{std::move(text)};
          case Kind::Unpack: return grib_error::Unpack{std::move(text)};
          case Kind::UnsupportedTemplate: return grib_error::UnsupportedTemplate{template_number, std::move(detail)};
        }
        // Reached only for a value outside the enumerators; it falls back to a Parse error with
        // the text.
        return grib_error::Parse{std::move(text)};
      }()) {}

const char* variant_name(GribError::Kind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const GribError& e) { return std::visit(MessageVisitor{}, e.payload()); }

std::string debug_string(const GribError& e) { return std::visit(DebugVisitor{}, e.payload()); }

}  // namespace kelvor
