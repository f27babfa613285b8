/*
 * Finds complete ABI scans of one product and channel set by listing the object store one hour
 * prefix at a time. try_discover_scans resolves the time window, either explicit or a lookback
 * from the clock. It lists every hour from the floored start to the floored end, groups matching
 * .nc objects by scan start and channel, and keeps only groups that hold every requested channel.
 * It then thins them by a minimum step and, in lookback mode, keeps only the newest ones.
 * discover_scans repeats that attempt with a pause between tries and folds the last failure into
 * its final error.
 */
#include "velmora_satellite/native_sequence/discovery.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include "../messages.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite::native_sequence {
namespace {

using detail::message_error;
using detail::SatelliteMessage;
using velmora_core::UtcTime;

}  // namespace

UtcTime floor_to_hour(UtcTime time) noexcept { return time.floor_to_hour(); }

// The window is either both explicit bounds, with end not before start, or a lookback from the
// clock of at least one hour. For example, at 14:20 with a lookback of 0 or 1, the window starts
// at 13:20 and the hours listed are 13:00 and 14:00. Setting only one bound is an error.
tl::expected<std::vector<AbiScan>, SatelliteError> try_discover_scans(const trevan_core::DownloadClient& client,
                                                                      std::string_view bucket, std::string_view product,
                                                                      const std::vector<std::uint8_t>& channels,
                                                                      const GoesNativeSequenceRequest& request,
                                                                      const UtcClock& clock) {
  UtcTime window_start, window_end;
  const bool range_mode = request.start_time_utc && request.end_time_utc;
  if (range_mode) {
    if (*request.end_time_utc < *request.start_time_utc) return message_error<SatelliteMessage::WindowEndBeforeStart>();
    window_start = *request.start_time_utc;
    window_end = *request.end_time_utc;
  } else if (request.start_time_utc || request.end_time_utc) {
    return message_error<SatelliteMessage::WindowOneBound>();
  } else {
    window_end = clock.now();
    window_start = window_end.plus_seconds(
        -static_cast<std::int64_t>(std::max<std::uint32_t>(request.scan_lookback_hours, 1)) * 3600);
  }

  std::map<UtcTime, std::map<std::uint8_t, S3Object>> grouped;
  const UtcTime last_hour = floor_to_hour(window_end);
  // Inclusive of the last hour, so the hour that contains the window end is listed too.
  for (UtcTime hour = floor_to_hour(window_start); hour <= last_hour; hour = hour.plus_seconds(3600)) {
    auto listed = list_objects(client, bucket, goes_hour_prefix(product, hour), ListingDialect::Native);
    if (!listed) return tl::unexpected(listed.error());
    for (S3Object& object : *listed) {
      if (!object.key.ends_with(".nc")) continue;
      const std::size_t slash = object.key.rfind('/');
      const auto parsed = goes::parse_goes_abi_filename(
          slash == std::string::npos ? std::string_view(object.key) : std::string_view(object.key).substr(slash + 1));
      // Both ends of the window are inclusive.
      if (!parsed || parsed->start < window_start || parsed->start > window_end) continue;
      if (!product_matches(product, parsed->product) || !parsed->channel) continue;
      if (std::find(channels.begin(), channels.end(), *parsed->channel) == channels.end()) continue;
      // A repeated start and channel pair keeps the object listed last.
      grouped[parsed->start].insert_or_assign(*parsed->channel, std::move(object));
    }
  }

  std::vector<AbiScan> scans;
  // grouped is ordered by start time, so scans come out oldest first.
  for (auto& [start, files] : grouped) {
    const bool complete =
        std::all_of(channels.begin(), channels.end(), [&](std::uint8_t c) { return files.count(c) > 0; });
    // An empty channel list makes every group trivially complete, so it is rejected explicitly.
    if (complete && !channels.empty()) scans.push_back(make_scan(product, start, std::move(files)));
  }
  // Greedy thinning from the oldest scan: with a 10-minute step, scans at :00, :05, :10, :15 and
  // :21 keep :00, :10 and :21.
  if (request.min_step_minutes && *request.min_step_minutes > 0 && !scans.empty()) {
    std::vector<AbiScan> kept;
    const std::int64_t step = static_cast<std::int64_t>(*request.min_step_minutes) * 60;
    for (AbiScan& scan : scans) {
      if (kept.empty() || scan.start >= kept.back().start.plus_seconds(step)) kept.push_back(std::move(scan));
    }
    scans = std::move(kept);
  }
  // Lookback mode keeps only the newest latest_count scans (at least one); range mode keeps them
  // all.
  if (!range_mode) {
    const std::size_t keep = std::max<std::size_t>(request.latest_count, 1);
    if (scans.size() > keep) scans.erase(scans.begin(), scans.end() - static_cast<std::ptrdiff_t>(keep));
  }
  if (scans.empty()) return message_error<SatelliteMessage::NoCompleteGroups>();
  return scans;
}

// Makes discovery_retries + 1 attempts, pausing between attempts but not after the last. Any
// error, including a bad window, is retried, and the final error carries the text of the last
// attempt's failure.
tl::expected<std::vector<AbiScan>, SatelliteError> discover_scans(const trevan_core::DownloadClient& client,
                                                                  std::string_view bucket, std::string_view product,
                                                                  const std::vector<std::uint8_t>& channels,
                                                                  const GoesNativeSequenceRequest& request,
                                                                  const UtcClock& clock) {
  std::string last_error;
  for (std::uint64_t n = 0; n <= request.discovery_retries; ++n) {
    auto scans = try_discover_scans(client, bucket, product, channels, request, clock);
    if (scans) return scans;
    last_error = to_string(scans.error());
    if (n < request.discovery_retries && request.retry_sleep_ms > 0) {
      client.clock.sleep(std::chrono::milliseconds(request.retry_sleep_ms));
    }
  }
  return message_error<SatelliteMessage::NoCompleteScans>(product, channel_list_text(channels), last_error);
}

}  // namespace velmora_satellite::native_sequence
