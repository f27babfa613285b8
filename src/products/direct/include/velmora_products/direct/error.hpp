#pragma once
// DirectError: the error of direct planning, preparation, crops and rendering. Its own failures
// carry their text, made from the library's message table (src/messages.hpp) or from the
// renderer's and pipeline's display texts, under the lanes' kinds (Plan, Input, Output,
// Worker: velmora_products/common/lane_error.hpp); failures of the core constructors, the fetch
// and cache layer and the catalogue pass through as those errors, printed with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_models/model_error.hpp"
#include "velmora_products/common/lane_error.hpp"

namespace velmora_products::direct {

enum class DirectErrorKind : std::uint8_t {
  Plan = 0,    // a recipe unknown or unsupported, a plan field without a selector
  Input = 1,   // a fetch, runtime fact, selector or loaded set missing
  Output = 2,  // drawing or writing a map, the domain slug
  Worker = 3,  // the render workers: a fault, an interrupt, a recipe failed on a worker
  Core = 4,    // velmora_core::VelmoraError (grid shapes, value counts)
  Io = 5,      // velmora_io::IoError (folders, caches, extraction)
  Model = 6,   // velmora_models::ModelError (catalogue)
};
inline constexpr std::size_t kDirectErrorKindCount = 7;

class DirectError
    : public velmora_core::VariantError<DirectErrorKind, common::PlanText, common::InputText, common::OutputText,
                                        common::WorkerText, velmora_core::VelmoraError, velmora_io::IoError,
                                        velmora_models::ModelError>,
      public common::LaneTextMakers<DirectError> {
 public:
  using VariantError::VariantError;

  static DirectError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<4>, std::move(e)); }
  static DirectError io(velmora_io::IoError e) { return Payload(std::in_place_index<5>, std::move(e)); }
  static DirectError model(velmora_models::ModelError e) { return Payload(std::in_place_index<6>, std::move(e)); }
};
static_assert(DirectError::kKindCount == kDirectErrorKindCount);

// "Plan", "Input", "Output", "Worker", "Core", "Io", "Model".
const char* variant_name(DirectErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const DirectError& error);

}  // namespace velmora_products::direct
