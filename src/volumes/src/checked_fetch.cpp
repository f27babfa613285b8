#include "velmora_volumes/checked_fetch.hpp"

#include <algorithm>

#include "kelvor/message.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"
#include "velmora_io/run_hour.hpp"

namespace velmora_volumes {

namespace fs = std::filesystem;

bool fetched_file_holds_other_run_hour(const velmora_io::FetchRequest& request, std::span<const std::uint8_t> bytes) {
  if (velmora_io::is_archive_source(request.source_override) || velmora_io::is_all_hours_product(request) ||
      !velmora_io::looks_like_grib(bytes))
    return false;
  auto file = kelvor::Grib2File::from_bytes(bytes);
  if (!file || file->messages.empty()) return false;
  const velmora_io::RunHour requested = velmora_io::RunHour::of(request.request);
  const auto& messages = file->messages;
  if (std::any_of(messages.begin(), messages.end(),
                  [&](const kelvor::Grib2Message& m) { return velmora_io::at_run_hour(m, requested); }))
    return false;
  // Another time is a reference time of another run, or a valid time that can be read and is not
  // the requested hour (a time in units of no fixed length says nothing).
  return std::any_of(messages.begin(), messages.end(), [&](const kelvor::Grib2Message& m) {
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
    velmora_io::quarantine_cache_paths({fetched->bytes_path, fetched->metadata_path}, kReasonFetchOtherRunHour);
    fetched = velmora_io::fetch_bytes_with_cache(request, cache_root, use_cache && set_aside < 1, needed);
  }
  return fetched;
}

tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch_bytes_checked(
    const velmora_io::FetchRequest& request, const fs::path& cache_root, bool use_cache) {
  return fetch_bytes_checked(request, cache_root, use_cache, request.variable_patterns);
}

std::string with_file_origin(std::string text, const velmora_io::CachedFetchResult& fetched) {
  // The start of the run/hour blocker (velmora_io::other_run_hour_text).
  constexpr std::string_view kHeld = "the file holds run ";
  if (text.find(kHeld) == std::string::npos) return text;
  if (fetched.from_cache) {
    velmora_io::quarantine_cache_paths({fetched.bytes_path, fetched.metadata_path}, kReasonFetchOtherRunHour);
    return text + " (the file came from the cache: " + fetched.bytes_path.string() +
           "; it is set aside, and the next run fetches it again)";
  }
  return text + " (the file was fetched just now from " + fetched.result.resolved_url + ", not from the cache)";
}

}  // namespace velmora_volumes
