#include "trevan_core/client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "trevan_core/pacing.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"

namespace trevan_core {
namespace {

using velmora_core::text::parse_u64;
using velmora_core::text::trim_ascii_blanks;

bool retryable_status(std::uint16_t s) { return s == 429 || s == 500 || s == 502 || s == 503 || s == 504; }

std::string range_value(std::uint64_t first, std::uint64_t last) {
    return last == kOpenEnd ? "bytes=" + std::to_string(first) + "-"
                            : "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

// The disk-cache key of one range of an object.
std::string range_cache_key(const std::string& url, std::uint64_t first, std::uint64_t last) {
    return url + "|" + std::to_string(first) + "-" + std::to_string(last);
}

// A body that could not be read whole.
CalvaneError read_failure(const std::string& url, const std::string& reason) {
    return CalvaneError::http("failed to read " + url + ": " + reason);
}

}  // namespace

DownloadConfig DownloadConfig::from_env() {
    DownloadConfig c;
    const auto v = velmora_core::settings::unsigned_decimal("VELMORA_DOWNLOAD_TIMEOUT_SECONDS");
    if (v && *v > 0) c.timeout = std::chrono::seconds(std::min<std::uint64_t>(*v, 1000000000ull));
    return c;
}

DownloadClient default_client() {
    DownloadClient client;
    client.config = DownloadConfig::from_env();
    client.agent = build_agent(client.config.timeout);
    return client;
}

namespace {

// One request; a request to the NOMADS host is logged when `log_nomads` is set.
tl::expected<HttpResponse, HttpFailure> perform(const DownloadClient& client, HttpMethod method,
                                                const std::string& url, const std::optional<std::string>& range,
                                                std::uint64_t body_limit, bool log_nomads) {
    const auto start = client.clock.now();
    auto answer = client.transport(HttpRequest{method, url, range, body_limit, client.agent.timeout});
    if (log_nomads && is_nomads_url(url)) {
        const std::string status = answer ? std::to_string(answer->status) : "error:" + answer.error().text;
        const char* kind = method == HttpMethod::Head ? "head" : range ? "get_range" : "get";
        log_nomads_event(url, kind, status, velmora_core::numeric::elapsed_ms(start, client.clock.now()));
    }
    return answer;
}

}  // namespace

tl::expected<HttpResponse, HttpFailure> perform_get(const DownloadClient& client, const std::string& url,
                                                    const std::optional<std::string>& range,
                                                    std::uint64_t body_limit) {
    return perform(client, HttpMethod::Get, url, range, body_limit, true);
}

std::string short_duration(std::chrono::milliseconds d) {
    const auto ms = d.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

tl::expected<std::string, CalvaneError> resolve_redirect_url(std::string_view source, std::string_view value) {
    if (value.substr(0, 7) == "http://" || value.substr(0, 8) == "https://") return std::string(value);
    const std::string src(source);
    CURLU* u = curl_url();
    // The source's path is taken as written: no "." or ".." segment is resolved.
    const CURLUcode pc = curl_url_set(u, CURLUPART_URL, src.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
    if (pc != CURLUE_OK) {
        curl_url_cleanup(u);
        if (source.find("://") == std::string_view::npos)
            return tl::unexpected(CalvaneError::http("redirect source URL " + src + " is missing a scheme"));
        return tl::unexpected(
            CalvaneError::http("failed to parse redirect source URL " + src + ": " + curl_url_strerror(pc)));
    }
    auto part = [&](CURLUPart p) -> std::optional<std::string> {
        char* out = nullptr;
        if (curl_url_get(u, p, &out, 0) != CURLUE_OK || !out) return std::nullopt;
        std::string s(out);
        curl_free(out);
        return s;
    };
    const auto scheme = part(CURLUPART_SCHEME);
    const auto host = part(CURLUPART_HOST);
    const auto port = part(CURLUPART_PORT);
    auto path = part(CURLUPART_PATH);
    curl_url_cleanup(u);
    if (!scheme) return tl::unexpected(CalvaneError::http("redirect source URL " + src + " is missing a scheme"));
    if (!host || host->empty())
        return tl::unexpected(CalvaneError::http("redirect source URL " + src + " is missing an authority"));
    std::string authority = *host;
    if (port) authority += ":" + *port;
    if (!value.empty() && value.front() == '/') return *scheme + "://" + authority + std::string(value);
    std::string p = path && !path->empty() ? *path : "/";
    const auto slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash);
    const std::string newpath = dir.empty() ? "/" + std::string(value) : dir + "/" + std::string(value);
    return *scheme + "://" + authority + newpath;
}

namespace {

// How one call of the redirect engine behaves. Downloads use the defaults; probes stop at an
// unreachable server and stay quiet.
struct EnginePolicy {
    HttpMethod method = HttpMethod::Get;
    std::uint32_t max_retries = 3;
    bool probe = false;
    bool nomads_pacing = true;  // pace, log and mark requests to the NOMADS host
};

struct EngineFailure {
    CalvaneError error;
    bool unreachable = false;  // the last attempt timed out or could not connect
};

// The one redirect engine: follows at most 10 redirects by hand, retries transport failures and
// retryable statuses, and cooperates with the NOMADS pacing. Gives the final non-redirect answer.
tl::expected<HttpResponse, EngineFailure> follow_redirects(const DownloadClient& client, const std::string& url,
                                                           const std::optional<std::string>& range,
                                                           std::uint64_t body_limit, const EnginePolicy& policy) {
    std::string current = url;
    std::uint32_t cooldowns = 0;
    const std::uint32_t max_retries = policy.max_retries;
    auto fail = [](std::string text, bool unreachable = false) {
        return tl::unexpected(EngineFailure{CalvaneError::http(std::move(text)), unreachable});
    };
    for (int hop = 0; hop <= 10; ++hop) {
        const bool nomads = policy.nomads_pacing && is_nomads_url(current);
        std::string last_error;
        std::optional<HttpResponse> answer;
        for (std::uint32_t attempt = 0;; ++attempt) {
            if (nomads) pace_request(current);
            auto r = perform(client, policy.method, current, range, body_limit, nomads);
            if (r) {
                answer = std::move(*r);
                break;
            }
            const HttpFailure& f = r.error();
            const bool rate_limit = nomads && is_probable_nomads_rate_limit(current, f.text);
            if (rate_limit) {
                mark_nomads_rate_limited(current, policy.probe ? "range_probe_rate_limit_error" : "retry_rate_limit_error");
                last_error = "probable NOMADS rate-limit response for " + current + ": " + f.text;
            } else {
                last_error = f.text;
            }
            const std::string failed = "HTTP request failed for " + current + ": " + last_error;
            if (attempt >= max_retries) return fail(failed, f.unreachable);
            if (f.is_status && !retryable_status(f.status)) return fail(failed);
            // A probe does not ask a server again that it could not reach.
            if (policy.probe && f.unreachable) return fail(failed, true);
            static constexpr std::int64_t normal[] = {500, 1000, 2000};
            static constexpr std::int64_t limited[] = {5000, 10000, 20000};
            if (policy.probe) {
                client.clock.sleep(std::chrono::milliseconds(300));
                continue;
            }
            const std::int64_t delay = rate_limit ? limited[std::min<std::uint32_t>(attempt, 2)]
                                                  : normal[std::min<std::uint32_t>(attempt, 2)];
            client.progress("  Retry " + std::to_string(attempt + 1) + "/" + std::to_string(max_retries) + " for " +
                            current + " after " + short_duration(std::chrono::milliseconds(delay)) + " (" + f.text +
                            ")\n");
            client.clock.sleep(std::chrono::milliseconds(delay));
        }
        if (answer->status < 300 || answer->status > 399) return std::move(*answer);
        if (hop == 10) return fail("too many redirects while requesting " + url);
        if (answer->location) {
            auto next = resolve_redirect_url(current, *answer->location);
            if (!next) return tl::unexpected(EngineFailure{next.error(), false});
            current = std::move(*next);
            continue;
        }
        if (nomads && cooldowns < max_retries) {
            ++cooldowns;
            mark_nomads_rate_limited(current, policy.probe ? "range_probe_redirect_missing_location"
                                                           : "redirect_missing_location");
            if (!policy.probe)
                client.progress("  NOMADS cooldown " + std::to_string(cooldowns) + "/" + std::to_string(max_retries) +
                                " for " + current + " (probable over-rate-limit redirect " + answer->status_text +
                                ")\n");
            continue;
        }
        return fail("redirect response missing Location header for " + current + " (status " +
                    answer->status_text + ")");
    }
    return fail("too many redirects while requesting " + url);
}

}  // namespace

tl::expected<HttpResponse, CalvaneError> get_response_following_redirects(const DownloadClient& client,
                                                                          const std::string& url,
                                                                          const std::optional<std::string>& range,
                                                                          std::uint64_t body_limit) {
    EnginePolicy policy;
    policy.max_retries = client.config.max_retries;
    auto r = follow_redirects(client, url, range, body_limit, policy);
    if (!r) return tl::unexpected(std::move(r.error().error));
    return std::move(*r);
}

tl::expected<std::string, CalvaneError> get_text(const DownloadClient& client, const std::string& url) {
    auto r = get_response_following_redirects(client, url, std::nullopt, kTextLimit);
    if (!r) return tl::unexpected(r.error());
    if (r->body_error) return tl::unexpected(read_failure(url, *r->body_error));
    return std::string(r->body.begin(), r->body.end());
}

tl::expected<Bytes, CalvaneError> get_bytes(const DownloadClient& client, const std::string& url) {
    if (client.cache)
        if (auto hit = get(*client.cache, url)) return std::move(*hit);
    auto r = get_response_following_redirects(client, url, std::nullopt, kBytesLimit);
    if (!r) return tl::unexpected(r.error());
    if (r->body_error) return tl::unexpected(read_failure(url, *r->body_error));
    if (client.cache) put(*client.cache, url, r->body);
    return std::move(r->body);
}

tl::expected<Bytes, CalvaneError> get_range(const DownloadClient& client, const std::string& url,
                                            std::uint64_t first, std::uint64_t last) {
    const std::string key = range_cache_key(url, first, last);
    if (client.cache)
        if (auto hit = get(*client.cache, key)) return std::move(*hit);
    auto r = get_response_following_redirects(client, url, range_value(first, last), kBytesLimit);
    if (!r) return tl::unexpected(r.error());
    if (r->body_error) return tl::unexpected(read_failure(url, *r->body_error));
    if (client.cache) put(*client.cache, key, r->body);
    return std::move(r->body);
}

namespace {

// The outcome of one range of a checked ranged download.
struct RangePiece {
    bool whole = false;  // the server answered 200: the body is the whole object
    Bytes bytes;
};

// Parses "bytes first-last/total" (total may be "*").
struct ContentRange {
    std::uint64_t first = 0, last = 0;
    std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view v) {
    v = trim_ascii_blanks(v);
    if (v.substr(0, 6) != "bytes ") return std::nullopt;
    v.remove_prefix(6);
    const auto dash = v.find('-');
    const auto slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
    const auto a = parse_u64(v.substr(0, dash));
    const auto b = parse_u64(v.substr(dash + 1, slash - dash - 1));
    if (!a || !b || *b < *a) return std::nullopt;
    ContentRange cr{*a, *b, std::nullopt};
    const auto tail = v.substr(slash + 1);
    if (tail != "*") {
        const auto total = parse_u64(tail);
        if (!total) return std::nullopt;
        cr.total = *total;
    }
    return cr;
}

tl::expected<RangePiece, CalvaneError> fetch_checked_range(const DownloadClient& client, const std::string& url,
                                                           const ByteRange& range) {
    const std::string key = range_cache_key(url, range.first, range.last);
    if (client.cache)
        if (auto hit = get(*client.cache, key)) return RangePiece{false, std::move(*hit)};
    const std::string asked = range_value(range.first, range.last);
    auto r = get_response_following_redirects(client, url, asked, kBytesLimit);
    if (!r) return tl::unexpected(r.error());
    if (r->body_error) return tl::unexpected(read_failure(url, *r->body_error));
    if (r->status == 200) return RangePiece{true, std::move(r->body)};
    if (r->status != 206)
        return tl::unexpected(CalvaneError::http("unexpected status " + r->status_text + " for " + asked + " of " + url));
    const auto cr = r->content_range ? parse_content_range(*r->content_range) : std::nullopt;
    bool matches = cr && cr->first == range.first;
    if (matches) {
        if (range.open_ended()) matches = cr->total && cr->last + 1 == *cr->total;
        else matches = cr->last == range.last;
    }
    if (!matches)
        return tl::unexpected(CalvaneError::http("ranged response for " + url + " has Content-Range " +
                                                 (r->content_range ? "'" + *r->content_range + "'" : "(none)") +
                                                 " instead of " + asked));
    if (r->body.size() != cr->last - cr->first + 1)
        return tl::unexpected(read_failure(url, "ranged body has " + std::to_string(r->body.size()) +
                                                    " bytes, expected " + std::to_string(cr->last - cr->first + 1)));
    if (client.cache) put(*client.cache, key, r->body);
    return RangePiece{false, std::move(r->body)};
}

}  // namespace

void io_parallel_for(std::size_t n, const std::function<void(std::size_t)>& fn) {
    if (n == 0) return;
    constexpr std::size_t kIoThreads = 8;
    const std::size_t workers = std::min(n, kIoThreads);
    if (workers == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::mutex fault_mutex;
    std::exception_ptr fault;
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (;;) {
                    const std::size_t i = next.fetch_add(1);
                    if (i >= n) return;
                    try {
                        fn(i);
                    } catch (...) {
                        std::lock_guard g(fault_mutex);
                        if (!fault) fault = std::current_exception();
                    }
                }
            });
        }
    }
    if (fault) std::rethrow_exception(fault);
}

