#pragma once
// Derived fields computed once on a model hour's full grid and shared by every domain, and the
// per-domain crop of them.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/grid.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_products/derived/compute.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_volumes/crop.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_products::derived {

struct PreparedSharedDerivedFields {
  velmora_core::LatLonGrid grid;                        // the surface grid, 32-bit coordinates
  std::optional<velmora_volumes::SharedTiming> timing;  // the pair's facts, milliseconds 0; absent surface-only
  std::optional<velmora_volumes::GridProjection> projection;
  DerivedComputedFields fields;  // full grid
  // What each domain's batch reports of the loaded set, taken from it once: its fetch identities
  // (digests of the fetched bytes) and the memory profile of a cropped pair. With them a domain's
  // batch of light recipes reads neither the decoded volumes nor the fetched bytes.
  std::vector<velmora_pipeline::PublishedFetchIdentity> input_fetches;
  std::optional<velmora_pipeline::DerivedMemoryProfile> memory_profile;
  // The recipes to compute that read what the hour's volumes lack (the pressure set, a surface
  // field, a level left out), not computed, each with the reason that blocks it in every domain.
  std::vector<std::pair<DerivedRecipe, std::string>> lacking;
};

// Absent when the route plan leaves nothing to compute (heavy-only lists, fastest mode). Recipes
// that read what the volumes lack are left out of the fields and listed in `lacking`; without the
// pressure set (its file lacks what it needs) the recipes that need it are, and the surface
// recipes are computed from the surface set alone.
tl::expected<std::optional<PreparedSharedDerivedFields>, DerivedError> prepare_shared_derived_fields(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const velmora_pipeline::LoadedBundleSet& loaded);

// Every present member cut to the window (columns x_start..x_end-1 of rows y_start..y_end-1 of
// a grid nx columns wide); absent members stay absent.
DerivedComputedFields crop_computed_fields(const DerivedComputedFields& fields, std::size_t nx,
                                           const velmora_volumes::GridCropWindow& window);

}  // namespace velmora_products::derived
