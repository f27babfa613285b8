#include "velmora_render/contour_stage.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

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

// What a cell needs to know of one of its corners: whether it may be drawn (a projected grid
// gives it a pixel), whether its value is finite, and where the value falls among the
// levels: `below` levels lie below it and `upto` at or below it (the lower and upper bound).
// A cell's range is then [min below, max upto) over its finite corners: both bounds grow with
// the value, so this is the bound search on the smallest and on the largest corner value.
struct CornerBin {
  std::uint32_t below = 0;
  std::uint32_t upto = 0;
  bool usable = false;
  bool finite = false;
};

void bin_corner_row(const overlay::ContourOverlay& o, const std::vector<ProjectedPixel>* pixels, std::size_t row,
                    std::vector<CornerBin>& out) {
  const std::size_t nx = o.nx;
  const std::vector<double>& levels = o.levels;
  const auto n = static_cast<std::uint32_t>(levels.size());
  // Neighbouring values mostly lie between the same two levels: a value strictly between
  // levels[u - 1] and levels[u] (the levels ascend) has u levels below it and u at or below it,
  // so the interval of the point before is tried first.
  std::uint32_t u = 0;
  bool have_u = false;
  for (std::size_t i = 0; i < nx; ++i) {
    const std::size_t idx = row * nx + i;
    CornerBin b;
    b.usable = !pixels || (idx < pixels->size() && (*pixels)[idx].valid);
    const double v = o.values[idx];
    b.finite = std::isfinite(v);
    if (b.finite) {
      if (have_u && (u == 0 || levels[u - 1] < v) && (u == n || v < levels[u])) {
        b.below = u;
        b.upto = u;
      } else {
        const auto upto = std::upper_bound(levels.begin(), levels.end(), v);
        const auto below =
            upto != levels.begin() && *(upto - 1) == v ? std::lower_bound(levels.begin(), upto, v) : upto;
        b.below = static_cast<std::uint32_t>(below - levels.begin());
        b.upto = static_cast<std::uint32_t>(upto - levels.begin());
        u = b.upto;
        have_u = b.below == b.upto;
      }
    }
    out[i] = b;
  }
}

CellLevelSpan cell_levels(const CornerBin& a, const CornerBin& b, const CornerBin& c, const CornerBin& d) noexcept {
  if (!a.usable || !b.usable || !c.usable || !d.usable) return {};
  if (a.finite && b.finite && c.finite && d.finite) {
    const std::uint32_t first = std::min(std::min(a.below, b.below), std::min(c.below, d.below));
    const std::uint32_t last = std::max(std::max(a.upto, b.upto), std::max(c.upto, d.upto));
    if (last <= first) return {};
    return {first, last};
  }
  std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t last = 0;
  int finite = 0;
  for (const CornerBin* k : {&a, &b, &c, &d}) {
    if (!k->finite) continue;
    ++finite;
    first = std::min(first, k->below);
    last = std::max(last, k->upto);
  }
  if (finite < 2 || last <= first) return {};
  return {first, last};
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
  std::vector<CornerBin> lower(nx), upper(nx);
  bin_corner_row(o, pixels, 0, lower);
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    bin_corner_row(o, pixels, j + 1, upper);
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      // Corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1).
      const CellLevelSpan r = cell_levels(lower[i], lower[i + 1], upper[i + 1], upper[i]);
      if (r.last <= r.first) continue;
      entries.push_back({static_cast<std::uint32_t>(j * nx + i), r});
      for (std::uint32_t k = r.first; k < r.last; ++k) ++counts[k];
    }
    std::swap(lower, upper);
  }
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
