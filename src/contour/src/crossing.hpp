#pragma once
// Where a level crosses one edge, computed the same way whichever way the edge is walked.
//
// Neighbouring triangles of a cell (and neighbouring cells) share edges but walk them in
// opposite directions. Interpolating from the walk's first end would give a + f (b - a) in
// one and b + (1 - f) (a - b) in the other; the two differ in the last bits, and at map
// coordinates of a few million metres a bit is already a quarter of the 1e-9 point key, so
// the two copies of the crossing could get different keys: the shared edge then fails to
// cancel in the fragment merge (a zero-width slit, or a ring that loops back on itself).
// Every crossing is therefore interpolated from the end that comes first in (x, y) order,
// which both copies of an edge agree on, so both produce the same bits.

#include <algorithm>
#include <cmath>
#include <utility>

#include "velmora_contour/geometry.hpp"

namespace velmora_contour::detail {

// True when a comes before b: smaller x, or equal x and smaller y.
inline bool comes_first(const Point2& a, const Point2& b) noexcept { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// The crossing of `level` on the edge a-b whose value runs linearly from va to vb. With the
// edge's ends ordered by comes_first as (p, vp), (q, vq): p when the two values differ by at
// most kValueTolerance, else p + f (q - p) with f = (level - vp) / (vq - vp) clamped to [0, 1].
inline Point2 edge_crossing_point(Point2 a, double va, Point2 b, double vb, double level) noexcept {
  if (comes_first(b, a)) {
    std::swap(a, b);
    std::swap(va, vb);
  }
  const double dv = vb - va;
  if (!(std::abs(dv) > kValueTolerance)) return a;
  const double f = std::clamp((level - va) / dv, 0.0, 1.0);
  return {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

}  // namespace velmora_contour::detail
