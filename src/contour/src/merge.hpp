#pragma once
// The fragment merge with reusable scratch lists, so that a driver merging cell after cell
// allocates only the polygons it returns.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velmora_contour/cell.hpp"
#include "velmora_contour/geometry.hpp"

namespace velmora_contour::detail {

struct MergeEdge {
  Point2 start;
  Point2 end;
  PointKey start_key;
  PointKey end_key;
};

struct MergeScratch {
  std::vector<Point2> ring;
  std::vector<MergeEdge> edges;
  std::vector<std::pair<std::pair<PointKey, PointKey>, std::size_t>> undirected;
  std::vector<unsigned char> boundary;
  std::vector<MergeEdge> kept;
  std::vector<std::pair<PointKey, std::size_t>> adjacency;
  std::vector<unsigned char> used;
  std::vector<Point2> walk;
};

// Appends the merged polygons of `rings` to `out` (the rule of merge_fragments).
void merge_rings(std::span<const std::span<const Point2>> rings, MergeScratch& scratch, std::vector<Polygon>& out);

// The merge of one cell's fragments for one bin on fixed lists: the same rule as merge_rings,
// so the same rings point for point, without an allocation. A cell has at most four rings of
// at most kMaxFragmentPoints points, so at most 48 points and edges. Each point key is turned
// into a small number (equal keys, equal numbers) through a small open-addressed table, so
// that the edge counts and the walks compare bytes instead of key pairs. Each merged ring
// that is kept goes to emit(std::span<const Point2>).
inline constexpr std::size_t kMaxCellEdges = CellFragments::capacity() * kMaxFragmentPoints;
inline constexpr std::size_t kCellSlots = 128;  // a power of two above kMaxCellEdges

// Fixed lists reused from cell to cell, so that no cell pays for initialising them.
using ValuedRing = FixedList<ValuedPoint, kMaxFragmentPoints>;
struct FragmentScratch {
  ValuedRing a;
  ValuedRing b;
};
struct CellMergeScratch {
  std::array<Point2, kMaxCellEdges> points;            // the fragments' points, one ring after another
  std::array<std::uint8_t, kMaxCellEdges> ids;         // the number of each point's key
  std::array<PointKey, kMaxCellEdges> id_keys;         // the key of each number
  std::array<std::uint8_t, kCellSlots> key_slots;      // number + 1, or 0 for a free slot
  std::array<std::uint8_t, kCellSlots> bits_slots;     // point position + 1, or 0 for a free slot
  std::array<std::uint8_t, kMaxCellEdges> edge_start;  // point positions of each edge's ends
  std::array<std::uint8_t, kMaxCellEdges> edge_end;
  std::array<std::uint16_t, kMaxCellEdges> pairs;   // each edge's undirected pair of numbers
  std::array<std::uint8_t, kCellSlots> pair_slots;  // edge + 1, or 0 for a free slot
  std::array<bool, kMaxCellEdges> shared;
  std::array<std::uint8_t, kMaxCellEdges> kept;  // the boundary edges, in edge order
  std::array<std::uint8_t, kMaxCellEdges> kept_start_id;
  std::array<std::uint8_t, kMaxCellEdges> kept_end_id;
  std::array<bool, kMaxCellEdges> used;
  std::array<Point2, kMaxCellEdges + 2> walk;
};

// band_fragments_for_cell into `fragments` (cleared first), on reused lists.
void band_fragments_into(const CellSample& cell, const LevelBin& bin, CellFragments& fragments,
                         FragmentScratch& scratch) noexcept;

inline std::size_t key_slot(const PointKey& key) noexcept {
  const std::uint64_t h = (static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ULL) ^
                          (static_cast<std::uint64_t>(key.y) * 0xC2B2AE3D27D4EB4FULL);
  return static_cast<std::size_t>((h ^ (h >> 32)) & (kCellSlots - 1));
}

// The size sanitize_ring_in_place gives a ring it has already sanitised: its neighbours
// already differ, so only the last point can go, when it repeats the first.
inline std::size_t resanitized_size(std::span<const Point2> ring) noexcept {
  const std::size_t n = ring.size();
  return n > 1 && same_point(ring[n - 1], ring[0]) ? n - 1 : n;
}

// Merges fragments as band_fragments_into makes them (each sanitised once), exactly as
// merge_rings would merge them.
template <class Emit>
void merge_cell_fragments(const CellFragments& fragments, CellMergeScratch& s, const Emit& emit) {
  // The points, the numbers of their keys and the edges (without zero-length ones).
  std::size_t point_count = 0;
  std::size_t id_count = 0;
  std::size_t edge_count = 0;
  s.key_slots.fill(0);
  s.bits_slots.fill(0);
  for (const FragmentRing& fragment : fragments) {
    const std::size_t n = resanitized_size(fragment.span());
    if (n <= 2) continue;
    const std::size_t base = point_count;
    for (std::size_t j = 0; j < n; ++j) {
      const Point2 p = fragment[j];
      // A point with the bits of one seen before has its number (equal points, equal keys).
      const std::uint64_t bx = std::bit_cast<std::uint64_t>(p.x);
      const std::uint64_t by = std::bit_cast<std::uint64_t>(p.y);
      std::size_t bits_slot =
          static_cast<std::size_t>(((bx * 0x9E3779B97F4A7C15ULL) ^ (by * 0xC2B2AE3D27D4EB4FULL)) >> 57);
      bool known = false;
      std::size_t id = 0;
      while (s.bits_slots[bits_slot] != 0) {
        const std::size_t q = s.bits_slots[bits_slot] - 1u;
        if (std::bit_cast<std::uint64_t>(s.points[q].x) == bx && std::bit_cast<std::uint64_t>(s.points[q].y) == by) {
          id = s.ids[q];
          known = true;
          break;
        }
        bits_slot = (bits_slot + 1) & (kCellSlots - 1);
      }
      if (known) {
        s.points[point_count] = p;
        s.ids[point_count] = static_cast<std::uint8_t>(id);
        ++point_count;
        continue;
      }
      s.bits_slots[bits_slot] = static_cast<std::uint8_t>(point_count + 1);
      const PointKey key = PointKey::of(p);
      std::size_t slot = key_slot(key);
      while (true) {
        const std::size_t held = s.key_slots[slot];
        if (held == 0) {
          id = id_count++;
          s.id_keys[id] = key;
          s.key_slots[slot] = static_cast<std::uint8_t>(id + 1);
          break;
        }
        if (s.id_keys[held - 1] == key) {
          id = held - 1;
          break;
        }
        slot = (slot + 1) & (kCellSlots - 1);
      }
      s.points[point_count] = p;
      s.ids[point_count] = static_cast<std::uint8_t>(id);
      ++point_count;
    }
    // A sanitised ring has no zero-length edge, the closing one included.
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t next = j + 1 == n ? 0 : j + 1;
      s.edge_start[edge_count] = static_cast<std::uint8_t>(base + j);
      s.edge_end[edge_count] = static_cast<std::uint8_t>(base + next);
      ++edge_count;
    }
  }

