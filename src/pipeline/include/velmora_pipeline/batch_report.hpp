#pragma once
// Records that a derived-products batch contributes to a product report, and the small records
// it shares with the other lanes: rendered recipes, recipe blockers, native thermodynamic
// artifacts, the shared timing (fetch and decode facts, memory profile, heavy-compute timing),
// the render timing of a map, the content identity of a written file and the source route.
//
// A report is assembled as a JSON value tree whose objects are sorted maps: in the written text
// every object lists its members in ascending byte order of their keys, whatever the declared
// order (report_json.hpp declares the members once). Durations are whole milliseconds
// (unsigned 128-bit) and fail the report with "number out of range" above 2^64 - 1; a path that is
// not UTF-8 fails it with "path contains invalid UTF-8 characters"; a non-finite number is null.
// The first failure ends the writer, and the object being built is left unchanged.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_render/render_pass.hpp"
#include "velmora_render/renderer.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_pipeline {

using velmora_render::Millis;
using ReportObject = velmora_core::json::Value::Object;
using ReportWrite = tl::expected<void, velmora_core::json::Error>;

// How a derived recipe obtained its field. JSON: "canonical_derived", "direct_native_exact",
// "direct_native_composite_exact", "native_exact", "native_proxy", "cheap_derived",
// "blocked_no_fast_route" (codes 0 to 6).
enum class DerivedSourceRoute : std::uint8_t {
  CanonicalDerived = 0,
  DirectNativeExact = 1,
  DirectNativeCompositeExact = 2,
  NativeExact = 3,
  NativeProxy = 4,
  CheapDerived = 5,
  BlockedNoFastRoute = 6,
};

// The route preference of a derived batch. JSON: "canonical", "fastest".
enum class SourceMode : std::uint8_t { Canonical = 0, Fastest = 1 };

// How a native field stands for a derived one. JSON: "exact_equivalent", "proxy_equivalent".
enum class NativeThermoSemantics : std::uint8_t { ExactEquivalent = 0, ProxyEquivalent = 1 };

// What the heavy-domain guard computed on. JSON: "full", "crop", "empty".
enum class HeavyCropKind : std::uint8_t { Full = 0, Crop = 1, Empty = 2 };

// The map domain of a batch: its slug and its four bounds in the domain record's order.
struct ReportDomain {
  std::string slug;
  std::array<double, 4> bounds{};
  friend bool operator==(const ReportDomain&, const ReportDomain&) = default;
};

// The render, encode and write timing of one derived map.
struct DerivedRecipeTiming {
  Millis render_to_image_ms = 0;
  Millis data_layer_draw_ms = 0;
  Millis overlay_draw_ms = 0;
  Millis render_state_prep_ms = 0;
  Millis png_encode_ms = 0;
  Millis file_write_ms = 0;
  Millis render_ms = 0;
  Millis total_ms = 0;
  velmora_render::RenderStateTiming state_timing;  // the preparation group of the render profile
  velmora_render::RenderImageTiming image_timing;  // the stage group (domain_clip_rect left out when absent)
};

struct DerivedRenderedRecipe {
  std::string recipe_slug;
  std::string title;
  DerivedSourceRoute source_route = DerivedSourceRoute::CanonicalDerived;
  std::filesystem::path output_path;
  ArtifactContentIdentity content_identity;
  std::vector<std::string> input_fetch_keys;
  DerivedRecipeTiming timing;
};

struct DerivedRecipeBlocker {
  std::string recipe_slug;
  DerivedSourceRoute source_route = DerivedSourceRoute::CanonicalDerived;
  std::string reason;
};

struct NativeThermoArtifactReport {
  std::string recipe_slug;
  DerivedSourceRoute source_route = DerivedSourceRoute::CanonicalDerived;
  NativeThermoSemantics semantics = NativeThermoSemantics::ExactEquivalent;
  bool auto_eligible = false;
  std::string native_label;
  std::string native_detail;
  std::string native_fetch_product;
};

// The memory estimate of a heavy derived batch.
struct DerivedMemoryProfile {
  std::uint64_t source_grid_nx = 0;
  std::uint64_t source_grid_ny = 0;
  std::uint64_t cropped_grid_nx = 0;
  std::uint64_t cropped_grid_ny = 0;
  std::uint64_t crop_x_start = 0;
  std::uint64_t crop_x_end = 0;
  std::uint64_t crop_y_start = 0;
  std::uint64_t crop_y_end = 0;
  std::uint64_t surface_fetch_bytes_len = 0;
  std::uint64_t pressure_fetch_bytes_len = 0;
  std::uint64_t cropped_surface_decoded_bytes_estimate = 0;
  std::uint64_t cropped_pressure_decoded_bytes_estimate = 0;
  std::uint64_t cropped_decoded_total_bytes_estimate = 0;
  std::uint64_t pressure_level_count = 0;
  std::uint64_t thermo_volume_points = 0;
  std::uint64_t compute_recipe_count = 0;
  bool needs_volume = false;
  bool needs_height_agl = false;
  std::uint64_t canonical_pressure_3d_pa_bytes_estimate = 0;
  std::uint64_t canonical_height_agl_3d_bytes_estimate = 0;
  std::uint64_t canonical_shared_volume_work_bytes_estimate = 0;
};

