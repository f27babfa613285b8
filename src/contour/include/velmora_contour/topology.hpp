#pragma once
// What extraction returns: isoline segments per level and band polygons per bin, in the
// grid's projected coordinates. Geometry is never joined across cells.

#include <cstddef>
#include <vector>

#include "velmora_contour/extend_mode.hpp"
#include "velmora_contour/geometry.hpp"
#include "velmora_contour/levels.hpp"

namespace velmora_contour::topology {

// One isoline piece and the cell (col, row) it came from.
struct ContourSegment {
  Point2 start;
  Point2 end;
  std::size_t col = 0;
  std::size_t row = 0;
  bool operator==(const ContourSegment&) const = default;
};

// One isoline level and its segments (not the render request's contour layer).
struct ContourLayer {
  double level = 0.0;
  std::vector<ContourSegment> segments;
  bool operator==(const ContourLayer&) const = default;
};

// One filled piece of a band: the polygon, the index of the bin it fills and its cell.
struct BandPolygon {
  Polygon polygon;
  std::size_t bin_index = 0;
  std::size_t col = 0;
  std::size_t row = 0;
  bool operator==(const BandPolygon&) const = default;
};

// A filled contour: copies of the thresholds, bins and extend mode it was made with, and the
// band polygons in cell order (rows, then columns, then bins ascending).
struct FillTopology {
  std::vector<double> thresholds;
  std::vector<LevelBin> bins;
  ExtendMode extend = ExtendMode::Neither;
  std::vector<BandPolygon> polygons;
  bool operator==(const FillTopology&) const = default;
};

}  // namespace velmora_contour::topology

namespace velmora_contour {
using topology::BandPolygon;
using topology::ContourSegment;
using topology::FillTopology;
// The isoline segment under its other name.
using IsolineSegment = topology::ContourSegment;
}  // namespace velmora_contour
