#pragma once
// Whether a domain's box meets the model grid at all. A box that misses the grid has nothing to
// draw: cropping would find no cell inside it and fall back to the whole grid, which would then
// be written under the domain's name. Each lane asks here before it draws a domain and, for a box
// that misses, blocks every map of the domain with the one text below instead.
//
// The grid's extent is the smallest longitude/latitude box holding every finite point: latitudes
// from the lowest to the highest, longitudes as the shorter of the two arcs measured in
// (-180, 180] and in [0, 360), so a grid across the antimeridian is not taken for a global one.
// The extent only names the grid in the blocker: a projected grid (Lambert, polar stereographic)
// leaves whole corners of its extent empty, so the box is tested against the grid's points. It
// meets the grid when it holds a grid point (velmora_render::GeographicBounds::contains: borders
// count, a box whose west lies east of its east crosses 180 degrees, longitudes compare wrapped,
// so periodic global grids on 0..360 and grids across 180 need no care). A box that holds none is
// blocked even when it lies between the points: every lane crops to the points in the box and,
// finding none, would draw the whole grid. A box that meets only part of the grid is drawn as
// before. VELMORA_PROJECTED_FRAME_SOURCE set to a native word (see
// velmora_presentation::projected_frame_source_from_text) is the operator's choice of the grid's
// whole frame for every map: no box is blocked then, and the whole grid is drawn as before.
#include <optional>
#include <span>
#include <string>

#include "velmora_core/grid.hpp"
#include "velmora_core/ids.hpp"
#include "velmora_presentation/domain_spec.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_products::common {

// The extent of the grid's finite points, or none when it has none. The second form reads
// coordinate lists of one point each (as a decoded volume keeps them; the shorter list decides).
std::optional<velmora_render::GeographicBounds> grid_extent(const velmora_core::LatLonGrid& grid);
std::optional<velmora_render::GeographicBounds> grid_extent(std::span<const double> lat_deg,
                                                            std::span<const double> lon_deg);

// None when the domain's box meets the grid (or the grid has no finite point, or the frame source
// is forced native); else the domain's blocker: "domain '{slug}' (bounds {w},{e},{s},{n}) does
// not overlap the {model} grid ({w},{e},{s},{n})", the second box the grid's extent, every number
// with two decimals, the model by its slug.
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const velmora_core::LatLonGrid& grid);
// The same for a grid given by its coordinate lists (as a decoded volume keeps them).
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           std::span<const double> lat_deg, std::span<const double> lon_deg);

}  // namespace velmora_products::common
