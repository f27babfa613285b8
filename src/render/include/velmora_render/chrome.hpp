#pragma once
// The chrome of one render: the title and subtitle rows, the map border and domain frame, the
// outline of the projected domain and the colour bar with its ticks and labels, drawn around
// the map after the data layers.

#include <array>
#include <cstdint>
#include <optional>

#include "velmora_render/canvas.hpp"
#include "velmora_render/layout.hpp"
#include "velmora_render/render_opts.hpp"
#include "velmora_render/render_pass.hpp"

namespace velmora_render {

struct ChromeTiming {
  Millis chrome_ms = 0;    // title area, titles, borders
  Millis colorbar_ms = 0;  // the colour bar
};

// Draws the chrome for the layout and options. pixels: the projected pixel list (may be
// absent); inset: the frame inset; domain_clip_rect: the data layers' clip rectangle
// (map-local x0, x1, y0, y1); projection_clip_mask: whether the layers used a clip mask.
ChromeTiming draw_chrome_and_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                                      const ProjectedPixels& pixels, const std::optional<InsetRect>& inset,
                                      const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect,
                                      bool projection_clip_mask);

}  // namespace velmora_render
