#pragma once
// Byte ranges of one object: the Range value asked for, the Content-Range answered and its
// checks, the size a server claims for the whole object, and single-range downloads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "trevan_core/error.hpp"
#include "trevan_core/idx.hpp"

namespace trevan_core {

// The size of one chunk of a parallel whole-file download (16 MiB).
inline constexpr std::uint64_t kChunkSize = 16777216ull;
// The largest object size a server may claim (the total of a Content-Range): 64 GiB. A larger
// claim is refused before anything (chunk list, memory) is sized from it.
inline constexpr std::uint64_t kMaxClaimedSize = 68719476736ull;

// "bytes=first-last", or "bytes=first-" for an open end.
std::string range_value(std::uint64_t first, std::uint64_t last);

// A parsed Content-Range value "bytes first-last/total", where either side may be "*".
struct ContentRange {
  struct Span {
    std::uint64_t first = 0, last = 0;
  };
  std::optional<Span> span;            // none for "*"
  std::optional<std::uint64_t> total;  // none for "*" and for a total beyond 64 bits
  bool total_beyond_64_bits = false;   // the total is all digits but too large for 64 bits
};
// None when the value does not have that form (last before first included).
std::optional<ContentRange> parse_content_range(std::string_view value);

// The size of the whole object that a Content-Range value claims: none when the value claims
// none (absent, malformed or "*"); refused ("claimed size of {url} is ...") above
// kMaxClaimedSize or beyond 64 bits.
tl::expected<std::optional<std::uint64_t>, CalvaneError> claimed_object_size(
    const std::string& url, const std::optional<std::string>& content_range);

// One range of an object, through the disk cache when the client has one.
tl::expected<Bytes, CalvaneError> get_range(const DownloadClient& client, const std::string& url, std::uint64_t first,
                                            std::uint64_t last);

// The outcome of one range of a checked ranged download.
struct RangePiece {
  bool whole = false;  // the server answered 200: the body is the whole object
  Bytes bytes;
};
// One range whose 206 must carry exactly the Content-Range asked for and a body of that length;
// a 200 answer is the whole object.
tl::expected<RangePiece, CalvaneError> get_checked_range(const DownloadClient& client, const std::string& url,
                                                         const ByteRange& range);

}  // namespace trevan_core
