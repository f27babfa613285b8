// Shared full-grid derived fields of one model hour and their per-domain crops.
#include "velmora_products/derived/shared.hpp"

#include "batch_internal.hpp"
#include "input_reads.hpp"
#include "messages.hpp"
#include "velmora_pipeline/severe.hpp"
#include "velmora_products/derived/batch.hpp"
#include "velmora_products/derived/routes.hpp"

namespace velmora_products::derived {
namespace {

using velmora_core::messages::format_message;

// Wraps a pipeline failure as an input-category derived error that carries the pipeline error's
// text.
DerivedError pipeline_error(const velmora_pipeline::PipelineError& e) {
  return DerivedError::input(velmora_pipeline::to_string(e));
}

}  // namespace

// Returns an empty optional rather than an error when the route plan leaves nothing to compute.
// Otherwise it builds the fields from a surface/pressure pair when pressure is needed and
// available. If not, it builds them from the surface-analysis bundle of the requested forecast
// hour alone. Missing pairs, bundles or decodes and failed computations, timings or grids come
// back as errors.
tl::expected<std::optional<PreparedSharedDerivedFields>, DerivedError> prepare_shared_derived_fields(
    const DerivedBatchRequest& request, std::span<const DerivedRecipe> recipes,
    const velmora_pipeline::LoadedBundleSet& loaded) {
  PlannedDerivedSourceRoutes routes = plan_native_thermo_routes_with_surface_product(
      request.model, recipes, request.source_mode, request.surface_product_override);
  // With no recipe to compute, the caller gets no prepared fields at all, not an empty set.
  if (routes.compute.empty()) return std::optional<PreparedSharedDerivedFields>{};

  PreparedSharedDerivedFields prepared;
  prepared.input_fetches = derived_input_fetch_identities(loaded);
  // Recipes that read what the volumes lack are not computed; each domain blocks them.
  const auto leave_out = [&](std::vector<std::pair<DerivedRecipe, std::string>> lacking) {
    for (auto& entry : lacking) {
      std::erase(routes.compute, entry.first);
      prepared.lacking.push_back(std::move(entry));
    }
  };
  std::optional<std::string> pressure_lacking;
  // The lacking check runs only when some compute recipe reads pressure.
  if (derived_compute_recipes_need_pressure(routes.compute)) pressure_lacking = detail::pressure_lacking(loaded);
  // When pressure is lacking, the recipes that read it are set aside and control falls through to
  // the surface-only path below with the remaining recipes.
  if (pressure_lacking) {
    leave_out(detail::recipes_reading_pressure(routes.compute, {}, *pressure_lacking));
  } else if (derived_compute_recipes_need_pressure(routes.compute)) {
    auto pair = velmora_pipeline::require_surface_pressure_pair(loaded);
    if (!pair)
      return tl::unexpected(DerivedError::input(format_message<DerivedMessage::PairUnavailable>(pair.error())));
    const auto& surface = pair->surface_decode->value;
    const auto& pressure = pair->pressure_decode->value;
    // Sized from the compute list before the gap-reading recipes are removed on the next line.
    prepared.memory_profile = derived_memory_profile(loaded, routes.compute, surface, pressure);
    // Gaps in either decode remove the recipes that read them before computing.
    leave_out(detail::recipes_reading_gaps(routes.compute, pair->surface_decode->gaps, pair->pressure_decode->gaps,
                                           &surface, &pressure));
    auto fields = compute_derived_fields_generic(surface, pressure, routes.compute);
    if (!fields) return tl::unexpected(std::move(fields.error()));
    auto timing = velmora_pipeline::build_shared_timing_for_pair(loaded, *pair->surface, *pair->pressure);
    if (!timing) return tl::unexpected(pipeline_error(timing.error()));
    // The kept timing reports zero for fetching and decoding both bundles.
    timing->fetch_surface_ms = timing->fetch_pressure_ms = 0;
    timing->decode_surface_ms = timing->decode_pressure_ms = 0;
    auto grid = surface.core_grid();
    if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
    prepared.grid = std::move(*grid);
    prepared.timing = std::move(*timing);
    prepared.projection = surface.projection;
    prepared.fields = std::move(*fields);
    return std::optional<PreparedSharedDerivedFields>{std::move(prepared)};
  }

  // The first planned surface-analysis bundle at the requested forecast hour wins.
  const velmora_pipeline::PlannedBundle* bundle = nullptr;
  for (const auto& planned : loaded.plan.bundles) {
    if (planned.id.bundle == velmora_core::CanonicalBundleDescriptor::SurfaceAnalysis &&
        planned.id.forecast_hour == request.forecast_hour) {
      bundle = &planned;
      break;
    }
  }
  if (!bundle) return tl::unexpected(DerivedError::input(format_message<DerivedMessage::SurfaceOnlyMissingPlanned>()));
  const auto decode = loaded.surface_decodes.find(bundle->id);
  if (decode == loaded.surface_decodes.end())
    return tl::unexpected(DerivedError::input(format_message<DerivedMessage::SurfaceOnlyMissingDecoded>()));
  const auto& surface = decode->second.value;
  // Only surface gaps matter here; no pressure decode is passed.
  leave_out(detail::recipes_reading_gaps(routes.compute, decode->second.gaps, {}, &surface, nullptr));
  // On this path prepared.timing and prepared.memory_profile keep their defaults.
  auto fields = compute_surface_only_derived_fields(surface, routes.compute);
  if (!fields) return tl::unexpected(std::move(fields.error()));
  auto grid = surface.core_grid();
  if (!grid) return tl::unexpected(DerivedError::core(std::move(grid.error())));
  prepared.grid = std::move(*grid);
  prepared.projection = surface.projection;
  prepared.fields = std::move(*fields);
  return std::optional<PreparedSharedDerivedFields>{std::move(prepared)};
}

// Every member listed in kMembers that holds values is cropped with nx as the source row width.
// Absent members stay absent in the result.
DerivedComputedFields crop_computed_fields(const DerivedComputedFields& fields, std::size_t nx,
                                           const velmora_volumes::GridCropWindow& window) {
  DerivedComputedFields out;
  for (const auto& m : DerivedComputedFields::kMembers) {
    const auto& member = fields.*(m.member);
    if (member) out.*(m.member) = velmora_volumes::crop_2d_values(*member, nx, window);
  }
  return out;
}

}  // namespace velmora_products::derived
