#pragma once
// The compute stage of a windowed batch: every available product reduced from its hourly inputs
// to one finished grid, or a blocker naming why it could not be. The preparation calls it once,
// after every hourly input is loaded.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/hour_loads.hpp"
#include "velmora_render/canvas/color_scale.hpp"

namespace velmora_products::windowed {

using velmora_pipeline::HrrrWindowedProductMetadata;

// The hourly inputs by forecast hour, as the loaders settled them.
template <class Payload>
using HourOutcomeMap = std::map<std::uint16_t, HourOutcome<Payload>>;

// One finished product grid.
struct ComputedWindowedField {
  velmora_core::Field2D field;  // named after the product's slug, on the batch grid
  std::string title;
  HrrrWindowedProductMetadata metadata;
  velmora_render::ColorScale scale;
};

// One computed product, ready to render.
struct PreparedWindowedProduct {
  HrrrWindowedProduct product = HrrrWindowedProduct::Qpf1h;
  ComputedWindowedField field;
};

struct WindowedComputeResult {
  std::vector<PreparedWindowedProduct> products;  // in the order of the available list
  std::vector<HrrrWindowedBlocker> blockers;      // products that could not be computed
};

// One job's result: the finished grid, or the reason the product could not be made.
struct WindowedComputeOutcome {
  std::size_t job_index = 0;
  HrrrWindowedProduct product = HrrrWindowedProduct::Qpf1h;
  tl::expected<ComputedWindowedField, std::string> result;
};

// One product from the hourly inputs, or the reason text it cannot be made (a missing or failed
// hour, a missing record, a reduction's refusal). Hours are collected and reduced in ascending
// order; the first failing hour decides the text.
tl::expected<ComputedWindowedField, std::string> compute_windowed_product(
    HrrrWindowedProduct product, std::uint16_t forecast_hour, const velmora_core::LatLonGrid& grid,
    const HourOutcomeMap<HrrrApcpDecode>& apcp, const HourOutcomeMap<HrrrUhDecode>& uh,
    const HourOutcomeMap<HrrrWind10mMaxDecode>& wind, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot);

// The map title of a product ("6-h QPF", "2 m Temperature (0-24 h max)", ...).
std::string windowed_product_title(HrrrWindowedProduct product);
// The units of a product's map ("in", "m^2/s^2", "kt", "degC", "%", "hPa").
std::string_view windowed_product_units(HrrrWindowedProduct product);
// The colour scale a product is filled with.
velmora_render::ColorScale windowed_product_scale(HrrrWindowedProduct product);
// The 2 m temperature and dew point range scale: 0.0 .. 40.5 by 0.5 (82 levels), 81 colours
// spread over nine stops, extend Max.
velmora_render::DiscreteColorScale temp2m_range_scale();

// Worker count of a compute or render stage of `jobs` jobs: VELMORA_RENDER_THREADS (read at each
// call; digits with one optional leading "+", above 0) or half the processors (at least 1), and
// never more than max(jobs, 1). 1 when the processor count is unknown.
std::size_t windowed_parallelism(std::size_t jobs);

// The text of a thrown worker fault: a thrown text or standard exception's message, else
// "unknown panic payload".
std::string windowed_panic_message(std::exception_ptr payload) noexcept;
// "windowed worker panicked: {windowed_panic_message}", kind Other.
WindowedError windowed_worker_panicked(std::exception_ptr payload);

// The compute stage over the available products in request order: one job per product on the
// bounded workers; computed products and blockers each keep job order. Only a worker fault
// ends the stage with an error.
tl::expected<WindowedComputeResult, WindowedError> compute_prepared_windowed_products(
    std::span<const HrrrWindowedProduct> products, std::uint16_t forecast_hour, const velmora_core::LatLonGrid& grid,
    const HourOutcomeMap<HrrrApcpDecode>& apcp, const HourOutcomeMap<HrrrUhDecode>& uh,
    const HourOutcomeMap<HrrrWind10mMaxDecode>& wind, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot);

}  // namespace velmora_products::windowed
