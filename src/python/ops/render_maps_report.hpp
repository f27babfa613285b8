#pragma once
// The render-maps reports of the plans that run heavy derived batches, as declared records:
//
// - the heavy summary ("heavy_derived"): every domain's batch report and the totals over them;
// - shape B, the mixed report: the hour run's report with the agent members, the heavy summary,
//   and each hour domain's batch report (by slug) beside its lanes, its maps added to the
//   domain's summary output paths;
// - shape C, the heavy-only report: the run's identity from the first batch, one entry per domain.
//
// A plan without heavy batches answers with the hour run's own report (shape A). Every shape is
// written as a generic JSON value (json::to_value), so each object lists its members in
// ascending byte order whatever order the records declare.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/hour/report.hpp"

namespace velmora_python {

inline constexpr std::string_view kAgentApi = "velmora-agent-v1";

// The "heavy_derived" summary of the heavy road.
struct RenderMapsHeavySummary {
  std::string_view route = "heavy_ecape";
  std::string_view runner = "derived_batch";
  std::vector<std::string> requested_recipe_slugs;
  velmora_pipeline::SourceMode source_mode = velmora_pipeline::SourceMode::Canonical;  // the first batch's
  std::vector<velmora_pipeline::DerivedBatchReport> domains;                           // one per domain, in plan order
  std::uint64_t domain_count = 0;
  std::uint64_t output_count = 0;   // maps over every batch
  std::uint64_t blocker_count = 0;  // blockers over every batch
  std::uint64_t total_ms = 0;       // the plan run's wall time
};

// The summary of the batches `reports` ran for `heavy_slugs`.
RenderMapsHeavySummary heavy_derived_summary(const std::vector<std::string>& heavy_slugs,
                                             std::vector<velmora_pipeline::DerivedBatchReport> reports,
                                             std::uint64_t total_ms);

// Shape B: one hour domain with the heavy batch drawn for its slug, when there was one.
struct RenderMapsMixedDomain {
  velmora_pipeline::NonEcapeDomainReport hour;                        // its members, as the hour run wrote them
  std::optional<velmora_pipeline::DerivedBatchReport> heavy_derived;  // left out when absent
};

struct RenderMapsMixedReport {
  velmora_products::hour::NonEcapeMultiDomainReport hour;  // its members but "domains"
  std::vector<RenderMapsMixedDomain> domains;
  std::string_view agent_api = kAgentApi;
  std::string_view run_kind = "render_maps_mixed";
  std::uint64_t agent_total_ms = 0;
  RenderMapsHeavySummary heavy_derived;
};

// The mixed report: each hour domain gets the batch of the last heavy report with its slug.
RenderMapsMixedReport mixed_report(velmora_products::hour::NonEcapeMultiDomainReport hour,
                                   RenderMapsHeavySummary heavy);

// Shape C: one domain's batch, listed as "heavy_derived" and again as "derived". Its blockers
// are listed once, under "heavy_derived" (where the mixed report lists a heavy map's blockers
// too): a reader that goes through the lanes meets each blocked map once, as the summary counts
// it.
struct RenderMapsHeavyDomainSummary {
  std::uint64_t png_count = 0;
  std::uint64_t blocker_count = 0;
  std::vector<std::filesystem::path> output_paths;  // the batch's maps, in its report's order
};

struct RenderMapsHeavyDomain {
  velmora_pipeline::ReportDomain domain;         // the plan's domain
  velmora_pipeline::DerivedBatchReport batch;    // "heavy_derived"
  velmora_pipeline::DerivedBatchReport derived;  // the batch without its blockers
  RenderMapsHeavyDomainSummary summary;
  velmora_pipeline::Millis total_ms = 0;  // the batch's own
};

struct RenderMapsHeavyReport {
  std::string_view agent_api = kAgentApi;
  std::string_view run_kind = "render_maps_heavy_derived";
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;              // the first batch's run, else the request's date
  std::optional<std::uint8_t> cycle_utc;  // the first batch's run, else the request's (null when none)
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Nomads;  // the first batch's, else the request's
  velmora_pipeline::SourceMode source_mode = velmora_pipeline::SourceMode::Canonical;
  std::filesystem::path out_dir;
  std::filesystem::path cache_root;
  bool use_cache = true;
  velmora_products::hour::HrrrNonEcapeHourRequestedProducts requested;  // the heavy slugs as derived
  std::vector<RenderMapsHeavyDomain> domains;
  RenderMapsHeavySummary heavy_derived;
  std::uint64_t total_ms = 0;
  std::uint64_t agent_total_ms = 0;
};

}  // namespace velmora_python

namespace velmora_core::json {
template <>
struct Codec<velmora_python::RenderMapsHeavySummary> : RecordCodec<velmora_python::RenderMapsHeavySummary> {
  static const RecordSpec<velmora_python::RenderMapsHeavySummary>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsMixedDomain> : RecordCodec<velmora_python::RenderMapsMixedDomain> {
  static const RecordSpec<velmora_python::RenderMapsMixedDomain>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsMixedReport> : RecordCodec<velmora_python::RenderMapsMixedReport> {
  static const RecordSpec<velmora_python::RenderMapsMixedReport>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsHeavyDomainSummary> : RecordCodec<velmora_python::RenderMapsHeavyDomainSummary> {
  static const RecordSpec<velmora_python::RenderMapsHeavyDomainSummary>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsHeavyDomain> : RecordCodec<velmora_python::RenderMapsHeavyDomain> {
  static const RecordSpec<velmora_python::RenderMapsHeavyDomain>& spec();
};
template <>
struct Codec<velmora_python::RenderMapsHeavyReport> : RecordCodec<velmora_python::RenderMapsHeavyReport> {
  static const RecordSpec<velmora_python::RenderMapsHeavyReport>& spec();
};
}  // namespace velmora_core::json
