#pragma once
// The fetch of a model file through the fetch cache, checked for the times it holds. A source
// once served a file of another run or hour under the requested name, or a file with one message
// re-stamped at another time, and the cache kept it: served again, it would block its maps for
// every later run. So a file that comes from the cache and holds a family of messages (what a
// lane selects a message by: parameter, level, processing, window; velmora_io/run_hour.hpp) only
// at another run or hour is fetched again, once in the run: when the source serves another file
// now, the cached one is set aside as damage is ("{name}.corrupt-fetch_other_run_hour-{pid}-
// {nanos}"), under the entry's lock and only while the file there is still the one read, and the
// fresh one is kept where the cache keeps the request's downloads; when it serves the same file,
// the cached one stays as it is (the lanes block its maps naming what it holds, fetched just now);
// when it cannot be reached, the cached file is used and the lanes' texts say so. The check reads
// the file's section headers (kelvor::Grib2File::headers_from_bytes) only when it came from the
// cache.
//
// Files the check does not judge: local archives and files that are not GRIB2 (their readers
// answer for them), the products that hold every forecast hour in one file, and files whose
// messages' times cannot be read (damage is the lanes' to report).
//
// While a run is in flight (RunFetchScope), the files it fetched are remembered by entry: a lane
// that reads one of them from the cache later in the run neither fetches it again nor names the
// cache as where the run got it. A cached file the run could not fetch again is remembered too:
// the run tries each entry once.
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/fetch_cache.hpp"

namespace velmora_volumes {

inline constexpr std::string_view kReasonFetchOtherRunHour = "fetch_other_run_hour";

// True when the GRIB2 bytes hold no message of the request's run and hour, and a message of
// another run or hour (as above; false for files the check does not judge).
bool fetched_file_holds_other_run_hour(const velmora_io::FetchRequest& request, std::span<const std::uint8_t> bytes);

// A run of lanes that share the fetch cache (a render request): the files fetched while one is
// alive are remembered as above; nested and concurrent runs share what they remember, which is
// forgotten when the last of them ends.
class RunFetchScope {
 public:
  RunFetchScope();
  ~RunFetchScope();
  RunFetchScope(const RunFetchScope&) = delete;
  RunFetchScope& operator=(const RunFetchScope&) = delete;
};

// velmora_io::fetch_bytes_with_cache with the check above.
tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch_bytes_checked(
    const velmora_io::FetchRequest& request, const std::filesystem::path& cache_root, bool use_cache,
    const std::vector<std::string>& needed);
tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError> fetch_bytes_checked(
    const velmora_io::FetchRequest& request, const std::filesystem::path& cache_root, bool use_cache);

struct FetchedModelFile;

// A lane's failure text for a fetched file, with where the run got the file when the text says
// the file holds another run or hour ("the file holds run ..." stays its start) or that a time
// unit is not read: a file this run fetched (just now, or earlier in the run by another lane) is
// named by its address, a file from the cache by its path. A cached file with no message at the
// requested run and hour (one served beside the check above) is set aside as above, under its
// entry's lock and only while the file there is still the one read, and the text says so and
// that the next run fetches it again; another cached file of another time is left in place, and
// the text says why it could not be fetched again in this run, if it was tried, and that the
// next run fetches it again. A cached file whose times are in a unit not read is left in place:
// the source would serve it again the same. Any other text is returned as it is.
std::string with_file_origin(std::string text, const FetchedModelFile& file);

}  // namespace velmora_volumes
