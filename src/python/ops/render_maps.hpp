#pragma once
// A render-maps request from record to report: product routing (render_maps_routing.cpp), the
// ensemble choice, the forecast hour and the resolved plan (render_maps_plan.cpp), and the plan's
// run on its two roads (render_maps_run.cpp: the multi-domain hour run for direct, light derived
// and windowed products; one derived batch per domain for the heavy entraining-CAPE recipes)
// with the report in its three shapes (render_maps_report.hpp).
//
// Resolution validates in a fixed order and stops at the first failure, before anything is
// fetched or written: model, date, source, domains (custom labels whose slug cannot name a
// folder are refused here), folders, cache use, source mode, place-label density, custom layers,
// routing, ensemble, forecast hour.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "module_error.hpp"
#include "render_maps_request.hpp"
#include "velmora_core/ensemble.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/batch_report.hpp"
#include "velmora_products/derived/request.hpp"
#include "velmora_products/hour/report.hpp"
#include "velmora_products/hour/request.hpp"

namespace velmora_python {

using velmora_products::hour::NonEcapeMultiDomainReport;
using velmora_products::hour::NonEcapeMultiDomainRequest;
using velmora_products::windowed::HrrrWindowedProduct;
using PlaceLabelDensity = velmora_presentation::PlaceLabelDensity;

// ---- Routing --------------------------------------------------------------------------------

struct RoutedRenderProducts {
  std::vector<std::string> direct_recipes;
  std::vector<std::string> light_derived_recipes;  // also derived slugs that do not parse
  std::vector<std::string> heavy_derived_recipes;
  std::vector<HrrrWindowedProduct> windowed_products;
};

// Appends `text` unless an equal text is already in `list`.
void push_unique(std::vector<std::string>& list, std::string text);

// Sorts the request's product lists into the four lanes for the model (ValueError texts:
// the windowed name refusal, "unknown or unsupported product '{}' for model {}", and the
// windowed model rule). Nothing requested: the model's default product as a direct recipe.
tl::expected<RoutedRenderProducts, ModuleError> route_requested_products(velmora_core::ModelId model,
                                                                         const RenderMapsRequestJson& request);

// ---- Ensemble, forecast hour, cache folder -------------------------------------------------------

// "mean"; "std", "stdev", "standard_deviation"; "min"; "max"; "p10"; "p50", "median"; "p90"
// after normalize_slug; else ValueError "unknown Earth2 ensemble stat '{}'".
tl::expected<velmora_io::Earth2EnsembleStat, ModuleError> parse_earth2_stat(std::string_view text);

tl::expected<std::optional<velmora_io::Earth2EnsembleSelector>, ModuleError> parse_render_maps_ensemble_selector(
    velmora_core::ModelId model, const RenderMapsRequestJson& request, const RoutedRenderProducts& routed);

// A member or statistic is read from a local forecast archive only: any other source (ecmwf,
// whose AIFS files hold one deterministic forecast) is ValueError "member 3 of aifs is not served
// by ecmwf, whose files hold one deterministic forecast: members and statistics are read from a
// local forecast archive: give --source earth2-archive (...) or --source aifs-inference (...)";
// an archive source whose folder setting is unset is RuntimeError, the archive's text followed by
// the other way: "earth2 archive error: VELMORA_EARTH2_ARCHIVE is not set; member 1 of aifs is
// read from a local forecast archive: set VELMORA_EARTH2_ARCHIVE to the archive's folder, or give
// --source aifs-inference with its folder in VELMORA_AIFS_INFERENCE_ARCHIVE (--source ecmwf
// serves one deterministic forecast, without members or statistics)". Checked before anything is
// fetched.
tl::expected<void, ModuleError> check_ensemble_source(velmora_core::ModelId model, velmora_core::SourceId source,
                                                      const velmora_io::Earth2EnsembleSelector& selector);

// The request's hour; else for aifs from earth2-archive the archive's default (0 when it names
// none; a read failure is a RuntimeError with its text); else 0.
tl::expected<std::uint16_t, ModuleError> resolve_render_maps_forecast_hour(velmora_core::ModelId model,
                                                                           velmora_core::SourceId source,
                                                                           std::string_view date_yyyymmdd,
                                                                           const RenderMapsRequestJson& request);

// VELMORA_CACHE_DIR when set and not empty (untrimmed), else "velmora_outputs/cache".
std::filesystem::path default_render_maps_cache_dir();

// The note on the request's bounds (bounds_across_180_note for the request's model, hrrr when
// none is named), or none: also when the model or the bounds are refused later. Given once the
// request is read, before it is resolved, as a RuntimeWarning by the module and on standard error
// by the command, as the request members that are not read are.
std::optional<std::string> render_maps_bounds_note(const RenderMapsRequestJson& request);

// ---- Plan ---------------------------------------------------------------------------------------

struct RenderMapsPlan {
  NonEcapeMultiDomainRequest request;  // handed to the hour run unchanged
  std::vector<std::string> heavy_derived_recipes;
  PlaceLabelDensity place_label_density = PlaceLabelDensity::MajorAux;
};

tl::expected<RenderMapsPlan, ModuleError> resolve_render_maps_plan(RenderMapsRequestJson request);

// The place-label overlay of a domain at the density: none for a domain without a label plan.
std::optional<velmora_presentation::PlaceLabelOverlay> place_label_overlay_for(std::string_view slug,
                                                                               PlaceLabelDensity density);

// ---- Run ------------------------------------------------------------------------------------------

// One heavy derived batch as the plan run fills it, one per domain: the derived library's own
// request (out_dir is the plan's out_dir joined with the domain slug).
using velmora_products::derived::DerivedBatchRequest;

// The two roads of a plan. The defaults are the library's runners; tests hand in fakes.
struct RenderMapsRunners {
  std::function<tl::expected<NonEcapeMultiDomainReport, velmora_products::hour::HourError>(
      const NonEcapeMultiDomainRequest&)>
      hour;
  std::function<tl::expected<velmora_pipeline::DerivedBatchReport, std::string>(const DerivedBatchRequest&)> derived;
};
RenderMapsRunners default_render_maps_runners();

// The heavy road's batch: the derived library's single-domain batch, its error as text.
tl::expected<velmora_pipeline::DerivedBatchReport, std::string> run_heavy_derived_batch(
    const DerivedBatchRequest& request);

// The most renders the plan has in flight at once: per domain, each lane's renders (its items,
// at most the render threads), added up when the lanes run as threads and the largest when
// they run one after another, times the domain workers; or the heavy batch's renders, which
// run alone. At least 1.
std::uint64_t renders_in_flight(const RenderMapsPlan& plan);

// ValueError with the renderer's text for a canvas the renderer refuses (a side of 0, over the
// pixel limit at the supersample factor), or whose renders in flight would need more than half
// the physical memory.
tl::expected<void, ModuleError> check_render_maps_memory(const RenderMapsPlan& plan);

// Runs the plan: shape A (hour run only), B (hour run then heavy batches) or C (heavy batches
// only). Every domain slug must name a folder inside out_dir and the canvas must pass
// check_render_maps_memory; otherwise nothing runs. Under an interrupt request (Ctrl-C) the run
// ends with ModuleError::interrupted() once its work has stopped.
tl::expected<velmora_core::json::Value, ModuleError> run_render_maps_plan(RenderMapsPlan plan,
                                                                          const RenderMapsRunners& runners);

// Resolution, run and the pretty report text.
tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request,
                                                             const RenderMapsRunners& runners);
tl::expected<std::string, ModuleError> render_maps_json_impl(RenderMapsRequestJson request);

}  // namespace velmora_python
