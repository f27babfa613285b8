#include "trevan_core/transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "trevan_core/ranges.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/text.hpp"

namespace trevan_core {
namespace {

namespace text = velmora_core::text;

void ensure_curl_global_init() {
  // One process-wide initialisation (TLS back end included), never torn down.
  static const bool ok = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)ok;
}

// The easy handle, its header list and the multi handle that runs it, released with their
// owner.
struct CurlDeleter {
  void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
// Apart: libcurl declares CURL and CURLM as the same type.
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;

// This thread's easy handle, lent to one exchange at a time. Keeping the handle keeps its
// connection cache, so the ranged requests of one file that a thread makes one after another
// go over one kept-alive connection instead of a new one each (libcurl opens a new connection
// whenever the kept one is gone or was closed by the server). Every option is reset before and
// after each exchange, so nothing of one request (its callbacks' targets, its headers, its time
// limit) reaches the next. The handle is released when its thread ends.
class LentHandle {
 public:
  LentHandle() {
    thread_local CurlHandle kept;
    if (!kept) kept.reset(curl_easy_init());
    curl_ = kept.get();
    if (curl_) curl_easy_reset(curl_);
  }
  ~LentHandle() {
    if (curl_) curl_easy_reset(curl_);
  }
  LentHandle(const LentHandle&) = delete;
  LentHandle& operator=(const LentHandle&) = delete;
  CURL* get() const noexcept { return curl_; }

 private:
  CURL* curl_ = nullptr;
};

bool printable_header(std::string_view v) {
  for (unsigned char c : v)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
  return true;
}

const char* canonical_reason(unsigned code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    default: return "";
  }
}

// curl_easy_perform on this thread's multi handle, looking at the interrupt request between
// waits of at most the interrupt poll interval: an interrupt ends the transfer (and closes its
// connection) with CURLE_ABORTED_BY_CALLBACK and sets `interrupted`. The multi handle is kept
// per thread, like the easy handle, so that its connection cache keeps the connection of one
// request for the next. Without a multi handle the transfer runs unwatched.
CURLcode perform_watched(CURL* curl, bool& interrupted) {
  thread_local CurlMulti kept;
  if (!kept) kept.reset(curl_multi_init());
  CURLM* multi = kept.get();
  if (!multi || curl_multi_add_handle(multi, curl) != CURLM_OK) return curl_easy_perform(curl);
  const int poll_ms = static_cast<int>(velmora_core::interrupt::kPollInterval.count());
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;  // the multi interface fails only on allocation or misuse
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      result = CURLE_RECV_ERROR;  // ended without a result: not expected of libcurl
      break;
    }
    if (velmora_core::interrupt::requested()) {
      interrupted = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, poll_ms, nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
  }
  curl_multi_remove_handle(multi, curl);
  return result;
}

// What the callbacks collect during one exchange.
struct Transfer {
  std::uint64_t body_limit = 0;
  std::uint16_t status = 0;
  std::string reason;
  std::optional<std::string> location;
  std::optional<std::string> content_range;
  bool headers_done = false;
  bool aborted_by_us = false;
  bool over_limit = false;
  bool out_of_memory = false;
  Bytes body;
};

// Header lines are trimmed of ASCII blanks; names compare without regard to ASCII case.
size_t read_header(char* data, size_t size, size_t n, Transfer* t) {
  const std::string_view line(data, size * n);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (also after an interim 1xx answer): start over.
    t->location.reset();
    t->content_range.reset();
    t->headers_done = false;
    const auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = text::trim_ascii_blanks(line.substr(sp + 1));
      const auto sp2 = rest.find(' ');
      const auto code = rest.substr(0, sp2);
      t->status = static_cast<std::uint16_t>(text::parse_u32(code).value_or(0));
      t->reason =
          sp2 == std::string_view::npos ? std::string() : std::string(text::trim_ascii_blanks(rest.substr(sp2 + 1)));
    }
    return size * n;
  }
  if (text::trim_ascii_blanks(line).empty()) {
    t->headers_done = true;
    return size * n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  const auto name = text::trim_ascii_blanks(line.substr(0, colon));
  auto value = line.substr(colon + 1);
  // The field value without the white space around it (not part of the value in HTTP).
  value = text::trim_ascii_blanks(value);
  if (text::equals_ignore_ascii_case(name, "location")) {
    if (printable_header(value))
      t->location = std::string(value);
    else
      t->location.reset();
  } else if (text::equals_ignore_ascii_case(name, "content-length")) {
    // Room for the announced body up front, within the read limit and at most one chunk: the
    // announcement is the peer's word, not a promise, so anything beyond grows as bytes arrive.
    if (const auto n = text::parse_u64(value); n && t->body_limit != kNoBody && t->status >= 200 && t->status < 300) {
      try {
        t->body.reserve(static_cast<std::size_t>(std::min({*n, t->body_limit, kChunkSize})));
      } catch (...) {
        // No room reserved: the body still grows as it arrives.
      }
    }
  } else if (text::equals_ignore_ascii_case(name, "content-range")) {
    if (printable_header(value))
      t->content_range = std::string(value);
    else
      t->content_range.reset();
  }
  return size * n;
}

