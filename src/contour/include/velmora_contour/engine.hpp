#pragma once
// The contour engine: isolines by marching squares with a centre-value saddle rule, and
// filled bands by clipping the four triangles around a cell's centre against a bin's edges.
//
// Everything works one cell at a time in the grid's own projected coordinates; nothing is
// joined across cells. The two drivers walk the cells row by row (rows 0 to ny-2, columns
// 0 to nx-2) and skip every cell with a non-finite corner value. Large grids are cut into row
// chunks that run in parallel; each chunk fills its own lists and the lists are joined in row
// order (band pieces by handing each chunk's blocks over whole), so the output is the same
// for any number of threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora_contour/cell.hpp"
#include "velmora_contour/geometry.hpp"
#include "velmora_contour/grid.hpp"
#include "velmora_contour/levels.hpp"
#include "velmora_contour/topology.hpp"

namespace velmora_contour {

// Which vertices a value clip keeps.
enum class ClipSide : std::uint8_t {
  AtOrAbove = 0,  // value >= threshold
  Below = 1,      // value < threshold
  AtOrBelow = 2,  // value <= threshold
};

// One Sutherland-Hodgman pass of a polygon whose vertices carry values against a value
// threshold t. Walking the edges previous -> current (starting with previous = the last
// vertex), an edge's crossing is computed from its end p that comes first in (x, y) order
// (smaller x, then smaller y) towards the other end q: p itself when the two values differ by
// at most kValueTolerance, else p + f (q - p) with f = (t - v_p) / (v_q - v_p) clamped to
// [0, 1]; it carries the value t. So an edge walked either way gives the same point, bit for
// bit, and the fragments of neighbouring triangles meet exactly. An edge entering the kept
// side emits the crossing and the current vertex, one inside it emits the current vertex, one
// leaving it emits the crossing. NaN values are never kept. An empty input gives an empty
// output.
std::vector<ValuedPoint> clip_polygon(std::span<const ValuedPoint> vertices, ClipSide side, double threshold);

// The union of the rings, as polygons without holes. Each ring is sanitised; edges (without
// zero-length ones) are counted under their undirected pair of point keys, and only edges
// counted exactly once are kept, so edges shared by two rings vanish in either direction.
// The kept edges are walked into rings: from each unused edge in order, always taking the
// first unused kept edge at the current point key (in edge order) until the walk returns to
// its start key; a walk that runs out of edges is discarded. Closed rings are sanitised and
// kept when they have more than 2 points and an absolute area above kMinRingArea. Winding is
// not normalised and collinear points stay.
std::vector<Polygon> merge_fragments(std::vector<std::vector<Point2>> fragments);
std::vector<Polygon> merge_fragments(const CellFragments& fragments);

// The engine holds no state; every operation is a pure function of its arguments.
class ContourEngine {
 public:
  // The isoline pieces of one level in one cell (see segments.cpp for the case table).
  CellSegments contour_segments_for_cell(const CellSample& cell, double level) const noexcept;

  // The rings covering the part of the cell whose linearly interpolated value lies in the bin:
  // each triangle (corner 0, 1, centre), (1, 2, centre), (2, 3, centre), (3, 0, centre) is
  // clipped at or above a finite lower edge, then below a finite upper edge (at or below for
  // an upper-inclusive bin); rings of more than 2 points (after sanitising) with an absolute
  // area above kMinRingArea are kept, in triangle order and with the triangles' winding.
  CellFragments band_fragments_for_cell(const CellSample& cell, const LevelBin& bin) const noexcept;

  // One layer per level, in level order, each with its segments in cell order (rows, then
  // columns, then the cell's own order). An empty level list gives no layers; a grid with
  // fewer than two rows or columns gives one empty layer per level. Never fails.
  std::vector<topology::ContourLayer> extract_isolines(const ScalarField2D& field,
                                                       std::span<const double> levels) const;
  std::vector<topology::ContourLayer> extract_isolines(const ScalarField2D& field, const ContourLevels& levels) const;

  // The band pieces of every cell in cell order. A cell whose five values all lie in the
  // one bin that overlaps its value range adds its whole quadrilateral; any other cell adds,
  // for each overlapping bin in ascending order, the merged fragments of that bin (the rings
  // merge_fragments gives for band_fragments_for_cell, point for point). Never fails.
  topology::FillTopology extract_filled_bands(const ScalarField2D& field, const LevelBins& bins) const;
};

}  // namespace velmora_contour
