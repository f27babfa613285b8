#include "velmora_volumes/error.hpp"

namespace velmora_volumes {

std::string to_string(const VolumeError& error) {
  switch (error.kind()) {
    case VolumeErrorKind::Message:
    case VolumeErrorKind::Model:
      return *error.text();
    case VolumeErrorKind::Grib:
      return kelvor::to_string(*error.grib_error());
    case VolumeErrorKind::Io:
      return velmora_io::to_string(*error.io_error());
    case VolumeErrorKind::Core:
      return velmora_core::to_string(*error.core_error());
  }
  return {};
}

}  // namespace velmora_volumes
