#pragma once
// PipelineError: the error of the plan fetch, the severe timing, the lane texts, the heavy-cell
// guard and the run resolution. Its own failures ("other") carry their text; failures of the
// core constructors, the fetch layer, the volume decoders and the catalogue pass through as
// those errors, printed with their own texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "velmora_core/error.hpp"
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

class PipelineError {
 public:
  // Alternatives in the order of PipelineErrorKind.
  using Payload = std::variant<std::string, velmora_core::VelmoraError, velmora_io::IoError,
                               velmora_volumes::VolumeError, velmora_models::ModelError>;

  static PipelineError other(std::string text) { return PipelineError(std::move(text)); }
  static PipelineError core(velmora_core::VelmoraError e) { return PipelineError(std::move(e)); }
  static PipelineError io(velmora_io::IoError e) { return PipelineError(std::move(e)); }
  static PipelineError volume(velmora_volumes::VolumeError e) { return PipelineError(std::move(e)); }
  static PipelineError model(velmora_models::ModelError e) { return PipelineError(std::move(e)); }

  PipelineErrorKind kind() const { return static_cast<PipelineErrorKind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }

  friend bool operator==(const PipelineError&, const PipelineError&) = default;

 private:
  template <class T>
  explicit PipelineError(T&& payload) : payload_(std::in_place_type<std::remove_cvref_t<T>>, std::forward<T>(payload)) {}
  Payload payload_;
};

// "Other", "Core", "Io", "Volume", "Model".
const char* variant_name(PipelineErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const PipelineError& error);

}  // namespace velmora_pipeline
