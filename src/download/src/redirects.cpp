/*
 * Makes HTTP requests through the client's transport and follows redirects by hand. Relative
 * Location values are resolved with libcurl's URL parser. Each hop of follow_redirects goes
 * through request_with_retries, which paces NOMADS requests, repeats after transport failures and
 * retryable statuses with growing waits, and marks probable rate limits.
 * get_response_following_redirects runs that engine with the client's retry count. perform_get is
 * a single request with no pacing, retry or redirect.
 */
#include "trevan_core/redirects.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "redirect_engine.hpp"
#include "trevan_core/pacing.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"

namespace trevan_core {
namespace {

using detail::EngineFailure;
using detail::EnginePolicy;

// Hops run 0 through 10, so at most 11 requests; a redirect still pending at hop 10 ends as
// TooManyRedirects.
constexpr int kMaxRedirects = 10;
// Waits before the next attempt: after the first, second and any later failure.
constexpr std::array<std::chrono::milliseconds, 3> kRetryDelays{
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
// The same after a probable NOMADS rate-limit answer.
constexpr std::array<std::chrono::milliseconds, 3> kRateLimitDelays{
    std::chrono::milliseconds(5000), std::chrono::milliseconds(10000), std::chrono::milliseconds(20000)};
// A probe's wait before its next attempt.
constexpr std::chrono::milliseconds kProbeRetryDelay(300);

// A failure carrying any other status, such as 404, ends the hop at once.
bool retryable_status(std::uint16_t s) { return s == 429 || s == 500 || s == 502 || s == 503 || s == 504; }

// One request; a request to the NOMADS host is logged when `log_nomads` is set.
tl::expected<HttpResponse, HttpFailure> perform(const DownloadClient& client, HttpMethod method, const std::string& url,
                                                const std::optional<std::string>& range, std::uint64_t body_limit,
                                                bool log_nomads) {
  const auto start = client.clock.now();
  auto answer = client.transport(HttpRequest{method, url, range, body_limit, client.agent.timeout});
  if (log_nomads && is_nomads_url(url)) {
    // The logged status is the numeric code, or "error:" followed by the fault text.
    const std::string status = answer ? std::to_string(answer->status) : "error:" + to_string(answer.error().fault);
    const char* kind = method == HttpMethod::Head ? "head" : range ? "get_range" : "get";
    log_nomads_event(url, kind, status, velmora_core::numeric::elapsed_ms(start, client.clock.now()));
  }
  return answer;
}

// unreachable defaults to false, so only callers that pass it mark the failure unreachable.
tl::unexpected<EngineFailure> engine_failure(HttpProblem problem, bool unreachable = false) {
  return tl::unexpected(EngineFailure{CalvaneError::http(std::move(problem)), unreachable});
}

// The answer of one hop: the request made again after transport failures and retryable
// statuses, paced when it goes to the NOMADS host.
tl::expected<HttpResponse, EngineFailure> request_with_retries(const DownloadClient& client, const std::string& current,
                                                               const std::optional<std::string>& range,
                                                               std::uint64_t body_limit, const EnginePolicy& policy,
                                                               bool nomads) {
  // Attempt 0 is the first request, so up to max_retries + 1 requests are made per hop.
  for (std::uint32_t attempt = 0;; ++attempt) {
    // Pacing runs before every attempt, retries included.
    if (nomads) pace_request(current);
    auto r = perform(client, policy.method, current, range, body_limit, nomads);
    if (r) return std::move(*r);
    const HttpFailure& f = r.error();
    const std::string fault_text = to_string(f.fault);
    // Only NOMADS URLs are judged as rate-limited, from the fault text alone.
    const bool rate_limit = nomads && is_probable_nomads_rate_limit(current, fault_text);
    if (rate_limit)
      mark_nomads_rate_limited(current, policy.probe ? "range_probe_rate_limit_error" : "retry_rate_limit_error");
    const http_problem::RequestFailed failed{current, f.fault, rate_limit};
    // An interrupted call asks no more.
    if (attempt >= policy.max_retries || velmora_core::interrupt::requested())
      return engine_failure(failed, f.unreachable);
    // A failure without a status, such as a transport fault, falls through and is retried.
    if (f.status() && !retryable_status(*f.status())) return engine_failure(failed);
    // A probe does not ask a server again that it could not reach.
    if ((policy.probe || policy.stop_when_unreachable) && f.unreachable) return engine_failure(failed, true);
    // A probe waits a fixed 300 ms and prints no progress line.
    if (policy.probe) {
      client.clock.sleep(kProbeRetryDelay);
      continue;
    }
    const auto& delays = rate_limit ? kRateLimitDelays : kRetryDelays;
    // The index is clamped to the last entry: attempts 0, 1 and 2 or later wait 500 ms, 1 s and 2
    // s, or 5 s, 10 s and 20 s after a rate limit.
    const auto delay = delays[std::min<std::size_t>(attempt, delays.size() - 1)];
    // For example, "Retry 1/3 for <url> after 500ms (<fault>)".
    client.progress("  Retry " + std::to_string(attempt + 1) + "/" + std::to_string(policy.max_retries) + " for " +
                    current + " after " + short_duration(delay) + " (" + fault_text + ")\n");
    client.clock.sleep(delay);
  }
}

// A URL handle of libcurl's URL parser, released with its owner.
struct CurlUrlDeleter {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Gives nullopt when the part is missing or cannot be read; libcurl's string is copied and then
// released with curl_free.
std::optional<std::string> url_part(CURLU* u, CURLUPart p) {
  char* out = nullptr;
  if (curl_url_get(u, p, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

namespace detail {

tl::expected<HttpResponse, EngineFailure> follow_redirects(const DownloadClient& client, const std::string& url,
                                                           const std::optional<std::string>& range,
                                                           std::uint64_t body_limit, const EnginePolicy& policy) {
  std::string current = url;
  // Counted across all hops and capped at max_retries.
  std::uint32_t cooldowns = 0;
  // A NOMADS cool-down takes a hop of its own: the same URL is asked again.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    // Decided per hop, because a redirect can lead onto or off the NOMADS host.
    const bool nomads = policy.nomads_pacing && is_nomads_url(current);
    auto answer = request_with_retries(client, current, range, body_limit, policy, nomads);
    // The engine failure, unreachable flag included, is passed on unchanged.
    if (!answer) return tl::unexpected(std::move(answer.error()));
    // Any status outside 300–399 ends the walk and is returned as the answer.
    if (answer->status < 300 || answer->status > 399) return std::move(*answer);
    // At the last allowed hop, a redirect is not followed, even a NOMADS one without Location.
    if (hop == kMaxRedirects) break;
    if (answer->location) {
      auto next = resolve_redirect_url(current, *answer->location);
      // A Location that cannot be resolved fails without the unreachable flag.
      if (!next) return tl::unexpected(EngineFailure{next.error(), false});
      current = std::move(*next);
      continue;
    }
    // NOMADS answers a client over its rate with a redirect that has no Location: cool down
    // and ask again, a bounded number of times.
    if (nomads && cooldowns < policy.max_retries) {
      ++cooldowns;
      mark_nomads_rate_limited(current,
                               policy.probe ? "range_probe_redirect_missing_location" : "redirect_missing_location");
      // Probes mark the rate limit but print nothing.
      if (!policy.probe)
        client.progress("  NOMADS cooldown " + std::to_string(cooldowns) + "/" + std::to_string(policy.max_retries) +
                        " for " + current + " (probable over-rate-limit redirect " + answer->status_text + ")\n");
      // The same URL is asked again on the next hop, so each cool-down uses up one of the 10 hops.
      continue;
    }
    // Reached by a redirect without Location from a host other than NOMADS, or once cool-downs are
    // used up.
    return engine_failure(http_problem::MissingLocation{current, answer->status_text});
  }
  return engine_failure(http_problem::TooManyRedirects{url});
}

}  // namespace detail

tl::expected<HttpResponse, HttpFailure> perform_get(const DownloadClient& client, const std::string& url,
                                                    const std::optional<std::string>& range, std::uint64_t body_limit) {
  // Logs NOMADS requests but neither paces, retries nor follows redirects.
  return perform(client, HttpMethod::Get, url, range, body_limit, true);
}

tl::expected<HttpResponse, CalvaneError> get_response_following_redirects(const DownloadClient& client,
                                                                          const std::string& url,
                                                                          const std::optional<std::string>& range,
                                                                          std::uint64_t body_limit) {
  EnginePolicy policy;
  // Only the retry count comes from the config; the rest stays default: GET, no probe, pacing on,
  // no early stop when unreachable.
  policy.max_retries = client.config.max_retries;
  auto r = detail::follow_redirects(client, url, range, body_limit, policy);
  // The unreachable flag is dropped; callers see only the error.
  if (!r) return tl::unexpected(std::move(r.error().error));
  return std::move(*r);
}

std::string short_duration(std::chrono::milliseconds d) {
  const auto ms = d.count();
  // For example, 2000 gives "2s", 500 gives "500ms" and 0 gives "0s".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

tl::expected<std::string, CalvaneError> resolve_redirect_url(std::string_view source, std::string_view value) {
  // An absolute http or https Location is used exactly as sent.
  if (value.substr(0, 7) == "http://" || value.substr(0, 8) == "https://") return std::string(value);
  const std::string src(source);
  const CurlUrl u(curl_url());
  // The source's path is taken as written: no "." or ".." segment is resolved.
  const CURLUcode pc =
      u ? curl_url_set(u.get(), CURLUPART_URL, src.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS)
        : CURLUE_BAD_HANDLE;
  // A source with no "://" is reported as lacking a scheme; any other parse failure carries
  // libcurl's message.
  if (pc != CURLUE_OK) {
    if (source.find("://") == std::string_view::npos)
      return tl::unexpected(CalvaneError::http(http_problem::SourceWithoutScheme{src}));
    return tl::unexpected(CalvaneError::http(http_problem::SourceUnparsable{src, curl_url_strerror(pc)}));
  }
  const auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  const auto host = url_part(u.get(), CURLUPART_HOST);
  const auto port = url_part(u.get(), CURLUPART_PORT);
  const auto path = url_part(u.get(), CURLUPART_PATH);
  if (!scheme) return tl::unexpected(CalvaneError::http(http_problem::SourceWithoutScheme{src}));
  // An empty host counts as no authority.
  if (!host || host->empty()) return tl::unexpected(CalvaneError::http(http_problem::SourceWithoutAuthority{src}));
  std::string authority = *host;
  // A port is added only when the parser yields one for the source.
  if (port) authority += ":" + *port;
  if (!value.empty() && value.front() == '/') return *scheme + "://" + authority + std::string(value);
  const std::string p = path && !path->empty() ? *path : "/";
  const auto slash = p.rfind('/');
  // The directory is everything before the last slash: /data/f.grib2 gives /data, and / gives
  // empty.
  const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
  // /data with value g.grib2 gives /data/g.grib2; an empty directory gives /g.grib2; "." and ".."
  // in the value are kept as written.
  const std::string newpath = dir.empty() ? "/" + std::string(value) : dir + "/" + std::string(value);
  return *scheme + "://" + authority + newpath;
}

}  // namespace trevan_core
