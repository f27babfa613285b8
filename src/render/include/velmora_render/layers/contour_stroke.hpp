#pragma once
// One contour segment, solid or dashed.
//
// Dashes are anchored to the canvas rather than to the segment: a segment from p0 in unit
// direction u starts the pattern at phase (p0 . u) modulo the period, so the consecutive
// collinear segments of one isoline continue a single pattern. For width w (pixels):
//   dash = clamp(7 w, 7, 18),  gap = clamp(4 w, 4, 12),  period = dash + gap.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render {

struct DashPattern {
  double dash = 7.0;
  double gap = 4.0;
};

// The dash and gap lengths (pixels) of a dashed stroke of this width.
constexpr DashPattern contour_dash_pattern(std::uint32_t width) noexcept {
  const double w = static_cast<double>(width);
  return {std::clamp(7.0 * w, 7.0, 18.0), std::clamp(4.0 * w, 4.0, 12.0)};
}

// Calls piece(t0, t1) for every dash of the segment (x0, y0)-(x1, y1) in order, t0 < t1 being
// distances from (x0, y0) along the segment. Nothing for a segment whose length is not finite
// or not above 0.
template <class Piece>
void for_each_contour_dash(double x0, double y0, double x1, double y1, std::uint32_t width, Piece&& piece) {
  const double length = std::hypot(x1 - x0, y1 - y0);
  if (!std::isfinite(length) || !(length > 0.0)) return;
  const double ux = (x1 - x0) / length;
  const double uy = (y1 - y0) / length;
  const DashPattern p = contour_dash_pattern(width);
  const double period = p.dash + p.gap;
  double phase = std::fmod(x0 * ux + y0 * uy, period);
  if (phase < 0.0) phase += period;
  double t = 0.0;
  if (p.dash > phase) {
    piece(0.0, std::min(p.dash - phase, length));
    t = (p.dash - phase) + p.gap;
  } else {
    t = period - phase;
  }
  // One dash per period (at least 11 pixels): the contour layers pass segments inside the map
  // rectangle, so a segment holds at most a few hundred dashes.
  for (; t < length; t += period) piece(t, std::min(t + p.dash, length));
}

// Draws the segment (canvas pixels) with draw_line_aa_width in `color` and `width`: one line
// when solid, one line per dash when dashed; pixels outside the clip rectangle, if any, are left.
void draw_contour_stroke(Canvas& canvas, Rgba color, std::uint32_t width, bool dashed, double x0, double y0, double x1,
                         double y1, const ClipRect& clip = {}) noexcept;

}  // namespace velmora_render
