#pragma once
// Direct batch preparation: the model files that the run pipeline already fetched for one model
// hour (a velmora_pipeline::LoadedBundleSet) become the decoded fields the requested recipes draw,
// the fetch facts the batch report publishes, and a blocker for every recipe that cannot be made.
// No network access: bytes come from the loaded bundles; the only files read and written are
// selected-field cache entries and the batch's output and cache folders.
//
// One decode per bundle: each fetch group makes one extraction call with every selector the
// selected-field cache did not serve. Preparation runs on the calling thread; its loops run on
// the process-wide TBB arena. The result is shared read-only by every domain of the hour.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/field.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/partial_extraction.hpp"
#include "velmora_io/selected_field_cache.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_products/direct/error.hpp"
#include "velmora_products/direct/plan.hpp"

namespace velmora_products::direct {

using velmora_pipeline::DirectFetchRuntimeInfo;
using velmora_pipeline::DirectFetchTiming;
using velmora_pipeline::DirectRecipeBlocker;

struct PreparedDirectBatch {
  // The run of the loaded bundles (not of the request).
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::vector<PlannedDirectRecipe> recipes;   // planned and not blocked, in planned order
  std::vector<DirectFetchTiming> fetches;     // one per fetch group whose fields were obtained
  std::vector<DirectRecipeBlocker> blockers;  // group failures first, then screening; one per recipe
  std::unordered_map<FieldSelector, velmora_core::SelectedField2D> fields_by_selector;
  std::unordered_map<std::string, DirectFetchRuntimeInfo> runtime_by_product;  // by fetch product
};

// The services preparation calls; tests replace them to count decodes or to fail cache stores.
struct DirectPrepareServices {
  using Extract = std::function<tl::expected<velmora_io::PartialExtraction, velmora_io::IoError>(
      velmora_core::ModelId, std::span<const std::uint8_t>, const std::optional<std::string>&,
      const std::vector<FieldSelector>&, const std::optional<velmora_io::Earth2EnsembleSelector>&,
      std::optional<std::uint16_t>)>;
  using LoadCached = std::function<std::optional<velmora_io::CachedSelectedField>(
      const std::filesystem::path&, const velmora_io::FetchRequest&, const FieldSelector&)>;
  using StoreCached = std::function<tl::expected<velmora_io::CachedSelectedField, velmora_io::IoError>(
      const std::filesystem::path&, const velmora_io::FetchRequest&, const velmora_core::SelectedField2D&)>;
  using Warn = std::function<void(std::string_view)>;

  Extract extract{};    // default: the GRIB2 / archive extraction of velmora_io at the requested run and hour
  LoadCached load{};    // default: velmora_io::load_cached_selected_field
  StoreCached store{};  // default: velmora_io::store_cached_selected_field
  Warn warn{};          // default: one line on standard error
};

// The fetched bundle serving a group's fetch product: the first in key order whose native product
// is `fetch_product` and whose forecast hour is the set's own hour (a set may also hold other
// hours, which never stand in for it); nullptr when there is none.
const velmora_pipeline::FetchedBundleBytes* direct_bundle_for_product(const velmora_pipeline::LoadedBundleSet& loaded,
                                                                      std::string_view fetch_product);

// Prepares the request's recipes from the loaded set. Creates out_dir, and cache_root when
// use_cache is set (a failure is the folder's I/O error); planning errors are returned unchanged.
// Everything that goes wrong for one fetch group (no loaded bundle, a failed fetch, a decode
// error) blocks the recipes depending on it; a failed cache store does not: the decoded fields are
// used and the store error is written once to standard error.
tl::expected<std::shared_ptr<const PreparedDirectBatch>, DirectError> prepare_direct_batch_from_loaded(
    const DirectBatchRequest& request, const velmora_pipeline::LoadedBundleSet& loaded,
    const std::filesystem::path& cache_root, bool use_cache, const DirectPrepareServices& services = {});

}  // namespace velmora_products::direct
