#include "velmora_volumes/missing_input.hpp"

namespace velmora_volumes {

bool missing_input(const velmora_io::IoError& error) noexcept {
  using Kind = velmora_io::IoErrorKind;
  switch (error.kind()) {
    case Kind::Download:       // every source failed: the file is not there to be had
    case Kind::FieldNotFound:  // no message of the file matched the selector
    case Kind::Grib:           // the delivered bytes do not decode
    case Kind::Earth2Archive:  // the local archive lacks the file or member
    case Kind::Wrf: return true;
    case Kind::Core:
    case Kind::Model:
    case Kind::Cache:
    case Kind::UnsupportedStructuredSelector:
    case Kind::MissingGridCoordinates: return false;
  }
  return false;
}

bool missing_input(const VolumeError& error) noexcept {
  switch (error.kind()) {
    case VolumeErrorKind::Message:  // the file lacks messages or levels a volume needs
    case VolumeErrorKind::Grib: return true;
    case VolumeErrorKind::Io: return missing_input(*error.get<volume_error::Io>());
    case VolumeErrorKind::Core:
    case VolumeErrorKind::Model: return false;
  }
  return false;
}

}  // namespace velmora_volumes
