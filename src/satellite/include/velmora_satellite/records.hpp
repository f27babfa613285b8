#pragma once
// The records the satellite batch and the native sequence share with their callers and reports:
// the batch request, one rendered image's artifact with its web-map overlay placement, one
// downloaded channel file, the native sequence request and one native frame. Their JSON forms
// (records_json.hpp) list the members in the order declared here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/utc_time.hpp"
#include "velmora_render/canvas/png.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite {

struct GoesSatelliteBatchRequest {
  std::string satellite;  // satellite id or bucket name: goes19, G18, GOES-16, noaa-goes19
  std::string abi_product;
  std::string domain;
  std::string domain_label;
  std::filesystem::path out_dir;
  std::filesystem::path cache_dir;
  std::vector<std::string> products;  // empty: the default list
  std::optional<std::string> abi_sector;
  std::optional<std::string> skip_scan_id;
  std::array<double, 4> bounds{};  // west, east, south, north in degrees
  std::uint64_t retry_sleep_ms = 0;
  std::uint64_t glm_fetch_count = 0;
  double glm_max_age_min = 0;
  std::uint64_t sequence_count = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t scan_lookback_hours = 0;
  std::uint32_t discovery_retries = 0;
  std::uint32_t glm_lookback_hours = 0;
  std::uint32_t sequence_gif_delay_ms = 0;
  bool use_cache = false;
  bool download_glm = false;
  bool auto_bounds = false;
  bool allow_high_resolution_full_disk = false;
  bool sequence_gif = false;
  std::uint8_t png_compression = 0;  // handed unchanged to the renderer
};

struct GoesImageOverlay {
  std::string overlay_type;
  std::array<double, 4> bounds{};                      // west, east, south, north
  std::array<std::array<double, 2>, 4> coordinates{};  // four corners, longitude then latitude
  double opacity = 1.0;
  velmora_core::UtcTime timestamp;
};

struct GoesSatelliteArtifact {
  std::string product;
  std::string title;
  std::string kind;
  std::optional<std::uint8_t> band;  // null for composites
  std::string satellite;
  velmora_core::UtcTime scan_time_utc;
  velmora_core::UtcTime product_time_utc;
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  std::string resolution;
  std::filesystem::path png_path;
  std::vector<std::string> source_keys;
  velmora_core::UtcTime generated_at_utc;
  GoesImageOverlay mapbox_overlay;
  std::uint64_t timing_ms = 0;
};

struct GoesSourceFile {
  std::string key;
  std::string url;  // the object's address on the store (object_url)
  std::uint64_t size_bytes = 0;
  std::string last_modified;
  std::filesystem::path local_path;
  bool cache_hit = false;
};

// The record of a downloaded object of `bucket`.
tl::expected<GoesSourceFile, SatelliteError> goes_source_file(std::string_view bucket, const DownloadedObject& object);

struct GoesNativeSequenceRequest {
  std::string satellite;
  std::string abi_product;
  std::optional<std::string> sector;
  std::string product;
  std::string domain_slug;
  std::string domain_label;
  double west = 0;
  double east = 0;
  double south = 0;
  double north = 0;
  std::optional<velmora_core::UtcTime> start_time_utc;
  std::optional<velmora_core::UtcTime> end_time_utc;
  std::size_t latest_count = 0;
  std::uint32_t scan_lookback_hours = 0;
  std::optional<std::uint32_t> min_step_minutes;
  double downsample = 1;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::size_t download_workers = 0;  // threads of each scan's downloads; 0: the shared I/O pool
  std::size_t render_workers = 0;
  std::uint32_t discovery_retries = 0;
  std::uint64_t retry_sleep_ms = 0;
  bool use_cache = false;
  velmora_render::PngCompression png_compression = velmora_render::PngCompression::Default;
  std::filesystem::path out_dir;
  std::filesystem::path cache_dir;
};

struct GoesNativeSequenceFrame {
  std::string product;
  std::string kind;
  std::optional<std::uint8_t> band;
  std::string satellite;
  std::string scan_id;
  velmora_core::UtcTime scan_time_utc;
  velmora_core::UtcTime scan_end_time_utc;
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  std::filesystem::path png_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t source_crop_width_px = 0;
  std::size_t source_crop_height_px = 0;
  std::vector<std::string> source_keys;
  std::map<std::uint8_t, GoesSourceFile> channel_files;  // written as {"2": {...}, "13": {...}}
  unsigned __int128 download_ms = 0;
  unsigned __int128 render_ms = 0;
};

}  // namespace velmora_satellite
