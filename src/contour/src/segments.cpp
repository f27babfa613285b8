// Isoline pieces of one cell: marching squares with a centre-value saddle rule.
//
// The case index has bit k set when corner k's value is at or above the level (a NaN counts
// as below). Edge 0 joins corners 0-1, edge 1 corners 1-2, edge 2 corners 2-3, edge 3
// corners 3-0. An edge has a crossing when one end is below the level and the other at or
// above it and the two values differ by more than kValueTolerance; the crossing is
// a + f (b - a), f = (L - v_a) / (v_b - v_a) clamped to [0, 1], with a the end that comes
// first in (x, y) order (crossing.hpp), so the two cells that share an edge put their ends
// at the same point, bit for bit. Each segment runs from the
// first edge's crossing to the second's; it is kept when both crossings exist and its
// squared length exceeds kMinSegmentLengthSquared. The saddles (cases 5 and 10) connect the
// corners whose side the centre value (the corners' mean) is on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "crossing.hpp"
#include "velmora_contour/engine.hpp"

namespace velmora_contour {
namespace {

struct EdgePair {
  std::uint8_t first;
  std::uint8_t second;
};

// Segments of one case: up to two edge pairs.
struct CaseEntry {
  std::uint8_t count;
  std::array<EdgePair, 2> pairs;
};

// Non-saddle cases, indexed by the case number; a case and its complement share a row.
constexpr std::array<CaseEntry, 16> kCases = {{
    {0, {}},              // 0: all below
    {1, {{{3, 0}, {}}}},  // 1: corner 0 above
    {1, {{{0, 1}, {}}}},  // 2: corner 1 above
    {1, {{{3, 1}, {}}}},  // 3: corners 0, 1 above
    {1, {{{1, 2}, {}}}},  // 4: corner 2 above
    {0, {}},              // 5: saddle, see kSaddle
    {1, {{{0, 2}, {}}}},  // 6: corners 1, 2 above
    {1, {{{3, 2}, {}}}},  // 7: corners 0, 1, 2 above
    {1, {{{3, 2}, {}}}},  // 8: corner 3 above
    {1, {{{0, 2}, {}}}},  // 9: corners 0, 3 above
    {0, {}},              // 10: saddle, see kSaddle
    {1, {{{1, 2}, {}}}},  // 11: corners 0, 1, 3 above
    {1, {{{3, 1}, {}}}},  // 12: corners 2, 3 above
    {1, {{{0, 1}, {}}}},  // 13: corners 0, 2, 3 above
    {1, {{{3, 0}, {}}}},  // 14: corners 1, 2, 3 above
    {0, {}},              // 15: all at or above
}};

// Pairs that cut off corners 1 and 3 or corners 0 and 2.
constexpr CaseEntry kAroundCorners13 = {2, {{{0, 1}, {2, 3}}}};
constexpr CaseEntry kAroundCorners02 = {2, {{{3, 0}, {1, 2}}}};

// Case 5 (corners 0 and 2 above): a centre at or above the level joins 0 and 2 through the
// middle, so the low corners 1 and 3 are cut off; otherwise the high corners are. Case 10
// is the mirror image.
constexpr const CaseEntry& saddle_entry(unsigned index, bool centre_above) noexcept {
  if (index == 5) return centre_above ? kAroundCorners13 : kAroundCorners02;
  return centre_above ? kAroundCorners02 : kAroundCorners13;
}

constexpr std::array<std::array<std::uint8_t, 2>, 4> kEdgeCorners = {{{0, 1}, {1, 2}, {2, 3}, {3, 0}}};

std::optional<Point2> edge_crossing(const CellSample& cell, unsigned edge, double level) noexcept {
  const auto [ia, ib] = kEdgeCorners[edge];
  const double va = cell.values[ia];
  const double vb = cell.values[ib];
  const bool a_above = va >= level;
  const bool b_above = vb >= level;
  if (a_above == b_above || !(std::abs(vb - va) > kValueTolerance)) return std::nullopt;
  return detail::edge_crossing_point(cell.points[ia], va, cell.points[ib], vb, level);
}

}  // namespace

CellSegments ContourEngine::contour_segments_for_cell(const CellSample& cell, double level) const noexcept {
  CellSegments out;
  unsigned index = 0;
  for (unsigned k = 0; k < 4; ++k) {
    if (cell.values[k] >= level) index |= 1u << k;
  }
  const CaseEntry& entry =
      (index == 5 || index == 10) ? saddle_entry(index, cell.centre_value >= level) : kCases[index];
  for (std::size_t i = 0; i < entry.count; ++i) {
    const auto start = edge_crossing(cell, entry.pairs[i].first, level);
    const auto end = edge_crossing(cell, entry.pairs[i].second, level);
    if (!start || !end) continue;
    const double dx = end->x - start->x;
    const double dy = end->y - start->y;
    if (!(dx * dx + dy * dy > kMinSegmentLengthSquared)) continue;
    out.push_back({*start, *end});
  }
  return out;
}

}  // namespace velmora_contour
