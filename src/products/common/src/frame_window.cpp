/*
 * Finds the part of a row-major lat/lon grid that shows inside a projected map frame and widens a
 * crop window to cover it. project_grid_points fills every point's projected x/y in parallel.
 * frame_crop_window scans those points, gathers the inside cells' bounding box in InsideCells and
 * pads it. window_reaching_frame merges that box into an existing window. For a plate carree frame
 * wider than a grid that spans a full turn, the turn helpers count the extra columns needed on
 * each side and append overlay polygons shifted by 360.
 */
#include "velmora_products/common/frame_window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora_core/numeric.hpp"

namespace velmora_products::common {
namespace {

using velmora_core::numeric::saturating_add;

}  // namespace

// Splits a flat row-major index into column and row and widens the box to hold it; with nx = 10, i
// = 23 gives column 3, row 2.
void InsideCells::add(std::size_t i, std::size_t nx) noexcept {
  const std::size_t x = i % nx;
  const std::size_t y = i / nx;
  min_x = std::min(min_x, x);
  max_x = std::max(max_x, x);
  min_y = std::min(min_y, y);
  max_y = std::max(max_y, y);
  any = true;
}

// Ends are exclusive, hence the +1, and saturating adds keep a huge pad from wrapping. With min_x
// = 2, max_x = 5, pad 3 and nx = 7: start 0 because the pad exceeds 2, end min(5 + 3 + 1, 7) = 7.
velmora_volumes::GridCropWindow InsideCells::padded(std::uint64_t pad_cells, std::size_t nx,
                                                    std::size_t ny) const noexcept {
  velmora_volumes::GridCropWindow w;
  w.x_start = min_x > pad_cells ? static_cast<std::size_t>(min_x - pad_cells) : 0;
  w.x_end = static_cast<std::size_t>(
      std::min<std::uint64_t>(saturating_add<std::uint64_t>(saturating_add<std::uint64_t>(max_x, pad_cells), 1), nx));
  w.y_start = min_y > pad_cells ? static_cast<std::size_t>(min_y - pad_cells) : 0;
  w.y_end = static_cast<std::size_t>(
      std::min<std::uint64_t>(saturating_add<std::uint64_t>(saturating_add<std::uint64_t>(max_y, pad_cells), 1), ny));
  return w;
}

std::optional<velmora_volumes::GridCropWindow> frame_crop_window(std::span<const double> x, std::span<const double> y,
                                                                 std::size_t nx, std::size_t ny,
                                                                 const velmora_render::FrameExtent& frame,
                                                                 std::uint64_t pad_cells) {
  InsideCells inside_cells;
  // Only indices present in both coordinate lists and in the grid are scanned, in the row-major
  // order that add splits.
  const std::size_t n = std::min({x.size(), y.size(), nx * ny});
  for (std::size_t i = 0; i < n; ++i) {
    // NaN fails every comparison, so a point that does not project stays outside.
    if (!(x[i] >= frame.x_min && x[i] <= frame.x_max && y[i] >= frame.y_min && y[i] <= frame.y_max)) continue;
    inside_cells.add(i, nx);
  }
  // No point inside the frame gives no window at all rather than an empty one.
  if (!inside_cells.any) return std::nullopt;
  return inside_cells.padded(pad_cells, nx, ny);
}

ProjectedGridPoints project_grid_points(const velmora_core::LatLonGrid& grid,
                                        const velmora_render::ProjectionProjector& projector) {
  const std::span<const float> lat = grid.lat();
  const std::span<const float> lon = grid.lon();
  const std::size_t n = std::min({lat.size(), lon.size(), grid.nx() * grid.ny()});
  ProjectedGridPoints out;
  out.x.resize(n);
  out.y.resize(n);
  // Each index is written by one task into vectors sized beforehand, so tasks share no writes;
  // projector.project runs on several threads at once, in chunks of 16384 points.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 16384), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      const velmora_render::ProjectedXY p = projector.project(lat[i], lon[i]);
      out.x[i] = p.x;
      out.y[i] = p.y;
    }
  });
  return out;
}

