#pragma once
// Projected lines and polygons of a render request: the basemap linework and areas of a
// projected map (and the isolines and filled bands of contour geometry), in projected map
// coordinates, each with its colour and the role the presentation styles it by.

#include <cstdint>
#include <utility>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/roles.hpp"

namespace velmora_render {

// A point in projected map coordinates: (x, y).
using ProjectedPoint = std::pair<double, double>;

// One projected line (a basemap line holds at least two points).
struct ProjectedLineOverlay {
  std::vector<ProjectedPoint> points;
  Rgba color;
  std::uint32_t width = 1;  // pixels
  LineRole role = LineRole::Generic;
  bool operator==(const ProjectedLineOverlay&) const = default;
};

// One projected polygon layer: all its rings are filled together (even-odd), in one colour.
struct ProjectedPolygonFill {
  std::vector<std::vector<ProjectedPoint>> rings;
  Rgba color;
  PolygonRole role = PolygonRole::Generic;
  bool operator==(const ProjectedPolygonFill&) const = default;
};

}  // namespace velmora_render