  // The boundary: edges whose undirected pair no other edge has, in edge order. A pair found
  // in the table marks both edges as shared.
  s.pair_slots.fill(0);
  for (std::size_t i = 0; i < edge_count; ++i) {
    const unsigned a = s.ids[s.edge_start[i]];
    const unsigned b = s.ids[s.edge_end[i]];
    const unsigned lo = a < b ? a : b;
    const unsigned hi = a < b ? b : a;
    const auto pair = static_cast<std::uint16_t>((lo << 8) | hi);
    s.pairs[i] = pair;
    s.shared[i] = false;
    std::size_t slot = (lo * 37u + hi * 11u) & (kCellSlots - 1);
    while (s.pair_slots[slot] != 0) {
      const std::size_t j = s.pair_slots[slot] - 1u;
      if (s.pairs[j] == pair) {
        s.shared[i] = true;
        s.shared[j] = true;
        break;
      }
      slot = (slot + 1) & (kCellSlots - 1);
    }
    if (!s.shared[i]) s.pair_slots[slot] = static_cast<std::uint8_t>(i + 1);
  }
  std::size_t kept_count = 0;
  for (std::size_t i = 0; i < edge_count; ++i) {
    if (s.shared[i]) continue;
    s.kept[kept_count] = static_cast<std::uint8_t>(i);
    s.kept_start_id[kept_count] = s.ids[s.edge_start[i]];
    s.kept_end_id[kept_count] = s.ids[s.edge_end[i]];
    s.used[kept_count] = false;
    ++kept_count;
  }

  // The walks: from each unused kept edge, always on along the first unused kept edge (in
  // edge order) that has the current key at either end. The kept edges before `first` are
  // all used by then, so each search starts after it.
  auto& walk = s.walk;
  for (std::size_t first = 0; first < kept_count; ++first) {
    if (s.used[first]) continue;
    s.used[first] = true;
    walk[0] = s.points[s.edge_start[s.kept[first]]];
    walk[1] = s.points[s.edge_end[s.kept[first]]];
    std::size_t length = 2;
    const std::uint8_t start_id = s.kept_start_id[first];
    std::uint8_t current = s.kept_end_id[first];
    bool closed = false;
    while (true) {
      std::size_t next = first + 1;
      while (next < kept_count &&
             (s.used[next] || (s.kept_start_id[next] != current && s.kept_end_id[next] != current))) {
        ++next;
      }
      if (next >= kept_count) break;  // an open chain: discarded
      s.used[next] = true;
      const bool forward = current == s.kept_start_id[next];
      const std::size_t edge = s.kept[next];
      const Point2 point = forward ? s.points[s.edge_end[edge]] : s.points[s.edge_start[edge]];
      current = forward ? s.kept_end_id[next] : s.kept_start_id[next];
      if (!same_point(point, walk[length - 1])) walk[length++] = point;
      if (current == start_id) {
        closed = true;
        break;
      }
    }
    if (!closed) continue;
    // Each point of the walk differs from the one before it (an edge's two ends differ, and
    // a repeated point is never added), so sanitising it is resanitized_size.
    const std::size_t n = resanitized_size(std::span(walk.data(), length));
    const std::span<const Point2> ring(walk.data(), n);
    if (n > 2 && std::abs(shoelace_area(ring)) > kMinRingArea) emit(ring);
  }
}

}  // namespace velmora_contour::detail
