// Merging the fragments of one cell and bin into polygons.
//
// Fragments that share an edge meet exactly: both copies of a shared edge are compared by
// their integer point keys (coordinates in units of 1e-9, rounded), never by floating-point
// equality. Edges counted once under their undirected key pair form the boundary of the
// union; they are walked into rings. Sorted lists stand in for hash maps: the counts and
// the adjacency order (ascending edge index per key) are the same, and the lists are reused
// from cell to cell.
#include "merge.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_contour/cell.hpp"
#include "velmora_contour/engine.hpp"

namespace velmora_contour {
namespace detail {
namespace {

void collect_edges(std::span<const std::span<const Point2>> rings, MergeScratch& s) {
  s.edges.clear();
  for (const std::span<const Point2> ring : rings) {
    s.ring.assign(ring.begin(), ring.end());
    const std::size_t n = sanitize_ring_in_place(s.ring);
    if (n <= 2) continue;
    for (std::size_t j = 0; j < n; ++j) {
      const Point2 a = s.ring[j];
      const Point2 b = s.ring[j + 1 == n ? 0 : j + 1];
      if (same_point(a, b)) continue;
      s.edges.push_back({a, b, PointKey::of(a), PointKey::of(b)});
    }
  }
}

// Keeps, in edge order, the edges whose undirected key pair occurs exactly once.
void keep_boundary_edges(MergeScratch& s) {
  s.undirected.clear();
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    const MergeEdge& e = s.edges[i];
    s.undirected.push_back({std::minmax(e.start_key, e.end_key), i});
  }
  std::sort(s.undirected.begin(), s.undirected.end());
  s.boundary.assign(s.edges.size(), 0);
  for (std::size_t i = 0; i < s.undirected.size();) {
    std::size_t j = i + 1;
    while (j < s.undirected.size() && s.undirected[j].first == s.undirected[i].first) ++j;
    if (j - i == 1) s.boundary[s.undirected[i].second] = 1;
    i = j;
  }
  s.kept.clear();
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    if (s.boundary[i]) s.kept.push_back(s.edges[i]);
  }
}

// The first unused kept edge entered under `key`, in ascending edge order.
std::size_t first_unused_at(const MergeScratch& s, const PointKey& key) {
  auto it = std::lower_bound(s.adjacency.begin(), s.adjacency.end(), std::pair<PointKey, std::size_t>{key, 0});
  for (; it != s.adjacency.end() && it->first == key; ++it) {
    if (!s.used[it->second]) return it->second;
  }
  return s.kept.size();
}

}  // namespace

void merge_rings(std::span<const std::span<const Point2>> rings, MergeScratch& s, std::vector<Polygon>& out) {
  collect_edges(rings, s);
  keep_boundary_edges(s);

  s.adjacency.clear();
  for (std::size_t i = 0; i < s.kept.size(); ++i) {
    s.adjacency.push_back({s.kept[i].start_key, i});
    s.adjacency.push_back({s.kept[i].end_key, i});
  }
  std::sort(s.adjacency.begin(), s.adjacency.end());
  s.used.assign(s.kept.size(), 0);

  for (std::size_t first = 0; first < s.kept.size(); ++first) {
    if (s.used[first]) continue;
    s.used[first] = 1;
    const MergeEdge& e0 = s.kept[first];
    s.walk.assign({e0.start, e0.end});
    const PointKey start_key = e0.start_key;
    PointKey current = e0.end_key;
    bool closed = false;
    // Every step marks one more edge used, so the walk ends.
    while (true) {
      const std::size_t next = first_unused_at(s, current);
      if (next == s.kept.size()) break;  // an open chain: discarded
      s.used[next] = 1;
      const MergeEdge& e = s.kept[next];
      const bool forward = current == e.start_key;
      const Point2 point = forward ? e.end : e.start;
      current = forward ? e.end_key : e.start_key;
      if (!same_point(point, s.walk.back())) s.walk.push_back(point);
      if (current == start_key) {
        closed = true;
        break;
      }
    }
    if (!closed) continue;
    const std::size_t n = sanitize_ring_in_place(s.walk);
    const std::span<const Point2> ring(s.walk.data(), n);
    if (n > 2 && std::abs(shoelace_area(ring)) > kMinRingArea) out.push_back(Polygon{{ring.begin(), ring.end()}, {}});
  }
}

}  // namespace detail

std::vector<Polygon> merge_fragments(std::vector<std::vector<Point2>> fragments) {
  std::vector<std::span<const Point2>> rings(fragments.begin(), fragments.end());
  detail::MergeScratch scratch;
  std::vector<Polygon> out;
  detail::merge_rings(rings, scratch, out);
  return out;
}

std::vector<Polygon> merge_fragments(const CellFragments& fragments) {
  std::array<std::span<const Point2>, CellFragments::capacity()> rings;
  for (std::size_t i = 0; i < fragments.size(); ++i) rings[i] = fragments[i].span();
  detail::MergeScratch scratch;
  std::vector<Polygon> out;
  detail::merge_rings(std::span(rings.data(), fragments.size()), scratch, out);
  return out;
}

}  // namespace velmora_contour
