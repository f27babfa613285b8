#pragma once
// The one entry point for a model file's bytes: the request's cache entry, else a kept whole
// file, else a download made once across processes under a lock file beside the entry.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

// A held lock file; released on destruction: the file is deleted while it still holds this
// holder's line.
using FetchCacheLock = velmora_core::files::LockFile;

// Which cache entry a lock guards (it names the lock in the time-out message).
enum class CacheLock : std::uint8_t { Fetch, RawFetch };
// Takes the lock at `lock_path`; `content` is the line written into it (without the token and
// the line end).
tl::expected<FetchCacheLock, IoError> acquire_lock_file(const std::filesystem::path& lock_path,
                                                        const std::string& content, CacheLock which);
tl::expected<FetchCacheLock, IoError> acquire_fetch_cache_lock(const std::filesystem::path& root,
                                                               const FetchRequest& request);
bool is_stale_fetch_cache_lock(const std::filesystem::path& path);

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request,
                                                                const std::filesystem::path& root, bool use_cache);

}  // namespace velmora_io
