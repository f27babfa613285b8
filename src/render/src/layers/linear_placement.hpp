#pragma once
// The linear placement of a plain grid on the map rectangle, map-local (private to the line
// layers): column k at k / max(nx - 1, 1) x (width - 1), row k at (1 - k / max(ny - 1, 1)) x
// (height - 1), grid row 0 at the bottom; width - 1 and height - 1 are 0 for an empty side.

#include <algorithm>
#include <cstddef>

#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/grid_position.hpp"

namespace velmora_render {

inline PixelPoint linear_grid_pixel(std::size_t nx, std::size_t ny, const MapRect& map, double gx, double gy) noexcept {
  const double w1 = map.width() > 0 ? static_cast<double>(map.width()) - 1.0 : 0.0;
  const double h1 = map.height() > 0 ? static_cast<double>(map.height()) - 1.0 : 0.0;
  const double cols = static_cast<double>(std::max<std::size_t>(nx, 2) - 1);
  const double rows = static_cast<double>(std::max<std::size_t>(ny, 2) - 1);
  return {gx / cols * w1, (1.0 - gy / rows) * h1};
}

}  // namespace velmora_render