// The timing of the heavy (ECAPE and severe) compute of a domain.
struct HeavyTiming {
  std::uint64_t full_cells = 0;
  std::uint64_t cropped_cells = 0;
  std::uint64_t pressure_levels = 0;
  HeavyCropKind crop_kind = HeavyCropKind::Full;
  Millis crop_ms = 0;
  Millis prepare_height_agl_ms = 0;
  Millis broadcast_pressure_ms = 0;
  std::uint64_t pressure_3d_bytes = 0;
  Millis ecape_triplet_ms = 0;
  Millis severe_fields_ms = 0;
  Millis render_ms = 0;
  Millis total_ms = 0;
};

// The member shared_timing of a derived batch; absent parts are left out.
struct DerivedSharedTiming {
  std::optional<velmora_volumes::SharedTiming> fetch_decode;
  Millis compute_ms = 0;
  Millis project_ms = 0;
  Millis native_extract_ms = 0;
  Millis native_compare_ms = 0;
  std::optional<DerivedMemoryProfile> memory_profile;
  std::optional<HeavyTiming> heavy_timing;
};

// The derived batch object. `model` is written only in the report that a render-maps request
// returns for the batch by itself, not inside a domain record (domain_report.hpp). The derived
// lane of an hour run returns this same record (the HrrrDerivedBatchReport of the lane's
// contract): one type, written without its model.
struct DerivedBatchReport {
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t cycle_utc = 0;
  std::uint16_t forecast_hour = 0;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  ReportDomain domain;
  std::vector<PublishedFetchIdentity> input_fetches;
  DerivedSharedTiming shared_timing;
  std::vector<DerivedRenderedRecipe> recipes;  // [] when empty
  SourceMode source_mode = SourceMode::Canonical;
  std::vector<DerivedRecipeBlocker> blockers;                       // left out when empty
  std::vector<NativeThermoArtifactReport> native_thermo_artifacts;  // left out when empty
  Millis total_ms = 0;
};

// The writers: each converts its record into a sorted JSON object (or array) and inserts it under
// its member name; on failure the object is left as it was.
ReportWrite write_rendered_recipes_json_field(ReportObject& object, const std::vector<DerivedRenderedRecipe>& recipes);
// Nothing is inserted for an empty list.
ReportWrite write_recipe_blockers_json_field(ReportObject& object, const std::vector<DerivedRecipeBlocker>& blockers);
// Nothing is inserted for an empty list.
ReportWrite write_native_thermo_artifacts_json_field(ReportObject& object,
                                                     const std::vector<NativeThermoArtifactReport>& artifacts);
ReportWrite write_shared_timing_json_field(ReportObject& object, const DerivedSharedTiming& timing);
// Under `key`: "surface_fetch" or "pressure_fetch".
ReportWrite write_fetch_runtime_info_json_field(ReportObject& object, const std::string& key,
                                                const velmora_volumes::FetchRuntimeInfo& info);
ReportWrite write_memory_profile_json_field(ReportObject& object, const DerivedMemoryProfile& profile);
ReportWrite write_heavy_timing_json_field(ReportObject& object, const HeavyTiming& timing);
ReportWrite write_state_timing_json_field(ReportObject& object, const velmora_render::RenderStateTiming& timing);
ReportWrite write_image_timing_json_field(ReportObject& object, const velmora_render::RenderImageTiming& timing);
// Nothing is inserted when the render had no clip rectangle.
ReportWrite write_domain_clip_rect_json_field(ReportObject& object,
                                              const std::optional<std::array<std::uint32_t, 4>>& rect);
ReportWrite write_content_identity_json_field(ReportObject& object, const ArtifactContentIdentity& identity);
ReportWrite write_source_route_json_field(ReportObject& object, DerivedSourceRoute route);

// The derived batch report of a render-maps request, with its model member.
tl::expected<velmora_core::json::Value, velmora_core::json::Error> derived_batch_report_json(
    const DerivedBatchReport& report);

}  // namespace velmora_pipeline
