/*
 * Each helper writes one member of a batch report object through json::insert_member and returns
 * its outcome as a ReportWrite. The member name is fixed, except for the fetch runtime info, whose
 * name the caller passes. Blockers, native thermo artifacts and the clip rectangle are skipped
 * when empty or absent.
 */
#include "velmora_pipeline/batch_report.hpp"

#include "velmora_pipeline/report_json.hpp"

namespace json = velmora_core::json;

namespace velmora_pipeline {

// Recipes are inserted even when the list is empty, unlike blockers and native thermo artifacts.
ReportWrite write_rendered_recipes_json_field(ReportObject& object, const std::vector<DerivedRenderedRecipe>& recipes) {
  return json::insert_member(object, "recipes", recipes);
}

// An empty list returns a default ReportWrite and leaves the object untouched, so the "blockers"
// member is left out.
ReportWrite write_recipe_blockers_json_field(ReportObject& object, const std::vector<DerivedRecipeBlocker>& blockers) {
  if (blockers.empty()) return {};
  return json::insert_member(object, "blockers", blockers);
}

ReportWrite write_native_thermo_artifacts_json_field(ReportObject& object,
                                                     const std::vector<NativeThermoArtifactReport>& artifacts) {
  if (artifacts.empty()) return {};
  return json::insert_member(object, "native_thermo_artifacts", artifacts);
}

ReportWrite write_shared_timing_json_field(ReportObject& object, const DerivedSharedTiming& timing) {
  return json::insert_member(object, "shared_timing", timing);
}

// Because the caller names the member, one report object can hold several FetchRuntimeInfo values
// under different keys.
ReportWrite write_fetch_runtime_info_json_field(ReportObject& object, const std::string& key,
                                                const velmora_volumes::FetchRuntimeInfo& info) {
  return json::insert_member(object, key, info);
}

ReportWrite write_memory_profile_json_field(ReportObject& object, const DerivedMemoryProfile& profile) {
  return json::insert_member(object, "memory_profile", profile);
}

ReportWrite write_heavy_timing_json_field(ReportObject& object, const HeavyTiming& timing) {
  return json::insert_member(object, "heavy_timing", timing);
}

ReportWrite write_state_timing_json_field(ReportObject& object, const velmora_render::RenderStateTiming& timing) {
  return json::insert_member(object, "state_timing", timing);
}

ReportWrite write_image_timing_json_field(ReportObject& object, const velmora_render::RenderImageTiming& timing) {
  return json::insert_member(object, "image_timing", timing);
}

// An absent rectangle writes nothing, so there is no "domain_clip_rect" member.
ReportWrite write_domain_clip_rect_json_field(ReportObject& object,
                                              const std::optional<std::array<std::uint32_t, 4>>& rect) {
  if (!rect) return {};
  return json::insert_member(object, "domain_clip_rect", *rect);
}

ReportWrite write_content_identity_json_field(ReportObject& object, const ArtifactContentIdentity& identity) {
  return json::insert_member(object, "content_identity", identity);
}

ReportWrite write_source_route_json_field(ReportObject& object, DerivedSourceRoute route) {
  return json::insert_member(object, "source_route", route);
}

// The report is encoded in one go; any codec failure comes back as the json::Error.
tl::expected<json::Value, json::Error> derived_batch_report_json(const DerivedBatchReport& report) {
  return json::to_value(report);
}

}  // namespace velmora_pipeline
