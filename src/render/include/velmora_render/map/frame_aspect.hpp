#pragma once
// The shape of the map rectangle a render will have, so that products can fit their projected
// maps to it before rendering: the layout of the canvas under the plot style of
// VELMORA_PLOT_STYLE (read at each call) and the visual mode's presentation.

#include <cstdint>

#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {

struct MapFrameAspect {
  std::uint32_t height = 1;  // map frame height in pixels, at least 1
  double ratio = 1.0;        // map frame width / height
  bool operator==(const MapFrameAspect&) const = default;
};

// compute_layout's map rectangle for the mode's presentation; changes nothing, never fails.
MapFrameAspect map_frame_aspect_ratio_for_mode_with_chrome_scale(ProductVisualMode mode, std::uint32_t canvas_width,
                                                                 std::uint32_t canvas_height, bool colorbar,
                                                                 bool title_text, const ChromeScale& chrome_scale);

// The same with a domain frame: when the colour bar is below the map and the domain frame is
// on, the map height stops at colorbar_y - label_height - 6 x text_scale (each subtraction
// stopping at 0), so the frame's labels keep clear of the colour bar.
MapFrameAspect map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
    ProductVisualMode mode, std::uint32_t canvas_width, std::uint32_t canvas_height, bool colorbar, bool title_text,
    bool domain_frame, const ChromeScale& chrome_scale);

// Both for a given presentation (the functions above pass the environment's plot style).
MapFrameAspect map_frame_aspect_for_presentation(const RenderPresentation& presentation, std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height, bool colorbar, bool title_text,
                                                 bool domain_frame, const ChromeScale& chrome_scale);

// The map rectangle a render draws in, in output pixels: compute_framed_layout for the canvas;
// with a supersample factor f of 2 or more laid out as the supersampled pass lays it out (f
// times the canvas, the fixed chrome scale of factor x f), each value then divided by f, as the
// pass reports its map rectangle.
MapRect render_map_rect(const RenderPresentation& presentation, std::uint32_t canvas_width, std::uint32_t canvas_height,
                        bool colorbar, bool title_text, bool domain_frame, const ChromeScale& chrome_scale,
                        std::uint32_t supersample_factor);

}  // namespace velmora_render
