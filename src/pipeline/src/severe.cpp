/*
 * Plans a severe-weather run and then reports how that run's loading went.
 * build_severe_execution_plan fills an ExecutionPlanBuilder from the latest run and asks for both
 * a surface-analysis bundle and a pressure-analysis bundle at one forecast hour. A caller-supplied
 * product overrides the model's default for that family. Once a LoadedBundleSet has been built
 * from such a plan, build_shared_timing_for_pair reads its fetched bytes and decodes into one
 * SharedTiming. family_kind converts the plan's bundle descriptor into the volume family kind used
 * by the runtime info.
 */
#include "velmora_pipeline/severe.hpp"

#include "messages.hpp"
#include "velmora_models/bundle_products.hpp"

namespace velmora_pipeline {

velmora_volumes::BundleFamilyKind family_kind(CanonicalBundleDescriptor family) {
  switch (family) {
    case CanonicalBundleDescriptor::SurfaceAnalysis: return velmora_volumes::BundleFamilyKind::Surface;
    case CanonicalBundleDescriptor::PressureAnalysis: return velmora_volumes::BundleFamilyKind::Pressure;
    case CanonicalBundleDescriptor::NativeAnalysis: return velmora_volumes::BundleFamilyKind::Native;
  }
  // Reached only for a value outside the three enumerators, which falls back to Surface.
  return velmora_volumes::BundleFamilyKind::Surface;
}

ExecutionPlan build_severe_execution_plan(const velmora_models::LatestRun& run, std::uint16_t forecast_hour,
                                          std::optional<std::string> surface_product,
                                          std::optional<std::string> pressure_product) {
  ExecutionPlanBuilder builder;
  builder.date_yyyymmdd = run.cycle.date_yyyymmdd();
  builder.hour_utc = run.cycle.hour_utc();
  builder.forecast_hour = forecast_hour;
  builder.source = run.source;
  builder.model = run.model;
  // The logical family is the model's default token, also when an override is given.
  const auto logical = [&](CanonicalBundleDescriptor family) {
    return std::string(velmora_models::default_canonical_bundle_product(run.model, family));
  };
  // A product left as nullopt keeps the model's default product for that family.
  builder.require_with_logical_family(
      {CanonicalBundleDescriptor::SurfaceAnalysis, forecast_hour, std::move(surface_product)},
      logical(CanonicalBundleDescriptor::SurfaceAnalysis));
  builder.require_with_logical_family(
      {CanonicalBundleDescriptor::PressureAnalysis, forecast_hour, std::move(pressure_product)},
      logical(CanonicalBundleDescriptor::PressureAnalysis));
  // build consumes the builder as an rvalue, so the builder must not be used after this line.
  return std::move(builder).build();
}

tl::expected<velmora_volumes::SharedTiming, PipelineError> build_shared_timing_for_pair(const LoadedBundleSet& set,
                                                                                        const PlannedBundle& surface,
                                                                                        const PlannedBundle& pressure) {
  // The checks run in this order: surface fetch, pressure fetch, surface decode, pressure decode.
  // The first missing piece sets the returned error.
  const FetchedBundleBytes* surface_bytes = set.fetched_for(surface);
  if (!surface_bytes)
    return tl::make_unexpected(PipelineError::other(pipeline_text<PipelineMessage::SurfaceFetchMissing>()));
  const FetchedBundleBytes* pressure_bytes = set.fetched_for(pressure);
  if (!pressure_bytes)
    return tl::make_unexpected(PipelineError::other(pipeline_text<PipelineMessage::PressureFetchMissing>()));

  // The decodes of the set's own pair at its forecast hour.
  const auto first_of = [&](CanonicalBundleDescriptor family) -> const PlannedBundle* {
    for (const auto& b : set.plan.bundles)
      if (b.id.bundle == family && b.id.forecast_hour == set.forecast_hour) return &b;
    return nullptr;
  };
  const PlannedBundle* s = first_of(CanonicalBundleDescriptor::SurfaceAnalysis);
  // With no matching plan entry, s is null and end() is used in its place. That case therefore
  // gives the same DecodeMissing error as an absent decode.
  const auto sd = s ? set.surface_decodes.find(s->id) : set.surface_decodes.end();
  if (sd == set.surface_decodes.end())
    return tl::make_unexpected(PipelineError::other(pipeline_text<PipelineMessage::SurfaceDecodeMissing>()));
  const PlannedBundle* p = first_of(CanonicalBundleDescriptor::PressureAnalysis);
  const auto pd = p ? set.pressure_decodes.find(p->id) : set.pressure_decodes.end();
  if (pd == set.pressure_decodes.end())
    return tl::make_unexpected(PipelineError::other(pipeline_text<PipelineMessage::PressureDecodeMissing>()));

  velmora_volumes::SharedTiming t;
  t.fetch_surface_ms = surface_bytes->fetch_ms;
  t.fetch_pressure_ms = pressure_bytes->fetch_ms;
  // The decode times come from set-level fields. The cache flags below come from the matched
  // decode entries.
  t.decode_surface_ms = set.decode_surface_ms;
  t.decode_pressure_ms = set.decode_pressure_ms;
  t.surface_fetch = surface_bytes->file.runtime_info(surface.planned_product, surface.planned_bundle,
                                                     family_kind(surface.planned_family));
  t.pressure_fetch = pressure_bytes->file.runtime_info(pressure.planned_product, pressure.planned_bundle,
                                                       family_kind(pressure.planned_family));
  t.fetch_surface_cache_hit = surface_bytes->file.fetch_result.from_cache;
  t.fetch_pressure_cache_hit = pressure_bytes->file.fetch_result.from_cache;
  t.decode_surface_cache_hit = sd->second.from_cache;
  t.decode_pressure_cache_hit = pd->second.from_cache;
  return t;
}

}  // namespace velmora_pipeline
