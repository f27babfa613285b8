#pragma once
// The download client: GET/HEAD over libcurl with its own redirect engine (at most 10 hops),
// retries of transport failures and of 429/500/502/503/504, NOMADS pacing before every attempt,
// ranged and parallel downloads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/disk_cache.hpp"
#include "trevan_core/error.hpp"
#include "trevan_core/idx.hpp"
#include "trevan_core/transport.hpp"

namespace trevan_core {

struct DownloadConfig {
    std::chrono::milliseconds timeout{std::chrono::seconds(300)};
    std::uint32_t max_retries = 3;
    // Reads VELMORA_DOWNLOAD_TIMEOUT_SECONDS (unsigned decimal, 0/unset/unreadable gives 300 s).
    static DownloadConfig from_env();
};

struct DownloadClient {
    std::optional<DiskCache> cache;
    Agent agent;
    DownloadConfig config;
    // The exchange itself, the clock and sleeps of retries and waits, and the progress lines:
    // libcurl, the steady clock, real sleeps and standard error unless a test puts others here.
    Transport transport = curl_transport;
    ClientClock clock;
    ProgressSink progress = progress_to_stderr;
};

// A client as the fetch layer builds it: settings from the environment, no disk cache.
DownloadClient default_client();

inline constexpr std::uint64_t kTextLimit = 10485760ull;
inline constexpr std::uint64_t kBytesLimit = 8589934592ull;
inline constexpr std::uint64_t kChunkSize = 16777216ull;
// The largest object size a server may claim (the total of a Content-Range): 64 GiB. A larger
// claim is refused before anything (chunk list, memory) is sized from it.
inline constexpr std::uint64_t kMaxClaimedSize = 68719476736ull;

tl::expected<HttpResponse, HttpFailure> perform_get(const DownloadClient& client, const std::string& url,
                                                    const std::optional<std::string>& range,
                                                    std::uint64_t body_limit);
tl::expected<HttpResponse, CalvaneError> get_response_following_redirects(const DownloadClient& client,
                                                                          const std::string& url,
                                                                          const std::optional<std::string>& range,
                                                                          std::uint64_t body_limit);
tl::expected<std::string, CalvaneError> resolve_redirect_url(std::string_view source, std::string_view location);

tl::expected<std::string, CalvaneError> get_text(const DownloadClient& client, const std::string& url);
tl::expected<Bytes, CalvaneError> get_bytes(const DownloadClient& client, const std::string& url);
tl::expected<Bytes, CalvaneError> get_range(const DownloadClient& client, const std::string& url,
                                            std::uint64_t first, std::uint64_t last);
// All ranges concatenated in list order. Each 206 must carry the Content-Range of its request;
// a 200 answer is the whole object and becomes the result on its own.
tl::expected<Bytes, CalvaneError> get_ranges(const DownloadClient& client, const std::string& url,
                                             const std::vector<ByteRange>& ranges);
// Fails with "claimed size ..." when the server claims more than kMaxClaimedSize; stops asking
// for chunks after the first failed one.
tl::expected<Bytes, CalvaneError> get_bytes_parallel_whole(const DownloadClient& client, const std::string& url);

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
ProbeOutcome probe_availability(const DownloadClient& client, const std::string& url,
                                std::uint32_t tries = kProbeTries, bool nomads_pacing = true);
// True when probe_availability finds the object present.
bool head_ok(const DownloadClient& client, const std::string& url);

// "500ms", "1s", "20s".
std::string short_duration(std::chrono::milliseconds d);

// Runs fn(i) for i in [0, n) on a small pool of I/O threads of its own (never the compute pool).
void io_parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn);

}  // namespace trevan_core
