#pragma once
// The records of a multi-domain hour report: one record per map domain (its manifests, a summary
// and the reports of the direct, derived and windowed lanes) under the report's member "domains".
// The encoding rules of batch_report.hpp hold: sorted objects, whole-millisecond durations,
// variant names for models and sources, paths as UTF-8 strings, non-finite numbers as null.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/manifest.hpp"

namespace velmora_pipeline {

struct HrrrNonEcapeHourSummary {
  std::uint64_t runner_count = 0;
  std::uint64_t direct_rendered_count = 0;
  std::uint64_t derived_rendered_count = 0;
  std::uint64_t windowed_rendered_count = 0;
  std::uint64_t windowed_blocker_count = 0;
  std::uint64_t output_count = 0;
  std::vector<std::filesystem::path> output_paths;  // every output of the domain
};

// How the direct lane fetched a file. JSON: "IndexedSubset", "WholeFileStructuredExtract".
enum class DirectFetchMode : std::uint8_t { IndexedSubset = 0, WholeFileStructuredExtract = 1 };

struct DirectFetchRuntimeInfo {
  std::string fetch_key;
  std::string planned_product;
  std::string fetched_product;
  std::vector<std::string> planned_family_aliases;  // left out when empty
  velmora_core::SourceId requested_source = velmora_core::SourceId::Aws;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  std::optional<velmora_io::Earth2EnsembleSelector> earth2_ensemble;  // archive sources; left out when absent
};

// One fetched file of the direct lane.
struct DirectFetchTiming {
  std::string product;
  DirectFetchMode fetch_mode = DirectFetchMode::IndexedSubset;
  Millis fetch_ms = 0;
  Millis parse_ms = 0;
  Millis extract_ms = 0;
  Millis total_ms = 0;
  bool fetch_cache_hit = false;
  std::uint64_t extract_cache_hits = 0;
  std::uint64_t extract_cache_misses = 0;
  DirectFetchRuntimeInfo runtime_fetch;
  PublishedFetchIdentity input_fetch;
};

struct DirectRecipeTiming {
  Millis project_ms = 0;
  Millis field_prepare_ms = 0;
  Millis contour_prepare_ms = 0;
  Millis barb_prepare_ms = 0;
  Millis render_to_image_ms = 0;
  Millis data_layer_draw_ms = 0;
  Millis overlay_draw_ms = 0;
  Millis panel_compose_ms = 0;
  Millis request_build_ms = 0;
  Millis render_state_prep_ms = 0;
  Millis png_encode_ms = 0;
  Millis file_write_ms = 0;
  Millis render_ms = 0;
  Millis total_ms = 0;
  velmora_render::RenderStateTiming state_timing;
  velmora_render::RenderImageTiming image_timing;
};

// One map of the direct lane.
struct DirectRenderedRecipe {
  std::string recipe_slug;
  std::string title;
  DerivedSourceRoute source_route = DerivedSourceRoute::CanonicalDerived;
  std::string grib_product;          // planned
  std::string fetched_grib_product;  // fetched
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  std::filesystem::path output_path;
  ArtifactContentIdentity content_identity;
  std::vector<std::string> input_fetch_keys;
  DirectRecipeTiming timing;
};

struct DirectRecipeBlocker {
  std::string recipe_slug;
  std::string reason;
};

struct DirectBatchReport {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  ReportDomain domain;
  std::vector<DirectFetchTiming> fetches;
  std::vector<DirectRenderedRecipe> recipes;
  std::vector<DirectRecipeBlocker> blockers;  // left out when empty
  Millis total_ms = 0;
};

// The fetch facts of the windowed lane's geometry file.
struct WindowedGeometryFetchInfo {
  std::string planned_product;
  std::string fetched_product;
  velmora_core::SourceId requested_source = velmora_core::SourceId::Aws;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
};

// One forecast hour fetched for a window.
struct HrrrWindowedHourFetchInfo {
  std::uint32_t hour = 0;
  std::string planned_product;
  std::string fetched_product;
  velmora_core::SourceId requested_source = velmora_core::SourceId::Aws;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  bool fetch_cache_hit = false;
  std::optional<PublishedFetchIdentity> input_fetch;  // left out when absent
};

struct HrrrWindowedSharedTiming {
  Millis fetch_geometry_ms = 0;
  Millis decode_geometry_ms = 0;
  Millis project_ms = 0;
  Millis fetch_surface_ms = 0;
  Millis decode_surface_ms = 0;
  Millis fetch_nat_ms = 0;
  Millis decode_nat_ms = 0;
  Millis fetch_wind_ms = 0;
  Millis decode_wind_ms = 0;
  Millis fetch_temp_ms = 0;
  Millis decode_temp_ms = 0;
  Millis compute_products_ms = 0;
  bool geometry_fetch_cache_hit = false;
  bool geometry_decode_cache_hit = false;
  std::vector<std::uint16_t> surface_hours_loaded;
  std::vector<std::uint16_t> nat_hours_loaded;
  std::vector<std::uint16_t> wind_hours_loaded;
  std::vector<std::uint16_t> temp_hours_loaded;
  std::optional<WindowedGeometryFetchInfo> geometry_fetch;     // null when absent
  std::optional<PublishedFetchIdentity> geometry_input_fetch;  // left out when absent
  std::vector<HrrrWindowedHourFetchInfo> surface_hour_fetches;
  std::vector<HrrrWindowedHourFetchInfo> uh_hour_fetches;
  std::vector<HrrrWindowedHourFetchInfo> wind_hour_fetches;
  std::vector<HrrrWindowedHourFetchInfo> temp_hour_fetches;
};

struct HrrrWindowedProductTiming {
  Millis compute_ms = 0;
  Millis render_ms = 0;
  Millis total_ms = 0;
};

struct HrrrWindowedProductMetadata {
  std::string strategy;
  std::vector<std::uint16_t> contributing_forecast_hours;
  std::optional<std::uint16_t> window_hours;  // null when absent
};

struct HrrrWindowedRenderedProduct {
  std::string product;  // the windowed product's slug, as a request names it
  std::filesystem::path output_path;
  HrrrWindowedProductTiming timing;
  HrrrWindowedProductMetadata metadata;
};

struct HrrrWindowedBlocker {
  std::string product;  // the windowed product's slug, as a request names it
  std::string reason;
};

struct HrrrWindowedBatchReport {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  ReportDomain domain;
  HrrrWindowedSharedTiming shared_timing;
  std::vector<HrrrWindowedRenderedProduct> products;
  std::vector<HrrrWindowedBlocker> blockers;  // [] when empty
  Millis total_ms = 0;
};

// One element of the multi-domain report's "domains".
struct NonEcapeDomainReport {
  ReportDomain domain;
  std::filesystem::path publication_manifest_path;
  std::optional<std::filesystem::path> attempt_manifest_path;  // left out when absent
  HrrrNonEcapeHourSummary summary;
  std::optional<DirectBatchReport> direct;          // null when absent
  std::optional<DerivedBatchReport> derived;        // null when absent; written without its model
  std::optional<HrrrWindowedBatchReport> windowed;  // null when absent
  Millis total_ms = 0;
};

// The "domains" array, one object per record in list order; the first failure of any member
// gives its error and no array.
tl::expected<velmora_core::json::Value, velmora_core::json::Error> write_domain_reports_json(
    const std::vector<NonEcapeDomainReport>& domains);

// One of the four hour-fetch lists of the windowed shared timing under `key`.
ReportWrite write_hour_fetches_json_field(ReportObject& object, const std::string& key,
                                          const std::vector<HrrrWindowedHourFetchInfo>& fetches);

}  // namespace velmora_pipeline
