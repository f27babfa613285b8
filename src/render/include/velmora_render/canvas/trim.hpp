#pragma once
// The two canvas adjustments of the save path, judged against the background colour: a pixel
// matches the background when |dr| + |dg| + |db| + |da| <= 6 (8-bit channel differences).
// Both return a new canvas and never change their input; a canvas whose byte count is not
// width x height x 4 comes back unchanged.

#include <cstdint>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

// Summed channel differences of at most this many count as the background.
inline constexpr int kBackgroundTolerance = 6;

// Whether every pixel of row `row` matches the background (false for a row off the canvas).
// Stops at the first pixel that does not.
bool row_is_canvas_background(const Canvas& canvas, std::uint32_t row, Rgba background) noexcept;

// Removes the background rows above and below the content, keeping two rows of margin on each
// side where the canvas has them. A canvas of at most 2 rows, one without content and one
// where nothing would be cut come back unchanged.
Canvas trim_vertical_canvas_whitespace(const Canvas& canvas, Rgba background);

// Shifts the content sideways so that its left and right margins differ by at most one pixel.
// Content pixels have alpha above 6 and do not match the background; only they are copied,
// by (right margin - left margin) / 2 columns (truncated toward zero), onto a canvas filled
// with the background; everything else becomes background. A canvas at most 2 pixels wide,
// without rows, without content or already centred comes back unchanged. (The map renderer does
// not use it: a shift by the content's width would move a map's frame with its labels.)
Canvas center_horizontal_canvas_content(const Canvas& canvas, Rgba background);

// VELMORA_TRIM_VERTICAL_WHITESPACE, read at every call: true only for "1", "true", "yes" or
// "on" (trimmed, any case); default off.
bool trim_vertical_whitespace_requested();

}  // namespace velmora_render
