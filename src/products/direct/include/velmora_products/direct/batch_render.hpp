#pragma once
// The render stage of a direct batch: the domain work (render bounds, cropped fields, prepared
// projected maps), the batch caches, the render workers and the batch report.
//
// The recipes are the jobs of the lanes' bounded job runner (velmora_products/common/jobs.hpp):
// VELMORA_RENDER_THREADS workers (default half the arena's concurrency, at least 1, at most the
// recipe count), each recipe in its own result slot and its own isolated arena region; a render
// that throws a std::exception is reported as "failed rendering recipe '{}': {}" with the
// fault's text on any number of workers, any other throw as "parallel direct render worker
// panicked".
// The renderer's own loops nest in the same arena. No lock is held while drawing or writing.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_products/direct/prepare.hpp"
#include "velmora_products/direct/render_recipe.hpp"

namespace velmora_products::direct {

using velmora_pipeline::DirectBatchReport;

// A test seam: a hook run before each recipe on the thread that draws it (an error text fails
// the recipe as a drawing error would, a throw aborts the worker) and a record the batch
// counts its cache and map builds into.
struct DirectRenderSeam {
  std::function<std::optional<std::string>(const PlannedDirectRecipe&)> before_recipe;
  DirectRenderCounters* counters = nullptr;
};

// VELMORA_RENDER_THREADS: unsigned decimal, "+" allowed, no spaces; unset, empty, unparsable,
// overflowing or 0 give none.
std::optional<std::size_t> render_threads_setting();
// Half the arena's concurrency (integer division), at least 1.
std::size_t default_render_threads();
// Workers for a batch of n recipes: 1 for n <= 1 (the setting is not read), else the setting or
// the default, cut to n.
std::size_t direct_render_worker_count(std::size_t recipes);

// The domain slug names output files: refused when empty, "." or "..", or holding "/", "\" or a
// control character.
tl::expected<void, DirectError> check_domain_slug(std::string_view slug);

// Every recipe drawn to its PNG, records in recipe order. In order the first failing recipe ends
// the batch with its bare message, and later recipes are not drawn. On parallel workers a failure
// stops no other worker: every other recipe is still drawn, and the batch fails with the lowest
// failing recipe's "failed rendering recipe '{}': {}".
tl::expected<std::vector<DirectRenderedRecipe>, DirectError> render_direct_recipes(
    const DirectBatchRequest& request, const PreparedDirectBatch& batch,
    const std::vector<PlannedDirectRecipe>& recipes, const FieldsBySelector& fields,
    const RuntimeByProduct& runtime_by_product, const DirectRenderSeam& seam = {});

// Creates out_dir, renders the batch's recipes and builds the report; total_ms counts from
// `start`. A domain whose box misses the grid of the first recipe's field draws nothing: each
// recipe becomes a blocker with velmora_products/common/domain_grid.hpp's text.
tl::expected<DirectBatchReport, DirectError> run_direct_batch_from_prepared_with_total_start(
    const DirectBatchRequest& request, const PreparedDirectBatch& batch, std::chrono::steady_clock::time_point start,
    const DirectRenderSeam& seam = {});

// The direct lane of one domain: the hour's prepared batch when there is one, else a batch
// prepared here from the loaded set (its time counted in the report), else "planner must load
// bundles when direct is requested". Rendering never decodes again.
tl::expected<DirectBatchReport, DirectError> run_direct_lane(const DirectBatchRequest& request,
                                                             std::shared_ptr<const PreparedDirectBatch> prepared,
                                                             const velmora_pipeline::LoadedBundleSet* loaded,
                                                             const DirectRenderSeam& seam = {});

}  // namespace velmora_products::direct
