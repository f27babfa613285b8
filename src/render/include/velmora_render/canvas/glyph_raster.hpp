#pragma once
// Rasterising one glyph outline into per-pixel coverage with FreeType, shared by the map
// renderer's text and the sounding image's text. This header includes FreeType's: include it
// only from the few sources that draw text.
//
// The outline, in font units with y up, is scaled by `scale` pixels per unit and placed with
// its origin at canvas pixel (origin_x, baseline), y down, in FreeType's 26.6 fixed point (each
// point rounded to the nearest 1/64 pixel), then moved by whole pixels into the raster box, so
// the coverage of a pixel does not depend on which box it is computed in.

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render::text {

// Pixels x0..x1 by y0..y1 of a canvas, inclusive; they may reach off the canvas.
using PixelBox = PixelRect<std::int64_t>;

// Glyph boxes up to this many pixels a side are rasterised whole; larger ones (only at absurd
// sizes) only where they meet the canvas, which keeps the coverage buffer bounded by the canvas.
inline constexpr std::int64_t kWholeGlyphBoxSide = 2048;

// The box a glyph with pixel box `glyph` is rasterised over on a canvas_width x canvas_height
// canvas: the whole box, or for a box wider or taller than kWholeGlyphBoxSide its part on the
// canvas (possibly empty).
PixelBox raster_box(const PixelBox& glyph, std::int64_t canvas_width, std::int64_t canvas_height) noexcept;

// Rasterises the outline over `box` into `coverage` (row-major, box.width() x box.height()
// values 0..255, FreeType's anti-aliased area coverage). `points` is scratch reused between
// calls. False, with the coverage all 0, when FreeType refuses the outline (coordinates beyond
// its range at absurd sizes). The box must not be empty.
bool rasterise_outline(FT_Library library, const FT_Outline& outline, double scale, double origin_x, double baseline,
                       const PixelBox& box, std::vector<unsigned char>& coverage, std::vector<FT_Vector>& points);

}  // namespace velmora_render::text
