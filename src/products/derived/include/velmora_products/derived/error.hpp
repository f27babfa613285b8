#pragma once
// DerivedError: the error of the derived computation, its crops, the native routes and the
// batch. Its own failures carry their text, made from the library's message table
// (src/messages.hpp) or from the renderer's and pipeline's display texts, under the lanes'
// kinds (Plan, Input, Worker: velmora_products/common/lane_error.hpp; drawing and writing a map
// is Render); failures of the core constructors and of the calculation layer pass through and
// print with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kelvor/error.hpp"
#include "velmora_calc/error.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_products/common/lane_error.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_products::derived {

enum class DerivedErrorKind : std::uint8_t {
  Plan = 0,    // a recipe, route, cycle or domain refused
  Input = 1,   // a loaded bundle, slice, field, fetch or run missing
  Worker = 2,  // the render workers: a fault, an interrupt, a test seam's refusal
  Core = 3,    // velmora_core::VelmoraError
  Calc = 4,    // velmora_calc::CalcError
  Grib = 5,    // kelvor::GribError (native field extraction)
  Volume = 6,  // velmora_volumes::VolumeError (native field unpacking)
  Render = 7,  // drawing and writing a map (a renderer error carried as its text, the output folder,
               // the file's identity, the domain slug)
};
inline constexpr std::size_t kDerivedErrorKindCount = 8;

struct DerivedRenderTag {};
using DerivedRenderText = velmora_core::TextPayload<DerivedRenderTag>;

class DerivedError
    : public velmora_core::VariantError<DerivedErrorKind, common::PlanText, common::InputText, common::WorkerText,
                                        velmora_core::VelmoraError, velmora_calc::CalcError, kelvor::GribError,
                                        velmora_volumes::VolumeError, DerivedRenderText>,
      public common::LaneTextMakers<DerivedError> {
 public:
  using VariantError::VariantError;

  static DerivedError core(velmora_core::VelmoraError e) { return Payload(std::in_place_index<3>, std::move(e)); }
  static DerivedError calc(velmora_calc::CalcError e) { return Payload(std::in_place_index<4>, std::move(e)); }
  static DerivedError grib(kelvor::GribError e) { return Payload(std::in_place_index<5>, std::move(e)); }
  static DerivedError volume(velmora_volumes::VolumeError e) { return Payload(std::in_place_index<6>, std::move(e)); }
  static DerivedError render(std::string text) { return DerivedRenderText{std::move(text)}; }
};
static_assert(DerivedError::kKindCount == kDerivedErrorKindCount);

// "Plan", "Input", "Worker", "Core", "Calc", "Grib", "Volume", "Render".
const char* variant_name(DerivedErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const DerivedError& error);

}  // namespace velmora_products::derived
