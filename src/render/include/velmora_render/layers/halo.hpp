#pragma once
// Light halos under the dark overlays that cross dark fills.
//
// Barbs, isolines and basemap lines are drawn near-black; over the dark end of a palette (the
// dry browns of upper-level relative humidity, the low end of precipitable water) they vanish.
// Where the fill under an overlay is darker than a luma of 0.35, the overlay is first drawn two
// pixels wider in a light colour, so a 1-pixel halo stands on each side of it; over lighter
// fills nothing changes.
//
// Luma: 0.2126 R + 0.7152 G + 0.0722 B of the 8-bit values, over 255 (the Rec. 709 weights on
// the encoded values, which follow perceived lightness closely enough to tell a fill that
// swallows black ink from one that does not). The fill is the map raster of the base field,
// read before it is blitted: basemap lines and other overlays already on the canvas never count
// as fill, and pixels the raster leaves empty or mostly transparent (alpha below 128) are no
// fill at all. An overlay piece (a line segment, a barb's staff) is over a dark fill when the
// mean luma of its two ends and its midpoint, over those of the three that lie on fill, is
// below 0.35.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/contour_stage.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

inline constexpr double kDarkFillLuma = 0.35;
// The halo of an opaque overlay (barbs, isolines); a translucent overlay's halo is fainter (see
// halo_color), so that a faint basemap line does not turn into a bright band.
inline constexpr Rgba kOverlayHalo{250, 250, 250, 120};

// The luma of an 8-bit colour, 0 (black) to 1 (white).
double fill_luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept;

// kOverlayHalo with its alpha scaled by the square of the overlay colour's alpha fraction
// (a / 255)^2, rounded half up: 120 for an opaque overlay, 47 for a line of alpha 160.
Rgba halo_color(Rgba overlay) noexcept;

// The width of a halo stroke: the overlay's width (at least 1) plus 2, saturating.
std::uint32_t halo_width(std::uint32_t width) noexcept;

// The base field's map raster, asked where it is dark.
class DarkFill {
 public:
  // The raster (map-local, the map rectangle's size) with the map's canvas origin; none when no
  // pixel of it is a dark fill, so that maps without dark fills skip every halo at once. The
  // raster must outlive the result.
  static std::optional<DarkFill> of(const Canvas& raster, std::uint32_t map_x, std::uint32_t map_y);

  // The luma of the fill under a canvas position, or none where there is no fill.
  std::optional<double> luma_at(double canvas_x, double canvas_y) const noexcept;
  // Whether the piece from (x0, y0) to (x1, y1) (canvas pixels; a point when both ends are one)
  // lies over a dark fill: the rule at the top of this header.
  bool dark_along(double x0, double y0, double x1, double y1) const noexcept;

 private:
  DarkFill(const Canvas& raster, std::uint32_t map_x, std::uint32_t map_y) noexcept
      : raster_(&raster), map_x_(map_x), map_y_(map_y) {}
  const Canvas* raster_;
  std::uint32_t map_x_;
  std::uint32_t map_y_;
};

// Halo strokes of one colour gathered on a coverage layer the canvas's size, then blended onto
// the canvas at once: each pixel takes the halo once, at the largest coverage any stroke gives
// it, so the joints of a polyline and the crossing strokes of a barb show no brighter beads.
// Coverage follows the drawing primitives' model (draw.hpp). The layer is made on first use and
// cleared after every blend.
class HaloLayer {
 public:
  explicit HaloLayer(const Canvas& canvas) noexcept : width_(canvas.width), height_(canvas.height) {}
  // A stroke halo_width(width) wide with round caps, as draw_line_aa_width covers it.
  void line(double x0, double y0, double x1, double y1, std::uint32_t width, const ClipRect& clip);
  // A disc of the radius, as draw_circle_fill_aa covers it.
  void disc(double cx, double cy, double radius, const ClipRect& clip);
  // Blends `halo` onto the canvas with each pixel's coverage (pixel alpha round(coverage x halo
  // alpha)) and clears the layer; nothing when nothing was gathered.
  void blend_onto(Canvas& canvas, Rgba halo);

 private:
  // Raises the coverage of the pixels of the box (clipped to the layer and the clip) to
  // coverage(pixel centre x, y) where that is larger.
  template <class Coverage>
  void cover(double x_min, double x_max, double y_min, double y_max, const ClipRect& clip, Coverage coverage);
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> coverage_;  // one byte per pixel, 0 to 255
  // The covered pixels lie in columns x0..x1 and rows y0..y1 (empty when x0 > x1).
  std::int64_t x0_ = 1, x1_ = 0, y0_ = 1, y1_ = 0;
};

// The halos of the contour layers' segments that lie over dark fills (every level, the same
// segments, mask rule and dash pattern as the contours themselves), drawn before the contours.
// bins: as for draw_contour_overlays (one per overlay, or empty to make them here).
void draw_contour_halos(Canvas& canvas, const MapLayout& layout, std::span<const overlay::ContourOverlay> overlays,
                        const std::vector<ProjectedPixel>* pixels, const LocalMask* mask, const ClipRect& clip,
                        const DarkFill& fill, std::span<const ContourCellBins> bins = {});

}  // namespace velmora_render
