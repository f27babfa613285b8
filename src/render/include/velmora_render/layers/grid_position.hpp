#pragma once
// From grid coordinates to canvas pixels: the linear placement of a plain grid on the map
// rectangle and the bilinear blend of projected pixel positions, with the test that rejects
// grid cells torn apart by the projection (a cell stretched across the map at a seam).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_pixel.hpp"

namespace velmora_render {

// A point in canvas or map-local pixels (x, y).
using PixelPoint = std::pair<double, double>;

// Whether a projected quad (four corners in ring order) is drawn whole: its four edge lengths
// must be finite, and it is torn when its longest edge exceeds 128 pixels and is more than
// 10 times the shorter of (longer of edges 0-1 and 2-3, longer of edges 1-2 and 3-0).
bool projected_quad_is_continuous(const std::array<PixelPoint, 4>& quad) noexcept;

// The canvas pixel of the fractional grid position (gx, gy) (column, row; row 0 at the bottom
// of the map). Without projected positions (pixels == nullptr): the linear placement
// x = map x + gx / max(nx - 1, 1) (width - 1), y = map y + (1 - gy / max(ny - 1, 1)) (height - 1),
// always present. With them: the bilinear blend of the four surrounding points, which must be
// valid, finite and form a continuous quad; nx x ny must fit in the list.
std::optional<PixelPoint> grid_coord_to_canvas_pixel(std::size_t nx, std::size_t ny, const MapLayout& layout,
                                                     const std::vector<ProjectedPixel>* pixels, double gx,
                                                     double gy) noexcept;

// Whether grid rows run down the map: true when, at the first column and row pair (row-major
// scan) whose two pixels are valid and differ in y, row j + 1 lies below row j. False without a
// pixel list (the linear placement puts row 0 at the bottom) or without such a pair.
bool grid_rows_run_down(const std::vector<ProjectedPixel>* pixels, std::size_t nx, std::size_t ny) noexcept;

// Whether the grid's rows turn clockwise from its columns on the map: row j + 1 lies a quarter
// turn clockwise of column i + 1 (as on a north-up map whose columns run east and rows run
// south), by the majority of the grid's cells whose four corners are valid, finite and form a
// continuous quad (sampled on a lattice of at most about 256 x 256 cells), each cell's turn read
// from the sign of its area. Every map projection keeps the globe's orientation, so the answer
// holds for the whole grid on any map and is the grid's own: the row a quarter turn
// anticlockwise of the columns (row j - 1 when true) is its northern one, the way its y axis
// points. The map's up and down cannot tell it: on a polar map rows run down the map on one side
// of the pole and up it on the other, and a rotated grid's y axis may point anywhere. None
// without pixels, below 2 x 2 points, with a list too short for the grid, or with as many cells
// turning either way (none placed).
std::optional<bool> grid_rows_turn_clockwise(const std::vector<ProjectedPixel>* pixels, std::size_t nx,
                                             std::size_t ny) noexcept;

// Whether grid rows run from north to south (row j + 1 south of row j), read from the grid's
// latitudes when its first and last rows are each one parallel at different latitudes (a
// latitude/longitude grid): the map cannot tell it where it shows the pole, since rows run down
// the map on one side of the pole and up it on the other. Otherwise (no latitudes, a projected
// or rotated grid) towards the grid's own north: as grid_rows_turn_clockwise says from the
// pixels, else (a single column, no cell placed) as grid_rows_run_down says.
bool grid_rows_run_south(const std::vector<ProjectedPixel>* pixels, std::span<const float> lats, std::size_t nx,
                         std::size_t ny) noexcept;

// How a latitude/longitude grid's arrays run over the globe, read from its coordinates: which
// of its indices runs along the parallels (the column index i; the row index j for arrays given
// transposed, longitude along the first axis) and whether each index runs east and north or the
// other way.
struct LatLonGridAxes {
  bool transposed = false;  // each column one parallel and each row one meridian
  bool runs_west = false;   // the index along the parallels rises westward
  bool runs_south = false;  // the index along the meridians rises southward
  bool operator==(const LatLonGridAxes&) const = default;
};

// The axes of a latitude/longitude grid: its first and last rows each one parallel (within a
// millidegree) at different latitudes and its first, second and last columns each one meridian
// (longitudes compared across 180 degrees), or the same with rows and columns swapped; which way
// the parallels run is the short way from the first meridian to the second. Nothing for any
// other grid (projected, rotated), below 2 x 2 points or without a coordinate list of nx x ny.
std::optional<LatLonGridAxes> lat_lon_grid_axes(std::span<const float> lats, std::span<const float> lons,
                                                std::size_t nx, std::size_t ny) noexcept;

// A walk over a grid's points by their place on the globe: `east` counts points along a parallel
// from the west end and `south` points along a meridian from the north end, as the axes of a
// latitude/longitude grid say, whatever order its arrays run in (the order of a decoded grid,
// stored from its north row with its points running east, is the walk's own). Without axes (a
// projected or rotated grid) east is the column index i and south the row index j. The lattices
// of the wind layers (barb stations, streamline seeds) are laid along this walk, so that one
// grid given in any array order draws the same stations.
struct GeographicWalk {
  GeographicWalk(std::size_t nx_, std::size_t ny_, const std::optional<LatLonGridAxes>& axes_) noexcept
      : nx(nx_), ny(ny_), by_place(axes_.has_value()), axes(axes_.value_or(LatLonGridAxes{})) {}
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool by_place = false;  // false: the index order
  LatLonGridAxes axes;
  // The number of points along a parallel and along a meridian.
  std::size_t east_count() const noexcept { return axes.transposed ? ny : nx; }
  std::size_t south_count() const noexcept { return axes.transposed ? nx : ny; }
  // The grid point (i, j) `east` points from the west end and `south` from the north end.
  std::pair<std::size_t, std::size_t> point(std::size_t east, std::size_t south) const noexcept {
    if (!by_place) return {east, south};
    const std::size_t along = axes.runs_west ? east_count() - 1 - east : east;
    const std::size_t across = axes.runs_south ? south : south_count() - 1 - south;
    return axes.transposed ? std::pair{across, along} : std::pair{along, across};
  }
};

// The map pixels of the grid cells with a missing corner point (missing[k] non-zero for point
// k of nx x ny): for each such cell whose four corners are placed (the linear placement of
// linear_placement.hpp, or valid projected points forming a continuous quad), every pixel from
// the floor to the ceiling of its corners' bounding box, cut to the map, is set in a local mask
// the size of the map rectangle. None when nx or ny is below 2, the flags or the pixel list
// hold fewer than nx x ny entries, or no such cell reaches the map. The layers that draw
// marks of a field's values (contour labels, wind barbs) keep them off it, so that nothing of a
// field is drawn where it has no value, such as the ground below an isobaric level.
std::optional<LocalMask> missing_cells_mask(const MapRect& map, std::size_t nx, std::size_t ny,
                                            const std::vector<ProjectedPixel>* pixels,
                                            std::span<const std::uint8_t> missing);

}  // namespace velmora_render
