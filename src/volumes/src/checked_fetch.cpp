#include "velmora_volumes/checked_fetch.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "kelvor/message.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_volumes {

namespace fs = std::filesystem;

namespace {

// How long a set-aside waits for its entry's lock: a holder is storing that entry (or setting it
// aside) just now, so the entry is left to it.
constexpr std::chrono::seconds kSetAsideLockWait{20};

// The file's messages with only their times read (sections 1 and 4, no data copied); none for a
// file the check does not judge.
std::optional<std::vector<kelvor::Grib2Message>> judged_headers(const velmora_io::FetchRequest& request,
                                                                std::span<const std::uint8_t> bytes) {
  if (velmora_io::is_archive_source(request.source_override) || velmora_io::is_all_hours_product(request) ||
      !velmora_io::looks_like_grib(bytes))
    return std::nullopt;
  auto file = kelvor::Grib2File::headers_from_bytes(bytes);
  if (!file || file->messages.empty()) return std::nullopt;
  return std::move(file->messages);
}

// Sets the cached file aside (with its record) under its entry's lock, and only while the file
// there still holds exactly the bytes judged: another process's fresh entry is never moved.
// True when it was set aside.
bool set_aside_if_unchanged(const fs::path& bytes_path, const fs::path& metadata_path,
                            std::span<const std::uint8_t> judged) {
  velmora_core::files::LockRules rules = velmora_io::fetch_lock_rules();
  rules.give_up = std::min<std::chrono::milliseconds>(rules.give_up, kSetAsideLockWait);
  const auto lock = velmora_core::files::acquire_lock(
      bytes_path.parent_path() / velmora_io::kFetchLockName,
      [](std::string_view token) {
        return "pid=" + std::to_string(::getpid()) + " set_aside token=" + std::string(token) + "\n";
      },
      rules);
  if (!lock) return false;
  const auto there = velmora_io::read_cache_file(bytes_path);
  if (!there || there->size() != judged.size() || !std::equal(there->begin(), there->end(), judged.begin()))
    return false;
  velmora_io::quarantine_cache_paths({bytes_path, metadata_path}, kReasonFetchOtherRunHour);
  return true;
}

}  // namespace

bool fetched_file_holds_other_run_hour(const velmora_io::FetchRequest& request, std::span<const std::uint8_t> bytes) {
  const auto messages = judged_headers(request, bytes);
  if (!messages) return false;
  const velmora_io::RunHour requested = velmora_io::RunHour::of(request.request);
  if (std::any_of(messages->begin(), messages->end(),
                  [&](const kelvor::Grib2Message& m) { return velmora_io::at_run_hour(m, requested); }))
    return false;
  // Another time is a reference time of another run, or a valid time that can be read and is not
  // the requested hour (a time in units of no fixed length says nothing).
  return std::any_of(messages->begin(), messages->end(), [&](const kelvor::Grib2Message& m) {
    const velmora_io::MessageTime held = velmora_io::message_time(m);
    return !(held.run == requested.run) || held.seconds.has_value();
  });
}

tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch_bytes_checked(
    const velmora_io::FetchRequest& request, const fs::path& cache_root, bool use_cache,
    const std::vector<std::string>& needed) {
  auto fetched = velmora_io::fetch_bytes_with_cache(request, cache_root, use_cache, needed);
  // At most two cached files are set aside (the request's entry, then one that served it from
  // beside it); a third time the file is downloaded without the cache.
  for (int set_aside = 0; fetched && fetched->from_cache; ++set_aside) {
    if (!fetched_file_holds_other_run_hour(request, fetched->result.bytes)) break;
    set_aside_if_unchanged(fetched->bytes_path, fetched->metadata_path, fetched->result.bytes);
    fetched = velmora_io::fetch_bytes_with_cache(request, cache_root, use_cache && set_aside < 1, needed);
  }
  return fetched;
}

tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch_bytes_checked(
    const velmora_io::FetchRequest& request, const fs::path& cache_root, bool use_cache) {
  return fetch_bytes_checked(request, cache_root, use_cache, request.variable_patterns);
}

std::string with_file_origin(std::string text, const FetchedModelFile& file) {
  // The start of the run/hour blocker and the end of the unread-unit one
  // (velmora_io::other_run_hour_text).
  constexpr std::string_view kHeld = "the file holds run ";
  constexpr std::string_view kUnreadUnit = " of code table 4.4 is not read";
  const bool held = text.find(kHeld) != std::string::npos;
  if (!held && text.find(kUnreadUnit) == std::string::npos) return text;
  const velmora_io::CachedFetchResult& fetched = file.fetch_result;
  if (!fetched.from_cache)
    return text + " (the file was fetched just now from " + fetched.result.resolved_url + ", not from the cache)";
  // Only a file with no message at the requested run and hour is set aside: one whose other
  // messages are of that time is the source's file as it is, and would come back the same.
  if (held && fetched_file_holds_other_run_hour(file.fetch_request, file.bytes) &&
      set_aside_if_unchanged(fetched.bytes_path, fetched.metadata_path, file.bytes))
    return text + " (the file came from the cache: " + fetched.bytes_path.string() +
           "; it is set aside, and the next run fetches it again)";
  return text + " (the file came from the cache: " + fetched.bytes_path.string() + ")";
}

}  // namespace velmora_volumes
