#include "velmora_render/layers/contour_stage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora_render/layers/contour_cells.hpp"
#include "velmora_render/layers/contour_extrema.hpp"
#include "velmora_render/layers/contour_labels.hpp"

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
// One grid row of them, as separate arrays, with whether every point of the row is both
// usable and finite (the common case, where a cell's range is the plain min and max).
struct CornerRow {
  std::vector<std::uint32_t> below;
  std::vector<std::uint32_t> upto;
  std::vector<std::uint8_t> usable;
  std::vector<std::uint8_t> finite;
  // below and upto as bytes, when there are fewer than 255 levels (both are at most the count).
  std::vector<std::uint8_t> below8;
  std::vector<std::uint8_t> upto8;
  bool all_plain = true;
  CornerRow(std::size_t nx, bool bytes)
      : below(nx, 0), upto(nx, 0), usable(nx, 0), finite(nx, 0), below8(bytes ? nx : 0, 0), upto8(bytes ? nx : 0, 0) {}
};

void bin_corner_row(const overlay::ContourOverlay& o, const std::vector<ProjectedPixel>* pixels,
                    const std::vector<std::uint8_t>* valid_rows, std::size_t row, CornerRow& out) {
  const std::size_t nx = o.nx;
  const std::vector<double>& levels = o.levels;
  const auto n = static_cast<std::uint32_t>(levels.size());
  const double* values = o.values.data() + row * nx;
  const ProjectedPixel* row_pixels = nullptr;
  std::size_t pixel_count = 0;  // points of the row that have a pixel entry
  const bool all_valid = valid_rows && row < valid_rows->size() && (*valid_rows)[row] != 0;
  if (pixels && !all_valid) {
    const std::size_t first = row * nx;
    pixel_count = pixels->size() > first ? std::min(pixels->size() - first, nx) : 0;
    row_pixels = pixels->data() + first;
  }
  bool all_plain = true;
  // Neighbouring values mostly lie between the same two levels: a value strictly between
  // levels[u - 1] and levels[u] (the levels ascend) has u levels below it and u at or below it,
  // so the interval of the point before is tried first.
  std::uint32_t u = 0;
  bool have_u = false;
  const double* level = levels.data();
  std::uint32_t* below_out = out.below.data();
  std::uint32_t* upto_out = out.upto.data();
  std::uint8_t* usable_out = out.usable.data();
  std::uint8_t* finite_out = out.finite.data();
  std::uint8_t* below8_out = out.below8.empty() ? nullptr : out.below8.data();
  std::uint8_t* upto8_out = out.upto8.empty() ? nullptr : out.upto8.data();
  for (std::size_t i = 0; i < nx; ++i) {
    const bool usable = !pixels || all_valid || (i < pixel_count && row_pixels[i].valid);
    const double v = values[i];
    const bool finite = std::isfinite(v);
    std::uint32_t below = 0;
    std::uint32_t upto = 0;
    if (finite) {
      if (have_u && (u == 0 || level[u - 1] < v) && (u == n || v < level[u])) {
        below = u;
        upto = u;
      } else {
        const auto up = std::upper_bound(levels.begin(), levels.end(), v);
        const auto low = up != levels.begin() && *(up - 1) == v ? std::lower_bound(levels.begin(), up, v) : up;
        below = static_cast<std::uint32_t>(low - levels.begin());
        upto = static_cast<std::uint32_t>(up - levels.begin());
        u = upto;
        have_u = below == upto;
      }
    }
    below_out[i] = below;
    upto_out[i] = upto;
    usable_out[i] = usable;
    finite_out[i] = finite;
    if (below8_out) {
      below8_out[i] = static_cast<std::uint8_t>(below);
      upto8_out[i] = static_cast<std::uint8_t>(upto);
    }
    all_plain = all_plain && usable && finite;
  }
  out.all_plain = all_plain;
}

