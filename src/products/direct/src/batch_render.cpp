#include "velmora_products/direct/batch_render.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "messages.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"

namespace velmora_products::direct {
namespace {

using Clock = std::chrono::steady_clock;

tl::expected<DirectRenderedRecipe, DirectError> render_one(const DirectRecipeContext& context,
                                                           const PlannedDirectRecipe& planned,
                                                           const DirectRenderSeam& seam) {
  if (seam.before_recipe) {
    if (auto failure = seam.before_recipe(planned)) return tl::unexpected(DirectError::other(std::move(*failure)));
  }
  // Isolated: while this body waits inside the renderer's parallel loops, its thread runs only
  // the loops' own tasks, never another worker body (whose render would then nest on the same
  // stack and the same thread-local render state).
  return tbb::this_task_arena::isolate([&] { return render_direct_recipe(context, planned); });
}

// What one worker body ended with.
struct WorkerDone {
  std::vector<std::pair<std::size_t, DirectRenderedRecipe>> records;
};
struct WorkerFailed {
  DirectError error;
};
struct WorkerPanicked {};
struct WorkerInterrupted {};
using WorkerResult = std::variant<WorkerDone, WorkerFailed, WorkerPanicked, WorkerInterrupted>;

DirectError interrupted() { return DirectError::other(std::string(velmora_core::interrupt::kInterruptedText)); }

}  // namespace

std::optional<std::size_t> render_threads_setting() {
  const auto value = velmora_core::settings::unsigned_decimal("VELMORA_RENDER_THREADS");
  if (!value || *value == 0) return std::nullopt;
  return static_cast<std::size_t>(std::min<std::uint64_t>(*value, std::numeric_limits<std::size_t>::max()));
}

std::size_t default_render_threads() {
  const int concurrency = tbb::this_task_arena::max_concurrency();
  return std::max<std::size_t>(1, concurrency > 0 ? static_cast<std::size_t>(concurrency) / 2 : 1);
}

std::size_t direct_render_worker_count(std::size_t recipes) {
  if (recipes <= 1) return 1;
  return std::min(render_threads_setting().value_or(default_render_threads()), recipes);
}

tl::expected<void, DirectError> check_domain_slug(std::string_view slug) {
  bool bad = slug.empty() || slug == "." || slug == "..";
  for (const char c : slug) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) bad = true;
  }
  if (bad) return tl::unexpected(DirectError::other(direct_text<DirectMessage::UnsafeDomainSlug>(slug)));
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
  if (workers < 2) {
    std::vector<DirectRenderedRecipe> out;
    out.reserve(recipes.size());
    for (const auto& planned : recipes) {
      if (velmora_core::interrupt::requested()) return tl::unexpected(interrupted());
      tl::expected<DirectRenderedRecipe, DirectError> record;
      try {
        record = render_one(context, planned, seam);
      } catch (const std::exception& e) {
        return tl::unexpected(
            DirectError::other(direct_text<DirectMessage::RecipeFailedInWorker>(planned.recipe->slug, e.what())));
      } catch (...) {
        return tl::unexpected(DirectError::other(direct_text<DirectMessage::WorkerPanicked>()));
      }
      if (!record) return tl::unexpected(record.error());
      out.push_back(std::move(*record));
    }
    return out;
  }

  std::atomic<std::size_t> next{0};
  std::vector<WorkerResult> results(workers, WorkerPanicked{});
  tbb::task_group group;
  for (std::size_t w = 0; w < workers; ++w) {
    group.run([&, w]() noexcept {
      try {
        WorkerDone done;
        for (;;) {
          if (velmora_core::interrupt::requested()) {
            results[w] = WorkerInterrupted{};
            return;
          }
          const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
          if (index >= recipes.size()) break;
          auto record = render_one(context, recipes[index], seam);
          if (!record) {
            results[w] = WorkerFailed{DirectError::other(direct_text<DirectMessage::RecipeFailedInWorker>(
                recipes[index].recipe->slug, to_string(record.error())))};
            return;
          }
          done.records.emplace_back(index, std::move(*record));
        }
        results[w] = std::move(done);
      } catch (...) {
        results[w] = WorkerPanicked{};
      }
    });
  }
  group.wait();

  std::vector<std::optional<DirectRenderedRecipe>> slots(recipes.size());
  for (auto& result : results) {
    if (auto* failed = std::get_if<WorkerFailed>(&result)) return tl::unexpected(std::move(failed->error));
    if (std::holds_alternative<WorkerPanicked>(result)) {
      return tl::unexpected(DirectError::other(direct_text<DirectMessage::WorkerPanicked>()));
    }
    if (std::holds_alternative<WorkerInterrupted>(result)) return tl::unexpected(interrupted());
    for (auto& [index, record] : std::get<WorkerDone>(result).records) slots[index] = std::move(record);
  }
  std::vector<DirectRenderedRecipe> out;
  out.reserve(slots.size());
  for (auto& slot : slots) {
    if (!slot) return tl::unexpected(DirectError::other(direct_text<DirectMessage::WorkerDroppedResult>()));
    out.push_back(std::move(*slot));
  }
  return out;
}

tl::expected<DirectBatchReport, DirectError> run_direct_batch_from_prepared_with_total_start(
    const DirectBatchRequest& request, const PreparedDirectBatch& batch, Clock::time_point start,
    const DirectRenderSeam& seam) {
  if (auto ok = check_domain_slug(request.domain.slug); !ok) return tl::unexpected(ok.error());
  std::error_code ec;
  std::filesystem::create_directories(request.out_dir, ec);
  if (ec) return tl::unexpected(DirectError::io(velmora_io::cache_error(ec)));
  auto recipes =
      render_direct_recipes(request, batch, batch.recipes, batch.fields_by_selector, batch.runtime_by_product, seam);
  if (!recipes) return tl::unexpected(recipes.error());
  DirectBatchReport report;
  report.model = request.model;
  report.date_yyyymmdd = request.date_yyyymmdd;
  report.cycle_utc = batch.cycle_utc;
  report.forecast_hour = request.forecast_hour;
  report.source = batch.source;
  report.domain = {request.domain.slug,
                   {request.domain.west, request.domain.east, request.domain.south, request.domain.north}};
  report.fetches = batch.fetches;
  report.recipes = std::move(*recipes);
  report.blockers = batch.blockers;
  report.total_ms = velmora_core::numeric::elapsed_ms(start);
  return report;
}

tl::expected<DirectBatchReport, DirectError> run_direct_lane(const DirectBatchRequest& request,
                                                             std::shared_ptr<const PreparedDirectBatch> prepared,
                                                             const velmora_pipeline::LoadedBundleSet* loaded,
                                                             const DirectRenderSeam& seam) {
  if (prepared) return run_direct_batch_from_prepared_with_total_start(request, *prepared, Clock::now(), seam);
  if (loaded == nullptr) return tl::unexpected(DirectError::other(direct_text<DirectMessage::PlannerMustLoad>()));
  const auto start = Clock::now();
  auto batch = prepare_direct_batch_from_loaded(request, *loaded, request.cache_root, request.use_cache);
  if (!batch) return tl::unexpected(batch.error());
  return run_direct_batch_from_prepared_with_total_start(request, **batch, start, seam);
}

}  // namespace velmora_products::direct
