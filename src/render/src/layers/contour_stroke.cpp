/*
 * Draws one contour segment in the given colour and width: a solid segment as a single
 * anti-aliased line, a dashed one as one such line per dash, mapping each dash's distances t0..t1
 * along the segment onto points via its unit direction.
 */
#include "velmora_render/layers/contour_stroke.hpp"

#include "velmora_render/canvas/draw.hpp"

namespace velmora_render {

void draw_contour_stroke(Canvas& canvas, Rgba color, std::uint32_t width, bool dashed, double x0, double y0, double x1,
                         double y1, const ClipRect& clip) noexcept {
  if (!dashed) {
    draw::draw_line_aa_width(canvas, color, width, x0, y0, x1, y1, clip);
    return;
  }
  const double length = std::hypot(x1 - x0, y1 - y0);
  for_each_contour_dash(x0, y0, x1, y1, width, [&](double t0, double t1) noexcept {
    const double ux = (x1 - x0) / length;
    const double uy = (y1 - y0) / length;
    draw::draw_line_aa_width(canvas, color, width, x0 + ux * t0, y0 + uy * t0, x0 + ux * t1, y0 + uy * t1, clip);
  });
}

}  // namespace velmora_render
