#pragma once
// The report of one multi-domain hour run and its entry. The report is written as a generic JSON
// value (json::to_value), so every object lists its members in ascending byte order.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/hour/error.hpp"
#include "velmora_products/hour/request.hpp"

namespace velmora_products::hour {

using velmora_pipeline::Millis;

// The products as the hour preparation normalised them.
struct HrrrNonEcapeHourRequestedProducts {
  std::vector<std::string> direct_recipe_slugs;
  std::vector<std::string> derived_recipe_slugs;
  std::vector<HrrrWindowedProduct> windowed_products;  // written as their slugs
};

struct NonEcapeSharedTiming {
  Millis resolve_run_ms = 0;
  Millis shared_load_decode_ms = 0;
  Millis shared_fetch_ms_total = 0;
  Millis shared_decode_surface_ms_total = 0;
  Millis shared_decode_pressure_ms_total = 0;
  std::uint64_t shared_fetched_bundle_count = 0;
  std::uint64_t shared_surface_decode_count = 0;
  std::uint64_t shared_pressure_decode_count = 0;
  Millis shared_direct_prepare_ms = 0;
  Millis shared_derived_prepare_ms = 0;
  Millis shared_windowed_prepare_ms = 0;
  Millis total_prepare_ms = 0;
};

struct NonEcapeFanoutTiming {
  Millis domain_context_build_ms = 0;  // always 0
  Millis domain_fanout_wall_ms = 0;
  Millis domain_render_sum_ms = 0;
  Millis domain_render_max_ms = 0;
  Millis conus_wall_ms = 0;  // the first domain slugged "conus", else 0
  Millis city_domains_sum_ms = 0;
  Millis city_domains_max_ms = 0;
};

struct NonEcapeMultiDomainReport {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;  // of the resolved run
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;
  std::filesystem::path out_dir;
  std::filesystem::path cache_root;
  bool use_cache = true;
  ProductSourceMode source_mode = ProductSourceMode::Canonical;
  HrrrNonEcapeHourRequestedProducts requested;
  NonEcapeSharedTiming shared_timing;
  NonEcapeFanoutTiming fanout_timing;
  std::vector<velmora_pipeline::NonEcapeDomainReport> domains;
  Millis total_ms = 0;
};

// The fan-out figures over domain reports in request order: sum and maximum of their total_ms,
// the first "conus" domain's time, sum and maximum over the other slugs; the wall time as given.
NonEcapeFanoutTiming fanout_timing_of(const std::vector<velmora_pipeline::NonEcapeDomainReport>& domains,
                                      Millis fanout_wall_ms);

// The hour run with the environment's settings and this build's lanes
// (run_model_non_ecape_hour_multi_domain_with over hour_run_settings_from_environment()).
tl::expected<NonEcapeMultiDomainReport, HourError> run_model_non_ecape_hour_multi_domain(
    const NonEcapeMultiDomainRequest& request);

}  // namespace velmora_products::hour

namespace velmora_core::json {
template <>
struct Codec<velmora_products::hour::HrrrNonEcapeHourRequestedProducts>
    : RecordCodec<velmora_products::hour::HrrrNonEcapeHourRequestedProducts> {
  static const RecordSpec<velmora_products::hour::HrrrNonEcapeHourRequestedProducts>& spec();
};
template <>
struct Codec<velmora_products::hour::NonEcapeSharedTiming> : RecordCodec<velmora_products::hour::NonEcapeSharedTiming> {
  static const RecordSpec<velmora_products::hour::NonEcapeSharedTiming>& spec();
};
template <>
struct Codec<velmora_products::hour::NonEcapeFanoutTiming> : RecordCodec<velmora_products::hour::NonEcapeFanoutTiming> {
  static const RecordSpec<velmora_products::hour::NonEcapeFanoutTiming>& spec();
};
template <>
struct Codec<velmora_products::hour::NonEcapeMultiDomainReport>
    : RecordCodec<velmora_products::hour::NonEcapeMultiDomainReport> {
  static const RecordSpec<velmora_products::hour::NonEcapeMultiDomainReport>& spec();
};
}  // namespace velmora_core::json
