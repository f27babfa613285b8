#pragma once
// What extraction returns: isoline segments per level and band polygons per bin, in the
// grid's projected coordinates. Geometry is never joined across cells.

#include <cstddef>
#include <cstdint>
#include <span>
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

// One filled piece of a band as a polygon of its own: the polygon, the index of the bin it
// fills and its cell.
struct BandPolygon {
  Polygon polygon;
  std::size_t bin_index = 0;
  std::size_t col = 0;
  std::size_t row = 0;
  bool operator==(const BandPolygon&) const = default;
};

// One filled piece of a band as the driver stores it: a ring of `count` points starting at
// `first` in the point list of its BandBlock, the index of the bin it fills and its cell. A
// piece is one ring: the engine makes no holes.
struct BandPiece {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t bin_index = 0;
  std::size_t col = 0;
  std::size_t row = 0;
  bool operator==(const BandPiece&) const = default;
};

// A run of consecutive pieces and the points of their rings.
struct BandBlock {
  std::vector<BandPiece> pieces;
  std::vector<Point2> points;

  // The ring of a piece of this block (an implicitly closed exterior ring).
  std::span<const Point2> ring(const BandPiece& piece) const noexcept {
    return {points.data() + piece.first, piece.count};
  }
  bool operator==(const BandBlock&) const = default;
};

// A filled contour: copies of the thresholds, bins and extend mode it was made with, and the
// band pieces in cell order (rows, then columns, then bins ascending), block after block. The
// blocks (about one per row chunk of the driver) keep millions of pieces in a few
// allocations instead of one each, and are handed over whole from the chunks that made them.
struct FillTopology {
  std::vector<double> thresholds;
  std::vector<LevelBin> bins;
  ExtendMode extend = ExtendMode::Neither;
  std::vector<BandBlock> blocks;

  std::size_t piece_count() const noexcept {
    std::size_t n = 0;
    for (const BandBlock& block : blocks) n += block.pieces.size();
    return n;
  }
  // Calls f(piece, ring) for every piece in order.
  template <class F>
  void for_each_piece(F&& f) const {
    for (const BandBlock& block : blocks) {
      for (const BandPiece& piece : block.pieces) f(piece, block.ring(piece));
    }
  }
  // Every piece as a polygon of its own, in piece order (copies; for tests and small fields).
  std::vector<BandPolygon> polygons() const {
    std::vector<BandPolygon> out;
    out.reserve(piece_count());
    for_each_piece([&out](const BandPiece& piece, std::span<const Point2> ring) {
      out.push_back({Polygon{{ring.begin(), ring.end()}, {}}, piece.bin_index, piece.col, piece.row});
    });
    return out;
  }
  // Equal when the bins match and the pieces have the same bins, cells and rings, however
  // they are cut into blocks.
  bool operator==(const FillTopology& other) const {
    return thresholds == other.thresholds && bins == other.bins && extend == other.extend &&
           polygons() == other.polygons();
  }
};

}  // namespace velmora_contour::topology

namespace velmora_contour {
using topology::BandBlock;
using topology::BandPiece;
using topology::BandPolygon;
using topology::ContourSegment;
using topology::FillTopology;
// The isoline segment under its other name.
using IsolineSegment = topology::ContourSegment;
}  // namespace velmora_contour
