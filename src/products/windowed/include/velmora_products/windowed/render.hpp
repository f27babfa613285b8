#pragma once
// The render stage of a windowed batch: a prepared batch drawn for one domain. The grid is cut
// to the domain's padded window grown to what the map frame shows (windowed_map_grid), the
// domain's projected map is built once, and every computed product becomes one PNG map on the
// bounded workers; the result is the batch report. The windowed lane renders the hour's shared
// batch, or prepares its own first when there is none.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "velmora_core/grid.hpp"
#include "velmora_pipeline/domain_report.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_products/windowed/batch_request.hpp"
#include "velmora_products/windowed/error.hpp"
#include "velmora_products/windowed/prepare.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::windowed {

using velmora_pipeline::HrrrWindowedBatchReport;
using velmora_pipeline::HrrrWindowedRenderedProduct;

struct WindowedRenderOptions {
  // When set, called at the start of every render job with its index (a seam for tests): a
  // returned text fails that job with the text; a thrown fault is the job's panic.
  std::function<std::optional<std::string>(std::size_t job_index)> before_render_job;
};

// VELMORA_DOMAIN_CROP_PAD_CELLS, read at each call: digits with one optional leading "+";
// unset, empty or not a number gives 6 (0 is allowed).
std::uint64_t domain_crop_pad_cells();

// The padded window of the grid points inside the domain (longitudes compared normalised; a box
// whose east lies 360 degrees or more east of its west holds every longitude), or none when no point is inside or
// the padded window covers the whole grid (the whole grid is then drawn). Padded bounds are
// summed with saturation and clipped to the grid.
std::optional<velmora_volumes::GridCropWindow> domain_crop_window(const velmora_core::LatLonGrid& grid,
                                                                  const velmora_presentation::DomainSpec& domain,
                                                                  std::uint64_t pad_cells);

// The window of the grid points whose projected position lies inside a frame (shared with the
// direct lane).
using velmora_products::common::frame_crop_window;

// What a domain's maps are drawn from: the window (none: the whole grid), the cut grid when
// there is a window, and the projected map whose x and y are those of the cut grid's points.
struct WindowedMapGrid {
  std::optional<velmora_volumes::GridCropWindow> window;
  std::optional<velmora_core::LatLonGrid> cut;
  velmora_render::ProjectedMap map;
};

// The grid cut for a domain's maps. The map is framed on the grid cut to domain_crop_window; the
// frame is fitted to the canvas aspect ratio, so on a domain of another shape it shows more than
// the domain. The window then grows to take in frame_crop_window of the whole grid projected
// with the map's projection, so the data reaches the frame's edges where the grid has any; frame,
// basemap and projection stay those of the domain window. No domain window: the whole grid.
tl::expected<WindowedMapGrid, WindowedError> windowed_map_grid(
    const velmora_core::LatLonGrid& grid, const std::optional<velmora_core::GridProjection>& projection,
    const velmora_presentation::DomainSpec& domain, double aspect, std::uint64_t pad_cells);

// True when the latitude span is at least 100 degrees and the longitude span at least 300
// (velmora_render::box_longitude_width).
bool is_global_domain(const velmora_presentation::DomainSpec& domain) noexcept;

// The colour options of a product's map: visual mode (severe diagnostic for helicity), colour
// bar (smooth but for the dew points, one labelled box per level for precipitation totals)
// and fill densifying (denser on global domains).
void set_windowed_colour_options(velmora_render::MapRenderRequest& map, HrrrWindowedProduct product, bool global);

// The lead label of a map's left subtitle: the span of forecast time the map covers. A window
// of N hours ending at F covers F-N to F ("F000-F006" for 6-h QPF at F006, "F005-F006" for
// 1-h QPF); run totals and run maxima cover F000 to F; the fixed windows of hourly maxima
// F000-F024, F024-F048, F000-F048; 2 m snapshots name the first and last hour sampled
// ("F025-F048").
std::string windowed_lead_label(HrrrWindowedProduct product, std::uint16_t forecast_hour);

// "velmora_{model}_{date}_{cycle}z_f{F:03}_{domain}_{product}.png" (model slug with "_" for "-").
std::string windowed_output_file_name(velmora_core::ModelId model, std::string_view date_yyyymmdd,
                                      std::uint8_t cycle_hour, std::uint16_t forecast_hour,
                                      std::string_view domain_slug, HrrrWindowedProduct product);

// The render stage for one domain; `total_start` is when the domain's windowed work began. A
// domain whose box misses the batch's grid draws nothing: each product becomes a blocker with
// velmora_products/common/domain_grid.hpp's text.
tl::expected<HrrrWindowedBatchReport, WindowedError> run_hrrr_windowed_batch_from_prepared_with_total_start(
    const HrrrWindowedBatchRequest& request, const PreparedWindowedBatch& batch,
    std::chrono::steady_clock::time_point total_start, const WindowedRenderOptions& options = {});

// The windowed lane of a domain: renders the shared batch, or prepares one first.
tl::expected<HrrrWindowedBatchReport, WindowedError> run_windowed_lane(
    const HrrrWindowedBatchRequest& request, const ResolvedRun& run, const PreparedWindowedBatch* shared_batch,
    const WindowedPreparationOptions& preparation = {}, const WindowedRenderOptions& options = {});

}  // namespace velmora_products::windowed
