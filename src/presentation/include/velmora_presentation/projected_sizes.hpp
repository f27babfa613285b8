#pragma once
// The projected maps of one model grid on one domain, one per output size, built once for the
// windowed products (the heavy compute domain's per-size maps).

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_presentation/prepared_context.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_map.hpp"

namespace velmora_presentation {

// For each requested (width, height) in order, skipping a zero side and a size already built:
// the frame aspect of a filled-meteorology map of that size (product_map_frame_aspect, the
// rectangle the map is drawn in) and
// build_projected_map_with_projection with the grid's latitudes and longitudes as 32-bit floats,
// its projection and the domain box. The first failure ends the operation with its error and
// drops the maps built so far.
tl::expected<PreparedProjectedContext, velmora_render::ProjectedMapError> build_projected_maps_for_sizes(
    std::span<const double> lat_deg, std::span<const double> lon_deg,
    const std::optional<velmora_core::GridProjection>& projection, const velmora_render::GeographicBounds& bounds,
    std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes);

}  // namespace velmora_presentation
