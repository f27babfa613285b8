#pragma once
// PipelineError: the error of the plan fetch, the severe timing, the lane texts, the heavy-domain
// guard and the run resolution. Its own failures (kind Other) carry their text, made from the
// pipeline's message table (src/messages.hpp); failures of the core constructors, the fetch layer,
// the volume decoders and the catalogue pass through as those errors, printed with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_pipeline {

enum class PipelineErrorKind : std::uint8_t {
  Other = 0,   // a text of this library
  Core = 1,    // velmora_core::VelmoraError
  Io = 2,      // velmora_io::IoError (fetch, caches, archive)
  Volume = 3,  // velmora_volumes::VolumeError
  Model = 4,   // velmora_models::ModelError (catalogue, latest-run discovery)
};
inline constexpr std::size_t kPipelineErrorKindCount = 5;

struct OtherTag {};
using OtherText = velmora_core::TextPayload<OtherTag>;

class PipelineError
    : public velmora_core::VariantError<PipelineErrorKind, OtherText, velmora_core::VelmoraError, velmora_io::IoError,
                                        velmora_volumes::VolumeError, velmora_models::ModelError> {
 public:
  using VariantError::VariantError;

  static PipelineError other(std::string text) { return OtherText{std::move(text)}; }
  static PipelineError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<1>, std::move(e)); }
  static PipelineError io(velmora_io::IoError e) { return Payload(std::in_place_index<2>, std::move(e)); }
  static PipelineError volume(velmora_volumes::VolumeError e) { return Payload(std::in_place_index<3>, std::move(e)); }
  static PipelineError model(velmora_models::ModelError e) { return Payload(std::in_place_index<4>, std::move(e)); }
};
static_assert(PipelineError::kKindCount == kPipelineErrorKindCount);

// "Other", "Core", "Io", "Volume", "Model".
const char* variant_name(PipelineErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const PipelineError& error);

}  // namespace velmora_pipeline
