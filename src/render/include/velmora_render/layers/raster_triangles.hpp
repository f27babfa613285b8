#pragma once
// Projected raster triangles and edge feathering.
//
// On a projected map a grid cell is an arbitrary quadrilateral in pixel space, so a filled
// field (or an RGBA image grid) is drawn as two triangles per cell into a transparent raster
// layer the size of the map rectangle, and the layer's outer edge is then softened. The layer
// is a Canvas whose pixels start as (0, 0, 0, 0); coordinates are map-local pixels (0 at the
// layer's left and top edge, pixel (c, r) sampled at its centre (c + 0.5, r + 0.5)).
//
// Both rasterisers touch only the triangle's bounding box clamped to the layer and allocate
// nothing. A pixel belongs to a triangle when all three barycentric weights of its centre are
// at least -1e-6, whatever the winding, so the pixels of a shared edge belong to both
// triangles; a pixel is overwritten, not blended, and the later triangle wins.

#include <cstdint>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render {

// Alpha that feathering leaves on the pixels at the edge of the filled area.
inline constexpr std::uint8_t kFeatherEdgeAlpha = 216;

// One scalar triangle: each pixel inside gets the colour map's colour of the value
// interpolated barycentrically (w0 v0 + w1 v1 + w2 v2). Nothing is drawn when a value or a
// coordinate is not finite or the doubled area |D| is below 1e-9; a pixel whose value is NaN,
// below the threshold or has no colour (LeveledColormap::color_for_value) is left as it was.
void rasterize_triangle(Canvas& raster, const LeveledColormap& colormap, double x0, double y0, double value0, double x1,
                        double y1, double value1, double x2, double y2, double value2) noexcept;

// One RGBA triangle: each channel of each pixel inside is interpolated barycentrically,
// rounded half away from zero and clamped to 0-255; a result with alpha 0 is not written.
// Nothing is drawn when all three colours have alpha 0 or the triangle is degenerate.
void rasterize_rgba_triangle(Canvas& raster, Rgba color0, Rgba color1, Rgba color2, double x0, double y0, double x1,
                             double y1, double x2, double y2) noexcept;

// A window of the layer's pixels: columns x0 .. x1 and rows y0 .. y1, inclusive.
using RasterWindow = PixelRect<std::uint32_t>;

// The two rasterisers limited to a window: each pixel inside the window gets exactly what the
// unlimited call gives it, each pixel outside is left as it was. A caller that knows which
// pixel centres a triangle can reach passes their window and saves testing the rest of the
// bounding box.
// The scalar one looks its colours up through a LeveledColorLookup of the colour map (the
// same colours, found faster for a run of triangles).
void rasterize_triangle_within(Canvas& raster, const RasterWindow& window, const LeveledColorLookup& colors, double x0,
                               double y0, double value0, double x1, double y1, double value1, double x2, double y2,
                               double value2) noexcept;
void rasterize_rgba_triangle_within(Canvas& raster, const RasterWindow& window, Rgba color0, Rgba color1, Rgba color2,
                                    double x0, double y0, double x1, double y1, double x2, double y2) noexcept;

// One pixel a triangle covers, with its barycentric weights, and a caller's tag.
struct TrianglePixel {
  std::uint32_t offset = 0;  // row x layer width + column
  std::uint32_t tag = 0;
  double w0 = 0.0;
  double w1 = 0.0;
  double w2 = 0.0;
};

// Appends the pixels of the window that the window-limited rasterisers paint for the triangle
// on a width x height layer (the inside test depends only on the positions), in their order,
// with their weights: each gets w0 v0 + w1 v1 + w2 v2 of its values (or of its colours). None
// when a coordinate is not finite, the triangle is degenerate or misses the window.
void append_triangle_pixels_within(std::uint32_t width, std::uint32_t height, const RasterWindow& window, double x0,
                                   double y0, double x1, double y1, double x2, double y2, std::uint32_t tag,
                                   std::vector<TrianglePixel>& out);

// Softens the edge of the filled area in place: a pixel with non-zero alpha whose 3 x 3
// neighbourhood reaches outside the layer or holds a pixel with alpha 0 (judged on the layer
// as it was before the pass) keeps its colour with alpha min(alpha, 216). Layers narrower or
// lower than 2 pixels are left unchanged.
void feather_projected_raster_edges(Canvas& raster);

}  // namespace velmora_render
