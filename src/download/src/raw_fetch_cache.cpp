/*
 * Keeps whole downloaded files in a raw cache under root/_raw_fetch, so a later request for the
 * same source and URL can skip the download. Lookups walk the request's candidate URLs in order
 * and skip archive sources. The download path checks an entry without a lock, then takes that
 * entry's lock file and checks again, and only then downloads and stores. A candidate whose source
 * cuts the request's subset is stored as the request's own entry instead. Requests outside the raw
 * cache's scope get an empty optional rather than an error.
 */
#include "velmora_io/raw_fetch_cache.hpp"

#include <unistd.h>

#include <span>

#include "trevan_core/client.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

using velmora_core::SourceId;

// In scope when earth2_ensemble is unset and the request asks no patterns, names no source, or
// names NOMADS; patterns together with any other named source give false.
bool raw_cache_in_scope(const FetchRequest& request) {
  if (request.earth2_ensemble) return false;
  return request.variable_patterns.empty() || !request.source_override || request.source_override == SourceId::Nomads;
}

namespace {

// True when the candidate's download for the request is the whole file, which the raw cache
// keeps: no patterns were asked, or its source sends whole files whatever the patterns.
bool downloads_whole_file(const FetchRequest& request, const velmora_core::ResolvedUrl& candidate) {
  return request.variable_patterns.empty() || fetch_brings_whole_file(candidate.source);
}

}  // namespace

// For example, root/_raw_fetch/<slug>/<first 16 hex digits of the URL's SHA-256>/fetch.grib2; two
// URLs sharing that prefix share a folder.
std::pair<fs::path, fs::path> raw_fetch_cache_paths(const fs::path& root, SourceId source, std::string_view url) {
  const fs::path dir =
      root / "_raw_fetch" / sanitize_component(velmora_core::slug(source)) / sha256_hex(url).substr(0, 16);
  return {dir / "fetch.grib2", dir / "fetch_meta.json"};
}

std::optional<CachedFetchResult> load_cached_raw_fetch(const fs::path& root, SourceId source, std::string_view url,
                                                       CacheLookup lookup) {
  const auto [bytes_path, meta_path] = raw_fetch_cache_paths(root, source, url);
  // The predicate refuses metadata naming another source or URL, so a folder shared through a
  // digest prefix is never served for the wrong URL.
  auto hit = load_cached_fetch_entry(
      bytes_path, meta_path, "raw_fetch", "<raw-fetch-cache>", lookup,
      [&](const CachedFetchMetadata& meta) { return meta.resolved_source == source && meta.resolved_url == url; });
  if (hit) hit->result.whole_file = true;  // this cache holds whole files only
  return hit;
}

tl::expected<CachedFetchResult, IoError> store_cached_raw_fetch(const fs::path& root, const FetchRequest& request,
                                                                const FetchResult& fetched) {
  const auto [bytes_path, meta_path] = raw_fetch_cache_paths(root, fetched.resolved_source, fetched.resolved_url);
  // Keyed by the result's resolved source and URL, matching what lookups by candidate compute.
  return store_cached_fetch_entry(bytes_path, meta_path, request, {}, fetched);
}

tl::expected<std::optional<CachedFetchResult>, IoError> load_cached_raw_full_fetch(const fs::path& root,
                                                                                   const FetchRequest& request,
                                                                                   CacheLookup lookup) {
  // Out of scope is not an error: the empty optional sends the caller elsewhere.
  if (!raw_cache_in_scope(request)) return std::optional<CachedFetchResult>();
  auto candidates = filtered_urls(request);
  if (!candidates) return tl::unexpected(candidates.error());
  // The first hit in candidate order wins; archive sources are never stored here, so they are not
  // looked up.
  for (const auto& c : *candidates)
    if (!is_archive_source(c.source))
      if (auto hit = load_cached_raw_fetch(root, c.source, c.grib_url, lookup)) return hit;
  return std::optional<CachedFetchResult>();
}

