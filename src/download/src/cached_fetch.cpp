/*
 * Serves a fetch request's bytes from the on-disk caches or, failing that, from a download.
 * fetch_bytes_with_cache first looks in the request's own entry, the shared raw whole-file cache
 * and load_from_entries_holding without a lock. It then takes the entry's lock file and looks
 * again before downloading and storing. Lock files carry a "pid=" line that fetch_lock_holder
 * reads back under kFetchLockRules. A lock that cannot be made, or an entry that cannot be stored,
 * is reported on stderr and the downloaded bytes are used from memory, so an unwritable cache does
 * not fail a fetch on its own.
 */
#include "velmora_io/cached_fetch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "velmora_core/bounded_memo.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/earth2_archive.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/fetch_error.hpp"
#include "velmora_io/raw_fetch_cache.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

namespace {

// The fetch lock's line is "pid={pid} ... token={token}": its first readable "pid=" word names
// the holder.
std::optional<std::uint32_t> fetch_lock_holder(std::string_view text) {
  // Words are runs of anything but these blanks; a "pid=" word whose rest is no number is skipped,
  // so "pid=x pid=42 token=t" gives 42.
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  for (std::size_t pos = text.find_first_not_of(kBlanks); pos != std::string_view::npos;
       pos = text.find_first_not_of(kBlanks, pos)) {
    // A last word with no blank after it has find_first_of answer npos; min turns that into the
    // end of the text.
    const auto end = std::min(text.find_first_of(kBlanks, pos), text.size());
    const auto word = text.substr(pos, end - pos);
    // The outer loop's find_first_not_of resumes from here, skipping the blanks after this word.
    pos = end;
    if (word.substr(0, 4) != "pid=") continue;
    if (const auto pid = velmora_core::text::parse_u32(word.substr(4))) return *pid;
  }
  return std::nullopt;
}

// One rule set serves both taking a lock and judging one stale, so the holder parser always reads
// the line that try_lock_file writes.
constexpr velmora_core::files::LockRules kFetchLockRules{kFetchLockPoll, kFetchLockGiveUp, kFetchLockStaleAge,
                                                         &fetch_lock_holder};

}  // namespace

const velmora_core::files::LockRules& fetch_lock_rules() { return kFetchLockRules; }

bool is_stale_fetch_cache_lock(const fs::path& path) {
  return velmora_core::files::is_stale_lock(path, kFetchLockRules);
}

namespace {

using LockAttempt = tl::expected<FetchCacheLock, velmora_core::files::LockFailure>;

// The lock's line is the caller's content with the lock's token appended, for example "pid=7
// model=... token={token}\n", which keeps the "pid=" word first for fetch_lock_holder.
LockAttempt try_lock_file(const fs::path& lock_path, const std::string& content) {
  return velmora_core::files::acquire_lock(
      lock_path, [&](std::string_view token) { return content + " token=" + std::string(token) + "\n"; },
      kFetchLockRules);
}

// True when the lock failed because its folder or file could not be made or written, or because
// something that is no lock file (a folder, a pipe, a link) sits at its path.
bool lock_not_made(const velmora_core::files::LockFailure& failure) {
  using Kind = velmora_core::files::LockFailure::Kind;
  // TimedOut is left out: a lock held by another fetch is an error to report, not a reason to run
  // without the cache.
  return failure.kind == Kind::Create || failure.kind == Kind::Write || failure.kind == Kind::NotRegular;
}

// `which` chooses only between the two time-out variants; a path that is no regular file maps to
// LockNotRegular whichever cache asked.
IoError lock_error(const fs::path& lock_path, const velmora_core::files::LockFailure& failure, CacheLock which) {
  using Kind = velmora_core::files::LockFailure::Kind;
  if (failure.kind == Kind::TimedOut)
    return to_io_error(which == CacheLock::Fetch ? FetchProblem(fetch_problem::FetchLockTimedOut{lock_path})
                                                 : FetchProblem(fetch_problem::RawFetchLockTimedOut{lock_path}));
  if (failure.kind == Kind::NotRegular) return to_io_error(FetchProblem(fetch_problem::LockNotRegular{lock_path}));
  // The folder or file that could not be made is named before the system's text.
  return IoError::cache("cannot create '" + velmora_core::files::path_for_message(failure.where) +
                        "': " + os_error_text(failure.error));
}

// Holds two "{}" slots, filled in order with the folder's path and the error's text.
constexpr std::string_view kFetchStoreNote = "  fetch cache could not keep {}; the downloaded file is used: {}";

}  // namespace

