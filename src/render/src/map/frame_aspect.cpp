// The map frame aspect: the layout's map rectangle under the environment's plot style.
#include "velmora_render/map/frame_aspect.hpp"

#include <algorithm>
#include <limits>

#include "velmora_core/numeric.hpp"

namespace velmora_render {
// Lays out the whole framed canvas and returns the map's height together with its width-to-height
// ratio.
MapFrameAspect map_frame_aspect_for_presentation(const RenderPresentation& presentation, std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height, bool colorbar, bool title_text,
                                                 bool domain_frame, const ChromeScale& chrome_scale) {
  const MapLayout layout = compute_framed_layout(canvas_width, canvas_height, colorbar, title_text, domain_frame,
                                                 presentation, chrome_scale);
  // Clamped to 1 so the ratio never divides by zero. A layout 800 wide and 0 tall gives height 1
  // and ratio 800.
  const std::uint32_t height = std::max<std::uint32_t>(layout.map_height, 1);
  return {height, static_cast<double>(layout.map_width) / static_cast<double>(height)};
}

MapFrameAspect map_frame_aspect_ratio_for_mode_with_chrome_scale(ProductVisualMode mode, std::uint32_t canvas_width,
                                                                 std::uint32_t canvas_height, bool colorbar,
                                                                 bool title_text, const ChromeScale& chrome_scale) {
  // Reads the plot style from the environment on every call and always lays out without a domain
  // frame.
  return map_frame_aspect_for_presentation(RenderPresentation::for_mode_with_style(mode, StaticPlotStyle::from_env()),
                                           canvas_width, canvas_height, colorbar, title_text, false, chrome_scale);
}

MapFrameAspect map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
    ProductVisualMode mode, std::uint32_t canvas_width, std::uint32_t canvas_height, bool colorbar, bool title_text,
    bool domain_frame, const ChromeScale& chrome_scale) {
  // The same as the variant without a domain frame, except that it passes domain_frame through to
  // the layout.
  return map_frame_aspect_for_presentation(RenderPresentation::for_mode_with_style(mode, StaticPlotStyle::from_env()),
                                           canvas_width, canvas_height, colorbar, title_text, domain_frame,
                                           chrome_scale);
}

// Returns the map rectangle in base canvas pixels, as placed by the layout at the supersampled
// size.
MapRect render_map_rect(const RenderPresentation& presentation, std::uint32_t canvas_width, std::uint32_t canvas_height,
                        bool colorbar, bool title_text, bool domain_frame, const ChromeScale& chrome_scale,
                        std::uint32_t supersample_factor) {
  const std::uint32_t f = supersample_factor;
  // Factors 0 and 1 both lay out directly at the base size.
  if (f < 2) {
    return compute_framed_layout(canvas_width, canvas_height, colorbar, title_text, domain_frame, presentation,
                                 chrome_scale)
        .map_rect();
  }
  // Saturates, so a large canvas times f clamps instead of wrapping.
  const auto times_f = [f](std::uint32_t v) { return velmora_core::numeric::saturating_mul(v, f); };
  // Chrome drawn at f times the canvas has to be f times larger, so the base scale is multiplied
  // by f and fixed.
  const ChromeScale hi_scale =
      ChromeScale::fixed(chrome_scale.factor(canvas_width, canvas_height) * static_cast<float>(f));
  const MapLayout hi = compute_framed_layout(times_f(canvas_width), times_f(canvas_height), colorbar, title_text,
                                             domain_frame, presentation, hi_scale);
  // Integer division truncates. With f = 3, a supersampled map_x of 100 becomes 33 and a width of
  // 2000 becomes 666.
  return MapRect::from_origin_size(hi.map_x / f, hi.map_y / f, hi.map_width / f, hi.map_height / f);
}

}  // namespace velmora_render