tl::expected<Bytes, CalvaneError> get_ranges(const DownloadClient& client, const std::string& url,
                                             const std::vector<ByteRange>& ranges) {
    if (ranges.empty()) return Bytes{};
    const std::string key = cache_key_ranges(url, ranges);
    if (client.cache)
        if (auto hit = get(*client.cache, key)) return std::move(*hit);
    const std::size_t n = ranges.size();
    std::vector<std::optional<tl::expected<RangePiece, CalvaneError>>> results(n);
    std::atomic<std::size_t> done{0};
    // After the first failed range the call has failed: no further range is requested.
    std::atomic<bool> failed{false};
    std::mutex out_mutex;
    auto fetch_one = [&](std::size_t i) {
        if (failed.load()) return;
        results[i] = fetch_checked_range(client, url, ranges[i]);
        if (!*results[i]) {
            failed.store(true);
        } else {
            const auto c = done.fetch_add(1) + 1;
            std::lock_guard g(out_mutex);
            client.progress("\r  Downloading chunks " + std::to_string(c) + "/" + std::to_string(n) + "...");
        }
    };
    // The first range goes alone: a server that ignores Range answers it with the whole object,
    // which then is the result and no further request is made.
    fetch_one(0);
    const bool first_whole = *results[0] && (*results[0])->whole;
    if (!first_whole && n > 1) {
        if (is_nomads_url(url)) {
            for (std::size_t i = 1; i < n; ++i) fetch_one(i);
        } else {
            io_parallel_for(n - 1, [&](std::size_t i) { fetch_one(i + 1); });
        }
    }
    Bytes out;
    bool whole = false;
    for (std::size_t i = 0; i < n && !whole; ++i) {
        if (!results[i]) continue;
        if (*results[i] && (*results[i])->whole) {
            out = std::move((*results[i])->bytes);
            whole = true;
        }
    }
    if (!whole) {
        // The first failure in list order (ranges after a failure may not have been requested).
        for (std::size_t i = 0; i < n; ++i)
            if (results[i] && !*results[i]) return tl::unexpected(results[i]->error());
        std::size_t total = 0;
        for (auto& r : results) total += (*r)->bytes.size();
        out.reserve(total);
        for (auto& r : results) out.insert(out.end(), (*r)->bytes.begin(), (*r)->bytes.end());
    }
    client.progress("\r  Downloaded " + std::to_string(n) + " chunks, " + std::to_string(out.size()) +
                    " bytes total.    \n");
    if (client.cache && !whole) put(*client.cache, key, out);
    return out;
}

