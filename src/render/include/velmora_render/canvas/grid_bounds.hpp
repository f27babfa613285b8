#pragma once
// The outline the chrome draws around the visible extent of a projected grid.

#include <cstdint>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

// Four antialiased lines of `width` pixels around the rectangle with corners (x0, y0) and
// (x1, y1), canvas pixels, clockwise from (x0, y0): top, right, bottom, left. Draws nothing and
// returns false when a corner coordinate is not finite; true otherwise.
bool draw_visible_projected_grid_bounds(Canvas& canvas, Rgba color, std::uint32_t width, double x0, double x1,
                                        double y0, double y1) noexcept;

}  // namespace velmora_render
