#pragma once
// Direct recipe planning and fetch grouping. A direct batch asks for recipe slugs of one model
// run and one map domain; each slug is resolved to its catalogue recipe and the recipe's fetch
// plan for the model, and the fields of all planned recipes are folded into fetch groups, one
// per canonical fetch product, so that every model file of the hour is fetched and decoded once
// however many recipes draw from it.
//
// Override values and fetch products key groups and texts only: they reach file paths solely
// through the download layer's sanitised cache components, never here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_models/recipes.hpp"
#include "velmora_models/recipes_fetch.hpp"
#include "velmora_pipeline/plan.hpp"
#include "velmora_presentation/custom_poi.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_presentation/place_labels.hpp"
#include "velmora_products/direct/error.hpp"
#include "velmora_render/canvas/png.hpp"

namespace velmora_products::direct {

using velmora_core::FieldSelector;

// The input of one direct batch (one model run, one map domain).
struct DirectBatchRequest {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint16_t forecast_hour = 0;
  velmora_presentation::DomainSpec domain;
  std::filesystem::path out_dir;          // folder of the output PNGs
  std::filesystem::path cache_root;       // root of the selected-field cache
  bool use_cache = true;                  // read and write the selected-field cache
  std::vector<std::string> recipe_slugs;  // in request order
  // Native product token -> fetch product to use instead. Ordered by bytes, so every walk over
  // it (titles, listings) has one order.
  std::map<std::string, std::string> direct_product_overrides;
  std::optional<velmora_io::Earth2EnsembleSelector> earth2_ensemble;  // archive sources
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  std::optional<velmora_presentation::PlaceLabelOverlay> place_labels;
  std::optional<velmora_presentation::CustomPoiOverlay> custom_poi_overlay;
  std::optional<std::string> output_tag;
  std::optional<std::string> subtitle_left_override;
  std::optional<std::string> subtitle_right_override;
  velmora_render::PngCompression png_compression = velmora_render::PngCompression::Default;
  std::uint8_t fill_mode = 0;  // 3 selects polygon fill
  std::uint64_t fill_subdivisions = 0;
};

// One requested recipe resolved for the model.
struct PlannedDirectRecipe {
  const velmora_models::PlotRecipe* recipe = nullptr;  // static catalogue record, never null
  velmora_models::PlotRecipeFetchPlan plan;

  // The selectors of the plan's field layers, in plan order (every layer has one).
  std::vector<FieldSelector> selectors() const;
};

// The fields of several planned recipes that come from one canonical fetch product.
struct FetchGroup {
  std::string fetch_product;                     // unique among the groups of a batch
  std::vector<std::string> idx_patterns;         // each once, first-seen order
  std::vector<FieldSelector> selectors;          // each once, first-seen order
  std::set<std::string> planned_family_aliases;  // native products of the member plans, ascending
  velmora_models::PlotRecipeFetchMode fetch_mode = velmora_models::PlotRecipeFetchMode::WholeFileStructuredExtract;

  friend bool operator==(const FetchGroup&, const FetchGroup&) = default;
};

// The recipes of `slugs` for the model, in request order, each recipe once (at its first request;
// legacy vorticity names map to their recipe). Errors: "unknown recipe '{}'" (the slug as
// written), "plot recipe '{}' is not supported for {}: {}" (slug, model slug, the catalogue's
// reason), any other catalogue error unchanged. The first error ends the call.
tl::expected<std::vector<PlannedDirectRecipe>, DirectError> plan_direct_recipes(velmora_core::ModelId model,
                                                                                const std::vector<std::string>& slugs);

// The fetch product of a native product token: an override of the token when the request has
// one; on hrrr, "nat" becomes "sfc" unless a selector is a smoke field; else the token itself.
std::string canonical_fetch_product_for_selectors(const DirectBatchRequest& request, std::string_view product,
                                                  const std::vector<FieldSelector>& selectors);

// The fetch groups of the planned recipes, sorted by fetch product (bytewise). Never fails.
std::vector<FetchGroup> group_direct_fetches(const DirectBatchRequest& request,
                                             const std::vector<PlannedDirectRecipe>& planned);

// plan_direct_recipes on the request's model and slugs, then group_direct_fetches.
tl::expected<std::vector<FetchGroup>, DirectError> plan_direct_fetch_groups(const DirectBatchRequest& request);

// The slugs of the planned recipes that use any selector of the group, in planned order.
std::vector<std::string> recipe_slugs_depending_on_group(const std::vector<PlannedDirectRecipe>& planned,
                                                         const FetchGroup& group);

// Records the groups in a plan being built, as the hour's shared plan does: for each group, for
// each of its family aliases in ascending order, the native-analysis bundle of the group's fetch
// product under that logical family name, with the group's ".idx" patterns when the run's source
// is aws or google and without patterns otherwise.
void require_direct_fetch_groups(velmora_pipeline::ExecutionPlanBuilder& builder,
                                 const std::vector<FetchGroup>& groups);

}  // namespace velmora_products::direct
