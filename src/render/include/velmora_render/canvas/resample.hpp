#pragma once
// The two image operations after a supersampled render: the Lanczos3 shrink back to the
// output size and the optional sharpening.
//
// Both are separable or local filters over the RGBA bytes, each channel on its own (no
// premultiplied alpha). Rows are independent, so both run as data-parallel loops on the
// process-wide pool, isolated from the caller's other tasks; every output byte is computed by
// the same arithmetic in the same order whatever the thread count.

#include <cstdint>

#include "velmora_render/canvas/canvas.hpp"

namespace velmora_render {

// Resizes the canvas to width x height with a Lanczos3 filter (3 lobes, widened by the shrink
// ratio when shrinking): the vertical pass first, then the horizontal one, in floating point;
// each channel is then clamped to 0..255 and taken to the nearest integer (halves away from
// zero). Weights per output position (the standard separable resampler's):
//   scale = in / out, filterscale = max(scale, 1), support = 3 x filterscale,
//   center = (o + 0.5) x scale, taps i from trunc(center - support + 0.5) (at least 0) up to
//   trunc(center + support + 0.5) (at most in, exclusive),
//   w_i = L((i - center + 0.5) / filterscale), L(x) = sinc(x) sinc(x / 3) for |x| < 3, else 0,
//   normalised to sum 1 (when the sum is not 0).
// An empty source or a zero target side gives a fully transparent canvas of the target size; a
// source already of the target size is copied unchanged.
Canvas resize_lanczos3(const Canvas& source, std::uint32_t width, std::uint32_t height);

// The sharpened canvas: for every pixel off the outermost rows and columns, each of the four
// channels becomes 1.88 x centre - 0.22 x (up + down + left + right), clamped to 0..255 and
// truncated. The value is computed exactly, as (188 c - 22 (u + d + l + r)) / 100 in integers,
// so a flat area keeps its value (binary floating point would give 1.88 x 5 - 0.88 x 5 just
// below 5 and truncate it to 4). The outermost rows and columns become (0, 0, 0, 0); a canvas
// of width or height 2 or less becomes fully transparent.
Canvas sharpen_canvas(const Canvas& source);

}  // namespace velmora_render
