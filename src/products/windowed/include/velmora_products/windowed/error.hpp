#pragma once
// WindowedError: the error of the windowed products. Its own failures (kind Other) carry their
// text, made from the library's message table (src/messages.hpp); failures of the core
// constructors, the pipeline's plan load and the volume loaders pass through as those errors and
// print their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_products::windowed {

enum class WindowedErrorKind : std::uint8_t {
  Other = 0,     // a text of this library (or a system error's text)
  Core = 1,      // velmora_core::VelmoraError
  Pipeline = 2,  // velmora_pipeline::PipelineError
  Volume = 3,    // velmora_volumes::VolumeError
};
inline constexpr std::size_t kWindowedErrorKindCount = 4;

struct OtherTag {};
using OtherText = velmora_core::TextPayload<OtherTag>;

class WindowedError : public velmora_core::VariantError<WindowedErrorKind, OtherText, velmora_core::VelmoraError,
                                                        velmora_pipeline::PipelineError, velmora_volumes::VolumeError> {
 public:
  using VariantError::VariantError;

  static WindowedError other(std::string text) { return OtherText{std::move(text)}; }
  static WindowedError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<1>, std::move(e)); }
  static WindowedError pipeline(velmora_pipeline::PipelineError e) {
    return Payload(std::in_place_index<2>, std::move(e));
  }
  static WindowedError volume(velmora_volumes::VolumeError e) { return Payload(std::in_place_index<3>, std::move(e)); }
};
static_assert(WindowedError::kKindCount == kWindowedErrorKindCount);

// "Other", "Core", "Pipeline", "Volume".
const char* variant_name(WindowedErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const WindowedError& error);

}  // namespace velmora_products::windowed
