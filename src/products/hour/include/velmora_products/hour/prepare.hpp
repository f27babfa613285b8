#pragma once
// The hour preparation: everything of a multi-domain hour run that does not depend on the domain,
// done once before any domain is drawn. The requested products are normalised and checked, the
// output and cache folders made, the run resolved, the direct and derived products planned, one
// execution plan of every bundle the hour needs fetched and decoded, and, with more than one
// domain, the direct batch, the derived fields and the windowed batch prepared once on a source
// domain so that each domain only crops and draws.
//
// The prepared hour is immutable once built; its large members are shared (std::shared_ptr to
// const) by the domain workers and lane threads that read them and are freed with the last holder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_io/latest_run.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_pipeline/plan.hpp"
#include "velmora_products/derived/recipe.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_products/derived/routes.hpp"
#include "velmora_products/derived/shared.hpp"
#include "velmora_products/direct/plan.hpp"
#include "velmora_products/direct/prepare.hpp"
#include "velmora_products/hour/error.hpp"
#include "velmora_products/hour/report.hpp"
#include "velmora_products/hour/request.hpp"
#include "velmora_products/windowed/prepare.hpp"

namespace velmora_products::hour {

using velmora_models::LatestRun;
using velmora_pipeline::LoadedBundleSet;
using velmora_products::derived::DerivedRecipe;
using velmora_products::derived::PlannedDerivedSourceRoutes;
using velmora_products::derived::PreparedSharedDerivedFields;
using velmora_products::direct::FetchGroup;
using velmora_products::direct::PreparedDirectBatch;
using velmora_products::windowed::PreparedWindowedBatch;

struct PreparedNonEcapeHour {
  NonEcapeSharedTiming shared_timing;
  LatestRun run;  // the resolved run (model, cycle, source)
  HrrrNonEcapeHourRequestedProducts requested;
  std::vector<DerivedRecipe> derived_recipes;  // planned light recipes, repeats removed
  // The bundles of the shared plan, fetched and decoded; null when the plan had none.
  std::shared_ptr<const LoadedBundleSet> loaded;
  // What the derived lane computes from: a cropped pair when one was loaded, else `loaded` when
  // it carries the derived bundles; null otherwise.
  std::shared_ptr<const LoadedBundleSet> derived_source;
  // Why the derived lane cannot run for any domain ("derived shared load failed: ..." or
  // "derived/shared execution plan failed: ...").
  std::optional<std::string> derived_failure;
  // Prepared once on the source domain when the run has two or more domains.
  std::shared_ptr<const PreparedDirectBatch> direct;
  std::shared_ptr<const PreparedSharedDerivedFields> shared_derived;
  std::shared_ptr<const PreparedWindowedBatch> windowed;

  // True when any of the three shared lane preparations is held.
  bool has_shared_lane_data() const noexcept { return direct || shared_derived || windowed; }
};

// Hands the heap's free pages back to the system (glibc: malloc_trim; elsewhere nothing). Called
// where an hour stage has released large buffers: the allocator keeps freed blocks below its
// mapping threshold in its arenas, and the process would otherwise hold them resident.
void return_freed_memory_to_system() noexcept;

// The services the preparation calls that a test may replace.
struct HourPreparationServices {
  // The download function and I/O runner of the plan load (its cache fields are the request's).
  velmora_pipeline::PlanLoadOptions plan_load;
  // The cropped surface and pressure pair some models' derived products load instead of the
  // full grids: nothing when no cropped pair applies (the default), the loaded pair, or the
  // load's error text.
  std::function<tl::expected<std::optional<LoadedBundleSet>, std::string>(
      const velmora_products::derived::DerivedBatchRequest&, const LatestRun&, const PlannedDerivedSourceRoutes&)>
      load_cropped_pair;
};

// The domain the shared batches are prepared on: "conus_source", "global_source" or
// "alaska_source" by model family, else the first requested domain (nullopt when there is none).
std::optional<DomainSpec> source_domain_for_model(velmora_core::ModelId model, const std::vector<DomainSpec>& domains);

// The requested products as the hour runs them: for hrrr a direct slug whose recipe is "1h_qpf"
// leaves the direct list and adds the windowed qpf_1h once; the windowed products must suit the
// model; heavy ECAPE derived recipes are refused. Errors are the messages of the run.
tl::expected<HrrrNonEcapeHourRequestedProducts, HourError> normalize_requested_products(
    const NonEcapeMultiDomainRequest& request);

// The one execution plan of the hour: the severe surface/pressure pair when derived compute needs
// the pressure volume (else the surface bundle when anything is computed), each native thermo
// product once, then the direct fetch groups (with their .idx patterns from aws or google).
velmora_pipeline::ExecutionPlan build_shared_non_ecape_execution_plan(
    const LatestRun& run, std::uint16_t forecast_hour, const std::vector<FetchGroup>& direct_groups,
    const PlannedDerivedSourceRoutes* derived_routes, bool include_derived,
    const std::optional<std::string>& surface_product_override,
    const std::optional<std::string>& pressure_product_override);

tl::expected<PreparedNonEcapeHour, HourError> prepare_non_ecape_hour(const NonEcapeMultiDomainRequest& request,
                                                                     const HourPreparationServices& services = {});

}  // namespace velmora_products::hour