velmora_volumes::GridCropWindow window_reaching_frame(const velmora_volumes::GridCropWindow& window,
                                                      const ProjectedGridPoints& points, std::size_t nx, std::size_t ny,
                                                      const velmora_render::FrameExtent& frame,
                                                      std::uint64_t pad_cells) {
  const auto shown = frame_crop_window(points.x, points.y, nx, ny, frame, pad_cells);
  if (!shown) return window;
  // The union of both windows; when no point lands in the frame, the given window comes back
  // unchanged.
  return {std::min(window.x_start, shown->x_start), std::max(window.x_end, shown->x_end),
          std::min(window.y_start, shown->y_start), std::max(window.y_end, shown->y_end)};
}

namespace {

constexpr double kTurn = 360.0;

// The x range of a grid's points on a plate carree frame that reaches past them, when the points
// close the turn (span 360 degrees or more); none otherwise.
std::optional<std::pair<double, double>> turn_frame_reaches_past(velmora_render::ProjectionKind kind,
                                                                 std::span<const double> xs,
                                                                 const velmora_render::FrameExtent& frame) {
  if (kind != velmora_render::ProjectionKind::PlateCarree) return std::nullopt;
  // Non-finite x values are skipped; if none remain, x_max - x_min is minus infinity and the span
  // test fails.
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -x_min;
  for (const double x : xs) {
    if (!std::isfinite(x)) continue;
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
  }
  if (!(x_max - x_min >= kTurn - 1e-6)) return std::nullopt;
  // A full-turn grid still gets nothing unless the frame extends past its x range on some side.
  if (!(frame.x_min < x_min || frame.x_max > x_max)) return std::nullopt;
  return std::pair{x_min, x_max};
}

}  // namespace

velmora_presentation::TurnCopies turn_copies_reaching_frame(velmora_render::ProjectionKind kind,
                                                            std::span<const double> xs,
                                                            const velmora_render::FrameExtent& frame,
                                                            std::size_t period) {
  const auto reach = turn_frame_reaches_past(kind, xs, frame);
  // A zero period would make the column step infinite, so it gives no copies.
  if (!reach || period == 0) return {};
  const double step = kTurn / static_cast<double>(period);
  // Columns enough to pass the frame's edge by one, at most a turn of them.
  const auto columns = [&](double gap) -> std::size_t {
    if (!(gap > 0.0)) return 0;
    // With period 1440 the step is 0.25, so a gap of 1.0 gives ceil(4) + 1 = 5 columns; a gap of
    // zero or NaN gives 0, and the count never exceeds period.
    return std::min(velmora_core::numeric::saturating_cast<std::size_t>(std::ceil(gap / step)), period - 1) + 1;
  };
  return {columns(reach->first - frame.x_min), columns(frame.x_max - reach->second)};
}

void copy_overlay_polygons_round_the_turn(velmora_render::MapRenderRequest& request, std::size_t first) {
  if (!request.projected_domain) return;
  const velmora_render::ProjectedDomain& domain = *request.projected_domain;
  auto& polygons = request.projected_overlay_polygons;
  if (first >= polygons.size()) return;
  // Only a frame reaching past the grid's x gets copies.
  if (!turn_frame_reaches_past(domain.projector.kind(), domain.x, domain.extent)) return;
  const velmora_render::FrameExtent& frame = domain.extent;
  // Read before appending, so copies added below are never visited again.
  const std::size_t count = polygons.size();
  for (std::size_t i = first; i < count; ++i) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const auto& ring : polygons[i].rings) {
      for (const auto& [x, y] : ring) {
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    // A polygon with no finite x keeps lo above hi and is skipped.
    if (!(lo <= hi)) continue;
    for (const double shift : {kTurn, -kTurn}) {
      // Copies only when the shifted range overlaps the frame: x from 170 to 185 in a frame from
      // -200 to 200 gets just the -360 copy, at -190 to -175.
      if (!(lo + shift < frame.x_max && hi + shift > frame.x_min)) continue;
      velmora_render::ProjectedPolygonFill copy = polygons[i];
      for (auto& ring : copy.rings) {
        for (auto& point : ring) point.first += shift;
      }
      polygons.push_back(std::move(copy));
    }
  }
}

}  // namespace velmora_products::common
