#pragma once
// VolumeError: the error of the volume decoders, the crops and the volume fetches, one payload
// record per variant. Its own failures carry a text from the library's message table
// (src/volumes/src/messages.hpp); failures of the GRIB2 decoder, of the fetch and cache layer
// and of the core constructors pass through as those errors, printed with their own texts, and
// a catalogue failure passes through as its text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kelvor/error.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_volumes {

// Kinds in declaration order; the numeric value is the variant's position.
enum class VolumeErrorKind : std::uint8_t {
  Message = 0,  // a text of this library, e.g. "surface family GRIB had no messages"
  Grib = 1,     // kelvor::GribError, printed as kelvor::to_string
  Io = 2,       // velmora_io::IoError (fetch, cache, archive), printed as its to_string
  Core = 3,     // velmora_core::VelmoraError, printed as its to_string
  Model = 4,    // catalogue error, carried as its message text
};

namespace volume_error {
using Message = velmora_core::TextPayload<struct MessageTag>;
using Grib = kelvor::GribError;
using Io = velmora_io::IoError;
using Core = velmora_core::VelmoraError;
using Model = velmora_core::TextPayload<struct ModelTag>;
}  // namespace volume_error

class VolumeError : public velmora_core::VariantError<VolumeErrorKind, volume_error::Message, volume_error::Grib,
                                                      volume_error::Io, volume_error::Core, volume_error::Model> {
 public:
  using Kind = VolumeErrorKind;

  // From any payload record (or a Payload).
  using VariantError::VariantError;

  // The library's own texts are made from its message table (detail::message_error).
  static VolumeError message(std::string text) { return volume_error::Message{std::move(text)}; }
  static VolumeError model(std::string text) { return volume_error::Model{std::move(text)}; }
  static VolumeError grib(kelvor::GribError error) { return volume_error::Grib{std::move(error)}; }
  static VolumeError io(velmora_io::IoError error) { return volume_error::Io{std::move(error)}; }
  static VolumeError core(velmora_core::VelmoraError error) { return volume_error::Core{std::move(error)}; }

  friend bool operator==(const VolumeError&, const VolumeError&) = default;
};

inline constexpr std::size_t kVolumeErrorKindCount = VolumeError::kKindCount;

// The variant's name ("Message", "Grib", ...).
const char* variant_name(VolumeErrorKind kind);
// The display text: the own text, or the passed-through error's display text.
std::string to_string(const VolumeError& error);

}  // namespace velmora_volumes
