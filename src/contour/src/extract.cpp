// The two drivers: walk the cells row by row and collect the per-cell results.
//
// Grids of more than one chunk of cells are cut into row chunks that run on the oneTBB pool.
// Each chunk writes its own result lists (one per level, or one band list); the lists are
// then joined in chunk order, which is the row-major cell order of a serial walk. The output
// therefore does not depend on the number of threads or on how the pool schedules chunks.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "merge.hpp"
#include "velmora_contour/engine.hpp"

namespace velmora_contour {
namespace {

// About this many cells per chunk: large enough that scheduling costs nothing next to the
// cells, small enough that a map-sized grid spreads over the workers.
constexpr std::size_t kCellsPerChunk = 16384;

struct RowChunks {
  std::size_t cell_rows = 0;
  std::size_t rows_per_chunk = 1;
  std::size_t count = 0;
};

RowChunks row_chunks(const ScalarField2D& field) {
  RowChunks chunks;
  if (field.nx() < 2 || field.ny() < 2) return chunks;
  const std::size_t cell_cols = field.nx() - 1;
  chunks.cell_rows = field.ny() - 1;
  chunks.rows_per_chunk = std::max<std::size_t>(1, kCellsPerChunk / cell_cols);
  chunks.count = (chunks.cell_rows + chunks.rows_per_chunk - 1) / chunks.rows_per_chunk;
  return chunks;
}

// Runs body(chunk index, first row, end row) for every chunk, in parallel when there are
// several; each call writes only its own slot.
template <class Body>
void for_each_chunk(const RowChunks& chunks, const Body& body) {
  auto run = [&](std::size_t c) {
    const std::size_t r0 = c * chunks.rows_per_chunk;
    body(c, r0, std::min(chunks.cell_rows, r0 + chunks.rows_per_chunk));
  };
  if (chunks.count == 1) {
    run(0);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks.count, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t c = range.begin(); c != range.end(); ++c) run(c);
                    });
}

// The sample of a cell whose four corner values are finite, else none (the cell is skipped).
std::optional<CellSample> usable_cell(const ScalarField2D& field, std::size_t col, std::size_t row) noexcept {
  const ProjectedGrid& grid = field.grid();
  const std::array<double, 4> values = {field.value(col, row), field.value(col + 1, row), field.value(col + 1, row + 1),
                                        field.value(col, row + 1)};
  for (double v : values) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const std::array<Point2, 4> points = {grid.point(col, row), grid.point(col + 1, row), grid.point(col + 1, row + 1),
                                        grid.point(col, row + 1)};
  return CellSample::from_corners(points, values);
}

