#pragma once
// The severe plan (exactly the surface/pressure pair of one model hour, under the model's default
// product tokens as logical family names) and the shared timing record of a loaded pair.
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "velmora_io/latest_run.hpp"
#include "velmora_pipeline/error.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_pipeline/plan.hpp"
#include "velmora_volumes/fetch.hpp"

namespace velmora_pipeline {

// One surface and one pressure bundle at the forecast hour (one or two fetch keys).
ExecutionPlan build_severe_execution_plan(const velmora_models::LatestRun& run, std::uint16_t forecast_hour,
                                          std::optional<std::string> surface_product,
                                          std::optional<std::string> pressure_product);

// The fetch and decode facts of the set's pair. The decode times are the set's surface and
// pressure totals (the pair's own times when the plan holds one bundle of each family). Errors,
// tested in this order: "loader missing surface fetch for severe report", "loader missing pressure
// fetch for severe report", "loader missing surface decode for severe report", "loader missing
// pressure decode for severe report".
tl::expected<velmora_volumes::SharedTiming, PipelineError> build_shared_timing_for_pair(const LoadedBundleSet& set,
                                                                                        const PlannedBundle& surface,
                                                                                        const PlannedBundle& pressure);

// "surface", "pressure", "native" of a bundle family.
velmora_volumes::BundleFamilyKind family_kind(CanonicalBundleDescriptor family);

}  // namespace velmora_pipeline
