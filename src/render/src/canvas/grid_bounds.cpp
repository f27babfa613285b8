/*
 * Draws the rectangle between two projected x edges and two projected y edges as four anti-aliased
 * lines of the given width.
 */
#include "velmora_render/canvas/grid_bounds.hpp"

#include <cmath>

#include "velmora_render/canvas/draw.hpp"

namespace velmora_render {

bool draw_visible_projected_grid_bounds(Canvas& canvas, Rgba color, std::uint32_t width, double x0, double x1,
                                        double y0, double y1) noexcept {
  // Any NaN or infinite edge draws nothing and returns false; finite edges always return true.
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
  draw::draw_line_aa_width(canvas, color, width, x0, y0, x1, y0);
  draw::draw_line_aa_width(canvas, color, width, x1, y0, x1, y1);
  draw::draw_line_aa_width(canvas, color, width, x1, y1, x0, y1);
  draw::draw_line_aa_width(canvas, color, width, x0, y1, x0, y0);
  return true;
}

}  // namespace velmora_render
