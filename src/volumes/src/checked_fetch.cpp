#include "velmora_volumes/checked_fetch.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <compare>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "kelvor/message.hpp"
#include "velmora_core/bounded_memo.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/raw_fetch_cache.hpp"
#include "velmora_io/run_hour.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_volumes {

namespace fs = std::filesystem;

namespace {

// How long a set-aside, or the store of a file fetched again, waits for its entry's lock: a
// holder is storing that entry (or setting it aside) just now, so the entry is left to it.
constexpr std::chrono::seconds kSetAsideLockWait{20};

// How many entries a process remembers: those fetched while a run is in flight, and those that
// could not be fetched again.
constexpr std::size_t kRememberedEntries = 256;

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

// The entry's lock (its folder's "fetch.grib2.lock"), waited for a bounded time; none when it
// cannot be taken. `what` names the holder's work in its line.
std::optional<velmora_core::files::LockFile> entry_lock(const fs::path& bytes_path, std::string_view what) {
  velmora_core::files::LockRules rules = velmora_io::fetch_lock_rules();
  rules.give_up = std::min<std::chrono::milliseconds>(rules.give_up, kSetAsideLockWait);
  auto lock = velmora_core::files::acquire_lock(
      bytes_path.parent_path() / velmora_io::kFetchLockName,
      [what](std::string_view token) {
        return "pid=" + std::to_string(::getpid()) + " " + std::string(what) + " token=" + std::string(token) + "\n";
      },
      rules);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

// Sets the cached file aside (with its record) under its entry's lock, and only while the file
// there still holds exactly the bytes judged: another process's fresh entry is never moved.
// True when it was set aside.
bool set_aside_if_unchanged(const fs::path& bytes_path, const fs::path& metadata_path,
                            std::span<const std::uint8_t> judged) {
  const auto lock = entry_lock(bytes_path, "set_aside");
  if (!lock) return false;
  const auto there = velmora_io::read_cache_file(bytes_path);
  if (!there || there->size() != judged.size() || !std::equal(there->begin(), there->end(), judged.begin()))
    return false;
  velmora_io::quarantine_cache_paths({bytes_path, metadata_path}, kReasonFetchOtherRunHour);
  return true;
}

// A message's family: what a lane selects it by (parameter, level, template, processing,
// ensemble and probability codes, window length), everything but its time. Values are kept by
// their bits, so that the order is total (NaN included).
struct Family {
  std::uint8_t discipline = 0, category = 0, number = 0, level_type = 0;
  std::uint64_t level_value = 0;
  std::uint16_t template_number = 0;
  std::optional<std::uint8_t> process, derived, perturbation, percentile, probability_type;
  std::optional<std::uint64_t> lower, upper;
  std::optional<std::int64_t> window_seconds;  // none: no window, or one in a unit not read
  std::optional<std::uint32_t> window_length;  // the window's number when its unit is not read
  auto operator<=>(const Family&) const = default;
};

Family family_of(const kelvor::Grib2Message& m) {
  const kelvor::ProductDefinition& p = m.product;
  Family f;
  f.discipline = m.discipline;
  f.category = p.parameter_category;
  f.number = p.parameter_number;
  f.level_type = p.level_type;
  f.level_value = std::bit_cast<std::uint64_t>(p.level_value);
  f.template_number = p.template_number;
  f.process = p.statistical_process;
  f.derived = p.derived_forecast;
  f.perturbation = p.perturbation_number;
  f.percentile = p.percentile;
  f.probability_type = p.probability_type;
  const auto bits = [](std::optional<double> v) {
    return v ? std::optional<std::uint64_t>(std::bit_cast<std::uint64_t>(*v)) : std::nullopt;
  };
  f.lower = bits(p.lower_limit);
  f.upper = bits(p.upper_limit);
  if (const auto times = velmora_io::read_message_times(m); times) {
    f.window_seconds = times->window_seconds;
  } else {
    f.window_length = p.statistical_time_length;
  }
  return f;
}

// True when a family of the file's messages is at another time (another run, or another hour in
// a unit that is read) and none of its messages is at the requested run and hour: the message a
// lane selects by it is not the requested one. (A file of another run or hour has every family
// so.) Files the check does not judge give false.
bool holds_a_family_at_another_time(const velmora_io::FetchRequest& request, std::span<const std::uint8_t> bytes) {
  const auto messages = judged_headers(request, bytes);
  if (!messages) return false;
  const velmora_io::RunHour requested = velmora_io::RunHour::of(request.request);
  struct Seen {
    bool at_request = false;
    bool elsewhere = false;
  };
  std::map<Family, Seen> families;
  for (const kelvor::Grib2Message& m : *messages) {
    Seen& seen = families[family_of(m)];
    const velmora_io::MessageTime held = velmora_io::message_time(m);
    if (velmora_io::at_run_hour(m, requested)) {
      seen.at_request = true;
    } else if (!(held.run == requested.run) || held.seconds.has_value()) {
      seen.elsewhere = true;
    }
  }
  return std::any_of(families.begin(), families.end(),
                     [](const auto& f) { return f.second.elsewhere && !f.second.at_request; });
}

// ---- What the runs in flight fetched, and what could not be fetched again ----------------------

struct Fetched {
  std::optional<std::string> url;  // none: the run could not fetch the entry again
  std::size_t size = 0;
  std::size_t digest = 0;
};

std::size_t digest_of(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

struct Remembered {
  std::mutex mutex;
  std::size_t runs_in_flight = 0;
  velmora_core::BoundedMemo<Fetched> fetched{kRememberedEntries};          // by entry path: fetched or tried
  velmora_core::BoundedMemo<std::string> not_fetched{kRememberedEntries};  // by entry path: why
};

Remembered& remembered() {
  static Remembered* kept = new Remembered();  // kept for the process
  return *kept;
}

// What a run in flight did with the entry's bytes: fetched them from `url`, or (none) tried to
// fetch the cached bytes again and could not.
void remember_run_fetch(const fs::path& bytes_path, std::optional<std::string> url,
                        std::span<const std::uint8_t> bytes) {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (r.runs_in_flight == 0) return;
  r.fetched.put(bytes_path.string(), Fetched{std::move(url), bytes.size(), digest_of(bytes)});
}

// What a run in flight did with the entry, when these are the bytes it fetched or tried to fetch
// again.
std::optional<Fetched> run_fetch_of(const fs::path& bytes_path, std::span<const std::uint8_t> bytes) {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (r.runs_in_flight == 0) return std::nullopt;
  const Fetched* f = r.fetched.find(bytes_path.string());
  if (f == nullptr || f->size != bytes.size() || f->digest != digest_of(bytes)) return std::nullopt;
  return *f;
}

// The address a run in flight fetched the entry's bytes from, when these are the bytes it fetched.
std::optional<std::string> fetched_by_a_run(const fs::path& bytes_path, std::span<const std::uint8_t> bytes) {
  auto f = run_fetch_of(bytes_path, bytes);
  return f ? std::move(f->url) : std::nullopt;
}

void remember_not_fetched(const fs::path& bytes_path, std::string why) {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.not_fetched.put(bytes_path.string(), std::move(why));
}

std::string why_not_fetched(const fs::path& bytes_path) {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const std::string* why = r.not_fetched.find(bytes_path.string());
  return why == nullptr ? std::string() : *why;
}

// ---- Fetching a cached file again ---------------------------------------------------------------

// A fresh download kept where the cache keeps the request's downloads (a whole file of a request
// in the raw cache's scope as its kept whole file, anything else as the request's entry), under
// that entry's lock; used from memory when it cannot be kept (the failed store is noted).
velmora_io::CachedFetchResult keep_fresh(const fs::path& root, const velmora_io::FetchRequest& request,
                                         velmora_io::FetchResult fresh) {
  const bool whole = velmora_io::raw_cache_in_scope(request) &&
                     (request.variable_patterns.empty() || velmora_io::fetch_brings_whole_file(fresh.resolved_source));
  const auto [bytes_path, metadata_path] =
      whole ? velmora_io::raw_fetch_cache_paths(root, fresh.resolved_source, fresh.resolved_url)
            : velmora_io::fetch_cache_paths(root, request);
  if (const auto lock = entry_lock(bytes_path, "fetched_again")) {
    auto stored = whole ? velmora_io::store_cached_raw_fetch(root, request, fresh)
                        : velmora_io::store_cached_fetch(root, request, fresh);
    if (stored) return std::move(*stored);
    velmora_io::note_fetch_store_failure(bytes_path.parent_path(), stored.error());
  }
  return velmora_io::CachedFetchResult{std::move(fresh), bytes_path, metadata_path, false};
}

// The cached file fetched again, once: the source's file when it serves another one now (the
// cached file is set aside, while it is still the one read, and the fresh one kept); the cached
// file, left as it is, when the source serves the same (the result then says it was fetched
// just now) or cannot be reached (the reason is remembered for the lanes' texts, and the run
// does not try again).
velmora_io::CachedFetchResult fetched_again(const velmora_io::FetchRequest& request, const fs::path& root,
                                            const std::vector<std::string>& needed,
                                            velmora_io::CachedFetchResult cached) {
  auto fresh = velmora_io::fetch_bytes_with_cache(request, root, false, needed);
  if (!fresh) {
    remember_not_fetched(cached.bytes_path, velmora_io::to_string(fresh.error()));
    remember_run_fetch(cached.bytes_path, std::nullopt, cached.result.bytes);
    return cached;
  }
  remember_not_fetched(cached.bytes_path, std::string());
  if (fresh->result.bytes == cached.result.bytes) {
    fresh->bytes_path = std::move(cached.bytes_path);
    fresh->metadata_path = std::move(cached.metadata_path);
    return std::move(*fresh);
  }
  set_aside_if_unchanged(cached.bytes_path, cached.metadata_path, cached.result.bytes);
  return keep_fresh(root, request, std::move(fresh->result));
}

}  // namespace

RunFetchScope::RunFetchScope() {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  ++r.runs_in_flight;
}

RunFetchScope::~RunFetchScope() {
  Remembered& r = remembered();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (--r.runs_in_flight == 0) r.fetched = velmora_core::BoundedMemo<Fetched>(kRememberedEntries);
}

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
  if (!fetched) return fetched;
  // Once per entry in a run: a file the run fetched, or could not fetch again, is not fetched again.
  if (fetched->from_cache && !run_fetch_of(fetched->bytes_path, fetched->result.bytes) &&
      holds_a_family_at_another_time(request, fetched->result.bytes))
    fetched = fetched_again(request, cache_root, needed, std::move(*fetched));
  if (!fetched->from_cache)
    remember_run_fetch(fetched->bytes_path, fetched->result.resolved_url, fetched->result.bytes);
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
  // A file this run fetched is named by its address, also where a later lane of the run read it
  // from the cache.
  std::optional<std::string> url;
  if (!fetched.from_cache) {
    url = fetched.result.resolved_url;
  } else {
    url = fetched_by_a_run(fetched.bytes_path, file.bytes);
  }
  if (url) return text + " (the file was fetched just now from " + *url + ", not from the cache)";
  const std::string cached = " (the file came from the cache: " + fetched.bytes_path.string();
  if (!held) return text + cached + ")";
  // Only a file with no message at the requested run and hour is set aside here: one whose other
  // messages are of that time is kept for the next run to fetch again (fetch_bytes_checked).
  if (fetched_file_holds_other_run_hour(file.fetch_request, file.bytes) &&
      set_aside_if_unchanged(fetched.bytes_path, fetched.metadata_path, file.bytes))
    return text + cached + "; it is set aside, and the next run fetches it again)";
  const std::string why = why_not_fetched(fetched.bytes_path);
  if (!why.empty()) return text + cached + "; fetching it again failed: " + why + "; the next run fetches it again)";
  return text + cached + "; the next run fetches it again)";
}

}  // namespace velmora_volumes