// The level range of the cell whose corners are points i and i + 1 of rows `lower` and
// `upper`: empty when a corner is not usable or fewer than two are finite, else [min below,
// max upto) over the finite corners.
CellLevelSpan cell_levels(const CornerRow& lower, const CornerRow& upper, std::size_t i) noexcept {
  const CornerRow* rows[4] = {&lower, &lower, &upper, &upper};
  const std::size_t cols[4] = {i, i + 1, i + 1, i};
  std::uint32_t first = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t last = 0;
  int finite = 0;
  for (int k = 0; k < 4; ++k) {
    const CornerRow& r = *rows[k];
    const std::size_t c = cols[k];
    if (!r.usable[c]) return {};
    if (!r.finite[c]) continue;
    ++finite;
    first = std::min(first, r.below[c]);
    last = std::max(last, r.upto[c]);
  }
  if (finite < 2 || last <= first) return {};
  return {first, last};
}

// The sides of a cell, in the ring order of its corners (i, j), (i + 1, j), (i + 1, j + 1),
// (i, j + 1): side 0 runs from the first corner to the second, and so on.
enum CellSide : std::uint8_t { kLowSide = 0, kHighColumnSide = 1, kHighRowSide = 2, kLowColumnSide = 3 };

// A drawn segment of one level: its cell and the cell sides its two ends lie on.
struct LevelSegment {
  PixelPoint a;
  PixelPoint b;
  std::size_t cell = 0;
  std::uint8_t side_a = 0;
  std::uint8_t side_b = 0;
};

// The sides of a cell's crossing points, in the order contour_cell_intersections finds the
// points.
std::size_t crossing_sides(const overlay::ContourOverlay& o, std::size_t cell, double level,
                           std::array<std::uint8_t, 4>& sides) noexcept {
  const std::size_t nx = o.nx;
  const double v[4] = {o.values[cell], o.values[cell + 1], o.values[cell + nx + 1], o.values[cell + nx]};
  std::size_t count = 0;
  for (int e = 0; e < 4; ++e) {
    const double a = v[e];
    const double b = v[(e + 1) % 4];
    if (!std::isfinite(a) || !std::isfinite(b)) continue;
    if ((level > a && level > b) || (level < a && level < b)) continue;
    sides[count++] = static_cast<std::uint8_t>(e);
  }
  return count;
}

double distance(const PixelPoint& a, const PixelPoint& b) noexcept {
  const double dx = b.first - a.first;
  const double dy = b.second - a.second;
  return std::sqrt(dx * dx + dy * dy);
}

// The level's lines: all their points one line after another; line i is points[starts[i] ..
// starts[i + 1]).
struct JoinedLines {
  std::vector<PixelPoint> points;
  std::vector<std::size_t> starts{0};
  std::size_t count() const noexcept { return starts.size() - 1; }
  std::span<const PixelPoint> line(std::size_t i) const noexcept {
    return std::span<const PixelPoint>(points).subspan(starts[i], starts[i + 1] - starts[i]);
  }
};

