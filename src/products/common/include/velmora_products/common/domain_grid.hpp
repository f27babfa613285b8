#pragma once
// Whether a domain's box meets the model grid at all. A box that misses the grid has nothing to
// draw: cropping would find no cell inside it and fall back to the whole grid, which would then
// be written under the domain's name. Each lane asks here before it draws a domain and, for a box
// that misses, blocks every map of the domain with the one text below instead.
//
// The grid's extent is the smallest longitude/latitude box holding every finite point: latitudes
// from the lowest to the highest, longitudes as the shorter of the two arcs measured in
// (-180, 180] and in [0, 360), so a grid across the antimeridian is not taken for a global one.
// The domain's box meets the extent as velmora_presentation::boxes_overlap has it (touching
// counts; a box whose west lies east of its east crosses 180 degrees). A box that meets only part
// of the grid is drawn as before. VELMORA_PROJECTED_FRAME_SOURCE set to a native word (see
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

// None when the domain's box meets the grid's extent (or there is no extent, or the frame source
// is forced native); else the domain's blocker: "domain '{slug}' (bounds {w},{e},{s},{n}) does
// not overlap the {model} grid ({w},{e},{s},{n})", every number with two decimals, the model by
// its slug.
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const std::optional<velmora_render::GeographicBounds>& extent);
// The same for the grid's extent.
std::optional<std::string> domain_off_grid(velmora_core::ModelId model, const velmora_presentation::DomainSpec& domain,
                                           const velmora_core::LatLonGrid& grid);

}  // namespace velmora_products::common
