/*
 * Turns a derived-product error into text: `variant_name` looks its kind up in a fixed table of
 * names, and `to_string` visits the error's payload, returning a text payload's own text or
 * formatting a core, calc, GRIB or volume error with that layer's `to_string`.
 */
#include "velmora_products/derived/error.hpp"

#include <array>

namespace velmora_products::derived {
namespace {

// The names follow the order of `DerivedErrorKind`, from Plan to Render; the assert below fails
// the build if Render stops being the last kind counted by `kDerivedErrorKindCount`.
constexpr std::array<const char*, kDerivedErrorKindCount> kVariantNames = {"Plan", "Input", "Worker", "Core",
                                                                           "Calc", "Grib",  "Volume", "Render"};
static_assert(static_cast<std::size_t>(DerivedErrorKind::Render) + 1 == kDerivedErrorKindCount);

struct MessageVisitor {
  template <class Tag>
  std::string operator()(const velmora_core::TextPayload<Tag>& e) const {
    return e.text;
  }
  std::string operator()(const velmora_core::VelmoraError& e) const { return velmora_core::to_string(e); }
  std::string operator()(const velmora_calc::CalcError& e) const { return velmora_calc::to_string(e); }
  std::string operator()(const kelvor::GribError& e) const { return kelvor::to_string(e); }
  std::string operator()(const velmora_volumes::VolumeError& e) const { return velmora_volumes::to_string(e); }
};

}  // namespace

const char* variant_name(DerivedErrorKind kind) { return velmora_core::messages::kind_name(kVariantNames, kind); }

std::string to_string(const DerivedError& error) { return std::visit(MessageVisitor{}, error.payload()); }

}  // namespace velmora_products::derived
