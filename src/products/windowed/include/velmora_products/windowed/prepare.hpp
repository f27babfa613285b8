#pragma once
// Preparing a windowed batch: everything before any map is drawn. The model grid is settled for
// the domain and output size, the requested products are sorted into available ones and
// blockers, the hourly inputs they need are loaded once through the windowed plan, and the
// available products are computed.
//
// Geometry has two ways. The first decodes the run's surface bundle at F (through the fetch and
// decode caches) and frames the grid for the domain and size; when any part of it fails, the
// second fetches only the 2 m temperature, humidity and dew point messages and takes the grid of
// the first message. Both failing gives both causes, surface bundle first: when each way failed
// for want of its input (the file of F not published, its messages missing:
// velmora_volumes/missing_input.hpp) the batch has no grid and no products, and every product
// available at F is a blocker with that text, after the availability blockers; any other
// failure ends the preparation with it. The projected map built only proves the framing and is
// dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_pipeline/loaded.hpp"
#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/compute.hpp"
#include "velmora_products/windowed/error.hpp"

namespace velmora_products::windowed {

using velmora_pipeline::HrrrWindowedSharedTiming;

struct PreparedWindowedBatch {
  velmora_core::LatLonGrid grid;
  HrrrWindowedSharedTiming shared_timing;
  std::optional<velmora_core::GridProjection> projection;
  velmora_core::CycleSpec cycle;
  velmora_core::SourceId source = velmora_core::SourceId::Aws;
  velmora_core::ModelId model = velmora_core::ModelId::Hrrr;
  std::vector<PreparedWindowedProduct> products;  // in the order of the available list
  std::vector<HrrrWindowedBlocker> blockers;      // availability first (request order), then compute
};

// The hourly inputs of all four families, as the compute stage receives them.
struct WindowedHourMaps {
  const HourOutcomeMap<HrrrApcpDecode>& apcp;
  const HourOutcomeMap<HrrrUhDecode>& uh;
  const HourOutcomeMap<HrrrWind10mMaxDecode>& wind;
  const HourOutcomeMap<HrrrSurfaceSnapshotDecode>& snapshot;
};

struct WindowedPreparationOptions {
  // How the plan fetches run (the download function and I/O runner of the pipeline's load
  // options; their cache fields are the request's).
  velmora_pipeline::PlanLoadOptions plan_load;
  // When set, called once with the loaded hours just before the compute stage (an observer for
  // tests and diagnostics; the hours are released when the preparation ends).
  std::function<void(const WindowedHourMaps&)> on_hours_loaded;
};

tl::expected<PreparedWindowedBatch, WindowedError> prepare_hrrr_windowed_batch_with_context(
    const HrrrWindowedBatchRequest& request, const ResolvedRun& run, const WindowedPreparationOptions& options = {});

}  // namespace velmora_products::windowed