// The level's segments (in increasing cell order, on a grid nx points wide) joined into lines
// through the cell sides they share.
JoinedLines join_segments(const std::vector<LevelSegment>& segments, std::size_t nx) {
  const std::size_t n = segments.size();
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();
  // The segments come in increasing cell order, so the other end on a cell's low side (shared
  // with the cell below) or low column side (shared with the cell before) was met earlier and
  // left where the cell looks for it: high-row ends by column (two rows of them, by row
  // parity, so a cell's own high-row ends never hide the ones of the row below), high-column
  // ends by the column they lead to.
  std::array<std::vector<std::uint32_t>, 2> high_row_end{std::vector<std::uint32_t>(nx, kNone),
                                                         std::vector<std::uint32_t>(nx, kNone)};
  std::array<std::vector<std::size_t>, 2> high_row_row{std::vector<std::size_t>(nx, kNoRow),
                                                       std::vector<std::size_t>(nx, kNoRow)};
  std::vector<std::uint32_t> high_col_end(nx + 1, kNone);
  std::vector<std::size_t> high_col_row(nx + 1, kNoRow);
  std::vector<std::uint32_t> partner(2 * n, kNone);
  const auto link = [&](std::uint32_t x, std::uint32_t y) {
    partner[x] = y;
    partner[y] = x;
  };
  for (std::uint32_t s = 0; s < n; ++s) {
    const LevelSegment& seg = segments[s];
    const std::size_t i = seg.cell % nx;
    const std::size_t j = seg.cell / nx;
    for (const std::uint32_t end : {2 * s, 2 * s + 1}) {
      const std::uint8_t side = end % 2 == 0 ? seg.side_a : seg.side_b;
      if (side == kLowSide && j > 0 && high_row_row[(j - 1) % 2][i] == j - 1 && high_row_end[(j - 1) % 2][i] != kNone)
        link(high_row_end[(j - 1) % 2][i], end);
      if (side == kLowColumnSide && high_col_row[i] == j && high_col_end[i] != kNone) link(high_col_end[i], end);
    }
    for (const std::uint32_t end : {2 * s, 2 * s + 1}) {
      const std::uint8_t side = end % 2 == 0 ? seg.side_a : seg.side_b;
      if (side == kHighRowSide) {
        high_row_row[j % 2][i] = j;
        high_row_end[j % 2][i] = end;
      }
      if (side == kHighColumnSide) {
        high_col_row[i + 1] = j;
        high_col_end[i + 1] = end;
      }
    }
  }
  std::vector<char> used(n, 0);
  JoinedLines lines;
  lines.points.reserve(2 * n);
  const auto point_of = [&](std::uint32_t end) { return end % 2 == 0 ? segments[end / 2].a : segments[end / 2].b; };
  const auto walk = [&](std::uint32_t end) {
    lines.points.push_back(point_of(end));
    while (!used[end / 2]) {
      used[end / 2] = 1;
      const std::uint32_t out = end ^ 1u;
      lines.points.push_back(point_of(out));
      if (partner[out] == kNone) break;
      end = partner[out];
    }
    lines.starts.push_back(lines.points.size());
  };
  for (std::uint32_t e = 0; e < 2 * n; ++e) {
    if (partner[e] == kNone && !used[e / 2]) walk(e);  // open lines from one of their ends
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!used[i]) walk(2 * i);  // closed lines
  }
  return lines;
}

