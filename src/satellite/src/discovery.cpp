/*
 * Finds recent GOES ABI scans in an S3 bucket that carry every requested channel. `attempt` lists
 * the objects under one hourly prefix per lookback hour, counting back from now. It keeps `.nc`
 * files whose parsed product matches and whose channel is required, and groups them by scan start
 * time and then by channel. It then returns up to `wanted` complete scans, newest first in
 * selection but sorted oldest first. `discover_recent_complete_scans` repeats `attempt` with fresh
 * clock readings and sleeps between tries, and `make_scan` builds each scan's id and end time from
 * its channel file names.
 */
#include "velmora_satellite/discovery.hpp"

#include <algorithm>
#include <chrono>

#include "messages.hpp"
#include "velmora_core/text.hpp"
#include "velmora_satellite/goes.hpp"

namespace velmora_satellite {
namespace {

using detail::message_error;
using detail::message_text;
using detail::SatelliteMessage;
using velmora_core::UtcTime;
namespace text = velmora_core::text;

using ScanMap = std::map<UtcTime, std::map<std::uint8_t, S3Object>>;

// One attempt: the complete scans of the listed hours, newest first, at most `wanted`.
tl::expected<std::vector<AbiScan>, SatelliteError> attempt(const trevan_core::DownloadClient& client,
                                                           std::string_view bucket, std::string_view product,
                                                           const std::vector<std::uint8_t>& required,
                                                           std::uint32_t lookback_hours, std::size_t wanted,
                                                           UtcTime now) {
  // A lookback of zero still lists the current hour.
  const std::uint32_t hours = std::max<std::uint32_t>(lookback_hours, 1);
  ScanMap scans;
  for (std::uint32_t k = 0; k < hours; ++k) {
    // Hour k lies k hours before now, so k = 2 gives now minus 7200 s.
    const UtcTime hour = now.plus_seconds(-static_cast<std::int64_t>(k) * 3600);
    auto listed = list_s3_objects(client, bucket, goes_hour_prefix(product, hour));
    // A failed listing ends this attempt at once, and the retry loop decides whether to try again.
    if (!listed) return tl::unexpected(listed.error());
    for (S3Object& object : *listed) {
      if (!object.key.ends_with(".nc")) continue;
      const std::size_t slash = object.key.rfind('/');
      const std::string_view name =
          slash == std::string::npos ? std::string_view(object.key) : std::string_view(object.key).substr(slash + 1);
      const auto parsed = goes::parse_goes_abi_filename(name);
      if (!parsed || !product_matches(product, parsed->product) || !parsed->channel) continue;
      if (std::find(required.begin(), required.end(), *parsed->channel) == required.end()) continue;
      // Keying by start time gathers the channels of one scan together; a second file for the same
      // start and channel replaces the first.
      scans[parsed->start].insert_or_assign(*parsed->channel, std::move(object));
    }
  }
  std::vector<AbiScan> out;
  // Walks start times newest first and stops once `wanted` complete scans are found.
  for (auto it = scans.rbegin(); it != scans.rend() && out.size() < wanted; ++it) {
    const bool complete =
        std::all_of(required.begin(), required.end(), [&](std::uint8_t c) { return it->second.count(c) > 0; });
    // With no required channels `all_of` is true, but the scan is still skipped, so an empty list
    // always ends in NoCompleteChannelSet.
    if (!complete || required.empty()) continue;
    out.push_back(make_scan(product, it->first, std::move(it->second)));
  }
  if (out.empty()) return message_error<SatelliteMessage::NoCompleteChannelSet>();
  // Scans were picked newest first and are handed back oldest first.
  std::sort(out.begin(), out.end(), [](const AbiScan& a, const AbiScan& b) { return a.start < b.start; });
  return out;
}

}  // namespace

bool product_matches(std::string_view requested, std::string_view file_product) {
  const std::string want = text::ascii_upper(text::trim(requested));
  const std::string got = text::ascii_upper(text::trim(file_product));
  if (got == want) return true;
  // Case and surrounding spaces are ignored, and a requested product ending in M also accepts
  // files of its two mode variants: " radm" matches "RADM1" and "RADM2".
  return want.ends_with("M") && (got == want + "1" || got == want + "2");
}

AbiScan make_scan(std::string_view product, UtcTime start, std::map<std::uint8_t, S3Object> channels) {
  AbiScan scan;
  scan.start = start;
  scan.end = start;
  // Taken from the first channel file that parses (the lowest channel number, since the map is
  // ordered); if none parses, the id starts with "_".
  std::string satellite;
  for (const auto& [channel, object] : channels) {
    const std::size_t slash = object.key.rfind('/');
    const auto parsed = goes::parse_goes_abi_filename(
        slash == std::string::npos ? std::string_view(object.key) : std::string_view(object.key).substr(slash + 1));
    if (!parsed) continue;
    if (satellite.empty()) satellite = std::string(parsed->satellite.as_str());
    // The scan's end time is the latest end among its channel files, and never earlier than its
    // start.
    scan.end = std::max(scan.end, parsed->end);
  }
  scan.scan_id = satellite + "_" + std::string(product) + "_" + velmora_core::format_stamp(start);
  scan.channels = std::move(channels);
  return scan;
}

tl::expected<std::vector<AbiScan>, SatelliteError> discover_recent_complete_scans(
    const trevan_core::DownloadClient& client, std::string_view bucket, std::string_view product,
    const std::vector<std::uint8_t>& required_channels, std::uint32_t lookback_hours, std::uint32_t retries,
    std::uint64_t retry_sleep_ms, std::size_t wanted, const UtcClock& clock) {
  std::string last_error;
  // n runs from 0 to `retries`, so retries = 0 gives one attempt and retries = 2 gives three.
  for (std::uint64_t n = 0; n <= retries; ++n) {
    // A `wanted` of 0 is treated as 1, and `now` is read again each time, so the window of hours
    // moves between tries.
    auto scans = attempt(client, bucket, product, required_channels, lookback_hours, std::max<std::size_t>(wanted, 1),
                         clock.now());
    if (scans) return scans;
    last_error = to_string(scans.error());
    // There is no sleep after the final attempt.
    if (n < retries && retry_sleep_ms > 0) client.clock.sleep(std::chrono::milliseconds(retry_sleep_ms));
  }
  // Only the error text of the last attempt is reported.
  return message_error<SatelliteMessage::NoCompleteScan>(product, channel_list_text(required_channels), last_error);
}

}  // namespace velmora_satellite
