#pragma once
// The native sequence run: one request becomes a time sequence of native fixed-grid frames of
// one product over one latitude/longitude box (crop_frame.hpp), with the report
// "velmora_goes_native_sequence_report.json" beside them (the same report is returned).
//
//   checks      bounds finite ("GOES native sequence bounds must be finite"), then |south| <= 90,
//               north in -90..90 and south < north ("GOES native sequence latitude bounds are
//               invalid"), then downsample finite and >= 1, then the sector (or the ABI product
//               trimmed), the product and the satellite; nothing is created before they pass
//   folders     {out_dir}/satellite/{label lower-cased}/native_sequence/{sanitised slug}/{run slug}/
//               with the frame PNG in it for one scan, or a folder per scan named by its start
//               stamp for several; run slug = the scan's stamp, or "{first}_to_{last}"
//   order       discovery, then scan by scan: its downloads (a pool of download_workers), its
//               frame; the first failure ends the run with its message: frames already written
//               stay, no report is written
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_satellite::native_sequence {

inline constexpr const char* kNativeSequenceReportName = "velmora_goes_native_sequence_report.json";

struct GoesNativeSequenceTiming {
  unsigned __int128 discovery_ms = 0;
  unsigned __int128 download_ms = 0;
  unsigned __int128 render_ms = 0;
  unsigned __int128 total_ms = 0;
};

struct GoesNativeSequenceReport {
  bool ok = true;
  velmora_core::UtcTime generated_at_utc;
  std::string satellite;
  std::string source_bucket;
  std::string abi_product;
  std::string product;
  std::string domain;
  std::string domain_label;
  std::array<double, 4> bounds{};
  double downsample = 1;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::size_t scan_count = 0;
  std::vector<GoesNativeSequenceFrame> frames;
  std::filesystem::path report_path;
  GoesNativeSequenceTiming timing;
};

// Each character kept when it is an ASCII letter, digit, "-" or "_", else one "_" (a non-ASCII
// character one "_" whatever its length); letter case kept; "_" trimmed at both ends; "domain"
// when nothing is left.
std::string sanitize_component(std::string_view text);

// The start stamp of a single scan, or "{first}_to_{last}".
std::string sequence_run_slug(const std::vector<AbiScan>& scans);

// The run's checks of the request alone (bounds, latitudes, downsample, sector or product id,
// product, satellite), in the run's order and with its texts; nothing is fetched or created.
tl::expected<void, SatelliteError> check_goes_native_sequence_request(const GoesNativeSequenceRequest& request);

// The run with the process's HTTP client and clock.
tl::expected<GoesNativeSequenceReport, SatelliteError> run_goes_native_sequence(
    const GoesNativeSequenceRequest& request);
// The run with a given client and clock ("now" of discovery and of the report).
tl::expected<GoesNativeSequenceReport, SatelliteError> run_goes_native_sequence(
    const GoesNativeSequenceRequest& request, const trevan_core::DownloadClient& client, const UtcClock& clock);

}  // namespace velmora_satellite::native_sequence

namespace velmora_core::json {

template <>
struct Codec<velmora_satellite::native_sequence::GoesNativeSequenceTiming>
    : RecordCodec<velmora_satellite::native_sequence::GoesNativeSequenceTiming> {
  static const RecordSpec<velmora_satellite::native_sequence::GoesNativeSequenceTiming>& spec();
};
template <>
struct Codec<velmora_satellite::native_sequence::GoesNativeSequenceReport>
    : RecordCodec<velmora_satellite::native_sequence::GoesNativeSequenceReport> {
  static const RecordSpec<velmora_satellite::native_sequence::GoesNativeSequenceReport>& spec();
};

}  // namespace velmora_core::json
