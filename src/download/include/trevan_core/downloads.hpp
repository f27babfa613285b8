#pragma once
// Whole downloads: text and bytes in one request, many ranges of one object on the I/O pool,
// and whole files in parallel chunks.
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "trevan_core/error.hpp"
#include "trevan_core/idx.hpp"

namespace trevan_core {

tl::expected<std::string, CalvaneError> get_text(const DownloadClient& client, const std::string& url);
tl::expected<Bytes, CalvaneError> get_bytes(const DownloadClient& client, const std::string& url);
// All ranges concatenated in list order. Each 206 must carry the Content-Range of its request;
// a 200 answer is the whole object and becomes the result on its own.
tl::expected<Bytes, CalvaneError> get_ranges(const DownloadClient& client, const std::string& url,
                                             const std::vector<ByteRange>& ranges);
// Fails with "claimed size ..." when the server claims more than kMaxClaimedSize; stops asking
// for chunks after the first failed one.
tl::expected<Bytes, CalvaneError> get_bytes_parallel_whole(const DownloadClient& client, const std::string& url);

}  // namespace trevan_core
