/*
 * Turns per-domain reports into fan-out timing figures and runs a multi-domain hour with settings
 * taken from the environment. It also registers JSON record specs for the requested products, the
 * shared timings, the fan-out timings and the whole report. Each spec is built once in a
 * function-local static and returned by reference; the nested records use the specs defined here.
 */
#include "velmora_products/hour/report.hpp"

#include <algorithm>

#include "velmora_core/json_ids.hpp"
#include "velmora_core/json_path.hpp"
#include "velmora_pipeline/report_json.hpp"
#include "velmora_products/hour/run.hpp"

namespace velmora_products::hour {

// domain_context_build_ms keeps its default here. The sum and max cover every domain. The first
// domain with slug "conus" sets conus_wall_ms; any later "conus" is ignored and is not counted as
// a city. Every other slug counts as a city. Example: conus 900, a 200, b 300 gives sum 1400, max
// 900, city sum 500, city max 300.
NonEcapeFanoutTiming fanout_timing_of(const std::vector<velmora_pipeline::NonEcapeDomainReport>& domains,
                                      Millis fanout_wall_ms) {
  NonEcapeFanoutTiming t;
  t.domain_fanout_wall_ms = fanout_wall_ms;
  bool conus_seen = false;
  for (const auto& domain : domains) {
    t.domain_render_sum_ms += domain.total_ms;
    t.domain_render_max_ms = std::max(t.domain_render_max_ms, domain.total_ms);
    if (domain.domain.slug == "conus") {
      if (!conus_seen) t.conus_wall_ms = domain.total_ms;
      conus_seen = true;
    } else {
      t.city_domains_sum_ms += domain.total_ms;
      t.city_domains_max_ms = std::max(t.city_domains_max_ms, domain.total_ms);
    }
  }
  return t;
}

tl::expected<NonEcapeMultiDomainReport, HourError> run_model_non_ecape_hour_multi_domain(
    const NonEcapeMultiDomainRequest& request) {
  // Same run as the _with variant, with the settings read from the environment.
  return run_model_non_ecape_hour_multi_domain_with(request, hour_run_settings_from_environment());
}

}  // namespace velmora_products::hour

namespace velmora_core::json {

namespace ne = velmora_products::hour;

// windowed_products is written as an array of product slug strings. Reading it always fails, so
// this record can only be written, never parsed back.
const RecordSpec<ne::HrrrNonEcapeHourRequestedProducts>& Codec<ne::HrrrNonEcapeHourRequestedProducts>::spec() {
  using R = ne::HrrrNonEcapeHourRequestedProducts;
  static const RecordSpec<R> s{
      "HrrrNonEcapeHourRequestedProducts",
      {
          field("direct_recipe_slugs", &R::direct_recipe_slugs),
          field("derived_recipe_slugs", &R::derived_recipe_slugs),
          custom_field<R>(
              "windowed_products",
              [](Reader& r, R&) { return r.fail_here("field `windowed_products` is written only"); },
              [](Writer& w, const R& v) {
                w.begin_array();
                for (auto product : v.windowed_products) w.string(velmora_products::windowed::slug(product));
                w.end_array();
              }),
      }};
  return s;
}

const RecordSpec<ne::NonEcapeSharedTiming>& Codec<ne::NonEcapeSharedTiming>::spec() {
  using R = ne::NonEcapeSharedTiming;
  static const RecordSpec<R> s{"NonEcapeSharedTiming",
                               {
                                   field("resolve_run_ms", &R::resolve_run_ms),
                                   field("shared_load_decode_ms", &R::shared_load_decode_ms),
                                   field("shared_fetch_ms_total", &R::shared_fetch_ms_total),
                                   field("shared_decode_surface_ms_total", &R::shared_decode_surface_ms_total),
                                   field("shared_decode_pressure_ms_total", &R::shared_decode_pressure_ms_total),
                                   field("shared_fetched_bundle_count", &R::shared_fetched_bundle_count),
                                   field("shared_surface_decode_count", &R::shared_surface_decode_count),
                                   field("shared_pressure_decode_count", &R::shared_pressure_decode_count),
                                   field("shared_direct_prepare_ms", &R::shared_direct_prepare_ms),
                                   field("shared_derived_prepare_ms", &R::shared_derived_prepare_ms),
                                   field("shared_windowed_prepare_ms", &R::shared_windowed_prepare_ms),
                                   field("total_prepare_ms", &R::total_prepare_ms),
                               }};
  return s;
}

const RecordSpec<ne::NonEcapeFanoutTiming>& Codec<ne::NonEcapeFanoutTiming>::spec() {
  using R = ne::NonEcapeFanoutTiming;
  static const RecordSpec<R> s{"NonEcapeFanoutTiming",
                               {
                                   field("domain_context_build_ms", &R::domain_context_build_ms),
                                   field("domain_fanout_wall_ms", &R::domain_fanout_wall_ms),
                                   field("domain_render_sum_ms", &R::domain_render_sum_ms),
                                   field("domain_render_max_ms", &R::domain_render_max_ms),
                                   field("conus_wall_ms", &R::conus_wall_ms),
                                   field("city_domains_sum_ms", &R::city_domains_sum_ms),
                                   field("city_domains_max_ms", &R::city_domains_max_ms),
                               }};
  return s;
}

// requested, shared_timing and fanout_timing are written through the specs above.
const RecordSpec<ne::NonEcapeMultiDomainReport>& Codec<ne::NonEcapeMultiDomainReport>::spec() {
  using R = ne::NonEcapeMultiDomainReport;
  static const RecordSpec<R> s{"NonEcapeMultiDomainReport",
                               {
                                   field("model", &R::model),
                                   field("date_yyyymmdd", &R::date_yyyymmdd),
                                   field("cycle_utc", &R::cycle_utc),
                                   field("forecast_hour", &R::forecast_hour),
                                   field("source", &R::source),
                                   field("out_dir", &R::out_dir),
                                   field("cache_root", &R::cache_root),
                                   field("use_cache", &R::use_cache),
                                   field("source_mode", &R::source_mode),
                                   field("requested", &R::requested),
                                   field("shared_timing", &R::shared_timing),
                                   field("fanout_timing", &R::fanout_timing),
                                   field("domains", &R::domains),
                                   field("total_ms", &R::total_ms),
                               }};
  return s;
}

}  // namespace velmora_core::json
