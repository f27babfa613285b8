#pragma once
// The input plan of a windowed batch: which forecast hours of which input family are fetched, as
// one execution plan of the pipeline (one bundle per hour, its .idx patterns the union of the
// families that need the hour), and the look-ups the hourly loaders make on the loaded plan.
//
// Every windowed bundle of a run is planned and looked up under one product text, the model's
// default surface bundle product ("sfc" for hrrr, "pgrb2.0p25" for gfs, ...), with the
// native-analysis descriptor whatever the family.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_products/windowed/availability.hpp"
#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/error.hpp"

namespace velmora_products::windowed {

// The .idx patterns of each family, in the order they are added to an hour's list.
inline constexpr std::string_view kApcpPattern = "APCP:surface";
inline constexpr std::string_view kUhPatterns[] = {"UPHL", "MXUPHL"};
inline constexpr std::string_view kWind10mPattern = "WIND:10 m above ground";
inline constexpr std::string_view kSnapshotPatterns[] = {"TMP:2 m above ground", "RH:2 m above ground",
                                                         "DPT:2 m above ground"};

// The fetch facts of the geometry file, as reports write them.
using HrrrFetchRuntimeInfo = velmora_pipeline::WindowedGeometryFetchInfo;
using velmora_pipeline::HrrrWindowedHourFetchInfo;

// The product text of every windowed bundle of a model's run.
std::string windowed_product_text(velmora_core::ModelId model);

// Appends a copy of `value` unless an equal text is already in the list (first-insertion order).
void push_unique(std::vector<std::string>& list, std::string_view value);

// The plan of the four hour sets (APCP, helicity, 10 m wind, 2 m snapshot), fetched and decoded
// with the request's cache settings; none when no hour is asked for (nothing is fetched). A
// bundle whose download failed is not an error: the set keeps its failure text. `fetch` and
// `run_on_io_threads` of `options` are used as given; its cache fields are the request's.
tl::expected<std::optional<velmora_pipeline::LoadedBundleSet>, WindowedError> load_windowed_plan_for_hours(
    const HrrrWindowedBatchRequest& request, const ResolvedRun& run, const HourSet& apcp_hours, const HourSet& uh_hours,
    const HourSet& wind_hours, const HourSet& snapshot_hours, velmora_pipeline::PlanLoadOptions options = {});

// The plan alone (no fetch): the run of `run` at the request's forecast hour, one bundle per hour.
velmora_pipeline::ExecutionPlan windowed_execution_plan(const HrrrWindowedBatchRequest& request, const ResolvedRun& run,
                                                        const HourSet& apcp_hours, const HourSet& uh_hours,
                                                        const HourSet& wind_hours, const HourSet& snapshot_hours);

// The first fetched bundle, in key order, of forecast hour `hour` and native product `product`.
const velmora_pipeline::FetchedBundleBytes* lookup_planner_bundle_for_hour(
    const velmora_pipeline::LoadedBundleSet& plan, std::uint16_t hour, std::string_view product);

// Why an hour has no fetched bundle: "planner produced no bundles for hour {}" without a plan,
// "hour {} fetch failed: {}" with the download's failure text, else "planner missed windowed hour {}".
std::string planner_hour_failure_reason(const velmora_pipeline::LoadedBundleSet* plan, std::uint16_t hour,
                                        std::string_view product);

HrrrFetchRuntimeInfo hrrr_fetch_runtime_info_from_bundle(const velmora_volumes::FetchRuntimeInfo& info);

// The manifest identity of a fetched bundle under the product text (no aliases); the length and
// digest are those of the bundle's bytes.
velmora_pipeline::PublishedFetchIdentity windowed_fetch_identity(std::string_view product,
                                                                 const velmora_volumes::FetchedModelFile& file);

// The hour-fetch record of a fetched bundle.
HrrrWindowedHourFetchInfo windowed_hour_fetch_info(std::uint16_t hour, std::string_view product,
                                                   const velmora_pipeline::FetchedBundleBytes& bundle);

}  // namespace velmora_products::windowed
