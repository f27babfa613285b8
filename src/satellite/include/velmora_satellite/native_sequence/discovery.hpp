#pragma once
// Native sequence scan discovery: the complete ABI scans of one product in a time window. Every
// hour folder the window touches is listed completely (page after page, entities decoded), the
// channel files of the product and the required channels whose scan starts inside the window
// (both ends included) are grouped by start, incomplete scans dropped, the rest thinned to a
// minimum spacing and, without an explicit range, trimmed to the newest `latest_count`. Attempts
// are repeated `discovery_retries` times with a pause; the last attempt's text reaches the caller
// in "no complete GOES ABI scans found for {} channels {}: {}".

#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_satellite/discovery.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/records.hpp"

namespace velmora_satellite::native_sequence {

velmora_core::UtcTime floor_to_hour(velmora_core::UtcTime time) noexcept;

tl::expected<std::vector<AbiScan>, SatelliteError> try_discover_scans(const trevan_core::DownloadClient& client,
                                                                      std::string_view bucket, std::string_view product,
                                                                      const std::vector<std::uint8_t>& channels,
                                                                      const GoesNativeSequenceRequest& request,
                                                                      const UtcClock& clock = {});

tl::expected<std::vector<AbiScan>, SatelliteError> discover_scans(const trevan_core::DownloadClient& client,
                                                                  std::string_view bucket, std::string_view product,
                                                                  const std::vector<std::uint8_t>& channels,
                                                                  const GoesNativeSequenceRequest& request,
                                                                  const UtcClock& clock = {});

}  // namespace velmora_satellite::native_sequence
