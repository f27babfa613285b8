#pragma once
// WindowedError: the error of the windowed products. Its own failures carry their text, made from
// the library's message table (src/messages.hpp), a system error's text or the renderer's
// display text, under the lanes' kinds (Plan, Input, Output, Worker:
// velmora_products/common/lane_error.hpp); failures of the core constructors, the pipeline's
// plan load and the volume loaders pass through as those errors and print their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_products/common/lane_error.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_products::windowed {

enum class WindowedErrorKind : std::uint8_t {
  Plan = 0,      // the model rule refused the batch
  Input = 1,     // the map geometry unavailable
  Output = 2,    // drawing and writing a map, the batch's folders
  Worker = 3,    // the stage's workers: a fault, an interrupt, a test seam's refusal
  Core = 4,      // velmora_core::VelmoraError
  Pipeline = 5,  // velmora_pipeline::PipelineError
  Volume = 6,    // velmora_volumes::VolumeError
};
inline constexpr std::size_t kWindowedErrorKindCount = 7;

class WindowedError
    : public velmora_core::VariantError<WindowedErrorKind, common::PlanText, common::InputText, common::OutputText,
                                        common::WorkerText, velmora_core::VelmoraError, velmora_pipeline::PipelineError,
                                        velmora_volumes::VolumeError>,
      public common::LaneTextMakers<WindowedError> {
 public:
  using VariantError::VariantError;

  static WindowedError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<4>, std::move(e)); }
  static WindowedError pipeline(velmora_pipeline::PipelineError e) {
    return Payload(std::in_place_index<5>, std::move(e));
  }
  static WindowedError volume(velmora_volumes::VolumeError e) { return Payload(std::in_place_index<6>, std::move(e)); }
};
static_assert(WindowedError::kKindCount == kWindowedErrorKindCount);

// "Plan", "Input", "Output", "Worker", "Core", "Pipeline", "Volume".
const char* variant_name(WindowedErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const WindowedError& error);

}  // namespace velmora_products::windowed
