#pragma once
// What the three parts of the chrome stage share: the title rows (chrome_titles.cpp), the
// borders and domain frame (chrome_borders.cpp) and the colour bar (colorbar.cpp), each drawn by
// one entry point here, and the few text and arithmetic helpers they have in common.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/canvas/text.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace velmora_render::chrome_parts {

inline std::int64_t sub0(std::int64_t a, std::int64_t b) noexcept { return std::max<std::int64_t>(a - b, 0); }
inline std::int32_t to_i32(std::int64_t v) noexcept {
  return velmora_core::numeric::saturating_narrow<std::int32_t>(v);
}

// Chrome text is drawn at size factor 1 with the layout's text scale step.
inline void draw_at(Canvas& canvas, std::string_view text, std::int64_t x, std::int64_t y, Rgba colour,
                    std::uint32_t step, bool bold) {
  text::draw_text_inner(canvas, text, to_i32(x), to_i32(y), colour, step, bold, 1.0f);
}
inline std::int64_t measured(std::string_view text, std::uint32_t step, bool bold) {
  return text::measure_text(text, step, bold, 1.0f);
}

// Blends colour c over every canvas pixel of [x0, x1] x [y0, y1] (clipped to the canvas).
void blend_span(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c);

// A one-pixel rectangle on the first and last rows and columns of [x0, x1] x [y0, y1].
void pixel_rectangle(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c);

// The title and subtitle rows in the presentation's style.
void draw_titles(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                 const std::optional<InsetRect>& inset);

// The map pixel border, the domain frame and the outline of the projected domain.
void draw_borders(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts, const ProjectedPixels& pixels,
                  const std::optional<InsetRect>& inset,
                  const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect, bool projection_clip_mask);

// The colour bar: fill, separators, outline, tick marks and labels, unit label.
void draw_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                   const std::optional<InsetRect>& inset);

}  // namespace velmora_render::chrome_parts
