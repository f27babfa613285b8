#pragma once
// The satellite batch: one call finds the newest complete ABI scans of one satellite and
// sector, downloads their channel files, optionally fetches recent GLM lightning files, renders
// every requested product of every scan to PNG, optionally assembles the sequence GIF, and
// writes the report "velmora_satellite_report.json" beside the images (returning the same
// report). Everything runs on the calling thread, in this order; the first failure ends the run
// with its message and no report is written (files already written stay).
//
//   bounds      finite, south in [-90, 90], north in [-90, 90], south < north (west and east
//               are not checked)
//   product id  from the sector shortcut when one is given ("ABI-L2-CMIP" + C, F, M, M1, M2),
//               else the request's ABI product trimmed
//   products    parsed in order, repeats of a slug dropped; channels = their union, ascending
//   full disk   a product id ending in F refuses channels 1, 2, 3 and 5 unless allowed
//   skip        a newest scan whose id equals skip_scan_id ends the run with a skipped report
//               (nothing downloaded, rendered or written)
//   folders     {out_dir}/satellite/{satellite}/{domain}/{stamp}/ for one scan, or
//               .../sequence_{stamp}/ with one folder per scan (its own start stamp), the GIF
//               and the report, for several; {stamp} is the newest scan's start
//
// The GLM overlay of a sequence: each frame draws the flashes that started before the next
// scan's start, aged against the latest of those; the newest frame draws them all. (One set
// aged against the newest flash on every frame would show older frames lightning that came
// after them.)

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_satellite {

inline constexpr const char* kSatelliteReportName = "velmora_satellite_report.json";

struct GoesSatelliteBatchTiming {
  unsigned __int128 discovery_ms = 0;
  unsigned __int128 abi_download_ms = 0;
  unsigned __int128 glm_download_ms = 0;
  unsigned __int128 render_ms = 0;
  unsigned __int128 total_ms = 0;
};

struct GoesSatelliteBatchReport {
  bool ok = true;
  bool skipped = false;
  velmora_core::UtcTime generated_at_utc;
  std::string satellite;
  std::string source_bucket;
  std::string abi_product;
  std::string abi_sector;
  std::string scan_id;
  velmora_core::UtcTime scan_time_utc;
  velmora_core::UtcTime scan_end_time_utc;
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::string> products;
  std::vector<std::string> source_keys;
  std::vector<std::string> glm_source_keys;
  std::map<std::uint8_t, GoesSourceFile> channel_files;  // {"1": ..., "2": ..., "13": ...}
  std::vector<GoesSatelliteArtifact> artifacts;
  std::optional<std::filesystem::path> sequence_gif_path;  // the key is left out when absent
  std::optional<std::filesystem::path> report_path;        // null in a skipped report
  GoesSatelliteBatchTiming timing;
};

// Folder-safe text: ASCII letters lower-cased, digits kept, every run of other characters one
// "_", "_" trimmed at both ends; "default" when nothing is left.
std::string sanitize_component(std::string_view text);

// The ABI product id listed (see the top of this file); "unsupported GOES ABI sector '{}',
// expected conus, full_disk, meso1, or meso2" for a sector text outside the table.
tl::expected<std::string, SatelliteError> resolve_abi_product(const std::optional<std::string>& abi_sector,
                                                              std::string_view abi_product);

// "mesoscale_1", "mesoscale_2", "conus", "full_disk", "mesoscale" or "unknown" for a product id.
std::string abi_sector_label(std::string_view product_id);

// The flashes a frame draws: those that started before `next_scan_start` (all of them when
// absent), with the first and last times of the kept ones.
velmora_lightning::CollectedGlmFlashes glm_flashes_of_frame(const velmora_lightning::CollectedGlmFlashes& all,
                                                            std::optional<velmora_core::UtcTime> next_scan_start);

// The run's checks of the request alone (bounds, sector or product id, products, full-disk guard,
// satellite), in the run's order and with its texts; nothing is fetched or created. A request
// that passes may still fail in the run (discovery, downloads, folders, renders).
tl::expected<void, SatelliteError> check_goes_satellite_batch_request(const GoesSatelliteBatchRequest& request);

// The run with the process's HTTP client and clock.
tl::expected<GoesSatelliteBatchReport, SatelliteError> run_goes_satellite_batch(
    const GoesSatelliteBatchRequest& request);
// The run with a given client (its transport and sleeps) and clock ("now" of discovery and of
// the report).
tl::expected<GoesSatelliteBatchReport, SatelliteError> run_goes_satellite_batch(
    const GoesSatelliteBatchRequest& request, const trevan_core::DownloadClient& client, const UtcClock& clock);

}  // namespace velmora_satellite

namespace velmora_core::json {

template <>
struct Codec<velmora_satellite::GoesSatelliteBatchTiming> : RecordCodec<velmora_satellite::GoesSatelliteBatchTiming> {
  static const RecordSpec<velmora_satellite::GoesSatelliteBatchTiming>& spec();
};
template <>
struct Codec<velmora_satellite::GoesSatelliteBatchReport> : RecordCodec<velmora_satellite::GoesSatelliteBatchReport> {
  static const RecordSpec<velmora_satellite::GoesSatelliteBatchReport>& spec();
};

}  // namespace velmora_core::json
