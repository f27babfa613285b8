#pragma once
// Loading a plan: every distinct fetch key downloaded once through the download cache, then every
// surface and pressure bundle decoded once (decode.hpp). The loaded set is what all product lanes
// of the model hour share: the bytes per download, the volumes per bundle, and a failure text for
// every download or bundle that did not work out. A load never fails as a whole.
//
// Downloads run on the I/O threads (velmora_core::io_pool), never on the compute pool: all keys of
// a plan at once, or consecutive groups of at most 3 against NOMADS (each group finished before the
// next starts); a single key is fetched on the calling thread. The I/O pool lets at most
// io_pool::kIoConcurrency downloads of one group run at the same moment; the others of the group
// wait for a thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_core/io_pool.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_pipeline/plan.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/fetch.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_pipeline {

// The download of one request through the fetch cache, in place of velmora_io::fetch_bytes_with_cache.
using FetchFunction = std::function<tl::expected<velmora_io::CachedFetchResult, velmora_io::IoError>(
    const velmora_io::FetchRequest&, const std::filesystem::path& cache_root, bool use_cache)>;
// Runs task(i) for i in [0, n) on I/O threads and gives each item's fault (velmora_core::io_pool::run).
using IoRunner = std::function<std::vector<std::optional<velmora_core::io_pool::Fault>>(
    std::size_t, const std::function<void(std::size_t)>&)>;

// Settings of one load; read only while it runs.
struct PlanLoadOptions {
  std::filesystem::path cache_root;                                   // root of the fetch and decode caches
  std::optional<velmora_io::Earth2EnsembleSelector> earth2_ensemble;  // passed into every request
  bool use_cache = true;                                              // for the download cache and the decode cache
  // Empty: velmora_volumes::fetch_bytes_checked (the fetch cache, a cached file of another run
  // or hour set aside and fetched again), told which of the request's patterns the lanes
  // read (fetch_needed_patterns), so that entries holding those serve the key.
  FetchFunction fetch;
  IoRunner run_on_io_threads = velmora_core::io_pool::run;
};

// One successful download.
struct FetchedBundleBytes {
  BundleFetchKey key;
  unsigned __int128 fetch_ms = 0;  // whole milliseconds the download call took
  // The request sent, the cached result that came back, and the bytes. The bytes are held once,
  // in file.bytes: they are moved out of file.fetch_result.result, which is left without bytes.
  velmora_volumes::FetchedModelFile file;
};

// The facts of a cropped load that the window alone does not keep: the full grid's size and the
// byte lengths of the two fetched files (released once the window is decoded).
struct NativeCropFacts {
  std::uint64_t source_nx = 0;
  std::uint64_t source_ny = 0;
  std::uint64_t surface_bytes_len = 0;
  std::uint64_t pressure_bytes_len = 0;
};

struct LoadedBundleSet {
  unsigned __int128 fetch_ms = 0;            // sum over the successful downloads (not wall time)
  unsigned __int128 decode_surface_ms = 0;   // total of the surface decodes
  unsigned __int128 decode_pressure_ms = 0;  // total of the pressure decodes
  // A window of the native grid; left absent by a plan load (filled by the derived products'
  // cropped pair loader).
  std::optional<velmora_volumes::GridCropWindow> native_crop;
  std::optional<NativeCropFacts> crop_facts;  // present with native_crop
  ExecutionPlan plan;
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::map<BundleFetchKey, FetchedBundleBytes> fetched;
  std::map<BundleFetchKey, std::string> fetch_failures;
  // The decoded sets with what each lacks (its gaps: decode.hpp).
  std::map<CanonicalBundleId, velmora_volumes::CachedDecode<velmora_volumes::SurfaceFields>> surface_decodes;
  std::map<CanonicalBundleId, velmora_volumes::CachedDecode<velmora_volumes::PressureFields>> pressure_decodes;
  std::map<CanonicalBundleId, std::string> bundle_failures;
  // The downloads and bundles above whose failure means the input is not to be had (no source
  // delivered the file, a message is not in it: velmora_volumes/missing_input.hpp), as against
  // a fault of the run.
  std::set<BundleFetchKey> missing_fetches;
  std::set<CanonicalBundleId> missing_bundles;
  std::uint16_t forecast_hour = 0;

  // The download under the bundle's fetch key, or nullptr.
  const FetchedBundleBytes* fetched_for(const PlannedBundle& bundle) const;
  // The failure text under the bundle's id, or nullptr.
  const std::string* bundle_failure(const PlannedBundle& bundle) const;
  // Whether the bundle failed for want of its input (it is in missing_bundles).
  bool bundle_input_missing(const PlannedBundle& bundle) const;
};

// The surface and pressure bundles of the set's forecast hour with their decodes (pointers into the set).
struct SurfacePressurePair {
  const PlannedBundle* surface = nullptr;
  const velmora_volumes::CachedDecode<velmora_volumes::SurfaceFields>* surface_decode = nullptr;
  const PlannedBundle* pressure = nullptr;
  const velmora_volumes::CachedDecode<velmora_volumes::PressureFields>* pressure_decode = nullptr;
};
// The pair, or one line per family that has no decode, joined by "; " when both lack one
// ("surface bundle not planned for f006", "pressure bundle failed: ...", "... missing decoded
// payload (fetched=..., decoded=false, fetch_key=...)"). A family that decoded is not named.
tl::expected<SurfacePressurePair, std::string> require_surface_pressure_pair(const LoadedBundleSet& set);

// The ".idx" patterns of the request of a key: none (the whole file) from NOMADS, or when a bundle
// of the key asks for the whole file; else the union of the bundles' lists in bundle order.
std::vector<std::string> fetch_request_patterns(const std::vector<PlannedBundle>& bundles, const BundleFetchKey& key);
// The part of those patterns whose messages the lanes read: the same list, except that a
// native-analysis bundle whose aliases all carry patterns adds only theirs (a lane reads its own
// fields from a native file, not the bundle's standing list). None (the whole file) where the
// request has none.
std::vector<std::string> fetch_needed_patterns(const std::vector<PlannedBundle>& bundles, const BundleFetchKey& key);

// Downloads one key (the plan's bundle list gives its patterns).
tl::expected<FetchedBundleBytes, PipelineError> fetch_one(const std::vector<PlannedBundle>& bundles, BundleFetchKey key,
                                                          const PlanLoadOptions& options);

// The failure text of a download worker that ended with an exception:
// "planner fetch worker panicked: {what}".
std::string fetch_worker_panicked(std::string_view what);

// The fetch step: the set with its plan, run, downloads and download failures; no decodes.
LoadedBundleSet fetch_execution_plan(ExecutionPlan plan, const PlanLoadOptions& options);

// fetch_execution_plan followed by decode_loaded_execution_plan.
LoadedBundleSet load_execution_plan(ExecutionPlan plan, const PlanLoadOptions& options);

}  // namespace velmora_pipeline
