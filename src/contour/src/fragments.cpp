// Band fragments of one cell: the four triangles around the centre, each clipped against
// the bin's finite edges by a Sutherland-Hodgman pass over vertex values.
//
// Along a triangle's edge the value is linear, so a clip at threshold t cuts the edge where
// the linear value equals t (crossing.hpp: computed from the same end whichever triangle walks
// the edge, so the triangles around a centre meet exactly). A convex input stays convex, and each pass adds at most one
// vertex per change between kept and dropped vertices; the fixed lists are sized for the
// worst case (see kMaxFragmentPoints).
#include <algorithm>
#include <array>
#include <cmath>

#include "crossing.hpp"
#include "merge.hpp"
#include "velmora_contour/engine.hpp"

namespace velmora_contour {
namespace {

bool kept(ClipSide side, double value, double threshold) noexcept {
  switch (side) {
    case ClipSide::AtOrAbove: return value >= threshold;
    case ClipSide::Below: return value < threshold;
    case ClipSide::AtOrBelow: return value <= threshold;
  }
  return false;
}

template <ClipSide Side>
bool kept_on(double value, double threshold) noexcept {
  if constexpr (Side == ClipSide::AtOrAbove) return value >= threshold;
  if constexpr (Side == ClipSide::Below) return value < threshold;
  return value <= threshold;
}

// One clip pass from `in` into `out` (cleared first). In and Out are lists of ValuedPoint;
// with the fixed lists of a cell nothing here can throw.
template <ClipSide Side, class In, class Out>
void clip_on(const In& in, Out& out, double threshold) {
  out.clear();
  const std::size_t n = in.size();
  if (n == 0) return;
  ValuedPoint previous = in[n - 1];
  bool previous_kept = kept_on<Side>(previous.value, threshold);
  for (std::size_t i = 0; i < n; ++i) {
    const ValuedPoint current = in[i];
    const bool current_kept = kept_on<Side>(current.value, threshold);
    if (current_kept != previous_kept) {
      out.push_back(
          {detail::edge_crossing_point(previous.point, previous.value, current.point, current.value, threshold),
           threshold});
    }
    if (current_kept) out.push_back(current);
    previous = current;
    previous_kept = current_kept;
  }
}

template <class In, class Out>
void clip_into(const In& in, Out& out, ClipSide side, double threshold) {
  switch (side) {
    case ClipSide::AtOrAbove: clip_on<ClipSide::AtOrAbove>(in, out, threshold); return;
    case ClipSide::Below: clip_on<ClipSide::Below>(in, out, threshold); return;
    case ClipSide::AtOrBelow: clip_on<ClipSide::AtOrBelow>(in, out, threshold); return;
  }
  out.clear();
}

using detail::ValuedRing;

// One pass of a triangle's clip on `ring` (at least three vertices), `spare` taking the
// clipped ring: the ring to go on with, or none when fewer than three vertices remain. A
// pass that keeps every vertex would copy the ring and one that keeps none would empty it,
// so those two return the ring itself and none without clipping.
template <ClipSide Side>
const ValuedRing* clip_pass(const ValuedRing* ring, ValuedRing& spare, double threshold) {
  std::size_t count = 0;
  for (const ValuedPoint& v : *ring) count += kept_on<Side>(v.value, threshold) ? 1 : 0;
  if (count == ring->size()) return ring;
  if (count == 0) return nullptr;
  clip_on<Side>(*ring, spare, threshold);
  return spare.size() < 3 ? nullptr : &spare;
}

}  // namespace

std::vector<ValuedPoint> clip_polygon(std::span<const ValuedPoint> vertices, ClipSide side, double threshold) {
  std::vector<ValuedPoint> out;
  out.reserve(vertices.size() * 2);
  clip_into(vertices, out, side, threshold);
  return out;
}

namespace detail {

void band_fragments_into(const CellSample& cell, const LevelBin& bin, CellFragments& fragments,
                         FragmentScratch& scratch) noexcept {
  fragments.clear();
  const ValuedPoint centre{cell.centre, cell.centre_value};
  const ClipSide upper_side = bin.include_upper ? ClipSide::AtOrBelow : ClipSide::Below;
  // A pass that keeps all five values keeps every vertex and adds none (the vertices a lower
  // pass adds carry the lower edge, below the upper one), so it is skipped.
  const auto keeps_all = [&cell](ClipSide side, double threshold) {
    bool all = kept(side, cell.centre_value, threshold);
    for (double v : cell.values) all = all && kept(side, v, threshold);
    return all;
  };
  const bool clip_lower = bin.lower.kind == BinEdge::Kind::Value && !keeps_all(ClipSide::AtOrAbove, bin.lower.value);
  const bool clip_upper = bin.upper.kind == BinEdge::Kind::Value && !keeps_all(upper_side, bin.upper.value);
  ValuedRing& a = scratch.a;
  ValuedRing& b = scratch.b;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t next = (k + 1) % 4;
    a.clear();
    a.push_back({cell.points[k], cell.values[k]});
    a.push_back({cell.points[next], cell.values[next]});
    a.push_back(centre);
    const ValuedRing* ring = &a;
    if (clip_lower) {
      ring = clip_pass<ClipSide::AtOrAbove>(ring, b, bin.lower.value);
      if (ring == nullptr) continue;
    }
    if (clip_upper) {
      ValuedRing& spare = ring == &a ? b : a;
      ring = bin.include_upper ? clip_pass<ClipSide::AtOrBelow>(ring, spare, bin.upper.value)
                               : clip_pass<ClipSide::Below>(ring, spare, bin.upper.value);
      if (ring == nullptr) continue;
    }
    FragmentRing* points = fragments.back_slot();  // one slot per triangle: never full here
    if (points == nullptr) break;
    points->clear();
    for (const ValuedPoint& v : *ring) points->push_back(v.point);
    points->resize(sanitize_ring_in_place(points->span()));
    if (points->size() > 2 && std::abs(shoelace_area(points->span())) > kMinRingArea) fragments.commit_back();
  }
}

}  // namespace detail

CellFragments ContourEngine::band_fragments_for_cell(const CellSample& cell, const LevelBin& bin) const noexcept {
  CellFragments fragments;
  detail::FragmentScratch scratch;
  detail::band_fragments_into(cell, bin, fragments, scratch);
  return fragments;
}

}  // namespace velmora_contour
