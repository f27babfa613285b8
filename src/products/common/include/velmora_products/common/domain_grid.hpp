#pragma once
// Whether a domain's box meets the model grid at all. A box that misses the grid has nothing to
// draw: cropping would find no cell inside it and fall back to the whole grid, which would then
// be written under the domain's name. Each lane asks here before it draws a domain and, for a box
// that misses, blocks every map of the domain with the one text below instead.
//
// What a lane draws of a box, decided once here for every lane (box_cells): the grid points in
// the box (velmora_render::GeographicBounds::contains: borders count, a box whose west lies east
// of its east crosses 180 degrees, longitudes compare wrapped, a box 359 degrees wide or more
// holds every longitude, so grids on 0..360 and across 180 need no care); a box between the
// points, the corners of the grid cells across it (a cell: four neighbouring points, taken as a
// quadrilateral in longitude east of the box's centre and latitude; on a grid whose columns go
// once round the globe, also the cells between its last column and its first). Every lane crops
// to these cells (plus its margin) and grows its cut to what its frame shows.
//
// The blocker (domain_off_grid): a box that meets no cell is off the grid and blocked with the
// off-grid text, which names the grid's extent: the smallest longitude/latitude box holding every
// finite point (latitudes lowest to highest, longitudes as the shorter of the two arcs measured
// in (-180, 180] and in [0, 360)); a projected grid (Lambert, polar stereographic) leaves whole
// corners of its extent empty, where a box meets no cell. A box that holds a point is drawn. A box
// inside the grid but between its points is drawn when its map shows data: a grid framed on its
// own projection draws the cells across the box; a map framed on the box (a latitude/longitude
// grid) shows what its frame, the box fitted to the canvas, holds, and a frame that holds no grid
// point is blocked with the text that says so and gives the spacing of the points there.
// VELMORA_PROJECTED_FRAME_SOURCE set to a native word (see
// velmora_presentation::projected_frame_source_from_text) is the operator's choice of the grid's
// whole frame for every map: no box is blocked then, and the whole grid is drawn as before.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_products/common/frame_window.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_products::common {

// The extent of the grid's finite points, or none when it has none. The second form reads
// coordinate lists of one point each (as a decoded volume keeps them; the shorter list decides).
std::optional<velmora_render::GeographicBounds> grid_extent(const velmora_core::LatLonGrid& grid);
std::optional<velmora_render::GeographicBounds> grid_extent(std::span<const double> lat_deg,
                                                            std::span<const double> lon_deg);

// The points a lane keeps for a box (see above) of an nx x ny grid given by its coordinate
// lists (grid order): the marked points (none marked: the box meets no cell), the grid columns
// among them, whether they are the corners of the cells across a box that holds no point, and
// then the largest longitude or latitude extent of those cells (degrees).
struct BoxCells {
  InsideCells inside;
  std::vector<std::uint8_t> columns;
  bool covering = false;
  double spacing_deg = 0.0;
};
BoxCells box_cells(const velmora_render::GeographicBounds& box, std::span<const float> lat, std::span<const float> lon,
                   std::size_t nx, std::size_t ny);
BoxCells box_cells(const velmora_render::GeographicBounds& box, std::span<const double> lat,
                   std::span<const double> lon, std::size_t nx, std::size_t ny);

// The cells of box_cells padded by `pad_cells` (InsideCells::padded), or none when the box
// meets no cell.
std::optional<velmora_volumes::GridCropWindow> box_cells_window(const velmora_core::LatLonGrid& grid,
                                                                const velmora_render::GeographicBounds& box,
                                                                std::uint64_t pad_cells);

// None when the lane has something to draw of the domain's box (see above; `native` the grid's
// projection, `aspect` the map frame's width / height) or the grid has no finite point or the
// frame source is forced native; else the domain's blocker. Off the grid: "domain '{slug}'
// (bounds {w},{e},{s},{n}) does not overlap the {model} grid ({w},{e},{s},{n})", the second box
// the grid's extent. Between the points of a grid framed on the box, with none in the frame:
// "domain '{slug}' (bounds {w},{e},{s},{n}) lies inside the {model} grid but its map would show
// no grid point: the points lie {d} degrees apart there; give a box larger than that". Every
// number with two decimals, the model by its slug.
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const velmora_core::LatLonGrid& grid,
                                           const std::optional<velmora_core::GridProjection>& native, double aspect);
// The same for a grid given by its coordinate lists (as a decoded volume keeps them).
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           std::span<const double> lat_deg, std::span<const double> lon_deg,
                                           std::size_t nx, std::size_t ny,
                                           const std::optional<velmora_core::GridProjection>& native, double aspect);

}  // namespace velmora_products::common
