#include "velmora_satellite/glm_fetch.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <variant>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/lock_file.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_satellite/goes.hpp"

namespace fs = std::filesystem;

namespace velmora_satellite {
namespace {

using detail::message_error;
using detail::SatelliteMessage;
namespace text = velmora_core::text;

constexpr std::string_view kGlmProduct = "GLM-L2-LCFA";

std::string_view name_of(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// The note of a GLM file, folder or lock the cache could not keep: the GLM files are then used
// from memory.
void note_glm_not_kept(const fs::path& path, const std::string& why) {
  const std::string line = detail::message_text<SatelliteMessage::GlmNotKept>(path.string(), why);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// What the cache could not keep of the GLM folder: the path to name, and why.
struct NotKept {
  fs::path path;
  std::string why;
};

// The folder made and locked; else (no failure) what the cache could not keep: the folder (a
// read-only or full cache, or no folder at its path), or its lock, whose file could not be made or
// written, or where something that is no lock file sits (a folder, a pipe, a dangling link). A
// live holder that keeps the lock past the wait fails.
tl::expected<std::variant<velmora_core::files::LockFile, NotKept>, SatelliteError> keep_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return NotKept{folder, velmora_io::os_error_text(ec)};
  const fs::path path = folder / kGlmFetchLockName;
  auto lock = velmora_core::files::acquire_lock(
      path,
      [](std::string_view token) {
        return "pid=" + std::to_string(::getpid()) + " glm_fetch token=" + std::string(token) + "\n";
      },
      velmora_io::fetch_lock_rules());
  if (lock) return std::move(*lock);
  using Kind = velmora_core::files::LockFailure::Kind;
  const auto& failure = lock.error();
  const std::string where = velmora_core::files::path_for_message(failure.where);
  if (failure.kind == Kind::TimedOut) return message_error<SatelliteMessage::GlmLockTimedOut>(where);
  if (failure.kind == Kind::NotRegular)
    return NotKept{folder, detail::message_text<SatelliteMessage::GlmLockNotRegular>(where)};
  return NotKept{failure.where, velmora_io::os_error_text(failure.error)};
}

// Removes every ".nc" file (extension in any case, UTF-8) of the folder whose name is not kept.
tl::expected<void, SatelliteError> prune(const fs::path& folder, const std::set<std::string, std::less<>>& keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return tl::unexpected(SatelliteError::io(velmora_io::os_error_text(ec)));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return tl::unexpected(SatelliteError::io(velmora_io::os_error_text(ec)));
    const fs::path& path = it->path();
    const std::string ext = path.extension().native();
    if (ext.size() != 3 || !text::is_valid_utf8(ext) || !text::equals_ignore_ascii_case(ext, ".nc")) continue;
    const std::string name = path.filename().native();
    if (keep.count(text::is_valid_utf8(name) ? name : std::string())) continue;
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  if (ec) return tl::unexpected(SatelliteError::io(velmora_io::os_error_text(ec)));
  return {};
}

}  // namespace

fs::path glm_latest_folder(const fs::path& cache_dir, std::string_view bucket) {
  return cache_dir / "satellite" / std::string(bucket) / std::string(kGlmProduct) / "latest";
}

tl::expected<RecentGlmDownloads, SatelliteError> download_recent_glm(const trevan_core::DownloadClient& client,
                                                                     std::string_view bucket, const fs::path& cache_dir,
                                                                     velmora_core::UtcTime reference,
                                                                     std::uint32_t lookback_hours,
                                                                     std::uint64_t fetch_count, bool use_cache) {
  const velmora_core::UtcTime latest_start = reference.plus_seconds(300);
  std::map<std::string, S3Object> working;
  for (std::uint32_t h = 0; h < std::max<std::uint32_t>(lookback_hours, 1); ++h) {
    const auto hour = reference.plus_seconds(-static_cast<std::int64_t>(h) * 3600);
    auto listed = list_s3_objects(client, bucket, goes_hour_prefix(kGlmProduct, hour));
    if (!listed) return tl::unexpected(listed.error());
    for (S3Object& object : *listed) {
      if (!object.key.ends_with(".nc")) continue;
      const auto parsed = goes::parse_goes_abi_filename(name_of(object.key));
      if (parsed && parsed->start > latest_start) continue;
      std::string key = object.key;
      working.insert_or_assign(std::move(key), std::move(object));
    }
  }
  const std::size_t keep_count = static_cast<std::size_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(fetch_count, 1), static_cast<std::uint64_t>(working.size())));
  std::vector<S3Object> selected;
  for (auto it = std::prev(working.end(), static_cast<std::ptrdiff_t>(keep_count)); it != working.end(); ++it) {
    selected.push_back(it->second);
  }
  RecentGlmDownloads out;
  if (selected.empty()) return out;

  // The flashes are read from the folder under its lock. A cache that cannot keep the folder or
  // its lock (a read-only or full cache, or no lock file at the lock's path) is not used: the
  // files are downloaded into memory and read from there, with one note.
  const fs::path folder = glm_latest_folder(cache_dir, bucket);
  out.folder = folder;
  auto kept = keep_folder(folder);
  if (!kept) return tl::unexpected(kept.error());
  const NotKept* not_kept = std::get_if<NotKept>(&*kept);
  if (not_kept) note_glm_not_kept(not_kept->path, not_kept->why);

  std::set<std::string, std::less<>> keep;
  for (const S3Object& object : selected) keep.emplace(name_of(object.key));
  bool all_kept = true;
  for (const S3Object& object : selected) {
    const fs::path path = folder / std::string(name_of(object.key));
    auto downloaded = not_kept ? download_object_to_memory(client, bucket, object, path, not_kept->why)
                               : download_object_to_path(client, bucket, object, path, use_cache);
    if (!downloaded) return tl::unexpected(downloaded.error());
    // A file the locked folder could not keep (a full cache) is noted once, for the first.
    if (!not_kept && downloaded->held && all_kept)
      note_glm_not_kept(downloaded->path, downloaded->not_kept.value_or(""));
    all_kept = all_kept && !downloaded->held;
    out.downloads.push_back(std::move(*downloaded));
  }
  if (all_kept) {
    if (auto pruned = prune(folder, keep); !pruned) return tl::unexpected(pruned.error());
    out.flashes = velmora_lightning::collect_glm_lightning_flashes(folder);
    return out;
  }
  // The set as downloaded: the files kept in the folder read from there, the others from memory.
  std::vector<velmora_lightning::GlmFileToRead> files;
  files.reserve(out.downloads.size());
  for (const DownloadedObject& downloaded : out.downloads) files.push_back({downloaded.path, downloaded.held});
  out.flashes = velmora_lightning::collect_glm_flashes_of_files(folder, files);
  return out;
}

}  // namespace velmora_satellite
