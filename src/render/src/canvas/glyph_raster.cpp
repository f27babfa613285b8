/*
 * Works out the pixel box a glyph is drawn into, and turns a FreeType outline into one coverage
 * byte per pixel of that box. raster_box keeps small boxes whole and clips larger ones to the
 * canvas. rasterise_outline then scales and shifts the outline's points into the box's own
 * coordinates and has FreeType fill the caller's coverage buffer. The caller's points and coverage
 * vectors are resized on each call, so they can be reused from glyph to glyph.
 */
#include "velmora_render/canvas/glyph_raster.hpp"

#include <algorithm>
#include <cstddef>

#include "velmora_core/numeric.hpp"

namespace velmora_render::text {

using velmora_core::numeric::saturating_round;

// Boxes no larger than kWholeGlyphBoxSide on either side are returned whole, even where they leave
// the canvas. Larger boxes are clipped to the canvas, whose last pixel is width - 1 across and
// height - 1 down.
PixelBox raster_box(const PixelBox& glyph, std::int64_t canvas_width, std::int64_t canvas_height) noexcept {
  if (glyph.width() <= kWholeGlyphBoxSide && glyph.height() <= kWholeGlyphBoxSide) return glyph;
  return {std::max<std::int64_t>(glyph.x0, 0), std::min(glyph.x1, canvas_width - 1),
          std::max<std::int64_t>(glyph.y0, 0), std::min(glyph.y1, canvas_height - 1)};
}

bool rasterise_outline(FT_Library library, const FT_Outline& outline, double scale, double origin_x, double baseline,
                       const PixelBox& box, std::vector<unsigned char>& coverage, std::vector<FT_Vector>& points) {
  const auto w = static_cast<std::size_t>(box.width());
  const auto h = static_cast<std::size_t>(box.height());
  // The outline placed on the canvas in 26.6 pixels, then moved (exactly, in whole pixels) into
  // the box with y up from its bottom edge (the top of canvas row y1 + 1).
  points.resize(static_cast<std::size_t>(outline.n_points));
  const FT_Pos left = static_cast<FT_Pos>(box.x0) * 64;
  // Example: with box.y1 = 9 the bottom edge is at 640, so a point at canvas y 9.5 (608) becomes y
  // 32, half a pixel up from the box's bottom.
  const FT_Pos bottom = (static_cast<FT_Pos>(box.y1) + 1) * 64;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double px = origin_x + static_cast<double>(outline.points[i].x) * scale;
    // Canvas y grows downward while font units grow upward, so the scaled y is taken away from the
    // baseline.
    const double py = baseline - static_cast<double>(outline.points[i].y) * scale;
    points[i].x = saturating_round<FT_Pos>(px * 64.0) - left;
    points[i].y = bottom - saturating_round<FT_Pos>(py * 64.0);
  }
  FT_Outline placed = outline;
  placed.points = points.data();
  // The copy shares the source's contours and tags but reads this call's points, and clearing the
  // owner flag marks it as not owning any of those arrays.
  placed.flags &= ~FT_OUTLINE_OWNER;

  // The buffer starts all zero, so it holds only this outline's coverage.
  coverage.assign(w * h, 0);
  FT_Bitmap target{};
  target.rows = static_cast<unsigned int>(h);
  target.width = static_cast<unsigned int>(w);
  target.pitch = static_cast<int>(w);
  target.buffer = coverage.data();
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  // False when FreeType reports an error.
  return FT_Outline_Get_Bitmap(library, &placed, &target) == 0;
}

}  // namespace velmora_render::text
