#pragma once
// The client's transport: one HTTP exchange, nothing more. No redirect is followed, nothing is
// retried or paced (the redirect engine does that). The libcurl transport is the default; a test
// puts any function object of the same signature in its place, and likewise replaces the clock,
// the sleeps and the progress output, so that nothing in a test waits for real.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "trevan_core/disk_cache.hpp"
#include "trevan_core/error.hpp"

namespace trevan_core {

enum class HttpMethod { Get, Head };
inline constexpr std::uint64_t kNoBody = 0;  // body limit meaning "do not read the body"

// One request as the transport sends it.
struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  std::optional<std::string> range;      // the Range header's value, e.g. "bytes=0-99"
  std::uint64_t body_limit = kNoBody;    // 0 reads no body; a HEAD never reads one
  std::chrono::milliseconds timeout{0};  // whole exchange, body included; 0: no limit
};

// One final answer (status 200 to 399; interim 1xx answers are never a result): headers always,
// the body as the request asked.
struct HttpResponse {
  std::uint16_t status = 0;
  std::string status_text;                   // "302 Found"
  std::optional<std::string> location;       // only when printable ASCII and tabs
  std::optional<std::string> content_range;  // only when printable ASCII and tabs
  Bytes body;
  std::optional<BodyFault> body_error;  // the body could not be read whole
};

// A failure of one request: a status of 400 or above, or a transport failure.
struct HttpFailure {
  ExchangeFault fault;
  // The server could not be reached: no connection (refused, no route, name not resolved) or
  // no final answer within the time limit.
  bool unreachable = false;

  static HttpFailure status_code(std::uint16_t status) { return {exchange_fault::Status{status}, false}; }
  static HttpFailure transport(std::string text, bool unreachable) {
    return {exchange_fault::Transport{std::move(text)}, unreachable};
  }
  // The status of a status failure; none for a transport failure.
  std::optional<std::uint16_t> status() const {
    const auto* s = fault.get<exchange_fault::Status>();
    return s ? std::optional<std::uint16_t>(s->status) : std::nullopt;
  }
};

// Sends one request and gives its final answer. Must not throw for a failed exchange.
using Transport = std::function<tl::expected<HttpResponse, HttpFailure>(const HttpRequest&)>;

// The libcurl transport: HTTP and HTTPS only, no automatic redirects, the request's time limit
// over the whole exchange. Safe to call from many threads at once. An interrupt request
// (velmora_core/interrupt.hpp) ends a transfer in progress, or refuses to start one, with the
// transport failure "interrupted".
tl::expected<HttpResponse, HttpFailure> curl_transport(const HttpRequest& request);

// The steady clock's reading; this thread sleeps for `d`, or until an interrupt request.
std::chrono::steady_clock::time_point steady_now();
void sleep_this_thread(std::chrono::milliseconds d);

// The time source (request durations in the NOMADS log) and the sleeps (waits between
// attempts) of a client.
struct ClientClock {
  std::function<std::chrono::steady_clock::time_point()> now = steady_now;
  std::function<void(std::chrono::milliseconds)> sleep = sleep_this_thread;
};
// Receives progress text exactly as it is to appear (carriage returns and line ends included).
using ProgressSink = std::function<void(std::string_view)>;
// Writes to standard error and flushes.
void progress_to_stderr(std::string_view text);

// The HTTPS client's settings: one time limit per request (whole exchange, body included), no
// automatic redirects (the client's one redirect engine follows them). Stateless and safe to
// share between threads.
struct Agent {
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};
};

Agent build_agent(std::chrono::milliseconds timeout);

// One request through libcurl with the agent's time limit. `body_limit` 0 reads no body.
tl::expected<HttpResponse, HttpFailure> agent_send(const Agent& agent, HttpMethod method, const std::string& url,
                                                   const std::optional<std::string>& range, std::uint64_t body_limit);

}  // namespace trevan_core
