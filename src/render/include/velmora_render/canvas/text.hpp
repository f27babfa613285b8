#pragma once
// Single lines of text on the RGBA canvas: measuring, drawing, line heights and tick labels.
//
// Text is drawn in the process-wide faces of fonts.hpp (the bold face for bold text when it
// loaded, otherwise the regular face) and falls back to the 8 x 8 bitmap font of
// bitmap_font.hpp when no face loaded at all. The first call of any of these operations
// loads the faces (once per process, see `fonts()`).
//
// Sizes: a scale step (1 = smallest) and a size factor pick the font's pixel size,
// base x s with s the factor clamped to [0.65, 2.0] and base = 12 + 4 (step - 1) for regular
// and 15 + 4 (step - 1) for bold text. `measure_text` and `draw_text_inner` treat step 0 as 1;
// `line_height` uses the step as given. The pixel size follows the bold flag even when the
// bold face is missing and the regular face stands in.
//
// Measuring and drawing lay glyphs out in memory (and the first call loads the faces): they may
// throw std::bad_alloc, which goes on up to the render's worker.

#include <cstdint>
#include <string>
#include <string_view>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render::text {

// The font's pixel size for a step (as given: 0 is not replaced here) and a size factor:
// base x clamp(size_factor, 0.65, 2.0) in 32-bit float arithmetic.
float font_pixel_size(std::uint32_t scale_step, bool bold, float size_factor) noexcept;

// Width in pixels of one line of UTF-8 text: the right edge of the pixel box of the last glyph
// that has one (never below 0); the advance position after the last glyph, rounded up, when
// no glyph has a box; 0 for an empty text. Bitmap font: 8 x n x the byte count.
std::uint32_t measure_text(std::string_view text, std::uint32_t scale_step, bool bold, float size_factor);

// Draws one line of UTF-8 text with its top-left corner at canvas pixel (x, y). Glyph coverage
// is blended over the canvas (the drawn pixels become opaque); the bitmap font paints solid
// blocks in the colour as given. Pixels outside the canvas, and outside the clip rectangle when
// there is one, are clipped; pixels inside it are drawn exactly as without the clip.
void draw_text_inner(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, Rgba colour,
                     std::uint32_t scale_step, bool bold, float size_factor, const ClipRect& clip = {});

// Line height in pixels: the face's scaled ascent - descent + line gap, rounded up, and at least
// the pixel size rounded up. Bitmap font: max(12, 8 x n).
std::uint32_t line_height(std::uint32_t scale_step, bool bold, float size_factor);

// Tick label of a value: integral values as whole numbers ("5", "-3", "0" for -0.0; values
// beyond the signed 64-bit range saturate), others with one decimal (correctly rounded, ties
// to even) and then trailing zeros and a trailing point removed ("2.5", "2.2" for 2.25, "0" for
// 0.04, "-0" for -0.04, "8" for 7.96). NaN gives "NaN".
std::string format_tick(double value);

}  // namespace velmora_render::text