// curl callbacks are C: nothing may be thrown through them.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  try {
    return read_header(data, size, n, static_cast<Transfer*>(user));
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (t->body_limit == kNoBody || t->status >= 400 || (t->status >= 300 && t->status <= 399)) {
    t->aborted_by_us = true;
    return 0;
  }
  if (t->body.size() + len > t->body_limit) {
    t->over_limit = true;
    t->aborted_by_us = true;
    return 0;
  }
  try {
    t->body.insert(t->body.end(), reinterpret_cast<const std::uint8_t*>(data),
                   reinterpret_cast<const std::uint8_t*>(data) + len);
  } catch (...) {
    // Out of memory: end the transfer as a body that could not be read.
    t->out_of_memory = true;
    t->aborted_by_us = true;
    return 0;
  }
  return len;
}

std::string status_text_of(const Transfer& t) {
  std::string reason = t.reason.empty() ? std::string(canonical_reason(t.status)) : t.reason;
  return reason.empty() ? std::to_string(t.status) : std::to_string(t.status) + " " + reason;
}

// curl's text for a result code, with the detail of its error buffer when there is one.
std::string curl_text(CURLcode rc, const char* errbuf) {
  std::string out = curl_easy_strerror(rc);
  if (errbuf[0]) out += std::string(" (") + errbuf + ")";
  return out;
}

}  // namespace

void progress_to_stderr(std::string_view text) { std::cerr << text << std::flush; }

std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

void sleep_this_thread(std::chrono::milliseconds d) { (void)velmora_core::interrupt::sleep_for(d); }

Agent build_agent(std::chrono::milliseconds timeout) {
  ensure_curl_global_init();
  return Agent{timeout};
}

tl::expected<HttpResponse, HttpFailure> curl_transport(const HttpRequest& request) {
  ensure_curl_global_init();
  if (velmora_core::interrupt::requested())
    return tl::unexpected(HttpFailure::transport(std::string(velmora_core::interrupt::kInterruptedText), false));
  const LentHandle handle;
  CURL* curl = handle.get();
  if (!curl) return tl::unexpected(HttpFailure{exchange_fault::NoHandle{}, false});
  Transfer t;
  t.body_limit = request.method == HttpMethod::Head ? kNoBody : request.body_limit;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (request.timeout.count() > 0)
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.method == HttpMethod::Head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  CurlHeaders headers;
  if (request.range) {
    headers.reset(curl_slist_append(nullptr, ("Range: " + *request.range).c_str()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  }
  bool interrupted = false;
  const CURLcode rc = perform_watched(curl, interrupted);
  if (interrupted)
    return tl::unexpected(HttpFailure::transport(std::string(velmora_core::interrupt::kInterruptedText), false));
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  if (code > 0) t.status = static_cast<std::uint16_t>(code);

  // Only a final status is an answer: a server that sends nothing but interim 1xx answers
  // (such as "100 Continue") has not answered when the time limit ends the request.
  const bool answered = t.status >= 200 && (t.headers_done || rc == CURLE_OK || t.aborted_by_us);
  if (!answered) {
    const bool unreachable = rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_COULDNT_CONNECT ||
                             rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY;
    return tl::unexpected(HttpFailure::transport(curl_text(rc, errbuf), unreachable));
  }
  if (t.status >= 400) return tl::unexpected(HttpFailure::status_code(t.status));
  HttpResponse r;
  r.status = t.status;
  r.status_text = status_text_of(t);
  r.location = std::move(t.location);
  r.content_range = std::move(t.content_range);
  r.body = std::move(t.body);
  if (t.over_limit) {
    r.body_error = body_fault::OverLimit{request.body_limit};
  } else if (t.out_of_memory) {
    r.body_error = body_fault::OutOfMemory{};
  } else if (rc != CURLE_OK && !t.aborted_by_us) {
    r.body_error = body_fault::Transport{curl_text(rc, errbuf)};
  }
  return r;
}

tl::expected<HttpResponse, HttpFailure> agent_send(const Agent& agent, HttpMethod method, const std::string& url,
                                                   const std::optional<std::string>& range, std::uint64_t body_limit) {
  return curl_transport(HttpRequest{method, url, range, body_limit, agent.timeout});
}

}  // namespace trevan_core
