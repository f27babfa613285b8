#pragma once
// The one entry point for a model file's bytes: the request's cache entry, else a kept whole
// file, else a download made once across processes under a lock file beside the entry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_io/fetch_cache.hpp"

namespace velmora_io {

inline constexpr const char* kFetchLockName = "fetch.grib2.lock";
inline constexpr std::chrono::milliseconds kFetchLockPoll{250};
inline constexpr std::chrono::seconds kFetchLockGiveUp{2700};
inline constexpr std::chrono::seconds kFetchLockStaleAge{1800};
// The rules of the fetch cache's locks (the timings above; a lock names its holder as "pid=N"
// in its line), for other folders of the cache that are guarded the same way.
const velmora_core::files::LockRules& fetch_lock_rules();

// A held lock file; released on destruction: the file is deleted while it still holds this
// holder's line.
using FetchCacheLock = velmora_core::files::LockFile;

// Which cache entry a lock guards (it names the lock in the time-out message).
enum class CacheLock : std::uint8_t { Fetch, RawFetch };
// Takes the lock at `lock_path`; `content` is the line written into it (without the token and
// the line end).
tl::expected<FetchCacheLock, IoError> acquire_lock_file(const std::filesystem::path& lock_path,
                                                        const std::string& content, CacheLock which);
// The same, except that a lock whose folder or file cannot be made (a read-only or full cache,
// or a folder, a pipe or a link at the lock's path) is no failure: it is noted
// (note_fetch_store_failure, under the lock's folder) and none is returned, so that the caller
// downloads without the cache. A lock that times out still fails.
tl::expected<std::optional<FetchCacheLock>, IoError> acquire_lock_file_or_none(const std::filesystem::path& lock_path,
                                                                               const std::string& content,
                                                                               CacheLock which);

// Writes the standard-error note of an entry the fetch cache could not keep (a store or a lock
// that failed): "  fetch cache could not keep {path}; the downloaded file is used: {error}".
// Only the first failure of each path is noted while the process remembers it (a bounded set).
void note_fetch_store_failure(const std::filesystem::path& path, const IoError& error);

// A download kept as the request's entry when it can be: the stored entry, else (noted) the
// download as it came, from memory.
CachedFetchResult store_cached_fetch_or_note(const std::filesystem::path& root, const FetchRequest& request,
                                             FetchResult fetched);

tl::expected<FetchCacheLock, IoError> acquire_fetch_cache_lock(const std::filesystem::path& root,
                                                               const FetchRequest& request);
bool is_stale_fetch_cache_lock(const std::filesystem::path& path);

// The request's messages from entries of the same file (model, run, forecast hour, product),
// source override and ensemble selection kept under any pattern key, when they hold them all:
// each pattern of `needed` is among one entry's own patterns, or an entry holds the whole file
// (stored without patterns, or delivered by a source whose downloads always bring the whole
// file). Empty `needed` asks for the whole file. The smallest entry that holds everything is
// served as it is; otherwise the fewest entries of one URL that together do have their GRIB2
// messages joined (each once), kept as the entry of their joined patterns and served from there.
// Nothing is downloaded. None when no such entries exist or one of them fails to load.
std::optional<CachedFetchResult> load_from_entries_holding(const std::filesystem::path& root,
                                                           const FetchRequest& request,
                                                           const std::vector<std::string>& needed);

// With the cache on: the request's own entry, a kept whole file, then the entries that hold
// `needed` (load_from_entries_holding), else a download stored as the request's entry (a whole
// file of a request in the raw cache's scope as a kept whole file instead). `needed`
// is the part of the request's patterns the caller will read (all of them in the three-argument
// form); the request itself is what gets downloaded and stored.
tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request,
                                                                const std::filesystem::path& root, bool use_cache,
                                                                const std::vector<std::string>& needed);
tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request,
                                                                const std::filesystem::path& root, bool use_cache);

}  // namespace velmora_io