// Reports a cache failure on stderr once per path, keyed by the path string; the mutex guards only
// the shared memo, and the line is printed after the lock is released.
void note_fetch_store_failure(const fs::path& path, const IoError& error) {
  static std::mutex mutex;
  static velmora_core::BoundedMemo<bool> noted{velmora_core::kNotedCacheStores};
  {
    const std::lock_guard<std::mutex> lock(mutex);
    // When the memo's put answers false the path's note is not printed again.
    if (!noted.put(path.string(), true)) return;
  }
  std::string line(kFetchStoreNote);
  const std::string p = path.string();
  line.replace(line.find("{}"), 2, p);
  // The second slot is searched for after the inserted path, so a "{}" inside the path itself is
  // never replaced by the error text.
  line.replace(line.find("{}", line.find(p) + p.size()), 2, to_string(error));
  std::fprintf(stderr, "%s\n", line.c_str());
}

// A lock that cannot exist here (its folder or file cannot be made or written, or its path is no
// regular file) is noted against the entry folder and answers an empty optional, telling the
// caller to fetch without the cache; any other failure, such as a time-out, is an error.
tl::expected<std::optional<FetchCacheLock>, IoError> acquire_lock_file_or_none(const fs::path& lock_path,
                                                                               const std::string& content,
                                                                               CacheLock which) {
  auto lock = try_lock_file(lock_path, content);
  if (lock) return std::optional<FetchCacheLock>(std::move(*lock));
  if (!lock_not_made(lock.error())) return tl::unexpected(lock_error(lock_path, lock.error(), which));
  note_fetch_store_failure(lock_path.parent_path(), lock_error(lock_path, lock.error(), which));
  return std::optional<FetchCacheLock>();
}

// `fetched` is taken by value so that it stays available when the store fails; the result then
// points at the entry's paths with from_cache false, although nothing may have been written there.
CachedFetchResult store_cached_fetch_or_note(const fs::path& root, const FetchRequest& request, FetchResult fetched) {
  auto stored = store_cached_fetch(root, request, fetched);
  if (stored) return std::move(*stored);
  const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
  note_fetch_store_failure(bytes_path.parent_path(), stored.error());
  return CachedFetchResult{std::move(fetched), bytes_path, meta_path, false};
}

// Unlike acquire_lock_file_or_none, every failure to take the lock is an error here.
tl::expected<FetchCacheLock, IoError> acquire_lock_file(const fs::path& lock_path, const std::string& content,
                                                        CacheLock which) {
  auto lock = try_lock_file(lock_path, content);
  if (lock) return std::move(*lock);
  return tl::unexpected(lock_error(lock_path, lock.error(), which));
}

namespace {

// The line of a request's entry lock.
std::string fetch_lock_line(const FetchRequest& request) {
  // The line opens with this process's "pid=" word, which fetch_lock_holder later reads to name
  // the holder.
  const auto& r = request.request;
  return "pid=" + std::to_string(::getpid()) + " model=" + std::string(velmora_core::slug(r.model)) +
         " date=" + r.cycle.date_yyyymmdd() + " cycle=" + velmora_core::text::zero_pad(r.cycle.hour_utc(), 2) +
         " forecast_hour=" + std::to_string(r.forecast_hour);
}

}  // namespace

