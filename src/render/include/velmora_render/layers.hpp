#pragma once
// The data layers of one render: everything inside the map rectangle that depends on the data
// (the filled field or RGBA imagery, linework, contours with labels and extrema, barbs and
// streamlines, markers and place labels), drawn between the static base and the chrome.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "velmora_render/canvas.hpp"
#include "velmora_render/layout.hpp"
#include "velmora_render/map_geometry.hpp"
#include "velmora_render/render_opts.hpp"
#include "velmora_render/render_pass.hpp"

namespace velmora_render {

// What the layer stage reports: its stage durations, the rectangle the data was clipped to
// (map-local x0, x1, y0, y1) and whether a projection clip mask was used.
struct LayerTiming {
  Millis rasterize_ms = 0;
  Millis raster_blit_ms = 0;
  Millis linework_ms = 0;
  Millis contour_ms = 0;
  Millis barb_ms = 0;
  Millis outside_frame_clear_ms = 0;
  std::optional<std::array<std::uint32_t, 4>> domain_clip_rect;
  bool projection_clip_mask_present = false;
};

// Draws the data layers onto the canvas. values: the base field (nx x ny, row-major); pixels:
// the projected pixel list (absent: grid positions map linearly onto the map rectangle);
// inset: the frame inset (map-local); data_rect: the canvas rectangle the layers are clipped
// to; background: the canvas colour. Never fails: non-finite values and positions off the map
// leave pixels undrawn.
LayerTiming draw_variable_layers(Canvas& canvas, std::span<const double> values, std::size_t ny, std::size_t nx,
                                 const RenderOpts& opts, const MapLayout& layout, const ProjectedPixels& pixels,
                                 const std::optional<InsetRect>& inset, const ClipRect& data_rect, Rgba background);

}  // namespace velmora_render
