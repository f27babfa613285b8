#pragma once
// The error of the fetch, cache and extraction layer. Each variant prints one fixed text; the
// text variants hold the message of the underlying failure, never the failure itself, so an
// IoError has no underlying cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "velmora_core/error.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

enum class IoErrorKind : std::uint8_t {
  Core = 0,                           // VelmoraError; its message unchanged
  Model = 1,                          // catalogue error message, unchanged
  Download = 2,                       // "download client error: {}"
  Cache = 3,                          // "cache error: {}"
  Grib = 4,                           // "grib error: {}"
  Earth2Archive = 5,                  // "earth2 archive error: {}"
  FieldNotFound = 6,                  // "field '{}' was not found in GRIB data"
  UnsupportedStructuredSelector = 7,  // "selector '{}' is not supported by structured GRIB extraction"
  MissingGridCoordinates = 8,         // "grid coordinates could not be derived for selector '{}'"
  Wrf = 9,                            // "wrf error: {}"
};
inline constexpr std::size_t kIoErrorKindCount = 10;

class IoError {
 public:
  static IoError core(velmora_core::VelmoraError error) { return IoError(IoErrorKind::Core, std::move(error)); }
  // The catalogue's error lives above the core library; it is carried as its message text,
  // which is all this error ever prints of it.
  static IoError model(std::string message) { return IoError(IoErrorKind::Model, std::move(message)); }
  static IoError download(std::string message) { return IoError(IoErrorKind::Download, std::move(message)); }
  static IoError cache(std::string message) { return IoError(IoErrorKind::Cache, std::move(message)); }
  static IoError grib(std::string message) { return IoError(IoErrorKind::Grib, std::move(message)); }
  static IoError earth2_archive(std::string message) {
    return IoError(IoErrorKind::Earth2Archive, std::move(message));
  }
  static IoError field_not_found(velmora_core::FieldSelector selector) {
    return IoError(IoErrorKind::FieldNotFound, std::move(selector));
  }
  static IoError unsupported_structured_selector(velmora_core::FieldSelector selector) {
    return IoError(IoErrorKind::UnsupportedStructuredSelector, std::move(selector));
  }
  static IoError missing_grid_coordinates(velmora_core::FieldSelector selector) {
    return IoError(IoErrorKind::MissingGridCoordinates, std::move(selector));
  }
  static IoError wrf(std::string message) { return IoError(IoErrorKind::Wrf, std::move(message)); }

  IoErrorKind kind() const { return kind_; }
  // Core only.
  const velmora_core::VelmoraError* core_error() const { return std::get_if<velmora_core::VelmoraError>(&payload_); }
  // Model, Download, Cache, Grib, Earth2Archive and Wrf: the held message (without the prefix).
  const std::string* message() const { return std::get_if<std::string>(&payload_); }
  // FieldNotFound, UnsupportedStructuredSelector and MissingGridCoordinates.
  const velmora_core::FieldSelector* selector() const {
    return std::get_if<velmora_core::FieldSelector>(&payload_);
  }

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  using Payload = std::variant<velmora_core::VelmoraError, std::string, velmora_core::FieldSelector>;
  IoError(IoErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  IoErrorKind kind_;
  Payload payload_;
};

// "Download", "FieldNotFound", ...
const char* variant_name(IoErrorKind kind);
// The variant's fixed text; selectors in their display form ("temperature@2m_agl").
std::string to_string(const IoError& error);
// "Download(\"...\")", "Core(InvalidGridShape { nx: 3, ny: 2 })",
// "FieldNotFound { selector: FieldSelector { ... } }".
std::string debug_string(const IoError& error);

}  // namespace velmora_io