tl::expected<std::optional<CachedFetchResult>, IoError> fetch_bytes_with_raw_full_cache(const FetchRequest& request,
                                                                                        const fs::path& root) {
  if (!raw_cache_in_scope(request)) return std::optional<CachedFetchResult>();
  const auto client = trevan_core::default_client();
  auto candidates = filtered_urls(request);
  if (!candidates) return tl::unexpected(candidates.error());
  // One entry per failed candidate, all reported together when no candidate succeeds.
  std::vector<fetch_problem::SourceFailure> failures;
  for (const auto& c : *candidates) {
    if (is_archive_source(c.source)) {
      failures.push_back({c.source, to_string(fetch_problem::ArchiveNotDownloaded{c.grib_url, c.source})});
      continue;
    }
    if (!downloads_whole_file(request, c)) {
      // A source that cuts the request's subset (a request left to any source meets these after
      // the whole-file ones): its bytes are the request's own entry, whose lock the caller holds.
      bool whole_file = true;
      // whole_file starts true and is passed by pointer; its value after the call goes into the
      // FetchResult.
      auto bytes = try_fetch_one(client, c, request.variable_patterns, &whole_file);
      if (!bytes) {
        failures.push_back({c.source, std::move(bytes.error())});
        continue;
      }
      // Returns at once: later candidates are not tried once one download succeeds.
      return std::optional<CachedFetchResult>(
          store_cached_fetch_or_note(root, request, FetchResult{c.source, c.grib_url, std::move(*bytes), whole_file}));
    }
    // A plain hit costs no lock.
    if (auto hit = load_cached_raw_fetch(root, c.source, c.grib_url, CacheLookup::Unlocked)) return hit;
    // The lock lives in the entry's own folder, so different URLs never wait on each other; its
    // content names the process id, source and URL.
    const auto lock_path = raw_fetch_cache_paths(root, c.source, c.grib_url).first.parent_path() / kFetchLockName;
    const std::string content = "pid=" + std::to_string(::getpid()) +
                                " source=" + std::string(velmora_core::slug(c.source)) + " url=" + c.grib_url;
    // A raw cache that cannot keep anything (its folder cannot be made) is noted; the download
    // goes on and is used from memory.
    auto lock = acquire_lock_file_or_none(lock_path, content, CacheLock::RawFetch);
    // A lock error ends the whole call, unlike a download failure, which moves on to the next
    // candidate.
    if (!lock) return tl::unexpected(lock.error());
    // An empty lock means no folder could be made; with a lock, the second lookup finds a file
    // another process stored while this one waited.
    if (*lock)
      if (auto hit = load_cached_raw_fetch(root, c.source, c.grib_url, CacheLookup::Locked)) return hit;
    bool whole_file = true;
    auto bytes = try_fetch_one(client, c, request.variable_patterns, &whole_file);
    if (!bytes) {
      failures.push_back({c.source, std::move(bytes.error())});
      continue;  // the lock is released at the end of this iteration
    }
    FetchResult fetched{c.source, c.grib_url, std::move(*bytes), whole_file};
    const auto [bytes_path, meta_path] = raw_fetch_cache_paths(root, c.source, c.grib_url);
    // Without a lock nothing is written; the bytes are served from memory with the would-be paths
    // and a false final flag.
    if (!*lock)
      return std::optional<CachedFetchResult>(CachedFetchResult{std::move(fetched), bytes_path, meta_path, false});
    auto stored = store_cached_raw_fetch(root, request, fetched);
    if (stored) return std::optional<CachedFetchResult>(std::move(*stored));
    // A failed store is only noted: the downloaded bytes are still returned.
    note_fetch_store_failure(bytes_path.parent_path(), stored.error());
    return std::optional<CachedFetchResult>(CachedFetchResult{std::move(fetched), bytes_path, meta_path, false});
  }
  // Reached when every candidate failed or was an archive; with no candidates, the failure list is
  // empty.
  return tl::unexpected(all_sources_failed(request, std::move(failures)));
}

}  // namespace velmora_io
