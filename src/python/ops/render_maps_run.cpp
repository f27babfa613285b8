// Running a render-maps plan on its two roads (the hour run, the heavy derived batches) and
// answering with the report of its shape (render_maps_report.hpp).
#include <algorithm>
#include <chrono>
#include <utility>

#include "domains.hpp"
#include "messages.hpp"
#include "render_maps.hpp"
#include "render_maps_report.hpp"
#include "request_checks.hpp"
#include "velmora_core/interrupt.hpp"
#include "velmora_core/memory.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_presentation/static_knobs.hpp"
#include "velmora_products/common/settings.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/direct/batch_render.hpp"
#include "velmora_products/hour/choices.hpp"
#include "velmora_render/map/renderer.hpp"
#include "velmora_volumes/checked_fetch.hpp"

namespace velmora_python {

namespace json = velmora_core::json;
using velmora_core::SourceId;

tl::expected<velmora_pipeline::DerivedBatchReport, std::string> run_heavy_derived_batch(
    const DerivedBatchRequest& request) {
  auto report = velmora_products::derived::run_derived_batch(request);
  if (!report) return tl::unexpected(velmora_products::derived::to_string(report.error()));
  return std::move(*report);
}

RenderMapsRunners default_render_maps_runners() {
  return {&velmora_products::hour::run_model_non_ecape_hour_multi_domain, &run_heavy_derived_batch};
}

namespace {

ModuleError writer_failure(const json::Error& error) { return ModuleError::runtime_error(error.to_string()); }

// The generic value of a report record (members in ascending byte order at every level).
template <class Report>
tl::expected<json::Value, ModuleError> report_value(const Report& report) {
  auto value = json::to_value(report);
  if (!value) return tl::unexpected(writer_failure(value.error()));
  return std::move(*value);
}

DerivedBatchRequest derived_request_for(const RenderMapsPlan& plan, const DomainSpec& domain,
                                        const std::optional<std::pair<std::string, std::uint8_t>>& pin_run,
                                        SourceId pin_source) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  DerivedBatchRequest d;
  d.model = r.model;
  d.date_yyyymmdd = pin_run ? pin_run->first : r.date_yyyymmdd;
  d.cycle_utc = pin_run ? std::optional<std::uint8_t>(pin_run->second) : r.cycle_utc;
  d.source = pin_source;
  d.forecast_hour = r.forecast_hour;
  d.domain = domain;
  d.recipe_slugs = plan.heavy_derived_recipes;
  d.out_dir = r.out_dir / domain.slug;
  d.cache_dir = r.cache_dir;
  d.use_cache = r.use_cache;
  d.source_mode = r.source_mode;
  d.allow_large_heavy_domain = r.allow_large_heavy_domain;
  d.png_compression = r.png_compression;
  d.surface_product_override = r.surface_product_override;
  d.pressure_product_override = r.pressure_product_override;
  d.custom_poi_overlay = r.custom_poi_overlay;
  d.place_labels = place_label_overlay_for(domain.slug, plan.place_label_density);
  d.ensemble = r.ensemble;
  d.output_width = r.output_width;
  d.output_height = r.output_height;
  return d;
}

// Shape C: the run's identity from the first batch (the request's when none ran).
RenderMapsHeavyReport heavy_only_report(const RenderMapsPlan& plan, RenderMapsHeavySummary heavy) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  const std::vector<velmora_pipeline::DerivedBatchReport>& batches = heavy.domains;
  RenderMapsHeavyReport out;
  out.model = r.model;
  out.date_yyyymmdd = batches.empty() ? r.date_yyyymmdd : batches.front().date_yyyymmdd;
  out.cycle_utc = batches.empty() ? r.cycle_utc : std::optional<std::uint8_t>(batches.front().cycle_utc);
  out.forecast_hour = r.forecast_hour;
  out.source = batches.empty() ? r.source : batches.front().source;
  out.source_mode = r.source_mode;
  out.out_dir = r.out_dir;
  out.cache_root = r.cache_dir;
  out.use_cache = r.use_cache;
  out.requested.derived_recipe_slugs = plan.heavy_derived_recipes;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const DomainSpec& domain = r.domains[i];
    RenderMapsHeavyDomain entry;
    entry.domain = velmora_pipeline::ReportDomain{domain.slug, {domain.west, domain.east, domain.south, domain.north}};
    entry.batch = batches[i];
    entry.derived = batches[i];
    entry.derived.blockers.clear();  // listed once, under "heavy_derived"
    entry.summary.png_count = batches[i].recipes.size();
    entry.summary.blocker_count = batches[i].blockers.size();
    for (const auto& recipe : batches[i].recipes) entry.summary.output_paths.push_back(recipe.output_path);
    entry.total_ms = batches[i].total_ms;
    out.domains.push_back(std::move(entry));
  }
  out.total_ms = heavy.total_ms;
  out.agent_total_ms = heavy.total_ms;
  out.heavy_derived = std::move(heavy);
  return out;
}

}  // namespace

