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
// A cache that cannot keep the folder, its lock or one of the files (a read-only or full cache)
// gives no folder and no flashes, so the map is drawn without them; standard error says so once:
// "  satellite cache could not keep {path}; the GLM flashes are not drawn: {the system's text}".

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
  std::optional<std::filesystem::path> folder;  // absent when nothing was selected
  std::vector<DownloadedObject> downloads;      // ascending key order
  // The flashes of the kept files, read under the folder's lock; present with the folder. A
  // collection failure (e.g. "no GLM flashes parsed from {}") is kept here for the caller that
  // draws the flashes, as reading the folder itself would have reported it.
  std::optional<tl::expected<velmora_lightning::CollectedGlmFlashes, velmora_lightning::LightningError>> flashes;
};

// The folder of a bucket's recent GLM files.
std::filesystem::path glm_latest_folder(const std::filesystem::path& cache_dir, std::string_view bucket);

tl::expected<RecentGlmDownloads, SatelliteError> download_recent_glm(
    const trevan_core::DownloadClient& client, std::string_view bucket, const std::filesystem::path& cache_dir,
    velmora_core::UtcTime reference, std::uint32_t lookback_hours, std::uint64_t fetch_count, bool use_cache);

}  // namespace velmora_satellite