tl::expected<Bytes, CalvaneError> get_bytes_parallel_whole(const DownloadClient& client, const std::string& url) {
    if (client.cache)
        if (auto hit = get(*client.cache, url)) return std::move(*hit);
    auto probe = get_response_following_redirects(client, url, std::string("bytes=0-0"), kBytesLimit);
    if (!probe) return get_bytes(client, url);
    if (probe->status == 200) {
        // The server ignored the range: its answer already is the whole object.
        if (probe->body_error)
            return tl::unexpected(read_failure(url, *probe->body_error));
        if (client.cache) put(*client.cache, url, probe->body);
        return std::move(probe->body);
    }
    std::optional<std::uint64_t> total;
    if (probe->status == 206 && probe->content_range) {
        const auto& cr = *probe->content_range;
        const auto slash = cr.rfind('/');
        if (slash != std::string::npos) {
            const std::string_view claimed = std::string_view(cr).substr(slash + 1);
            const auto t = parse_u64(claimed);
            // The claim is the server's word: a size beyond the limit (or beyond 64 bits) is refused
            // before any chunk list or buffer is sized from it.
            const bool digits = !claimed.empty() && std::all_of(claimed.begin(), claimed.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            if ((t && *t > kMaxClaimedSize) || (!t && digits))
                return tl::unexpected(CalvaneError::http(
                    "claimed size of " + url + " is " + std::string(claimed) + " bytes (Content-Range total), above the limit of " +
                    std::to_string(kMaxClaimedSize) + " bytes"));
            if (t) total = *t;
        }
    }
    if (!total || *total == 0 || *total <= kChunkSize) return get_bytes(client, url);
    std::vector<ByteRange> chunks;
    for (std::uint64_t first = 0; first < *total; first += kChunkSize)
        chunks.push_back({first, std::min(first + kChunkSize - 1, *total - 1)});
    auto bytes = get_ranges(client, url, chunks);
    if (!bytes) return bytes;
    if (bytes->size() != *total)
        return tl::unexpected(CalvaneError::http("parallel whole-file download for " + url + " returned " +
                                                 std::to_string(bytes->size()) + " bytes, expected " +
                                                 std::to_string(*total)));
    if (client.cache) put(*client.cache, url, *bytes);
    return bytes;
}

ProbeOutcome probe_url(const DownloadClient& client, const std::string& url, const ProbeOptions& options) {
    EnginePolicy policy;
    policy.method = options.method;
    policy.max_retries = options.tries == 0 ? 0 : options.tries - 1;
    policy.probe = true;
    policy.nomads_pacing = options.nomads_pacing;
    const auto r = follow_redirects(client, url, options.range, kNoBody, policy);
    if (!r) return r.error().unreachable ? ProbeOutcome::Unreachable : ProbeOutcome::Absent;
    return r->status == 200 || r->status == 206 ? ProbeOutcome::Present : ProbeOutcome::Absent;
}

ProbeOutcome probe_availability(const DownloadClient& client, const std::string& url, std::uint32_t tries,
                                bool nomads_pacing) {
    ProbeOptions options;
    options.tries = tries;
    options.nomads_pacing = nomads_pacing;
    if (is_nomads_url(url)) {
        // NOMADS answers a one-byte GET more reliably than a HEAD; its body is never read.
        options.method = HttpMethod::Get;
        options.range = "bytes=0-0";
    }
    return probe_url(client, url, options);
}

bool head_ok(const DownloadClient& client, const std::string& url) {
    return probe_availability(client, url) == ProbeOutcome::Present;
}

}  // namespace trevan_core
