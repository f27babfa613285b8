#pragma once
// DerivedError: the error of the derived computation, its crops and the native routes. Its own
// failures (kind Other) carry their text, made from the library's message table
// (src/messages.hpp); failures of the core constructors and of the calculation layer pass
// through and print with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_calc/error.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"

namespace velmora_products::derived {

enum class DerivedErrorKind : std::uint8_t {
  Other = 0,  // a text of this library
  Core = 1,   // velmora_core::VelmoraError
  Calc = 2,   // velmora_calc::CalcError
};
inline constexpr std::size_t kDerivedErrorKindCount = 3;

struct DerivedOtherTag {};
using DerivedOtherText = velmora_core::TextPayload<DerivedOtherTag>;

class DerivedError : public velmora_core::VariantError<DerivedErrorKind, DerivedOtherText, velmora_core::VelmoraError,
                                                       velmora_calc::CalcError> {
 public:
  using VariantError::VariantError;

  static DerivedError other(std::string text) { return DerivedOtherText{std::move(text)}; }
  static DerivedError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<1>, std::move(e)); }
  static DerivedError calc(velmora_calc::CalcError e) { return Payload(std::in_place_index<2>, std::move(e)); }
};
static_assert(DerivedError::kKindCount == kDerivedErrorKindCount);

// "Other", "Core", "Calc".
const char* variant_name(DerivedErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const DerivedError& error);

}  // namespace velmora_products::derived