// Labels for a level whose cells are too small for any drawn segment to carry one: the
// segments are joined into lines, and the lines, longest first, are offered pieces whose ends
// are more than 2 pixels apart, starting in the middle of the line and moving outward, to the
// same placement as single segments (limits, spacing, map border, data area, overlaps).
void offer_joined_lines(const MapRect& map, const overlay::ContourOverlay& o, std::size_t k, double level,
                        const std::vector<LevelSegment>& segments, LevelLabelState& state, ContourLabelPlacer& placer,
                        const LocalMask* mask) {
  const JoinedLines lines = join_segments(segments, o.nx);
  std::vector<std::pair<double, std::size_t>> order;  // (length, line)
  for (std::size_t i = 0; i < lines.count(); ++i) {
    const std::span<const PixelPoint> line = lines.line(i);
    double length = 0.0;
    for (std::size_t p = 1; p < line.size(); ++p) length += distance(line[p - 1], line[p]);
    if (length > 2.0) order.emplace_back(length, i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  constexpr std::size_t kOffersPerLine = 16;
  for (const auto& [length, index] : order) {
    if (state.anchors.size() >= state.max_count) return;
    const std::span<const PixelPoint> line = lines.line(index);
    // The point at half the length; pieces run from it backward and forward in turn, each
    // ending where its ends are first more than 2 px apart.
    std::size_t m = 0;
    for (double walked = 0.0; m + 1 < line.size(); ++m) {
      walked += distance(line[m], line[m + 1]);
      if (walked >= length / 2.0) break;
    }
    std::size_t back = m;
    std::size_t fwd = m;
    for (std::size_t offers = 0; offers < kOffersPerLine;) {
      bool moved = false;
      if (back > 0) {
        std::size_t end = back;
        while (end > 0 && !(distance(line[back], line[end]) > 2.0)) --end;
        ++offers;
        moved = true;
        if (distance(line[back], line[end]) > 2.0 &&
            maybe_place_contour_label(map, o, k, state, placer, level, line[end].first, line[end].second,
                                      line[back].first, line[back].second, mask))
          break;
        back = end;
      }
      if (fwd + 1 < line.size()) {
        std::size_t end = fwd;
        while (end + 1 < line.size() && !(distance(line[fwd], line[end]) > 2.0)) ++end;
        ++offers;
        moved = true;
        if (distance(line[fwd], line[end]) > 2.0 &&
            maybe_place_contour_label(map, o, k, state, placer, level, line[fwd].first, line[fwd].second,
                                      line[end].first, line[end].second, mask))
          break;
        fwd = end;
      }
      if (!moved) break;
    }
  }
}

// Calls f(cell) for every cell of the grid in increasing index.
template <class F>
void for_each_cell(std::size_t nx, std::size_t ny, F&& f) {
  for (std::size_t j = 0; j + 1 < ny; ++j)
    for (std::size_t i = 0; i + 1 < nx; ++i) f(j * nx + i);
}

}  // namespace

ContourCellBins bin_contour_cells(const overlay::ContourOverlay& o, const std::vector<ProjectedPixel>* pixels,
                                  const std::vector<std::uint8_t>* valid_rows) {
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
  const bool bytes = o.levels.size() < 255;
  CornerRow lower(nx, bytes), upper(nx, bytes);
  bin_corner_row(o, pixels, valid_rows, 0, lower);
  const auto enter = [&](std::size_t cell, std::uint32_t first, std::uint32_t last) {
    entries.push_back({static_cast<std::uint32_t>(cell), {first, last}});
    for (std::uint32_t k = first; k < last; ++k) ++counts[k];
  };
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    bin_corner_row(o, pixels, valid_rows, j + 1, upper);
    if (lower.all_plain && upper.all_plain) {
      // Corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1), all usable and finite.
      const std::uint32_t* lb = lower.below.data();
      const std::uint32_t* lu = lower.upto.data();
      const std::uint32_t* ub = upper.below.data();
      const std::uint32_t* uu = upper.upto.data();
      std::size_t i = 0;
#if defined(__SSE2__)
      if (bytes) {
        // Sixteen cells at a time on the byte bounds; most cells cross no level.
        const std::uint8_t* lb8 = lower.below8.data();
        const std::uint8_t* lu8 = lower.upto8.data();
        const std::uint8_t* ub8 = upper.below8.data();
        const std::uint8_t* uu8 = upper.upto8.data();
        const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        for (; i + 16 < nx; i += 16) {
          const __m128i first = _mm_min_epu8(_mm_min_epu8(load(lb8 + i), load(lb8 + i + 1)),
                                             _mm_min_epu8(load(ub8 + i + 1), load(ub8 + i)));
          const __m128i last = _mm_max_epu8(_mm_max_epu8(load(lu8 + i), load(lu8 + i + 1)),
                                            _mm_max_epu8(load(uu8 + i + 1), load(uu8 + i)));
          const __m128i empty = _mm_cmpeq_epi8(_mm_subs_epu8(last, first), _mm_setzero_si128());
          auto crossing = static_cast<unsigned>(~_mm_movemask_epi8(empty)) & 0xffffu;
          while (crossing != 0) {
            const std::size_t c = i + static_cast<std::size_t>(__builtin_ctz(crossing));
            crossing &= crossing - 1;
            enter(j * nx + c, std::min(std::min(lb[c], lb[c + 1]), std::min(ub[c + 1], ub[c])),
                  std::max(std::max(lu[c], lu[c + 1]), std::max(uu[c + 1], uu[c])));
          }
        }
      }
#endif
      for (; i + 1 < nx; ++i) {
        const std::uint32_t first = std::min(std::min(lb[i], lb[i + 1]), std::min(ub[i + 1], ub[i]));
        const std::uint32_t last = std::max(std::max(lu[i], lu[i + 1]), std::max(uu[i + 1], uu[i]));
        if (last > first) enter(j * nx + i, first, last);
      }
    } else {
      for (std::size_t i = 0; i + 1 < nx; ++i) {
        const CellLevelSpan r = cell_levels(lower, upper, i);
        if (r.last > r.first) enter(j * nx + i, r.first, r.last);
      }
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

std::vector<LabelBox> draw_contour_overlays(Canvas& canvas, const MapLayout& layout,
                                            std::span<const overlay::ContourOverlay> overlays,
                                            const std::vector<ProjectedPixel>* pixels, const LocalMask* mask,
                                            const ClipRect& clip, std::span<const ContourCellBins> given_bins) {
  const MapRect map = layout.map_rect();
  const ContourLabelLimits limits = contour_label_limits(map.width(), map.height());
  ContourLabelPlacer placer;
  const bool have_bins = given_bins.size() == overlays.size();
  for (std::size_t n = 0; n < overlays.size(); ++n) {
    const overlay::ContourOverlay& o = overlays[n];
    if (o.nx < 2 || o.ny < 2) continue;
    ContourCellBins made;
    if (!have_bins) made = bin_contour_cells(o, pixels, nullptr);
    const ContourCellBins& bins = have_bins ? given_bins[n] : made;
    // Labels keep off the cells where this overlay has no value (such as the ground below an
    // isobaric level): a number written there would read as a value of the level.
    const std::optional<LocalMask> missing = o.labels ? missing_value_cells(map, o, pixels) : std::nullopt;
    placer.missing = missing ? &*missing : nullptr;
    for (std::size_t k = 0; k < o.levels.size(); ++k) {
      const double level = o.levels[k];
      LevelLabelState state = new_level_label_state(limits, o.labels);
      // A level that carries labels keeps its drawn segments, in case none is long enough to
      // carry one by itself (cells smaller than about 2 px); they are then joined into lines.
      const std::size_t m = o.major_every.value_or(0);
      const bool labelled = o.labels && (m == 0 || k % m == 0);
      bool long_segment = false;
      std::vector<LevelSegment> drawn;
      if (labelled && bins.binned) drawn.reserve(bins.offsets[k + 1] - bins.offsets[k]);
      const auto keep = [&](const PixelPoint& a, const PixelPoint& b, std::size_t cell, std::uint8_t side_a,
                            std::uint8_t side_b) {
        if (mask && !contour_segment_touches_mask(*mask, a, b)) return;
        const double dx = b.first - a.first;
        const double dy = b.second - a.second;
        if (!(dx * dx + dy * dy < 3.99) && distance(a, b) > 2.0) long_segment = true;
        if (!long_segment) drawn.push_back({a, b, cell, side_a, side_b});
      };
      const auto visit = [&](std::size_t cell) {
        const auto crossing = contour_cell_intersections(map, o, pixels, cell, level);
        if (!crossing) return;
        if (mask) {
          draw_contour_segments_masked(canvas, map, o, k, *crossing, level, *mask, state, placer, clip);
        } else {
          draw_contour_segments_unmasked(canvas, map, o, k, *crossing, level, state, placer, clip);
        }
        if (!labelled || long_segment) return;
        std::array<std::uint8_t, 4> sides{};
        if (crossing_sides(o, cell, level, sides) != crossing->count) return;
        keep(crossing->points[0], crossing->points[1], cell, sides[0], sides[1]);
        if (crossing->count == 4) keep(crossing->points[2], crossing->points[3], cell, sides[2], sides[3]);
      };
      if (bins.binned) {
        // The cells of a level lie far apart in memory: the corners of the cell a few places
        // ahead are asked for early.
        constexpr std::size_t kAhead = 8;
        const std::size_t end = bins.offsets[k + 1];
        for (std::size_t c = bins.offsets[k]; c < end; ++c) {
          if (c + kAhead < end) {
            const std::size_t ahead = bins.cells[c + kAhead];
            __builtin_prefetch(o.values.data() + ahead);
            __builtin_prefetch(o.values.data() + ahead + o.nx);
            if (pixels && ahead + o.nx + 1 < pixels->size()) {
              __builtin_prefetch(pixels->data() + ahead);
              __builtin_prefetch(pixels->data() + ahead + o.nx);
              __builtin_prefetch(pixels->data() + ahead + o.nx + 1);
            }
          }
          visit(bins.cells[c]);
        }
      } else {
        for_each_cell(o.nx, o.ny, visit);
      }
      if (labelled && !long_segment && state.enabled && state.anchors.size() < state.max_count && !drawn.empty())
        offer_joined_lines(map, o, k, level, drawn, state, placer, mask);
    }
    placer.missing = nullptr;
  }
  draw_contour_labels(canvas, placer, clip);
  std::vector<LabelBox> taken = std::move(placer.occupied);
  for (const overlay::ContourOverlay& o : overlays) {
    if (!o.show_extrema) continue;
    const std::vector<LabelBox> marks = draw_contour_extrema(canvas, layout, o, pixels, mask, clip);
    taken.insert(taken.end(), marks.begin(), marks.end());
  }
  return taken;
}

}  // namespace velmora_render
