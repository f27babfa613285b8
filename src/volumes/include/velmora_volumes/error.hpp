#pragma once
// VolumeError: the error of the volume decoders, the crops and the volume fetches. Its
// own failures carry their fixed text; failures of the GRIB2 decoder, of the fetch and
// cache layer and of the core constructors pass through as those errors, printed with
// their own texts.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "kelvor/error.hpp"
#include "velmora_core/error.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_volumes {

enum class VolumeErrorKind : std::uint8_t {
  Message = 0,  // a text of this library, e.g. "surface family GRIB had no messages"
  Grib = 1,     // kelvor::GribError, printed as kelvor::to_string
  Io = 2,       // velmora_io::IoError (fetch, cache, archive), printed as its to_string
  Core = 3,     // velmora_core::VelmoraError, printed as its to_string
  Model = 4,    // catalogue error, carried as its message text
};
inline constexpr std::size_t kVolumeErrorKindCount = 5;

class VolumeError {
 public:
  static VolumeError message(std::string text) { return VolumeError(VolumeErrorKind::Message, std::move(text)); }
  static VolumeError model(std::string text) { return VolumeError(VolumeErrorKind::Model, std::move(text)); }
  static VolumeError grib(kelvor::GribError error) { return VolumeError(VolumeErrorKind::Grib, std::move(error)); }
  static VolumeError io(velmora_io::IoError error) { return VolumeError(VolumeErrorKind::Io, std::move(error)); }
  static VolumeError core(velmora_core::VelmoraError error) {
    return VolumeError(VolumeErrorKind::Core, std::move(error));
  }

  VolumeErrorKind kind() const { return kind_; }
  // Message and Model: the text.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const kelvor::GribError* grib_error() const { return std::get_if<kelvor::GribError>(&payload_); }
  const velmora_io::IoError* io_error() const { return std::get_if<velmora_io::IoError>(&payload_); }
  const velmora_core::VelmoraError* core_error() const {
    return std::get_if<velmora_core::VelmoraError>(&payload_);
  }

  friend bool operator==(const VolumeError&, const VolumeError&) = default;

 private:
  using Payload = std::variant<std::string, kelvor::GribError, velmora_io::IoError, velmora_core::VelmoraError>;
  VolumeError(VolumeErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  VolumeErrorKind kind_;
  Payload payload_;
};

// The display text: the own text, or the passed-through error's display text.
std::string to_string(const VolumeError& error);

}  // namespace velmora_volumes
