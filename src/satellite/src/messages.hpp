#pragma once
// Every message text of the GOES satellite code, in one place. One row per value of
// SatelliteMessage, in enum order (checked below); "{}" stands for the next argument, and a
// call's argument count is checked at compile time (velmora_core/error_kit.hpp).
#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/error_kit.hpp"
#include "velmora_satellite/error.hpp"

namespace velmora_satellite::detail {

enum class SatelliteMessage : std::uint8_t {
  // Names
  UnsupportedSatellite,
  // Scaled reads
  EmptyWindow,
  WindowNot2d,
  WindowNot2dHdf5,
  UnsupportedHdf5Type,
  SliceNoPath,
  SliceFallbackFailed,
  // Object store
  ListingRepeatedToken,
  ListingNotUtf8,
  NotSuccess,
  ByteCountMismatch,
  MissingChannel,
  DownloadNotKept,
  GlmNotKept,
  UnsafeKey,
  Endpoint,
  // Discovery
  NoCompleteChannelSet,
  NoCompleteScan,
  WindowOneBound,
  WindowEndBeforeStart,
  NoCompleteGroups,
  NoCompleteScans,
  // Lock of the GLM folder
  GlmLockTimedOut,
  GlmLockNotRegular,
  // Parallel downloads
  WorkerPanicked,
  // Scenes and fixed-grid navigation
  EmptyFixedGridAxes,
  VariableNotFound,
  MissingProjectionAttribute,
  FieldLength,
  FieldShape,
  WindowLength,
  WindowShape,
  // Band maps and RGB composites
  ChannelOutOfRange,
  MissingChannelPath,
  MissingChannelValue,
  // Products and rendering one product
  UnknownProduct,
  MissingDownloaded,
  MissingBaseChannel,
  NoSceneBounds,
  NativeShapeInvalid,
  // The batch
  BatchBounds,
  UnsupportedSector,
  FullDiskHighResolution,
  DiscoveryEmpty,
  DownloadsEmpty,
  CreateFolder,
  // The sequence GIF
  GifNoArtifacts,
  GifTooFewFrames,
  GifFrameTooLarge,
  GifEncode,
  PngFrameDecode,
  // Native sequences
  NativeBoundsNotFinite,
  NativeLatitudes,
  NativeDownsample,
  NativeMissingDownloaded,
  NativeNotVisible,
  NativeLongitudeMiss,
  NativeLatitudeMiss,
  NativeOutputTooLarge,
  NativeOutsideSource,
  NativeWindowExceedsGrid,
  NativeImage,
  Count
};

inline constexpr velmora_core::messages::Table<SatelliteMessage> kSatelliteMessages = {{
    // the satellite text as the caller gave it
    {SatelliteMessage::UnsupportedSatellite, "unsupported GOES satellite: {}"},
    // the name, the two counts
    {SatelliteMessage::EmptyWindow, "empty NetCDF window requested for {}: y_count={} x_count={}"},
    // the name, the dimension sizes as [a, b, c]
    {SatelliteMessage::WindowNot2d, "window reads require a 2D variable; {} has shape {}"},
    {SatelliteMessage::WindowNot2dHdf5, "window reads require a 2D HDF5 dataset; {} has shape {}"},
    // the dataset's name, the reader's description of its type
    {SatelliteMessage::UnsupportedHdf5Type, "unsupported HDF5 numeric dataset type for {}: {}"},
    // the name
    {SatelliteMessage::SliceNoPath, "failed to read {} slice and file path is unavailable"},
    // the name, the facade's text, the fallback's text
    {SatelliteMessage::SliceFallbackFailed, "failed to read {} slice through hollin ({}); HDF5 fallback failed: {}"},
    // the bucket, the prefix, the token
    {SatelliteMessage::ListingRepeatedToken,
     "listing of bucket {} prefix {} returned the continuation token \"{}\" a second time; the listing would "
     "never end"},
    // the URL
    {SatelliteMessage::ListingNotUtf8, "listing body from {} is not valid UTF-8"},
    // the status line, the URL
    {SatelliteMessage::NotSuccess, "unexpected answer {} for {}: only a 2xx answer carries the object"},
    // the key, the listed size, the bytes received
    {SatelliteMessage::ByteCountMismatch, "downloaded byte count mismatch for {}: expected {}, got {}"},
    // the channel with at least two digits
    {SatelliteMessage::MissingChannel, "missing ABI C{} in discovered scan"},
    // the path the download would have been kept at, the file system's text
    {SatelliteMessage::DownloadNotKept,
     "  satellite cache could not keep {}; the downloaded file is used from memory: {}"},
    // the GLM file, folder or lock that could not be kept, the file system's text (or the lock's)
    {SatelliteMessage::GlmNotKept, "  satellite cache could not keep {}; the GLM files are used from memory: {}"},
    // the key, the folder it must stay in
    {SatelliteMessage::UnsafeKey, "refusing GOES object key {}: an absolute key or a \"..\" segment would leave {}"},
    // the endpoint setting's own message
    {SatelliteMessage::Endpoint, "{}"},
    {SatelliteMessage::NoCompleteChannelSet, "listed recent ABI hours but did not find a complete channel set"},
    // the product, the channel list as [1, 2, 3], the last attempt's text
    {SatelliteMessage::NoCompleteScan, "no complete GOES ABI scan found for {} channels {}: {}"},
    {SatelliteMessage::WindowOneBound, "provide both start_time_utc and end_time_utc, or neither"},
    {SatelliteMessage::WindowEndBeforeStart, "--end must be after --start"},
    {SatelliteMessage::NoCompleteGroups, "listed ABI hours but found no complete scan/channel groups"},
    // the product, the channel list, the last attempt's text
    {SatelliteMessage::NoCompleteScans, "no complete GOES ABI scans found for {} channels {}: {}"},
    // the lock file
    {SatelliteMessage::GlmLockTimedOut, "timed out waiting for the GLM folder lock {}"},
    {SatelliteMessage::GlmLockNotRegular,
     "GLM folder lock {} is not a regular file; remove it or use another cache_dir"},
    // the exception's text
    {SatelliteMessage::WorkerPanicked, "worker panicked: {}"},
    // the file
    {SatelliteMessage::EmptyFixedGridAxes, "GOES ABI file has empty fixed grid axes: {}"},
    // the variable
    {SatelliteMessage::VariableNotFound, "variable not found: {}"},
    // the attribute
    {SatelliteMessage::MissingProjectionAttribute, "missing numeric projection attribute: {}"},
    // the variable, its value count or shape as [a, b], the grid's nx and ny
    {SatelliteMessage::FieldLength, "GOES ABI variable {} length {} does not match grid {}x{}"},
    {SatelliteMessage::FieldShape, "GOES ABI variable {} shape {} does not match grid {}x{}"},
    // the variable, its value count or shape, the window's width and height
    {SatelliteMessage::WindowLength, "GOES ABI variable {} window length {} does not match grid {}x{}"},
    {SatelliteMessage::WindowShape, "GOES ABI variable {} window shape {} does not match grid {}x{}"},
    // the channel as given
    {SatelliteMessage::ChannelOutOfRange, "GOES ABI channel out of range: {}"},
    // the channel with two digits, the composite's slug
    {SatelliteMessage::MissingChannelPath, "missing GOES ABI channel C{} path for {}"},
    // the channel with two digits, the pixel index
    {SatelliteMessage::MissingChannelValue, "missing C{} value at index {}"},
    // the text as passed
    {SatelliteMessage::UnknownProduct, "unknown GOES satellite product: {}"},
    // the channel with two digits
    {SatelliteMessage::MissingDownloaded, "missing downloaded ABI C{}"},
    // the channel with two digits, the product slug
    {SatelliteMessage::MissingBaseChannel, "missing GOES ABI base channel C{} for {}"},
    // the file
    {SatelliteMessage::NoSceneBounds, "could not infer GOES scene bounds from {}"},
    {SatelliteMessage::NativeShapeInvalid, "GOES ABI native fixed grid shape is invalid for {}"},
    {SatelliteMessage::BatchBounds,
     "bounds must be finite [west,east,south,north] with valid latitudes and south < north"},
    // the sector text trimmed
    {SatelliteMessage::UnsupportedSector,
     "unsupported GOES ABI sector '{}', expected conus, full_disk, meso1, or meso2"},
    // the channels with two digits joined by ",C"
    {SatelliteMessage::FullDiskHighResolution,
     "full-disk GOES channels C{} are high-resolution and can require very large memory; request lower-resolution "
     "IR/RGB products or set allow_high_resolution_full_disk=true"},
    {SatelliteMessage::DiscoveryEmpty, "GOES ABI discovery returned no scans"},
    {SatelliteMessage::DownloadsEmpty, "GOES ABI downloads are empty"},
    // the folder, the system's text
    {SatelliteMessage::CreateFolder, "cannot create '{}': {}"},
    {SatelliteMessage::GifNoArtifacts, "cannot build GOES sequence GIF without artifacts"},
    {SatelliteMessage::GifTooFewFrames, "GOES sequence GIF requires at least two frames for one product"},
    // the PNG, its width and height
    {SatelliteMessage::GifFrameTooLarge, "GIF frame {} is {}x{} pixels; a GIF frame is at most 65535 pixels on a side"},
    // the encoder's text
    {SatelliteMessage::GifEncode, "GIF encoding failed: {}"},
    // the PNG, the decoder's text
    {SatelliteMessage::PngFrameDecode, "cannot decode PNG frame {}: {}"},
    {SatelliteMessage::NativeBoundsNotFinite, "GOES native sequence bounds must be finite"},
    {SatelliteMessage::NativeLatitudes, "GOES native sequence latitude bounds are invalid"},
    {SatelliteMessage::NativeDownsample, "--downsample must be finite and >= 1"},
    // the channel with two digits
    {SatelliteMessage::NativeMissingDownloaded, "missing downloaded C{}"},
    {SatelliteMessage::NativeNotVisible, "requested bounds are not visible in the GOES fixed grid scene"},
    {SatelliteMessage::NativeLongitudeMiss, "requested longitude bounds miss GOES x scan axis"},
    {SatelliteMessage::NativeLatitudeMiss, "requested latitude bounds miss GOES y scan axis"},
    {SatelliteMessage::NativeOutputTooLarge, "GOES native crop output is too large"},
    // the product slug, the channel with two digits
    {SatelliteMessage::NativeOutsideSource, "output crop for {} falls outside C{} source grid"},
    // first column, end column, first row, end row, the grid's nx and ny
    {SatelliteMessage::NativeWindowExceedsGrid, "GOES ABI window {}..{} x {}..{} exceeds grid {}x{}"},
    // width, height
    {SatelliteMessage::NativeImage, "failed to create GOES native crop image {}x{}"},
}};
static_assert(velmora_core::messages::rows_in_order(kSatelliteMessages));

constexpr const auto& message_table(SatelliteMessage) { return kSatelliteMessages; }

template <SatelliteMessage M, class... Args>
std::string message_text(const Args&... args) {
  return velmora_core::messages::format_message<M>(args...);
}

template <SatelliteMessage M, class... Args>
tl::unexpected<SatelliteError> message_error(const Args&... args) {
  return tl::unexpected(SatelliteError::message(message_text<M>(args...)));
}

}  // namespace velmora_satellite::detail
