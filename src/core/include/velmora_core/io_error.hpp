#pragma once
// The error of the fetch, cache and extraction layer, one payload record per variant. Each
// variant prints one fixed text (io_error.cpp); the text variants hold the message of the
// underlying failure, never the failure itself, so an IoError has no underlying cause.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "velmora_core/error.hpp"
#include "velmora_core/error_kit.hpp"
#include "velmora_core/selectors.hpp"

namespace velmora_io {

// Kinds in declaration order; the numeric value is the variant's position.
enum class IoErrorKind : std::uint8_t {
  Core = 0,                           // a core error
  Model = 1,                          // a catalogue error's text
  Download = 2,                       // the download client's text
  Cache = 3,                          // the cache's text
  Grib = 4,                           // the GRIB decoder's text
  Earth2Archive = 5,                  // the forecast-archive reader's text
  FieldNotFound = 6,                  // a selector that no GRIB message matched
  UnsupportedStructuredSelector = 7,  // a selector that structured extraction does not serve
  MissingGridCoordinates = 8,         // a selector whose grid has no coordinates
  Wrf = 9,                            // the WRF reader's text
};
inline constexpr std::size_t kIoErrorKindCount = 10;

// Payload records, one per kind, named after the kind.
namespace io_error {
struct Core {
  velmora_core::VelmoraError error;
  bool operator==(const Core&) const = default;
};
// The records of a selector that extraction could not serve.
template <class Tag>
struct SelectorPayload {
  velmora_core::FieldSelector selector;
  bool operator==(const SelectorPayload&) const = default;
};
// The text kinds hold the underlying failure's message, without the kind's prefix.
using Model = velmora_core::TextPayload<struct ModelTag>;
using Download = velmora_core::TextPayload<struct DownloadTag>;
using Cache = velmora_core::TextPayload<struct CacheTag>;
using Grib = velmora_core::TextPayload<struct GribTag>;
using Earth2Archive = velmora_core::TextPayload<struct Earth2ArchiveTag>;
using FieldNotFound = SelectorPayload<struct FieldNotFoundTag>;
using UnsupportedStructuredSelector = SelectorPayload<struct UnsupportedStructuredSelectorTag>;
using MissingGridCoordinates = SelectorPayload<struct MissingGridCoordinatesTag>;
using Wrf = velmora_core::TextPayload<struct WrfTag>;
}  // namespace io_error

class IoError : public velmora_core::VariantError<IoErrorKind, io_error::Core, io_error::Model, io_error::Download,
                                                  io_error::Cache, io_error::Grib, io_error::Earth2Archive,
                                                  io_error::FieldNotFound, io_error::UnsupportedStructuredSelector,
                                                  io_error::MissingGridCoordinates, io_error::Wrf> {
 public:
  using VariantError::VariantError;

  static IoError core(velmora_core::VelmoraError error) { return io_error::Core{std::move(error)}; }
  // The catalogue's error lives above the core library; it is carried as its message text,
  // which is all this error ever prints of it.
  static IoError model(std::string message) { return io_error::Model{std::move(message)}; }
  static IoError download(std::string message) { return io_error::Download{std::move(message)}; }
  static IoError cache(std::string message) { return io_error::Cache{std::move(message)}; }
  static IoError grib(std::string message) { return io_error::Grib{std::move(message)}; }
  static IoError earth2_archive(std::string message) { return io_error::Earth2Archive{std::move(message)}; }
  static IoError field_not_found(velmora_core::FieldSelector selector) {
    return io_error::FieldNotFound{std::move(selector)};
  }
  static IoError unsupported_structured_selector(velmora_core::FieldSelector selector) {
    return io_error::UnsupportedStructuredSelector{std::move(selector)};
  }
  static IoError missing_grid_coordinates(velmora_core::FieldSelector selector) {
    return io_error::MissingGridCoordinates{std::move(selector)};
  }
  static IoError wrf(std::string message) { return io_error::Wrf{std::move(message)}; }

  // Core only.
  const velmora_core::VelmoraError* core_error() const {
    const auto* core = get<io_error::Core>();
    return core ? &core->error : nullptr;
  }
  // Model, Download, Cache, Grib, Earth2Archive and Wrf: the held message (without the prefix).
  const std::string* message() const;
  // FieldNotFound, UnsupportedStructuredSelector and MissingGridCoordinates.
  const velmora_core::FieldSelector* selector() const;
};

// "Download", "FieldNotFound", ...
const char* variant_name(IoErrorKind kind);
// The variant's fixed text; selectors in their display form ("temperature@2m_agl").
std::string to_string(const IoError& error);
// "Download(\"...\")", "Core(InvalidGridShape { nx: 3, ny: 2 })",
// "FieldNotFound { selector: FieldSelector { ... } }".
std::string debug_string(const IoError& error);

}  // namespace velmora_io
