#pragma once
// Antialiased lines, polylines, discs and rings on the RGBA canvas.
//
// One coverage model serves every primitive: a pixel's coverage is clamp(e - d, 0, 1), where
// d is the distance from the pixel centre (x + 0.5, y + 0.5) to the shape's centre line or
// centre and e the shape's edge term. The pixel alpha is round(coverage x colour alpha), half
// away from zero; 0 leaves the pixel alone, 255 sets the colour, anything else blends each of
// r, g, b as round(destination x (1 - f) + colour x f) with f = alpha / 255. Every pixel that
// is drawn ends opaque (alpha 255), so overlapping draws blend twice.
//
// Coordinates are canvas pixels; widths are whole pixels. The primitives never fail: non-
// finite coordinates, a radius that is not a finite positive number and a fully transparent
// colour draw nothing, and pixels off the canvas are clipped. Each primitive clips its pixel
// box to the canvas before it loops, so its cost is bounded by the canvas size whatever the
// width or radius.
//
// Every primitive takes an optional clip rectangle of canvas pixels (ClipRect, inclusive): a
// clip rectangle narrows the pixel box further, so no pixel outside it is touched, while every
// pixel inside it gets exactly the value the unclipped primitive gives (coverage is computed
// per pixel, independent of the box). The data layers of a map draw through the clip of the
// map rectangle, so a line that runs past the map edge is cut at the edge pixel by pixel and
// never reaches the titles or the colour bar around the map.

#include <cstdint>
#include <span>
#include <utility>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render::draw {

// The canvas pixels a clip lets through: columns x0..x1 and rows y0..y1, inclusive; empty when
// a first exceeds its last. No clip rectangle lets the whole canvas through, a rectangle the
// part of it that lies on the canvas.
using PixelWindow = PixelRect<std::int64_t>;
PixelWindow clip_window(const Canvas& canvas, const ClipRect& clip) noexcept;

// One segment with round end caps of radius max(width, 1) / 2 (width 0 draws as 1).
// Edge term: half width + 0.5.
void draw_line_aa_width(Canvas& canvas, Rgba color, std::uint32_t width, double x0, double y0, double x1, double y1,
                        const ClipRect& clip = {}) noexcept;

// draw_line_aa_width between each pair of consecutive points; fewer than two points draw
// nothing. Shared end points are blended once per segment.
void draw_polyline_aa(Canvas& canvas, std::span<const std::pair<double, double>> points, Rgba color,
                      std::uint32_t width, const ClipRect& clip = {}) noexcept;

// A filled disc; edge term radius + 0.5.
void draw_circle_fill_aa(Canvas& canvas, Rgba color, double cx, double cy, double radius,
                         const ClipRect& clip = {}) noexcept;

// A filled triangle; coverage clamp(0.5 + d, 0, 1), d the signed distance from the pixel
// centre to the nearest of the three edge lines (positive inside), so the edges are
// antialiased like a line's. A degenerate triangle (twice its area at most 1e-12) draws nothing.
void draw_triangle_fill_aa(Canvas& canvas, Rgba color, double x0, double y0, double x1, double y1, double x2, double y2,
                           const ClipRect& clip = {}) noexcept;

// A ring centred on the circle of `radius`: coverage clamp(width / 2 + 0.5 - |d - radius|, 0, 1),
// so width 0 leaves a faint hairline of coverage at most 0.5.
void draw_circle_stroke_aa(Canvas& canvas, Rgba color, std::uint32_t width, double cx, double cy, double radius,
                           const ClipRect& clip = {}) noexcept;

// The pixel alpha of a coverage: round(min(coverage, 1) x color_alpha), half away from zero;
// coverage <= 0 or NaN gives 0.
std::uint8_t coverage_alpha(double coverage, std::uint8_t color_alpha) noexcept;

// Blends one pixel with the pixel alpha `alpha` (0 leaves it, 255 replaces it); the pixel ends
// opaque. Pixels outside the canvas are ignored. The primitives' common last step.
void blend_pixel(Canvas& canvas, std::int64_t x, std::int64_t y, Rgba color, std::uint8_t alpha) noexcept;

}  // namespace velmora_render::draw
