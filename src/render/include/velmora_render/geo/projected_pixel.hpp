#pragma once
// Where a grid point falls inside the map rectangle.

#include <memory>
#include <vector>

namespace velmora_render {

// The map-local pixel position of one grid point (0 at the map rectangle's left and top edge,
// 64-bit floats), or an invalid entry for a point that cannot be drawn. A render's list holds
// one entry per grid point, row-major like the grid.
struct ProjectedPixel {
  bool valid = false;
  double px = 0.0;
  double py = 0.0;
  bool operator==(const ProjectedPixel&) const = default;
};

// One list per render, shared by the data layers, the chrome and the render pass's per-thread
// cache.
using ProjectedPixels = std::shared_ptr<const std::vector<ProjectedPixel>>;

}  // namespace velmora_render
