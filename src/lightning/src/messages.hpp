#pragma once
// Every message text of GLM flash collection, in one place. One row per value of
// LightningMessage, in enum order (checked below); "{}" stands for the next argument, and a
// call's argument count is checked at compile time (velmora_core/error_kit.hpp).
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/error_kit.hpp"
#include "velmora_lightning/error.hpp"

namespace velmora_lightning::detail {

enum class LightningMessage : std::uint8_t {
  NoNcFiles,
  NoStartTime,
  InvalidBounds,
  DataDirNotFound,
  CreateFolder,
  InFile,
  NoReadableFile,
  SameScan,
  ListFolder,
  NcFilesInSubfolder,
  OffsetUnits,
  ScanOutOfRange,
  FlashTimeOutOfRange,
  FileLimit,
  NotInLayout,
  Unlisted,
  TooDeep,
  FolderUnreadable,
  EntryUnreadable,
  Count
};

inline constexpr velmora_core::messages::Table<LightningMessage> kLightningMessages = {{
    // the folder as given
    {LightningMessage::NoNcFiles, "no .nc GLM files found in {}"},
    // the file's path
    {LightningMessage::NoStartTime, "could not resolve GLM file start time from {}"},
    {LightningMessage::InvalidBounds,
     "bounds must be finite [west,east,south,north] values with south < north and valid latitudes"},
    // the folder as given
    {LightningMessage::DataDirNotFound, "GLM data dir not found: {}"},
    // the folder, the system's text
    {LightningMessage::CreateFolder, "cannot create '{}': {}"},
    // the file's path, the netCDF facade's text ("variable not found: flash_lat")
    {LightningMessage::InFile, "{}: {}"},
    // the folder as given, then "{file}: {reason}" of each file joined by "; "
    {LightningMessage::NoReadableFile, "no readable GLM file in {}: {}"},
    // the file kept, the platform, the scan's start and end
    {LightningMessage::SameScan, "same scan as {} ({} {} to {}), counted once"},
    // the folder as given, the system's text
    {LightningMessage::ListFolder, "cannot read the GLM folder '{}': {}"},
    // the folder as given, the first folder below it that holds .nc files
    {LightningMessage::NcFilesInSubfolder,
     "no .nc GLM files found in {}, but its subfolder {} holds some: give that folder as data_dir (--data-dir), "
     "or keep the files in the bucket's GLM-L2-LCFA/YYYY/DDD/HH/ folders, which are read"},
    // the units as the file gives them, the variable
    {LightningMessage::OffsetUnits,
     "the units '{}' of {} are not read as a time: expected seconds, milliseconds, microseconds, minutes, hours "
     "or days, optionally 'since' a date-time such as 2025-04-07 13:00:20"},
    // the scan's start as RFC 3339 text, the years a file's times may lie in
    {LightningMessage::ScanOutOfRange, "the scan's start {} lies outside {}: the file's times are not read"},
    // the flash's index, the offset variable, its value, its units as given, the epoch, the years
    {LightningMessage::FlashTimeOutOfRange,
     "flash {} of {} is {} in units '{}' from {}, which lies outside {}: the file's times are not read"},
    // how many files were read
    {LightningMessage::FileLimit,
     "not read: the {} newest GLM files of the folder were read, the most one run reads (newest by the scan start "
     "in the file name, else by the hour folder)"},
    {LightningMessage::NotInLayout,
     "not read: only the .nc files at the top of the folder and in the bucket's hour folders "
     "([GLM-L2-LCFA/]YYYY/DDD/HH/) are read"},
    // the most entries listed
    {LightningMessage::Unlisted,
     "not searched: the listing of the GLM folder stopped here after {} entries, so the .nc files of this folder, "
     "of older hour folders and of other subfolders are not named"},
    // the most folder levels listed
    {LightningMessage::TooDeep,
     "not searched: this folder lies {} folders or more below the GLM folder, so .nc files in it are not named"},
    // the system's text
    {LightningMessage::FolderUnreadable,
     "not searched: the folder cannot be read ({}), so .nc files in it are not named"},
    // the system's text
    {LightningMessage::EntryUnreadable,
     "not searched to the end: an entry of this folder cannot be read ({}), so .nc files past it are not named"},
}};
static_assert(velmora_core::messages::rows_in_order(kLightningMessages));

constexpr const auto& message_table(LightningMessage) { return kLightningMessages; }

template <LightningMessage M, class... Args>
tl::unexpected<LightningError> message_error(const Args&... args) {
  return tl::unexpected(LightningError::message(velmora_core::messages::format_message<M>(args...)));
}

}  // namespace velmora_lightning::detail