tl::expected<FetchCacheLock, IoError> acquire_fetch_cache_lock(const fs::path& root, const FetchRequest& request) {
  // The lock file sits in the entry's own folder, beside the bytes and the record.
  const auto lock_path = fetch_cache_paths(root, request).first.parent_path() / kFetchLockName;
  return acquire_lock_file(lock_path, fetch_lock_line(request), CacheLock::Fetch);
}

namespace {

// The answer of a raw-cache step that ends the look-up (a failure or a hit).
tl::expected<CachedFetchResult, IoError> raw_answer(tl::expected<std::optional<CachedFetchResult>, IoError>&& raw) {
  // Only called when `raw` is an error or holds a hit; an empty optional must not reach the
  // dereference below.
  if (!raw) return tl::unexpected(raw.error());
  return std::move(**raw);
}

}  // namespace

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request, const fs::path& root,
                                                                bool use_cache) {
  // Without its own list of needed patterns, a fetch needs exactly the patterns its request asks
  // for.
  return fetch_bytes_with_cache(request, root, use_cache, request.variable_patterns);
}

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request, const fs::path& root,
                                                                bool use_cache,
                                                                const std::vector<std::string>& needed) {
  const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
  // Archive sources are read in place and never cached: the result's bytes path is the archive
  // file itself.
  if (is_archive_source(request.source_override)) {
    auto path = earth2_archive::archive_path_for_fetch(request);
    if (!path) return tl::unexpected(path.error());
    auto fetched = earth2_archive::fetch_archive_bytes(request);
    if (!fetched) return tl::unexpected(fetched.error());
    return CachedFetchResult{std::move(*fetched), *path, meta_path, false};
  }
  if (!use_cache) {
    auto fetched = fetch_bytes(request);
    if (!fetched) return tl::unexpected(fetched.error());
    return CachedFetchResult{std::move(*fetched), bytes_path, meta_path, false};
  }
  // Unlocked, so a bytes file whose record a concurrent store has not yet written is a plain miss
  // rather than quarantined.
  if (auto hit = load_cached_fetch(root, request, CacheLookup::Unlocked)) return std::move(*hit);
  // An error or a raw hit ends the look-up; only an empty optional falls through to the next
  // source of bytes.
  if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
    return raw_answer(std::move(raw));
  if (auto held = load_from_entries_holding(root, request, needed)) return std::move(*held);
  // A cache that cannot keep anything (its folders cannot be made: a read-only or full disk) is
  // noted, and the file is downloaded and used from memory.
  auto lock =
      acquire_lock_file_or_none(bytes_path.parent_path() / kFetchLockName, fetch_lock_line(request), CacheLock::Fetch);
  if (!lock) return tl::unexpected(lock.error());
  // No lock could exist, so the cache is skipped: the bytes are downloaded and returned without
  // being stored.
  if (!*lock) {
    auto fetched = fetch_bytes(request);
    if (!fetched) return tl::unexpected(fetched.error());
    return CachedFetchResult{std::move(*fetched), bytes_path, meta_path, false};
  }
  // Looked up again under the lock, because another process may have stored the entry while this
  // one waited; now a bytes file without a record is quarantined.
  if (auto hit = load_cached_fetch(root, request, CacheLookup::Locked)) return std::move(*hit);
  if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
    return raw_answer(std::move(raw));
  // The lock is held in `lock` until this function returns, so the raw-cache download and the
  // store below run under it.
  if (auto raw = fetch_bytes_with_raw_full_cache(request, root); !raw || *raw) return raw_answer(std::move(raw));
  auto fetched = fetch_bytes(request);
  if (!fetched) return tl::unexpected(fetched.error());
  // Reached only when the raw-cache path answered nothing; a failed store is noted and the bytes
  // are still returned.
  return store_cached_fetch_or_note(root, request, std::move(*fetched));
}

}  // namespace velmora_io
