/*
 * Builds and checks HTTP byte ranges: it formats Range values, parses Content-Range headers,
 * bounds a size a server claims, and fetches ranges through the client's cache and the
 * redirect-following GET. get_checked_range differs from get_range in checking a 206 answer's
 * Content-Range and body length against the range asked for. It also marks a 200 answer, which
 * carries the whole object, in the first field of RangePiece. Both store a body under a key built
 * from the URL and the span.
 */
#include "trevan_core/ranges.hpp"

#include <algorithm>

#include "client_support.hpp"
#include "trevan_core/redirects.hpp"
#include "velmora_core/text.hpp"

namespace trevan_core {
namespace {

using velmora_core::text::parse_u64;
using velmora_core::text::ParseNumberError;
using velmora_core::text::trim_ascii_blanks;

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// (0, 0) gives "bytes=0-0"; a last of kOpenEnd gives an open range such as "bytes=100-".
std::string range_value(std::uint64_t first, std::uint64_t last) {
  return last == kOpenEnd ? "bytes=" + std::to_string(first) + "-"
                          : "bytes=" + std::to_string(first) + "-" + std::to_string(last);
}

std::optional<ContentRange> parse_content_range(std::string_view v) {
  v = trim_ascii_blanks(v);
  if (v.substr(0, 6) != "bytes ") return std::nullopt;
  v.remove_prefix(6);
  const auto slash = v.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange cr;
  const auto span = v.substr(0, slash);
  if (span != "*") {
    const auto dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto a = parse_u64(span.substr(0, dash));
    const auto b = parse_u64(span.substr(dash + 1));
    if (!a || !b || *b < *a) return std::nullopt;
    cr.span = ContentRange::Span{*a, *b};
  }
  const auto total = v.substr(slash + 1);
  if (total != "*") {
    const auto t = parse_u64(total);
    if (t) {
      cr.total = *t;
    } else if (t.error() == ParseNumberError::PosOverflow && all_digits(total)) {
      cr.total_beyond_64_bits = true;
    } else {
      return std::nullopt;
    }
  }
  return cr;
}

tl::expected<std::optional<std::uint64_t>, CalvaneError> claimed_object_size(
    const std::string& url, const std::optional<std::string>& content_range) {
  const auto cr = content_range ? parse_content_range(*content_range) : std::nullopt;
  // A missing or unparsable header is not an error: the result is simply no size.
  if (!cr) return std::nullopt;
  // The claim is the server's word: a size beyond the limit (or beyond 64 bits) is refused
  // before any chunk list or buffer is sized from it.
  if (cr->total_beyond_64_bits || (cr->total && *cr->total > kMaxClaimedSize)) {
    const auto text = trim_ascii_blanks(*content_range);
    // The refusal quotes the total exactly as the server sent it, everything after the slash.
    const std::string claimed(text.substr(text.find('/') + 1));
    return tl::unexpected(CalvaneError::http(http_problem::ClaimedSizeTooLarge{url, claimed, kMaxClaimedSize}));
  }
  return cr->total;
}

tl::expected<Bytes, CalvaneError> get_range(const DownloadClient& client, const std::string& url, std::uint64_t first,
                                            std::uint64_t last) {
  const std::string key = detail::range_cache_key(url, first, last);
  // A cache hit is returned without any request; a fetched body is returned and cached without
  // looking at its status or Content-Range.
  if (client.cache)
    if (auto hit = get(*client.cache, key)) return std::move(*hit);
  auto r = get_response_following_redirects(client, url, range_value(first, last), kBytesLimit);
  if (!r) return tl::unexpected(r.error());
  if (r->body_error) return tl::unexpected(detail::read_failure(url, *r->body_error));
  if (client.cache) put(*client.cache, key, r->body);
  return std::move(r->body);
}

tl::expected<RangePiece, CalvaneError> get_checked_range(const DownloadClient& client, const std::string& url,
                                                         const ByteRange& range) {
  const std::string key = detail::range_cache_key(url, range.first, range.last);
  if (client.cache)
    if (auto hit = get(*client.cache, key)) return RangePiece{false, std::move(*hit)};
  const std::string asked = range_value(range.first, range.last);
  auto r = get_response_following_redirects(client, url, asked, kBytesLimit);
  if (!r) return tl::unexpected(r.error());
  if (r->body_error) return tl::unexpected(detail::read_failure(url, *r->body_error));
  // A 200 is the whole object, not the range asked for: it is returned marked true and is not
  // cached under the range key.
  if (r->status == 200) return RangePiece{true, std::move(r->body)};
  if (r->status != 206)
    return tl::unexpected(CalvaneError::http(http_problem::UnexpectedStatus{r->status_text, asked, url}));
  const auto cr = r->content_range ? parse_content_range(*r->content_range) : std::nullopt;
  // The span must be the one asked for (an open range: through the object's last byte), and
  // the total a number or "*".
  const auto span = cr && !cr->total_beyond_64_bits ? cr->span : std::nullopt;
  bool matches = span && span->first == range.first;
  if (matches) {
    if (range.open_ended())
      matches = cr->total && span->last + 1 == *cr->total;
    else
      matches = span->last == range.last;
  }
  if (!matches)
    return tl::unexpected(CalvaneError::http(http_problem::ContentRangeMismatch{url, r->content_range, asked}));
  // The body must be exactly as long as the span: 100-199 needs 100 bytes.
  if (r->body.size() != span->last - span->first + 1)
    return tl::unexpected(
        detail::read_failure(url, body_fault::RangedLength{r->body.size(), span->last - span->first + 1}));
  // The piece is cached only after the span and length checks pass.
  if (client.cache) put(*client.cache, key, r->body);
  return RangePiece{false, std::move(r->body)};
}

}  // namespace trevan_core
