#pragma once
// The fetch of recent GOES GLM flash files of one bucket into
// {cache_dir}/satellite/{bucket}/GLM-L2-LCFA/latest/: the hour folders back from a reference time
// are listed, the newest (greatest) keys kept, downloaded (a file of the listed size is reused)
// and every other ".nc" file of the folder removed, so the folder holds exactly the chosen set.
//
// Downloads, the pruning and the reading of the kept files into flashes happen under one lock
// file in the folder (glm_fetch.lock, taken with the fetch cache's lock timings), so two runs
// fetching into one cache never delete each other's files before they are read: the fetch
// returns the flashes it read from its own set.
//
// A cache that cannot keep the folder or its lock (a read-only or full cache, or a folder, a pipe
// or a dangling link at the lock's path: a lock not made) is not used: the chosen files are
// downloaded into memory, nothing is reused, written or removed, and the flashes are read from
// memory. A file the locked folder cannot keep (a full cache) is used from memory, the other files
// from the folder, which is then not pruned. Either way the flashes are the set's, as the folder
// would have given them, and standard error says so once, naming the path:
// "  satellite cache could not keep {path}; the GLM files are used from memory: {why}", why being
// the system's text or "GLM folder lock {lock} is not a regular file; remove it or use another
// cache_dir".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "trevan_core/download_client.hpp"
#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_satellite/error.hpp"
#include "velmora_satellite/object_store.hpp"

namespace velmora_satellite {

inline constexpr const char* kGlmFetchLockName = "glm_fetch.lock";

struct RecentGlmDownloads {
  // Absent when nothing was selected; present also when the cache could not keep it.
  std::optional<std::filesystem::path> folder;
  std::vector<DownloadedObject> downloads;  // ascending key order; `held` for those used from memory
  // The flashes of the chosen files, read under the folder's lock (or from memory); present with
  // the folder. A collection failure (e.g. "no GLM flashes parsed from {}") is kept here for the
  // caller that draws the flashes, as reading the folder itself would have reported it.
  std::optional<tl::expected<velmora_lightning::CollectedGlmFlashes, velmora_lightning::LightningError>> flashes;
};

// The folder of a bucket's recent GLM files.
std::filesystem::path glm_latest_folder(const std::filesystem::path& cache_dir, std::string_view bucket);

tl::expected<RecentGlmDownloads, SatelliteError> download_recent_glm(
    const trevan_core::DownloadClient& client, std::string_view bucket, const std::filesystem::path& cache_dir,
    velmora_core::UtcTime reference, std::uint32_t lookback_hours, std::uint64_t fetch_count, bool use_cache);

}  // namespace velmora_satellite
