/*
 * Builds canned reports that echo their request, for the render-maps plan tests. fake_hour_report
 * copies the request's model, hour, directories and direct recipes into a multi-domain report with
 * one entry per requested domain. Date and cycle are fixed in that report. fake_derived_report
 * copies a heavy batch request into a report with a single recipe and, when asked, one blocker.
 * The report test wraps both to add output paths and bounds.
 */
#pragma once
// Stand-in reports for the render-maps plan tests: an hour run's report with one entry per
// requested domain, and one heavy batch's report.
#include <cstdint>
#include <string>
#include <utility>

#include "render_maps.hpp"

namespace render_maps_fakes {

// Domain bounds are copied in the order west, east, south, north. Each entry gets 5 ms and the
// whole run 7 ms, whatever the domain count.
inline velmora_python::NonEcapeMultiDomainReport fake_hour_report(const velmora_python::NonEcapeMultiDomainRequest& r) {
  velmora_python::NonEcapeMultiDomainReport report;
  report.model = r.model;
  report.date_yyyymmdd = "20260614";
  report.cycle_utc = 23;
  report.forecast_hour = r.forecast_hour;
  report.source = velmora_core::SourceId::Aws;
  report.out_dir = r.out_dir;
  report.cache_root = r.cache_dir;
  report.requested.direct_recipe_slugs = r.direct_recipes;
  for (const auto& d : r.domains) {
    velmora_pipeline::NonEcapeDomainReport entry;
    entry.domain.slug = d.slug;
    entry.domain.bounds = {d.west, d.east, d.south, d.north};
    entry.total_ms = 5;
    report.domains.push_back(entry);
  }
  report.total_ms = 7;
  return report;
}

// Date and cycle come from the caller so a runner can echo the request's own values. recipe_slugs
// must hold at least one slug, since front() is read.
inline velmora_pipeline::DerivedBatchReport fake_derived_report(const velmora_python::DerivedBatchRequest& r,
                                                                std::string date, std::uint8_t cycle, bool blocker) {
  velmora_pipeline::DerivedBatchReport report;
  report.model = r.model;
  report.date_yyyymmdd = std::move(date);
  report.cycle_utc = cycle;
  report.forecast_hour = r.forecast_hour;
  report.source = velmora_core::SourceId::Google;
  report.domain.slug = r.domain.slug;
  report.source_mode = r.source_mode;
  report.recipes.resize(1);
  report.recipes[0].recipe_slug = r.recipe_slugs.front();
  if (blocker) report.blockers.push_back({"mlecape", {}, "no route"});
  report.total_ms = 3;
  return report;
}

}  // namespace render_maps_fakes
