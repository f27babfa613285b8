#include "velmora_io/cached_fetch.hpp"

#include <unistd.h>

#include <algorithm>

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
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  for (std::size_t pos = text.find_first_not_of(kBlanks); pos != std::string_view::npos;
       pos = text.find_first_not_of(kBlanks, pos)) {
    const auto end = std::min(text.find_first_of(kBlanks, pos), text.size());
    const auto word = text.substr(pos, end - pos);
    pos = end;
    if (word.substr(0, 4) != "pid=") continue;
    if (const auto pid = velmora_core::text::parse_u32(word.substr(4))) return *pid;
  }
  return std::nullopt;
}

constexpr velmora_core::files::LockRules kFetchLockRules{kFetchLockPoll, kFetchLockGiveUp, kFetchLockStaleAge,
                                                         &fetch_lock_holder};

}  // namespace

const velmora_core::files::LockRules& fetch_lock_rules() { return kFetchLockRules; }

bool is_stale_fetch_cache_lock(const fs::path& path) {
  return velmora_core::files::is_stale_lock(path, kFetchLockRules);
}

tl::expected<FetchCacheLock, IoError> acquire_lock_file(const fs::path& lock_path, const std::string& content,
                                                        CacheLock which) {
  auto lock = velmora_core::files::acquire_lock(
      lock_path, [&](std::string_view token) { return content + " token=" + std::string(token) + "\n"; },
      kFetchLockRules);
  if (lock) return std::move(*lock);
  using Kind = velmora_core::files::LockFailure::Kind;
  const auto& failure = lock.error();
  if (failure.kind == Kind::TimedOut)
    return tl::unexpected(to_io_error(which == CacheLock::Fetch
                                          ? FetchProblem(fetch_problem::FetchLockTimedOut{lock_path})
                                          : FetchProblem(fetch_problem::RawFetchLockTimedOut{lock_path})));
  if (failure.kind == Kind::NotRegular)
    return tl::unexpected(to_io_error(FetchProblem(fetch_problem::LockNotRegular{lock_path})));
  // The folder or file that could not be made is named before the system's text.
  return tl::unexpected(IoError::cache("cannot create '" + velmora_core::files::path_for_message(failure.where) +
                                       "': " + os_error_text(failure.error)));
}

tl::expected<FetchCacheLock, IoError> acquire_fetch_cache_lock(const fs::path& root, const FetchRequest& request) {
  const auto lock_path = fetch_cache_paths(root, request).first.parent_path() / kFetchLockName;
  const auto& r = request.request;
  const std::string content =
      "pid=" + std::to_string(::getpid()) + " model=" + std::string(velmora_core::slug(r.model)) +
      " date=" + r.cycle.date_yyyymmdd() + " cycle=" + velmora_core::text::zero_pad(r.cycle.hour_utc(), 2) +
      " forecast_hour=" + std::to_string(r.forecast_hour);
  return acquire_lock_file(lock_path, content, CacheLock::Fetch);
}

namespace {

// The answer of a raw-cache step that ends the look-up (a failure or a hit).
tl::expected<CachedFetchResult, IoError> raw_answer(tl::expected<std::optional<CachedFetchResult>, IoError>&& raw) {
  if (!raw) return tl::unexpected(raw.error());
  return std::move(**raw);
}

}  // namespace

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request, const fs::path& root,
                                                                bool use_cache) {
  return fetch_bytes_with_cache(request, root, use_cache, request.variable_patterns);
}

tl::expected<CachedFetchResult, IoError> fetch_bytes_with_cache(const FetchRequest& request, const fs::path& root,
                                                                bool use_cache,
                                                                const std::vector<std::string>& needed) {
  const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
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
  if (auto hit = load_cached_fetch(root, request, CacheLookup::Unlocked)) return std::move(*hit);
  if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
    return raw_answer(std::move(raw));
  if (auto held = load_from_entries_holding(root, request, needed)) return std::move(*held);
  auto lock = acquire_fetch_cache_lock(root, request);
  if (!lock) return tl::unexpected(lock.error());
  if (auto hit = load_cached_fetch(root, request, CacheLookup::Locked)) return std::move(*hit);
  if (auto raw = load_cached_raw_full_fetch(root, request, CacheLookup::Unlocked); !raw || *raw)
    return raw_answer(std::move(raw));
  if (auto raw = fetch_bytes_with_raw_full_cache(request, root); !raw || *raw) return raw_answer(std::move(raw));
  auto fetched = fetch_bytes(request);
  if (!fetched) return tl::unexpected(fetched.error());
  return store_cached_fetch(root, request, *fetched);
}

}  // namespace velmora_io
