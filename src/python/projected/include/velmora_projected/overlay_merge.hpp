#pragma once
// Merging the overlay render of a projected map over its base render. Both are 8-bit RGBA
// canvases laid out alike (same size, same map rectangle); only the map rectangle of the
// overlay is merged, so its chrome never reaches the base map's titles or colour bar.
//
//   strip_overlay_background  every pixel with (255 - R) + (255 - G) + (255 - B) below 7
//                             (white and near white, whatever its alpha) becomes (0, 0, 0, 0);
//                             with the overlay drawn also without its contour layer, the pixels
//                             the contour layer changed are kept whatever their colour
//   alpha_composite           "over" of non-premultiplied RGBA in 32-bit floats: with
//                             ao = overlay A / 255 (a pixel with ao <= 0 leaves the base as it
//                             is) and ab = base A / 255, out = ab (1 - ao) + ao; each colour
//                             channel becomes ((base c / 255) ab (1 - ao) + (overlay c / 255) ao)
//                             / out x 255 (0 when out is 0), alpha out x 255; every result
//                             rounded half away from zero and clamped to 0..255.

#include <cstdint>

#include "velmora_projected/reports.hpp"
#include "velmora_render/canvas/canvas.hpp"

namespace velmora_projected {

void strip_overlay_background(velmora_render::Canvas& image) noexcept;

// The same strip, except for the pixels that the overlay's contour layer drew: those where
// `image` differs in any channel from `without_contours`, the same overlay drawn alike without
// its contour layer (images of different sizes: every pixel is stripped as above). The contour
// lines, the labels' white halos and the extrema marks so stay whole; a pixel that the contour
// layer left as the fill drew it is stripped as before.
void strip_overlay_background(velmora_render::Canvas& image, const velmora_render::Canvas& without_contours) noexcept;

// Over the pixels inside `region` (ends exclusive) that both images have; each image is
// indexed with its own row length.
void alpha_composite(velmora_render::Canvas& base, const velmora_render::Canvas& overlay,
                     const PixelBounds& region) noexcept;

// One pixel of the composite (base first), as above.
velmora_render::Rgba composite_pixel(velmora_render::Rgba base, velmora_render::Rgba overlay) noexcept;

}  // namespace velmora_projected
