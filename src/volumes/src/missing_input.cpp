#include "velmora_volumes/missing_input.hpp"

#include <string_view>

namespace velmora_volumes {

namespace {

// The local-archive reader's texts for a setting its source needs and the run does not have
// (velmora_io::earth2_archive::archive_root_for_source): the run's fault, whatever file it asks for.
constexpr std::string_view kUnsetArchiveSettings[] = {
    "VELMORA_EARTH2_ARCHIVE is not set",
    "VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source",
};

bool names_unset_setting(const velmora_io::IoError& error) {
  const std::string* text = error.message();
  if (text == nullptr) return false;
  for (const std::string_view unset : kUnsetArchiveSettings)
    if (*text == unset) return true;
  return false;
}

}  // namespace

bool missing_input(const velmora_io::IoError& error) noexcept {
  using Kind = velmora_io::IoErrorKind;
  switch (error.kind()) {
    case Kind::Download:       // every source failed: the file is not there to be had
    case Kind::FieldNotFound:  // no message of the file matched the selector
    case Kind::Grib:           // the delivered bytes do not decode
      return true;
    // The local archive lacks the file or member; an unset archive setting is the run's.
    case Kind::Earth2Archive: return !names_unset_setting(error);
    case Kind::Core:
    case Kind::Model:
    case Kind::Cache:
    case Kind::UnsupportedStructuredSelector:
    case Kind::MissingGridCoordinates:
    case Kind::Wrf: return false;  // WRF files are not read by this build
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
