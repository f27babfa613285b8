#pragma once
// The one redirect engine, used by downloads and availability probes alike: at most 10
// redirects followed by hand (http and https only), retries of transport failures and of
// 429/500/502/503/504, NOMADS pacing before every attempt and its request log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "trevan_core/error.hpp"

namespace trevan_core {

// One GET through the client's transport, logged when it goes to the NOMADS host. No redirect
// is followed and nothing is retried.
tl::expected<HttpResponse, HttpFailure> perform_get(const DownloadClient& client, const std::string& url,
                                                    const std::optional<std::string>& range, std::uint64_t body_limit);
// The final non-redirect answer of a GET.
tl::expected<HttpResponse, CalvaneError> get_response_following_redirects(const DownloadClient& client,
                                                                          const std::string& url,
                                                                          const std::optional<std::string>& range,
                                                                          std::uint64_t body_limit);
// The target of a Location value: absolute http(s) URLs as they are; a rooted path on the
// source's authority; any other value beside the source's last path segment.
tl::expected<std::string, CalvaneError> resolve_redirect_url(std::string_view source, std::string_view location);

// Availability probes. A probe goes through the same redirect engine as a download (same
// schemes, same limit of 10 redirects) and reads no body. Only a final 200 or 206 is present;
// any other final status, a redirect that cannot be followed (loop, missing Location, dead
// target) and a server that never sends a final answer are not.
enum class ProbeOutcome : std::uint8_t {
  Present,
  Absent,
  // Timed out or could not connect (also after a redirect): the caller asks this source no more.
  Unreachable,
};
struct ProbeOptions {
  HttpMethod method = HttpMethod::Head;
  std::optional<std::string> range;  // e.g. "bytes=0-0"
  // Attempts per redirect hop for other failures (retryable statuses, broken connections); an
  // unreachable server is never tried again.
  std::uint32_t tries = 2;
  // Pace, log and mark rate-limit signs of requests to the NOMADS host (latest-run discovery
  // does not).
  bool nomads_pacing = true;
};
ProbeOutcome probe_url(const DownloadClient& client, const std::string& url, const ProbeOptions& options);
inline constexpr std::uint32_t kProbeTries = 2;
// The availability probe of a URL: a one-byte GET ("bytes=0-0") of a URL on the NOMADS host, a
// HEAD of any other.
ProbeOutcome probe_availability(const DownloadClient& client, const std::string& url, std::uint32_t tries = kProbeTries,
                                bool nomads_pacing = true);
// The probe of a file on the NOMADS host as the fetch layer sends it: a GET of its first byte
// ("bytes=0-0") through the download engine, so with the client's retries and back-off (0.5 s,
// 1 s, 2 s; longer after a rate-limit sign), their "Retry" lines, NOMADS pacing and cool-downs.
// The body is not read. A server that cannot be reached (timed out, refused) is not asked again:
// Unreachable after that one attempt.
ProbeOutcome probe_first_byte(const DownloadClient& client, const std::string& url);
// True when probe_availability finds the object present.
bool head_ok(const DownloadClient& client, const std::string& url);

// "500ms", "1s", "20s".
std::string short_duration(std::chrono::milliseconds d);

}  // namespace trevan_core
