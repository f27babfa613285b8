/*
 * Turns an IoError into text and gives access to its payload members. The payload is a variant
 * with one alternative per IoErrorKind. MessageVisitor builds the user-facing message and
 * DebugVisitor a form that starts with the kind's name. message and selector use the HoldsText and
 * HoldsSelector concepts to return the matching member of whichever alternative holds it, or
 * nullptr.
 */
#include "velmora_core/io_error.hpp"

#include <array>
#include <type_traits>

#include "velmora_core/text.hpp"

namespace velmora_io {
namespace {

// The names, one per IoErrorKind, listed in the enum's order. The two static_asserts below tie
// their count to the payload variant and to Wrf being the last kind.
constexpr std::array<const char*, kIoErrorKindCount> kVariantNames = {
    "Core",
    "Model",
    "Download",
    "Cache",
    "Grib",
    "Earth2Archive",
    "FieldNotFound",
    "UnsupportedStructuredSelector",
    "MissingGridCoordinates",
    "Wrf",
};
static_assert(std::variant_size_v<IoError::Payload> == kIoErrorKindCount,
              "every error kind has exactly one payload alternative");
static_assert(static_cast<std::size_t>(IoErrorKind::Wrf) + 1 == kIoErrorKindCount);

std::string selector_text(const velmora_core::FieldSelector& selector) { return velmora_core::to_string(selector); }

// The message of every variant: the core error's and the catalogue's unchanged, the other
// texts behind their variant's prefix, selectors in their display form.
struct MessageVisitor {
  std::string operator()(const io_error::Core& e) const { return velmora_core::to_string(e.error); }
  std::string operator()(const io_error::Model& e) const { return e.text; }
  std::string operator()(const io_error::Download& e) const { return "download client error: " + e.text; }
  std::string operator()(const io_error::Cache& e) const { return "cache error: " + e.text; }
  std::string operator()(const io_error::Grib& e) const { return "grib error: " + e.text; }
  std::string operator()(const io_error::Earth2Archive& e) const { return "earth2 archive error: " + e.text; }
  std::string operator()(const io_error::FieldNotFound& e) const {
    return "field '" + selector_text(e.selector) + "' was not found in GRIB data";
  }
  std::string operator()(const io_error::UnsupportedStructuredSelector& e) const {
    return "selector '" + selector_text(e.selector) + "' is not supported by structured GRIB extraction";
  }
  std::string operator()(const io_error::MissingGridCoordinates& e) const {
    return "grid coordinates could not be derived for selector '" + selector_text(e.selector) + "'";
  }
  std::string operator()(const io_error::Wrf& e) const { return "wrf error: " + e.text; }
};

// The structured form: the variant's name and its payload, by the payload's shape.
template <class P>
concept HoldsSelector = requires(const P& p) {
  p.selector;
};
template <class P>
concept HoldsText = requires(const P& p) {
  p.text;
};

// The member that `get` reads from a payload of a shape it accepts, else nullptr.
template <class Field, class P, class Get>
const Field* held(const P& p, Get get) {
  // Decided at compile time. For a payload without the member, the getter's constraint fails, so
  // is_invocable is false and nullptr is returned instead of a compile error.
  if constexpr (std::is_invocable_v<Get, const P&>)
    return get(p);
  else
    return nullptr;
}

struct DebugVisitor {
  IoErrorKind kind;
  std::string operator()(const io_error::Core& e) const {
    // A Core error prints as its kind name followed by the inner error's debug form in
    // parentheses.
    return std::string(variant_name(kind)) + "(" + velmora_core::debug_string(e.error) + ")";
  }
  // Payloads with a selector print as "Name { selector: ... }" and those with text as "Name(...)"
  // with the text quoted. A payload holding both members would make the two overloads ambiguous.
  template <HoldsSelector P>
  std::string operator()(const P& e) const {
    return std::string(variant_name(kind)) + " { selector: " + velmora_core::debug_string(e.selector) + " }";
  }
  template <HoldsText P>
  std::string operator()(const P& e) const {
    return std::string(variant_name(kind)) + "(" + velmora_core::text::quote_debug(e.text) + ")";
  }
};

}  // namespace

const std::string* IoError::message() const {
  // Returns nullptr for payloads without a text member, such as Core or FieldNotFound.
  return std::visit([](const auto& p) { return held<std::string>(p, [](const HoldsText auto& q) { return &q.text; }); },
                    payload());
}

// Returns nullptr unless the payload holds a selector; for example, a Download error returns
// nullptr.
const velmora_core::FieldSelector* IoError::selector() const {
  auto get = [](const HoldsSelector auto& q) { return &q.selector; };
  return std::visit([&](const auto& p) { return held<velmora_core::FieldSelector>(p, get); }, payload());
}

const char* variant_name(IoErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const IoError& error) { return std::visit(MessageVisitor{}, error.payload()); }

// The generic overloads cannot tell which variant they are printing, so the error's kind supplies
// the name.
std::string debug_string(const IoError& error) { return std::visit(DebugVisitor{error.kind()}, error.payload()); }

}  // namespace velmora_io
