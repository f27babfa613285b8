/*
 * Combines the hour run's report with the heavy derived batch reports and declares how every
 * report record is written as JSON. heavy_derived_summary folds the per-domain batch reports into
 * totals, and mixed_report attaches each domain's batch to the matching hour domain. The record
 * specs are built once, as function-local statics. The mixed specs reuse the hour report's own
 * field lists, lifted through the hour member, so those members appear at the top level of each
 * object.
 */
#include "render_maps_report.hpp"

#include <utility>

#include "velmora_core/json_ids.hpp"
#include "velmora_pipeline/report_json.hpp"

namespace velmora_python {

// Takes its source mode from the first report and keeps Canonical when there are none. The recipe
// and blocker counts are summed over every report. For example, two reports with 3 and 2 recipes
// and 1 and 0 blockers give output_count 5, blocker_count 1 and domain_count 2.
RenderMapsHeavySummary heavy_derived_summary(const std::vector<std::string>& heavy_slugs,
                                             std::vector<velmora_pipeline::DerivedBatchReport> reports,
                                             std::uint64_t total_ms) {
  RenderMapsHeavySummary summary;
  summary.requested_recipe_slugs = heavy_slugs;
  if (!reports.empty()) summary.source_mode = reports.front().source_mode;
  for (const auto& report : reports) {
    summary.output_count += report.recipes.size();
    summary.blocker_count += report.blockers.size();
  }
  // The count is taken before the move on the next line, which empties reports.
  summary.domain_count = reports.size();
  summary.domains = std::move(reports);
  summary.total_ms = total_ms;
  return summary;
}

// For each hour domain, scans every heavy batch for a matching slug. When one is found, its map
// paths are appended to the domain's summary, so 4 lane paths plus 2 heavy maps give output_count
// 6. The domain is moved into the new entry, and agent_total_ms copies the heavy run's total.
RenderMapsMixedReport mixed_report(velmora_products::hour::NonEcapeMultiDomainReport hour,
                                   RenderMapsHeavySummary heavy) {
  RenderMapsMixedReport out;
  for (auto& domain : hour.domains) {
    RenderMapsMixedDomain entry;
    for (const auto& batch : heavy.domains)
      if (batch.domain.slug == domain.domain.slug) entry.heavy_derived = batch;  // the last one wins
    // The domain's summary lists every map the run wrote for it: its heavy maps after the lanes'.
    if (entry.heavy_derived) {
      auto& summary = domain.summary;
      for (const auto& recipe : entry.heavy_derived->recipes) summary.output_paths.push_back(recipe.output_path);
      summary.output_count = summary.output_paths.size();
    }
    entry.hour = std::move(domain);
    out.domains.push_back(std::move(entry));
  }
  // The hour report's domains have all been moved out, and its "domains" member is never written,
  // because the spec replaces it with the mixed entries.
  hour.domains.clear();
  out.hour = std::move(hour);
  out.agent_total_ms = heavy.total_ms;
  out.heavy_derived = std::move(heavy);
  return out;
}

}  // namespace velmora_python

namespace velmora_core::json {

namespace vpy = velmora_python;

const RecordSpec<vpy::RenderMapsHeavySummary>& Codec<vpy::RenderMapsHeavySummary>::spec() {
  using R = vpy::RenderMapsHeavySummary;
  static const RecordSpec<R> s{"RenderMapsHeavySummary",
                               {
                                   field("route", &R::route),
                                   field("runner", &R::runner),
                                   field("requested_recipe_slugs", &R::requested_recipe_slugs),
                                   field("source_mode", &R::source_mode),
                                   field("domains", &R::domains),
                                   field("domain_count", &R::domain_count),
                                   field("output_count", &R::output_count),
                                   field("blocker_count", &R::blocker_count),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

// Every member of the hour domain report appears at the domain's top level, followed by
// heavy_derived. heavy_derived is left out when no batch matched the slug.
const RecordSpec<vpy::RenderMapsMixedDomain>& Codec<vpy::RenderMapsMixedDomain>::spec() {
  using R = vpy::RenderMapsMixedDomain;
  static const RecordSpec<R> s = [] {
    RecordSpec<R> out{"RenderMapsMixedDomain", {}};
    for (const auto& inner : Codec<velmora_pipeline::NonEcapeDomainReport>::spec().fields)
      out.fields.push_back(lift_field(&R::hour, inner));
    out.fields.push_back(field("heavy_derived", &R::heavy_derived, {.skip_if_none = true}));
    return out;
  }();
  return s;
}

const RecordSpec<vpy::RenderMapsMixedReport>& Codec<vpy::RenderMapsMixedReport>::spec() {
  using R = vpy::RenderMapsMixedReport;
  // The lambda runs once, on the first call. The four agent members are appended after the hour
  // report's lifted members.
  static const RecordSpec<R> s = [] {
    RecordSpec<R> out{"RenderMapsMixedReport", {}};
    // The hour report's members, its domains replaced by the mixed entries.
    for (const auto& inner : Codec<velmora_products::hour::NonEcapeMultiDomainReport>::spec().fields)
      out.fields.push_back(inner.name == "domains" ? field("domains", &R::domains) : lift_field(&R::hour, inner));
    out.fields.push_back(field("agent_api", &R::agent_api));
    out.fields.push_back(field("run_kind", &R::run_kind));
    out.fields.push_back(field("agent_total_ms", &R::agent_total_ms));
    out.fields.push_back(field("heavy_derived", &R::heavy_derived));
    return out;
  }();
  return s;
}

const RecordSpec<vpy::RenderMapsHeavyDomainSummary>& Codec<vpy::RenderMapsHeavyDomainSummary>::spec() {
  using R = vpy::RenderMapsHeavyDomainSummary;
  static const RecordSpec<R> s{"RenderMapsHeavyDomainSummary",
                               {
                                   field("png_count", &R::png_count),
                                   field("blocker_count", &R::blocker_count),
                                   field("output_paths", &R::output_paths),
                               }};
  return s;
}

// The batch with blockers is written as "heavy_derived" and the copy without them as "derived".
const RecordSpec<vpy::RenderMapsHeavyDomain>& Codec<vpy::RenderMapsHeavyDomain>::spec() {
  using R = vpy::RenderMapsHeavyDomain;
  static const RecordSpec<R> s{"RenderMapsHeavyDomain",
                               {
                                   field("domain", &R::domain),
                                   field("derived", &R::derived),
                                   field("heavy_derived", &R::batch),
                                   field("summary", &R::summary),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

const RecordSpec<vpy::RenderMapsHeavyReport>& Codec<vpy::RenderMapsHeavyReport>::spec() {
  using R = vpy::RenderMapsHeavyReport;
  static const RecordSpec<R> s{"RenderMapsHeavyReport",
                               {
                                   field("agent_api", &R::agent_api),
                                   field("run_kind", &R::run_kind),
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("forecast_hour", &R::forecast_hour),
                                   field("source", &R::source),
                                   field("source_mode", &R::source_mode),
                                   field("out_dir", &R::out_dir),
                                   field("cache_root", &R::cache_root),
                                   field("use_cache", &R::use_cache),
                                   field("requested", &R::requested),
                                   field("domains", &R::domains),
                                   field("heavy_derived", &R::heavy_derived),
                                   field("total_ms", &R::total_ms),
                                   field("agent_total_ms", &R::agent_total_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json