bool finite_ascending(std::span<const double> levels) noexcept {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (!std::isfinite(levels[i])) return false;
    if (i > 0 && !(levels[i - 1] <= levels[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<topology::ContourLayer> ContourEngine::extract_isolines(const ScalarField2D& field,
                                                                    std::span<const double> levels) const {
  std::vector<topology::ContourLayer> layers(levels.size());
  for (std::size_t k = 0; k < levels.size(); ++k) layers[k].level = levels[k];
  const RowChunks chunks = row_chunks(field);
  if (chunks.count == 0 || levels.empty()) return layers;

  // A level L cuts a cell only when min < L <= max of its corners (otherwise the case index
  // is 0 or 15); with finite ascending levels those form one range found by bisection.
  const bool bisect = finite_ascending(levels);
  std::vector<std::vector<std::vector<topology::ContourSegment>>> per_chunk(chunks.count);
  for_each_chunk(chunks, [&](std::size_t c, std::size_t r0, std::size_t r1) {
    auto& out = per_chunk[c];
    out.resize(levels.size());
    for (std::size_t row = r0; row < r1; ++row) {
      for (std::size_t col = 0; col + 1 < field.nx(); ++col) {
        const auto cell = usable_cell(field, col, row);
        if (!cell) continue;
        const auto [lo_it, hi_it] = std::minmax_element(cell->values.begin(), cell->values.end());
        const double lo = *lo_it;
        const double hi = *hi_it;
        std::size_t first = 0;
        std::size_t last = levels.size();
        if (bisect) {
          first = static_cast<std::size_t>(std::upper_bound(levels.begin(), levels.end(), lo) - levels.begin());
          last = static_cast<std::size_t>(std::upper_bound(levels.begin(), levels.end(), hi) - levels.begin());
        }
        for (std::size_t k = first; k < last; ++k) {
          const double level = levels[k];
          if (!(lo < level && level <= hi)) continue;
          for (const CellSegment& s : contour_segments_for_cell(*cell, level)) {
            out[k].push_back({s.start, s.end, col, row});
          }
        }
      }
    }
  });

  for (std::size_t k = 0; k < levels.size(); ++k) {
    std::size_t total = 0;
    for (const auto& chunk : per_chunk) total += chunk[k].size();
    auto& segments = layers[k].segments;
    segments.reserve(total);
    for (auto& chunk : per_chunk) {
      segments.insert(segments.end(), chunk[k].begin(), chunk[k].end());
      std::vector<topology::ContourSegment>().swap(chunk[k]);
    }
  }
  return layers;
}

std::vector<topology::ContourLayer> ContourEngine::extract_isolines(const ScalarField2D& field,
                                                                    const ContourLevels& levels) const {
  return extract_isolines(field, levels.levels());
}

topology::FillTopology ContourEngine::extract_filled_bands(const ScalarField2D& field, const LevelBins& bins) const {
  topology::FillTopology result;
  result.thresholds.assign(bins.thresholds().begin(), bins.thresholds().end());
  result.bins.assign(bins.bins().begin(), bins.bins().end());
  result.extend = bins.extend();
  const RowChunks chunks = row_chunks(field);
  if (chunks.count == 0) return result;

  const std::span<const LevelBin> bin_list = bins.bins();
  std::vector<std::vector<topology::BandPolygon>> per_chunk(chunks.count);
  for_each_chunk(chunks, [&](std::size_t c, std::size_t r0, std::size_t r1) {
    auto& out = per_chunk[c];
    detail::MergeScratch scratch;
    std::vector<Polygon> merged;
    for (std::size_t row = r0; row < r1; ++row) {
      for (std::size_t col = 0; col + 1 < field.nx(); ++col) {
        const auto cell = usable_cell(field, col, row);
        if (!cell) continue;
        // The value range over the centre and the four corners.
        double lo = cell->centre_value;
        double hi = cell->centre_value;
        for (double v : cell->values) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        std::size_t overlapping = 0;
        const LevelBin* only = nullptr;
        for (const LevelBin& bin : bin_list) {
          if (!bin.overlaps(lo, hi)) continue;
          if (++overlapping == 1) only = &bin;
        }
        if (overlapping == 0) continue;
        if (overlapping == 1 && cell->all_values_in_bin(*only)) {
          if (auto polygon = cell->full_cell_polygon()) out.push_back({std::move(*polygon), only->index, col, row});
          continue;
        }
        for (const LevelBin& bin : bin_list) {
          if (!bin.overlaps(lo, hi)) continue;
          const CellFragments fragments = band_fragments_for_cell(*cell, bin);
          if (fragments.empty()) continue;
          std::array<std::span<const Point2>, CellFragments::capacity()> rings;
          for (std::size_t i = 0; i < fragments.size(); ++i) rings[i] = fragments[i].span();
          merged.clear();
          detail::merge_rings(std::span(rings.data(), fragments.size()), scratch, merged);
          for (Polygon& polygon : merged) out.push_back({std::move(polygon), bin.index, col, row});
        }
      }
    }
  });

  std::size_t total = 0;
  for (const auto& chunk : per_chunk) total += chunk.size();
  result.polygons.reserve(total);
  for (auto& chunk : per_chunk) {
    std::move(chunk.begin(), chunk.end(), std::back_inserter(result.polygons));
    std::vector<topology::BandPolygon>().swap(chunk);
  }
  return result;
}

}  // namespace velmora_contour
