#pragma once
// Whether a failure means that an input of a map is not there to be had, as against a fault of
// the run itself. The product lanes report a map whose input is missing as a blocker of that map
// and go on with the others; a fault of the run fails the call.
//
// Missing: no source delivered the file (a 404 or any other refused request, a failed transfer,
// after the retries), a message or field is not in the file or its index, a local archive lacks
// the file or member, or the bytes delivered are no readable model file (a damaged download).
// A fault of the run: the fetch or decode cache (its locks, folders, a store that failed), a core
// error (an hour or cycle out of range, a grid shape), a catalogue error, a selector that
// extraction does not serve, a setting the run needs and lacks (VELMORA_EARTH2_ARCHIVE,
// VELMORA_AIFS_INFERENCE_ARCHIVE), a build without WRF support.
#include "velmora_core/io_error.hpp"
#include "velmora_volumes/error.hpp"

namespace velmora_volumes {

bool missing_input(const velmora_io::IoError& error) noexcept;
bool missing_input(const VolumeError& error) noexcept;

}  // namespace velmora_volumes
