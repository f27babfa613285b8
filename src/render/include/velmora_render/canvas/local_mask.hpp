#pragma once
// The local mask of the data layers: an RGBA image the size of the map rectangle whose
// non-zero alpha marks the map pixels where data may be drawn (the area that shows data).
// Linework, markers, place labels, barbs, streamlines and contours consult it so that nothing
// is drawn where the map shows no data.

#include "velmora_render/canvas/canvas.hpp"

namespace velmora_render {

using LocalMask = Canvas;

// Whether the map-local position (x, y) lies inside the mask: false for a non-finite
// coordinate; otherwise x and y are rounded half away from zero (saturating to signed 32-bit)
// and the pixel must lie inside the mask and have a non-zero alpha.
bool mask_contains_local_pixel(const LocalMask& mask, double x, double y) noexcept;

}  // namespace velmora_render
