#pragma once
// The compute stage of a windowed batch: every available product reduced from its hourly inputs
// to one finished grid, or a blocker naming why it could not be. The preparation calls it once,
// after every hourly input is loaded.
#include <cstdint>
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
#include "velmora_render/color_scale.hpp"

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

// The compute stage over the available products in request order. This build computes no
// product yet: the result is empty and the products are left unreported.
tl::expected<WindowedComputeResult, WindowedError> compute_prepared_windowed_products(
    std::span<const HrrrWindowedProduct> products, std::uint16_t forecast_hour, const velmora_core::LatLonGrid& grid,
    const HourOutcomeMap<HrrrApcpDecode>& apcp, const HourOutcomeMap<HrrrUhDecode>& uh,
    const HourOutcomeMap<HrrrWind10mMaxDecode>& wind, const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot);

}  // namespace velmora_products::windowed
