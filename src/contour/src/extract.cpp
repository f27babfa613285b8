// The two drivers: walk the cells row by row and collect the per-cell results.
//
// Grids of more than one chunk of cells are cut into row chunks that run on the oneTBB pool.
// Each chunk writes its own result lists (one per level, or one band list); the lists are
// then joined in chunk order, which is the row-major cell order of a serial walk. The output
// therefore does not depend on the number of threads or on how the pool schedules chunks.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The position in `bins` of the bin that contains `value`, or kNoBin. The bins whose upper
// edge admits the value are a tail of the list (the upper edges ascend); only the first of
// them can contain it, as the lower edges ascend too and the bins are disjoint.
constexpr std::uint32_t kNoBin = std::numeric_limits<std::uint32_t>::max();
std::uint32_t bin_containing(std::span<const LevelBin> bins, double value) noexcept {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const auto it = std::partition_point(bins.begin(), bins.end(),
                                       [value](const LevelBin& bin) { return !bin.overlaps(value, kInf); });
  if (it == bins.end() || !it->contains(value)) return kNoBin;
  return static_cast<std::uint32_t>(it - bins.begin());
}

// The band pieces of one row chunk, in blocks of fewer than 2^32 points so that a piece's
// first point fits its 32-bit index.
struct ChunkBands {
  std::vector<BandBlock> blocks;

  void add(std::span<const Point2> ring, std::size_t bin, std::size_t col, std::size_t row) {
    if (blocks.back().points.size() + ring.size() > std::numeric_limits<std::uint32_t>::max()) [[unlikely]] {
      blocks.emplace_back();
    }
    BandBlock& block = blocks.back();
    block.pieces.push_back({static_cast<std::uint32_t>(block.points.size()), static_cast<std::uint32_t>(ring.size()),
                            static_cast<std::uint32_t>(bin), col, row});
    block.points.insert(block.points.end(), ring.begin(), ring.end());
  }
};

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
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<ChunkBands> per_chunk(chunks.count);
  for_each_chunk(chunks, [&](std::size_t c, std::size_t r0, std::size_t r1) {
    ChunkBands& out = per_chunk[c];
    const std::size_t cells = (r1 - r0) * (field.nx() - 1);
    BandBlock& block = out.blocks.emplace_back();
    block.pieces.reserve(cells + cells / 2);
    block.points.reserve(cells * 8);  // about 6 points a cell on smooth fields
    CellFragments fragments;
    detail::FragmentScratch fragment_scratch;
    detail::CellMergeScratch merge_scratch;
    // The bin of each point of the cell row's two point rows, each row found once.
    std::vector<std::uint32_t> lower_bins(field.nx());
    std::vector<std::uint32_t> upper_bins(field.nx());
    // A value lies in at most one bin, so a neighbour's bin that contains it is its bin.
    const auto bins_of_row = [&](std::size_t row, std::vector<std::uint32_t>& out_bins) {
      std::uint32_t last = kNoBin;
      for (std::size_t col = 0; col < field.nx(); ++col) {
        const double v = field.value(col, row);
        if (last == kNoBin || !bin_list[last].contains(v)) last = bin_containing(bin_list, v);
        out_bins[col] = last;
      }
    };
    bins_of_row(r0, upper_bins);
    for (std::size_t row = r0; row < r1; ++row) {
      lower_bins.swap(upper_bins);
      bins_of_row(row + 1, upper_bins);
      for (std::size_t col = 0; col + 1 < field.nx(); ++col) {
        // A cell whose four corners lie in one bin and whose centre lies there too is one
        // whole-cell piece of that bin: no other bin overlaps the range of its five values
        // (the bins are disjoint). Otherwise the general path below decides.
        const std::uint32_t b = lower_bins[col];
        if (b != kNoBin && lower_bins[col + 1] == b && upper_bins[col + 1] == b && upper_bins[col] == b) {
          const double centre_value = (field.value(col, row) + field.value(col + 1, row) +
                                       field.value(col + 1, row + 1) + field.value(col, row + 1)) *
                                      0.25;
          if (bin_list[b].contains(centre_value)) {
            const ProjectedGrid& grid = field.grid();
            std::array<Point2, 4> ring = {grid.point(col, row), grid.point(col + 1, row), grid.point(col + 1, row + 1),
                                          grid.point(col, row + 1)};
            const std::size_t n = sanitize_ring_in_place(ring);
            const std::span<const Point2> kept(ring.data(), n);
            if (n > 2 && std::abs(shoelace_area(kept)) > kMinRingArea) out.add(kept, bin_list[b].index, col, row);
            continue;
          }
        }
        const auto cell = usable_cell(field, col, row);
        if (!cell) continue;
        // The value range over the centre and the four corners.
        double lo = cell->centre_value;
        double hi = lo;
        for (double v : cell->values) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        // The bins overlapping [lo, hi] are one run of the list: the upper edges ascend, so
        // the bins whose upper edge admits lo are a tail, and the lower edges ascend, so those
        // whose lower edge admits hi are a head (lo and hi are never NaN here).
        const auto first = std::partition_point(bin_list.begin(), bin_list.end(),
                                                [lo](const LevelBin& bin) { return !bin.overlaps(lo, kInf); });
        const auto last =
            std::partition_point(first, bin_list.end(), [hi](const LevelBin& bin) { return bin.overlaps(-kInf, hi); });
        if (first == last) continue;
        if (last - first == 1 && cell->all_values_in_bin(*first)) {
          std::array<Point2, 4> ring = cell->points;
          const std::size_t n = sanitize_ring_in_place(ring);
          const std::span<const Point2> kept(ring.data(), n);
          if (n > 2 && std::abs(shoelace_area(kept)) > kMinRingArea) out.add(kept, first->index, col, row);
          continue;
        }
        for (auto bin = first; bin != last; ++bin) {
          detail::band_fragments_into(*cell, *bin, fragments, fragment_scratch);
          if (fragments.empty()) continue;
          detail::merge_cell_fragments(fragments, merge_scratch,
                                       [&](std::span<const Point2> ring) { out.add(ring, bin->index, col, row); });
        }
      }
    }
  });

  // The blocks in chunk order, handed over whole.
  std::size_t blocks = 0;
  for (const ChunkBands& chunk : per_chunk) blocks += chunk.blocks.size();
  result.blocks.reserve(blocks);
  for (ChunkBands& chunk : per_chunk) {
    for (BandBlock& block : chunk.blocks) {
      if (!block.pieces.empty()) result.blocks.push_back(std::move(block));
    }
  }
  return result;
}

}  // namespace velmora_contour
