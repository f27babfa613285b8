#pragma once
// Recent complete scan discovery: the newest ABI scans of one product whose every required
// channel is published. Each attempt lists the product's hour folders back from the current hour
// (every page of each), groups the channel files by scan start, keeps the complete scans newest
// first up to the wanted number and returns them oldest first; a failed attempt (a listing error,
// or no complete scan) is retried after a pause, and the last attempt's text reaches the caller in
// "no complete GOES ABI scan found for {} channels {}: {}".

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite {

struct AbiScan {
  std::string scan_id;  // "{satellite}_{product as passed}_{start stamp}", e.g. G19_ABI-L2-CMIPC_20250301T120117Z
  velmora_core::UtcTime start;
  velmora_core::UtcTime end;                  // latest end stamp of its files, never before the start
  std::map<std::uint8_t, S3Object> channels;  // one object per required channel
  bool operator==(const AbiScan&) const = default;
};

// Where "now" comes from: the system clock unless a caller (a test) puts another here. Pauses
// between attempts go through the download client's clock (its sleep).
struct UtcClock {
  std::function<velmora_core::UtcTime()> now = velmora_core::UtcTime::now;
};

// True when a file's product matches the requested one: equal after trimming and ASCII
// upper-casing, or the request ends in "M" and the file's product is it followed by "1" or "2".
bool product_matches(std::string_view requested, std::string_view file_product);

// The complete scan of `channels` (filed under one start) as an AbiScan.
AbiScan make_scan(std::string_view product, velmora_core::UtcTime start, std::map<std::uint8_t, S3Object> channels);

tl::expected<std::vector<AbiScan>, SatelliteError> discover_recent_complete_scans(
    const trevan_core::DownloadClient& client, std::string_view bucket, std::string_view product,
    const std::vector<std::uint8_t>& required_channels, std::uint32_t lookback_hours, std::uint32_t retries,
    std::uint64_t retry_sleep_ms, std::size_t wanted, const UtcClock& clock = {});

}  // namespace velmora_satellite
