#include "velmora_products/direct/batch_render.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_presentation/presentation_map.hpp"
#include "velmora_products/common/domain_grid.hpp"
#include "velmora_products/common/jobs.hpp"
#include "velmora_products/common/output_names.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_products/direct/domain_crop.hpp"

namespace velmora_products::direct {
namespace {

using Clock = std::chrono::steady_clock;

tl::expected<DirectRenderedRecipe, DirectError> render_one(const DirectRecipeContext& context,
                                                           const PlannedDirectRecipe& planned,
                                                           const DirectRenderSeam& seam) {
  if (seam.before_recipe) {
    if (auto failure = seam.before_recipe(planned)) return tl::unexpected(DirectError::worker(std::move(*failure)));
  }
  return render_direct_recipe(context, planned);
}

DirectError interrupted() { return DirectError::worker(std::string(velmora_core::interrupt::kInterruptedText)); }

// The grid the batch's maps are framed on: the field of the first recipe's first layer that was
// prepared (the fill when there is one); nullptr when no recipe has a field.
const velmora_core::SelectedField2D* reference_field(const PreparedDirectBatch& batch) {
  for (const auto& planned : batch.recipes) {
    if (const auto* fill = planned.recipe->fill; fill != nullptr && fill->selector)
      if (const auto it = batch.fields_by_selector.find(*fill->selector); it != batch.fields_by_selector.end())
        return &it->second;
    for (const FieldSelector& selector : planned.selectors())
      if (const auto it = batch.fields_by_selector.find(selector); it != batch.fields_by_selector.end())
        return &it->second;
  }
  return nullptr;
}

}  // namespace

std::optional<std::size_t> render_threads_setting() { return common::render_threads_setting(); }

std::size_t default_render_threads() {
  return *common::default_render_threads(common::RenderThreadsDefault::HalfArena);
}

std::size_t direct_render_worker_count(std::size_t recipes) {
  if (recipes <= 1) return 1;
  return std::min(common::render_threads(common::RenderWorkers::Direct), recipes);
}

tl::expected<void, DirectError> check_domain_slug(std::string_view slug) {
  if (auto checked = common::check_domain_slug(slug); !checked)
    return tl::unexpected(DirectError::output(std::move(checked.error())));
  return {};
}

tl::expected<std::vector<DirectRenderedRecipe>, DirectError> render_direct_recipes(
    const DirectBatchRequest& request, const PreparedDirectBatch& batch,
    const std::vector<PlannedDirectRecipe>& recipes, const FieldsBySelector& fields,
    const RuntimeByProduct& runtime_by_product, const DirectRenderSeam& seam) {
  if (auto ok = check_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  if (recipes.empty()) return std::vector<DirectRenderedRecipe>{};

  // Domain work, once for the batch.
  DirectRenderCaches caches;
  if (seam.counters != nullptr) caches.counters = seam.counters;
  auto domain = prepare_direct_domain(request, recipes, fields, *caches.counters);
  if (!domain) return tl::unexpected(domain.error());
  const FieldsBySelector& cropped = domain->cropped;
  const PreparedProjectedMaps& prepared_maps = domain->maps;
  // Without a prepared map (no recipe's fill field among the cropped fields) the recipes still
  // go on to the workers: composite panels find or build their own map from their first
  // component, and any other recipe fails on its missing field instead of vanishing silently.

  const DirectRecipeContext context{request, batch, cropped, runtime_by_product, caches, prepared_maps};
  const std::size_t workers = direct_render_worker_count(recipes.size());
  // In order a recipe's error is the batch's unchanged and ends the batch; on parallel workers an
  // error is named after its recipe, and the other workers go on taking recipes (a worker never
  // stops another), so every other map still reaches the disk; the lowest failing recipe is the
  // batch's error. A render that throws names its recipe and the fault's text (an allocation
  // failure, say) on any number of workers; only a fault that is no std::exception gives the
  // workers' panic text.
  const auto job = [&](std::size_t i) -> tl::expected<DirectRenderedRecipe, DirectError> {
    auto record = render_one(context, recipes[i], seam);
    if (!record && workers >= 2)
      return tl::unexpected(DirectError::worker(
          direct_text<DirectMessage::RecipeFailedInWorker>(recipes[i].recipe->slug, to_string(record.error()))));
    return record;
  };
  common::JobRunOptions options;
  options.after_failure = workers < 2 ? common::AfterFailure::StopStarting : common::AfterFailure::FinishTheRest;
  return common::run_bounded_jobs<DirectRenderedRecipe, DirectError>(
      recipes.size(), workers, job,
      [&](std::size_t i, const std::exception_ptr& fault) {
        try {
          std::rethrow_exception(fault);
        } catch (const std::exception& e) {
          return DirectError::worker(
              direct_text<DirectMessage::RecipeFailedInWorker>(recipes[i].recipe->slug, e.what()));
        } catch (...) {
          return DirectError::worker(direct_text<DirectMessage::WorkerPanicked>());
        }
      },
      interrupted, options);
}

tl::expected<DirectBatchReport, DirectError> run_direct_batch_from_prepared_with_total_start(
    const DirectBatchRequest& request, const PreparedDirectBatch& batch, Clock::time_point start,
    const DirectRenderSeam& seam) {
  if (auto ok = check_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  std::error_code ec;
  std::filesystem::create_directories(request.out_dir, ec);
  if (ec) return tl::unexpected(DirectError::io(velmora_io::cache_error(ec)));
  // A domain off the model grid has nothing to draw: each of its recipes is blocked instead.
  // The frame judged is the one the batch is cut for (direct_render_bounds): the first recipe
  // with a fill field, at its own visual mode.
  const velmora_core::SelectedField2D* field = reference_field(batch);
  velmora_render::ProductVisualMode mode = velmora_render::ProductVisualMode::FilledMeteorology;
  for (const auto& planned : batch.recipes) {
    const auto* fill = planned.recipe->fill;
    if (fill == nullptr || !fill->selector || !batch.fields_by_selector.contains(*fill->selector)) continue;
    mode = prepared_visual_mode(*planned.recipe, *fill->selector);
    break;
  }
  const double aspect =
      velmora_presentation::product_map_frame_aspect(mode, request.output_width, request.output_height);
  const auto off_grid = field != nullptr ? common::domain_off_grid(request.model, request.domain, field->grid(),
                                                                   field->projection(), aspect)
                                         : std::nullopt;
  std::vector<DirectRenderedRecipe> rendered;
  if (!off_grid) {
    auto recipes =
        render_direct_recipes(request, batch, batch.recipes, batch.fields_by_selector, batch.runtime_by_product, seam);
    if (!recipes) return tl::unexpected(recipes.error());
    rendered = std::move(*recipes);
  }
  DirectBatchReport report;
  report.model = request.model;
  report.date_yyyymmdd = request.date_yyyymmdd;
  report.cycle_utc = batch.cycle_utc;
  report.forecast_hour = request.forecast_hour;
  report.source = batch.source;
  report.domain = {request.domain.slug,
                   {request.domain.west, request.domain.east, request.domain.south, request.domain.north}};
  report.fetches = batch.fetches;
  report.recipes = std::move(rendered);
  report.blockers = batch.blockers;
  if (off_grid)
    for (const auto& planned : batch.recipes) report.blockers.push_back({planned.recipe->slug, *off_grid});
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return report;
}

tl::expected<DirectBatchReport, DirectError> run_direct_lane(const DirectBatchRequest& request,
                                                             std::shared_ptr<const PreparedDirectBatch> prepared,
                                                             const velmora_pipeline::LoadedBundleSet* loaded,
                                                             const DirectRenderSeam& seam) {
  if (prepared) return run_direct_batch_from_prepared_with_total_start(request, *prepared, Clock::now(), seam);
  if (loaded == nullptr) return tl::unexpected(DirectError::input(direct_text<DirectMessage::PlannerMustLoad>()));
  const auto start = Clock::now();
  auto batch = prepare_direct_batch_from_loaded(request, *loaded, request.cache_root, request.use_cache);
  if (!batch) return tl::unexpected(batch.error());
  return run_direct_batch_from_prepared_with_total_start(request, **batch, start, seam);
}

}  // namespace velmora_products::direct
