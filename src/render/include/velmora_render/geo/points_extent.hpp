#pragma once
// The extent of a grid's points as the texts that name a box beside a grid write it: render-maps'
// blocker of a domain off the grid and the point store's refusal of a box that selects no point.
#include <optional>
#include <span>
#include <string>

#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_render {

// The extent of a grid's finite points, from its coordinate lists (grid order; the shorter list
// decides): the smallest longitude/latitude box holding every one, latitudes lowest to highest,
// longitudes as the shorter of the two arcs measured in (-180, 180] and in [0, 360) (the first on
// a tie: a grid round the globe, or one on one side of both 0 and 180), written in (-180, 180].
// None when no point is finite.
std::optional<GeographicBounds> points_extent(std::span<const float> lat, std::span<const float> lon);
std::optional<GeographicBounds> points_extent(std::span<const double> lat, std::span<const double> lon);

// "{west},{east},{south},{north}", each with two decimals.
std::string bounds_text(const GeographicBounds& box);

}  // namespace velmora_render
