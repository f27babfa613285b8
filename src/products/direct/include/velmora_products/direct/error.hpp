#pragma once
// DirectError: the error of direct planning, preparation and crops. Its own failures (kind Other)
// carry their text, made from the library's message table (src/messages.hpp); failures of the
// core constructors, the fetch and cache layer and the catalogue pass through as those errors,
// printed with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_models/model_error.hpp"

namespace velmora_products::direct {

enum class DirectErrorKind : std::uint8_t {
  Other = 0,  // a text of this library
  Core = 1,   // velmora_core::VelmoraError (grid shapes, value counts)
  Io = 2,     // velmora_io::IoError (folders, caches, extraction)
  Model = 3,  // velmora_models::ModelError (catalogue)
};
inline constexpr std::size_t kDirectErrorKindCount = 4;

struct OtherTag {};
using OtherText = velmora_core::TextPayload<OtherTag>;

class DirectError : public velmora_core::VariantError<DirectErrorKind, OtherText, velmora_core::VelmoraError,
                                                      velmora_io::IoError, velmora_models::ModelError> {
 public:
  using VariantError::VariantError;

  static DirectError other(std::string text) { return OtherText{std::move(text)}; }
  static DirectError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<1>, std::move(e)); }
  static DirectError io(velmora_io::IoError e) { return Payload(std::in_place_index<2>, std::move(e)); }
  static DirectError model(velmora_models::ModelError e) { return Payload(std::in_place_index<3>, std::move(e)); }
};
static_assert(DirectError::kKindCount == kDirectErrorKindCount);

// "Other", "Core", "Io", "Model".
const char* variant_name(DirectErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const DirectError& error);

}  // namespace velmora_products::direct
