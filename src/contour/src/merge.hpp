#pragma once
// The fragment merge with reusable scratch lists, so that a driver merging cell after cell
// allocates only the polygons it returns.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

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

}  // namespace velmora_contour::detail
