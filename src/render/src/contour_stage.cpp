#include "velmora_render/contour_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_render/contour_cells.hpp"
#include "velmora_render/contour_extrema.hpp"
#include "velmora_render/contour_labels.hpp"

namespace velmora_render {
namespace {

bool levels_binnable(const std::vector<double>& levels) noexcept {
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (!std::isfinite(levels[k])) return false;
    if (k > 0 && levels[k] < levels[k - 1]) return false;
  }
  return true;
}

// The level range [first, last) of one cell, or an empty range.
struct CellLevelSpan {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

CellLevelSpan cell_levels(const overlay::ContourOverlay& o, const std::vector<ProjectedPixel>* pixels,
                          std::size_t cell) noexcept {
  const std::size_t nx = o.nx;
  const std::size_t idx[4] = {cell, cell + 1, cell + nx + 1, cell + nx};
  if (pixels) {
    for (const std::size_t i : idx)
      if (i >= pixels->size() || !(*pixels)[i].valid) return {};
  }
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  int finite = 0;
  for (const std::size_t i : idx) {
    const double v = o.values[i];
    if (!std::isfinite(v)) continue;
    ++finite;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (finite < 2) return {};
  const auto first = std::lower_bound(o.levels.begin(), o.levels.end(), lo);
  const auto last = std::upper_bound(o.levels.begin(), o.levels.end(), hi);
  if (last <= first) return {};
  return {static_cast<std::uint32_t>(first - o.levels.begin()), static_cast<std::uint32_t>(last - o.levels.begin())};
}

// Calls f(cell) for every cell of the grid in increasing index.
template <class F>
void for_each_cell(std::size_t nx, std::size_t ny, F&& f) {
  for (std::size_t j = 0; j + 1 < ny; ++j)
    for (std::size_t i = 0; i + 1 < nx; ++i) f(j * nx + i);
}

}  // namespace

ContourCellBins bin_contour_cells(const overlay::ContourOverlay& o, const std::vector<ProjectedPixel>* pixels) {
  ContourCellBins bins;
  const std::size_t nx = o.nx;
  const std::size_t ny = o.ny;
  if (nx < 2 || ny < 2 || !levels_binnable(o.levels)) return bins;
  if (nx > o.values.size() / ny) return bins;                    // fewer values than points
  if (o.values.size() >= (std::uint64_t{1} << 32)) return bins;  // cell indexes need 32 bits
  if (o.levels.size() >= std::numeric_limits<std::uint32_t>::max()) return bins;
  // The level range of every cell that has one (in increasing cell index), then the lists.
  struct Entry {
    std::uint32_t cell;
    CellLevelSpan span;
  };
  std::vector<Entry> entries;
  std::vector<std::size_t> counts(o.levels.size(), 0);
  for_each_cell(nx, ny, [&](std::size_t cell) {
    const CellLevelSpan r = cell_levels(o, pixels, cell);
    if (r.last <= r.first) return;
    entries.push_back({static_cast<std::uint32_t>(cell), r});
    for (std::uint32_t k = r.first; k < r.last; ++k) ++counts[k];
  });
  bins.offsets.assign(o.levels.size() + 1, 0);
  for (std::size_t k = 0; k < o.levels.size(); ++k) bins.offsets[k + 1] = bins.offsets[k] + counts[k];
  bins.cells.resize(bins.offsets.back());
  std::vector<std::size_t> fill(bins.offsets.begin(), bins.offsets.end() - 1);
  for (const Entry& e : entries)
    for (std::uint32_t k = e.span.first; k < e.span.last; ++k) bins.cells[fill[k]++] = e.cell;
  bins.binned = true;
  return bins;
}

void draw_contour_overlays(Canvas& canvas, const MapLayout& layout, std::span<const overlay::ContourOverlay> overlays,
                           const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip) {
  const MapRect map = layout.map_rect();
  const ContourLabelLimits limits = contour_label_limits(map.width, map.height);
  ContourLabelPlacer placer;
  for (const overlay::ContourOverlay& o : overlays) {
    if (o.nx < 2 || o.ny < 2) continue;
    const ContourCellBins bins = bin_contour_cells(o, pixels);
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
      const double level = o.levels[k];
      LevelLabelState state = new_level_label_state(limits, o.labels);
      const auto visit = [&](std::size_t cell) {
        const auto crossing = contour_cell_intersections(map, o, pixels, cell, level);
        if (!crossing) return;
        if (mask) {
          draw_contour_segments_masked(canvas, map, o, k, *crossing, level, *mask, state, placer, clip);
        } else {
          draw_contour_segments_unmasked(canvas, map, o, k, *crossing, level, state, placer, clip);
        }
      };
      if (bins.binned) {
        for (std::size_t c = bins.offsets[k]; c < bins.offsets[k + 1]; ++c) visit(bins.cells[c]);
      } else {
        for_each_cell(o.nx, o.ny, visit);
      }
    }
  }
  draw_contour_labels(canvas, placer, clip);
  for (const overlay::ContourOverlay& o : overlays) {
    if (o.show_extrema) draw_contour_extrema(canvas, layout, o, pixels, mask, clip);
  }
}

}  // namespace velmora_render
