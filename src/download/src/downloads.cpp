/*
 * Fetches text, whole objects and lists of byte ranges through the client. When the client has a
 * disk cache, it is read first and filled only after a full success. get_text and get_bytes follow
 * redirects under a size limit and turn a body read fault into an error. get_ranges fetches the
 * first range alone, then the rest in parallel, or one by one for NOMADS URLs, and joins the
 * pieces in list order. get_bytes_parallel_whole learns the object's size from a one-byte ranged
 * probe and then splits the object into kChunkSize ranges through get_ranges.
 */
#include "trevan_core/downloads.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "client_support.hpp"
#include "trevan_core/pacing.hpp"
#include "trevan_core/ranges.hpp"
#include "trevan_core/redirects.hpp"
#include "velmora_core/io_pool.hpp"

namespace trevan_core {

// Text is never cached and is read under kTextLimit, not kBytesLimit.
tl::expected<std::string, CalvaneError> get_text(const DownloadClient& client, const std::string& url) {
  auto r = get_response_following_redirects(client, url, std::nullopt, kTextLimit);
  if (!r) return tl::unexpected(r.error());
  if (r->body_error) return tl::unexpected(detail::read_failure(url, *r->body_error));
  return std::string(r->body.begin(), r->body.end());
}

tl::expected<Bytes, CalvaneError> get_bytes(const DownloadClient& client, const std::string& url) {
  // The URL itself is the cache key for a whole object.
  if (client.cache)
    if (auto hit = get(*client.cache, url)) return std::move(*hit);
  auto r = get_response_following_redirects(client, url, std::nullopt, kBytesLimit);
  if (!r) return tl::unexpected(r.error());
  if (r->body_error) return tl::unexpected(detail::read_failure(url, *r->body_error));
  if (client.cache) put(*client.cache, url, r->body);
  return std::move(r->body);
}

tl::expected<Bytes, CalvaneError> get_ranges(const DownloadClient& client, const std::string& url,
                                             const std::vector<ByteRange>& ranges) {
  // An empty list makes no request and stores nothing.
  if (ranges.empty()) return Bytes{};
  const std::string key = cache_key_ranges(url, ranges);
  if (client.cache)
    if (auto hit = get(*client.cache, key)) return std::move(*hit);
  const std::size_t n = ranges.size();
  // An empty optional marks a range that was never requested because an earlier one had already
  // failed.
  std::vector<std::optional<tl::expected<RangePiece, CalvaneError>>> results(n);
  std::atomic<std::size_t> done{0};
  // After the first failed range the call has failed: no further range is requested.
  std::atomic<bool> failed{false};
  std::mutex out_mutex;
  auto fetch_one = [&](std::size_t i) {
    // Only ranges not yet started are skipped; requests already in flight still finish and fill
    // their slots.
    if (failed.load()) return;
    results[i] = get_checked_range(client, url, ranges[i]);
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
      // A range whose task ended with an exception fails like any other range.
      const auto faults = velmora_core::io_pool::run(n - 1, [&](std::size_t i) { fetch_one(i + 1); });
      for (std::size_t i = 0; i < faults.size(); ++i)
        if (faults[i]) results[i + 1] = tl::unexpected(CalvaneError::http(http_problem::WorkerPanicked{*faults[i]}));
    }
  }
  Bytes out;
  bool whole = false;
  // A whole-object answer from any range wins over the pieces.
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
    // Without a whole answer and without a failure, every range ran and succeeded, so each slot
    // holds bytes.
    for (auto& r : results) total += (*r)->bytes.size();
    out.reserve(total);
    for (auto& r : results) out.insert(out.end(), (*r)->bytes.begin(), (*r)->bytes.end());
  }
  client.progress("\r  Downloaded " + std::to_string(n) + " chunks, " + std::to_string(out.size()) +
                  " bytes total.    \n");
  // A whole-object answer is not stored under the ranges key.
  if (client.cache && !whole) put(*client.cache, key, out);
  return out;
}

tl::expected<Bytes, CalvaneError> get_bytes_parallel_whole(const DownloadClient& client, const std::string& url) {
  if (client.cache)
    if (auto hit = get(*client.cache, url)) return std::move(*hit);
  auto probe = get_response_following_redirects(client, url, range_value(0, 0), kBytesLimit);
  // A failed probe falls back to a plain unranged download.
  if (!probe) return get_bytes(client, url);
  if (probe->status == 200) {
    // The server ignored the range: its answer already is the whole object.
    if (probe->body_error) return tl::unexpected(detail::read_failure(url, *probe->body_error));
    if (client.cache) put(*client.cache, url, probe->body);
    return std::move(probe->body);
  }
  std::optional<std::uint64_t> total;
  if (probe->status == 206) {
    auto claimed = claimed_object_size(url, probe->content_range);
    if (!claimed) return tl::unexpected(std::move(claimed.error()));
    total = *claimed;
  }
  // A missing or zero size, or an object that fits in one chunk, goes through a single plain
  // download instead of chunks.
  if (!total || *total == 0 || *total <= kChunkSize) return get_bytes(client, url);
  std::vector<ByteRange> chunks;
  for (std::uint64_t first = 0; first < *total; first += kChunkSize)
    chunks.push_back({first, std::min(first + kChunkSize - 1, *total - 1)});
  auto bytes = get_ranges(client, url, chunks);
  if (!bytes) return bytes;
  // The joined chunks must add up to the size from Content-Range, or the call fails.
  if (bytes->size() != *total)
    return tl::unexpected(CalvaneError::http(http_problem::WholeSizeMismatch{url, bytes->size(), *total}));
  // get_ranges has already stored these bytes under the ranges key, so they are also kept under
  // the URL for get_bytes.
  if (client.cache) put(*client.cache, url, *bytes);
  return bytes;
}

}  // namespace trevan_core
