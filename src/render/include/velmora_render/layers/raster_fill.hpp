#pragma once
// The map raster: the first data step of a render. The render's scalar field (or its RGBA
// image grid) becomes an RGBA image exactly as large as the map rectangle, rows top to bottom,
// which the layer stage then composites onto the canvas. Every pixel starts transparent
// (0, 0, 0, 0) and missing data leaves it so.
//
// Five ways of filling it exist, chosen by what the render carries, first match wins:
//   1. an RGBA grid: with projected pixel positions, RGBA triangles; without, RGBA sampling;
//   2. a regular latitude/longitude grid shown in another projection (an inverse lookup and a
//      projected map): inverse projection of every map pixel;
//   3. projected pixel positions: scalar triangles (raster_triangles.hpp), then feathering;
//   4. otherwise direct sampling of the field straight onto the map (bilinear or nearest).
// A method whose inputs do not fit (grid too small, lengths that disagree, an irregular or
// degenerate latitude/longitude grid) leaves the raster transparent; nothing is reported.
//
// Pixel (c, r) of a W x H map samples the grid at
//   gx = c / max(W - 1, 1) x max(nx - 1, 1),   gy = (H - 1 - r) / max(H - 1, 1) x max(ny - 1, 1)
// (grid row 0 at the bottom of the map). Bilinear sampling blends the four surrounding values
// when all are finite, and otherwise takes the first finite of z00, z01, z10, z11; nearest
// sampling takes the point at the rounded position (halves away from zero). A value is
// coloured by LeveledColormap::color_for_value; non-finite values are missing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_pixel.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/raster_triangles.hpp"

namespace velmora_render {

// The latitude/longitude grid of an inverse-projected raster, borrowed: the coordinates of
// every grid point (degrees, row-major, nx x ny each), the projector of the map it is shown on
// and the optional geographic clip box.
struct InverseRasterLookup {
  std::span<const double> latitudes;
  std::span<const double> longitudes;
  ProjectionProjector projector;
  std::optional<GeographicClipBounds> clip;
};

// The cells of a projected grid whose triangles can reach a pixel centre of a width x height
// layer, in increasing cell index (the index of corner (i, j)), each with the window of pixel
// centres it can reach: exactly the cells and windows the triangle methods visit. It depends
// only on the positions and the layer size, so a render pass keeps it with its projected pixel
// positions for the next render of the same grid and size.
struct ProjectedCellWindows {
  std::size_t nx = 0;
  std::size_t ny = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> cells;
  std::vector<std::array<std::uint16_t, 4>> windows;  // first and last column, first and last row
  // Every pixel the scalar triangles of the listed cells paint, in their order, with its
  // weights; the tag is 2 x cell + 0 for the triangle (i, j), (i + 1, j), (i + 1, j + 1) and
  // + 1 for (i, j), (i + 1, j + 1), (i, j + 1). Present (`weighted`) for grids of fewer than
  // 2^31 points.
  bool weighted = false;
  std::vector<TrianglePixel> pixels;
};

// The cell windows of a grid's positions (one per point, nx x ny) on a width x height layer;
// none when the positions and the grid disagree, the grid is smaller than 2 x 2 or has 2^32
// points or more, or a side of the layer is 65536 pixels or more. With their pixel list when it
// takes at most `max_listed_pixels` entries (none at 0): a bounded list is allocated once at
// that many entries and given up (`weighted` false) as soon as a cell could overflow it. On a
// map whose x wraps every wrap_px pixels (0: it does not), a cell whose corners lie more than
// half of that apart in x runs across the map's wrap meridian and is not listed.
std::optional<ProjectedCellWindows> projected_cell_windows(
    std::span<const ProjectedPixel> pixels, std::size_t nx, std::size_t ny, std::uint32_t width, std::uint32_t height,
    std::size_t max_listed_pixels = std::numeric_limits<std::size_t>::max(), double wrap_px = 0.0);

// What one map raster is made from; every array is borrowed for the call.
struct MapRasterSource {
  std::span<const double> values;  // the scalar field, row-major, ny rows of nx
  std::size_t nx = 0;
  std::size_t ny = 0;
  bool nearest_sampling = false;                                    // nearest instead of bilinear sampling
  std::optional<std::span<const Rgba>> rgba_pixels;                 // one colour per grid point
  std::optional<std::span<const ProjectedPixel>> projected_pixels;  // one position per grid point
  // The cell windows of those positions, when known; used only when made for this grid and a
  // layer of the raster's size (the triangles then visit the listed cells alone).
  const ProjectedCellWindows* cell_windows = nullptr;
  std::optional<InverseRasterLookup> inverse_grid;
  std::optional<FrameExtent> frame_extent;  // present on a projected map: the frame it shows
  // The x extent of one turn round the globe on a projected map whose x wraps (a plate carree's
  // 360), or 0: the triangles leave out a cell whose corners lie more than half of it apart in x
  // (it runs across the map's wrap meridian, behind the frame).
  double wrap_x = 0.0;
};

enum class MapRasterMethod : std::uint8_t {
  RgbaTriangles = 0,
  RgbaSampling = 1,
  InverseProjection = 2,
  ScalarTriangles = 3,
  DirectSampling = 4,
};

// The method the source selects (first match of the list above); its preconditions are not
// checked here.
MapRasterMethod choose_map_raster_method(const MapRasterSource& source) noexcept;

// The geometry an inverse-projected raster reads from a latitude/longitude grid:
//   lat0 = latitude of point 0, dlat = (latitude of the first point of the last row - lat0) / (ny - 1),
//   lon0 = longitude of point 0, dlon = longitude of point 1 - lon0 (brought into [-180, 180]).
// The grid wraps around the globe with period nx columns when | |dlon| nx - 360 | <= e, else
// with period nx - 1 when | |dlon| (nx - 1) - 360 | <= e, with e = max(1.5 |dlon|, 1e-6).
struct LatLonGridGeometry {
  double lat0 = 0.0;
  double dlat = 0.0;
  double lon0 = 0.0;
  double dlon = 0.0;
  std::optional<std::size_t> wrap_period;  // columns per 360 degrees; none when it does not wrap
  bool operator==(const LatLonGridGeometry&) const = default;
};

// None unless nx, ny >= 2, both arrays hold nx x ny points and dlat and dlon are finite with a
// magnitude of at least 1e-9.
std::optional<LatLonGridGeometry> latlon_grid_geometry(std::span<const double> latitudes,
                                                       std::span<const double> longitudes, std::size_t nx,
                                                       std::size_t ny) noexcept;

// The map raster of a map_width x map_height map rectangle. Never fails. Rows of the sampling
// and inverse methods run in parallel; the result does not depend on the thread count.
Canvas fill_map_raster(const LeveledColormap& colormap, const MapRasterSource& source, std::uint32_t map_width,
                       std::uint32_t map_height);

}  // namespace velmora_render