std::uint64_t renders_in_flight(const RenderMapsPlan& plan) {
  namespace hour = velmora_products::hour;
  const NonEcapeMultiDomainRequest& r = plan.request;
  // Each lane renders on as many workers as its own stage is given.
  using velmora_products::common::RenderWorkers;
  const auto lane = [](std::size_t items, RenderWorkers workers) -> std::uint64_t {
    return std::min(items, velmora_products::common::render_threads(workers));
  };
  const std::uint64_t direct = lane(r.direct_recipes.size(), RenderWorkers::Direct);
  const std::uint64_t derived = lane(r.derived_recipes.size(), RenderWorkers::Derived);
  const std::uint64_t windowed = lane(r.windowed_products.size(), RenderWorkers::Windowed);
  const std::size_t domains = r.domains.size();
  // Several domains share their lane data whenever the hour loads it: counted as shared.
  const bool threaded =
      hour::lanes_run_threaded(hour::read_lane_concurrency_variable(), domains, domains >= 2, r.model, r.source);
  const std::uint64_t per_domain = threaded ? direct + derived + windowed : std::max({direct, derived, windowed});
  const std::uint64_t hour_renders =
      per_domain * hour::domain_worker_count(domains, r.domain_jobs, hour::read_domain_jobs_variable());
  // The heavy batches run one domain after another, after the hour run.
  const std::uint64_t heavy = lane(plan.heavy_derived_recipes.size(), RenderWorkers::Derived);
  return std::max<std::uint64_t>({hour_renders, heavy, 1});
}

tl::expected<void, ModuleError> check_render_maps_memory(const RenderMapsPlan& plan) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  const std::uint32_t factor = velmora_render::effective_supersample_factor(
      velmora_presentation::static_supersample_factor(), velmora_render::StaticPlotStyle::from_env());
  // A size the renderer refuses whatever the memory (a side of 0, over the pixel limit) is a
  // request error too, refused here before anything is fetched or written, in the renderer's words.
  if (auto pixels = check_canvas_size(r.output_width, r.output_height, factor); !pixels) return pixels;
  auto budget = velmora_render::check_canvas_budget(r.output_width, r.output_height, factor, renders_in_flight(plan),
                                                    velmora_core::memory::half_physical_memory_bytes());
  if (!budget) return tl::unexpected(ModuleError::value_error(velmora_render::to_string(budget.error())));
  return {};
}

tl::expected<json::Value, ModuleError> run_render_maps_plan(RenderMapsPlan plan, const RenderMapsRunners& runners) {
  const NonEcapeMultiDomainRequest& r = plan.request;
  // Each domain writes below out_dir / slug: a slug that is no plain folder name (a custom label
  // such as "../x" or "a/b") would write outside the output folder, so nothing runs.
  for (const DomainSpec& domain : r.domains)
    if (unusable_folder_name(domain.slug))
      return tl::unexpected(ModuleError::value_error(ops_message<OpsMessage::DomainSlugNotAFolder>(domain.slug)));
  // A canvas the machine cannot draw on the planned workers is refused before anything is fetched.
  if (auto memory = check_render_maps_memory(plan); !memory) return tl::unexpected(std::move(memory.error()));
  const bool heavy = !plan.heavy_derived_recipes.empty();
  const bool others = !r.direct_recipes.empty() || !r.derived_recipes.empty() || !r.windowed_products.empty();
  // The lanes and batches below are one run: a file one of them fetched is fetched once, and
  // named as fetched just now where a later one reads it from the cache.
  const velmora_volumes::RunFetchScope run_fetches;

  const auto start = std::chrono::steady_clock::now();
  std::optional<NonEcapeMultiDomainReport> hour_report;
  if (!heavy || others) {
    auto report = runners.hour(r);
    // Stopped by Ctrl-C: the failure is the interrupt, not what the stopped work ended with.
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    if (!report) return tl::unexpected(ModuleError::runtime_error({report.error().id(), report.error().text()}));
    if (!heavy) return report_value(*report);
    hour_report = std::move(*report);
  }

  // Every batch draws the run the hour run resolved, else the run the first batch resolved.
  std::optional<std::pair<std::string, std::uint8_t>> pin_run;
  SourceId pin_source = r.source;
  if (hour_report) {
    pin_run = std::make_pair(hour_report->date_yyyymmdd, hour_report->cycle_utc);
    pin_source = hour_report->source;
  }
  std::vector<velmora_pipeline::DerivedBatchReport> reports;
  for (const DomainSpec& domain : r.domains) {
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    auto report = runners.derived(derived_request_for(plan, domain, pin_run, pin_source));
    if (velmora_core::interrupt::requested()) return tl::unexpected(ModuleError::interrupted());
    if (!report) return tl::unexpected(ModuleError::runtime_error(std::move(report.error())));
    if (!pin_run) {
      pin_run = std::make_pair(report->date_yyyymmdd, report->cycle_utc);
      pin_source = report->source;
    }
    reports.push_back(std::move(*report));
  }
  RenderMapsHeavySummary summary =
      heavy_derived_summary(plan.heavy_derived_recipes, std::move(reports),
                            static_cast<std::uint64_t>(velmora_core::numeric::elapsed_ms(start)));
  if (hour_report) return report_value(mixed_report(std::move(*hour_report), std::move(summary)));
  return report_value(heavy_only_report(plan, std::move(summary)));
}

tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request,
                                                             const RenderMapsRunners& runners) {
  auto plan = resolve_render_maps_plan(std::move(request));
  if (!plan) return tl::unexpected(std::move(plan.error()));
  auto report = run_render_maps_plan(std::move(*plan), runners);
  if (!report) return tl::unexpected(std::move(report.error()));
  json::Writer writer(json::Writer::Style::Pretty);
  writer.value(*report);
  auto text = writer.finish();
  if (!text) return tl::unexpected(writer_failure(text.error()));
  return std::move(*text);
}

tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request) {
  return render_maps_json_impl(std::move(request), default_render_maps_runners());
}

}  // namespace velmora_python
