// The map frame aspect: the layout's map rectangle under the environment's plot style.
#include "velmora_render/frame_aspect.hpp"

#include <algorithm>
#include <limits>

namespace velmora_render {
namespace {

// This is a saturating subtraction that gives 0 instead of wrapping, so the limit chain below
// stays at or above 0.
constexpr std::uint32_t sub(std::uint32_t a, std::uint32_t b) noexcept { return a > b ? a - b : 0; }

}  // namespace

MapFrameAspect map_frame_aspect_for_presentation(const RenderPresentation& presentation, std::uint32_t canvas_width,
                                                 std::uint32_t canvas_height, bool colorbar, bool title_text,
                                                 bool domain_frame, const ChromeScale& chrome_scale) {
  const MapLayout layout =
      compute_layout(canvas_width, canvas_height, colorbar, title_text, presentation, chrome_scale);
  // A zero map height is raised to 1, so the aspect division at the end never divides by zero.
  std::uint32_t height = std::max<std::uint32_t>(layout.map_height, 1);
  // The frame must end a clearance of 6 per text-scale step above the colour bar's label band; for
  // example, text_scale 2 gives 12, so limit = colorbar_y - label_height - 12.
  if (domain_frame && colorbar && !presentation.colorbar_right) {
    // The frame's labels sit between the map and the colour bar's tick labels.
    const std::uint64_t steps = 6 * std::uint64_t{std::max<std::uint32_t>(layout.text_scale, 1)};
    const std::uint32_t limit =
        sub(sub(layout.colorbar_y, layout.label_height),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, std::numeric_limits<std::uint32_t>::max())));
    // This is the map's last row, summed in 64 bits so that map_y plus map_height cannot overflow.
    const std::uint64_t bottom = std::uint64_t{layout.map_y} + layout.map_height - 1;
    // When the map overruns the limit, the height shrinks by the overrun but never below 1: for
    // map_y 40, height 500 and limit 520, bottom is 539, cut is 19, and height becomes 481.
    if (limit < bottom) {
      const std::uint64_t cut = bottom - limit;
      height = layout.map_height > cut ? static_cast<std::uint32_t>(layout.map_height - cut) : 1;
    }
  }
  // The aspect is the map width over the height, which may have been shrunk.
  return {height, static_cast<double>(layout.map_width) / static_cast<double>(height)};
}

MapFrameAspect map_frame_aspect_ratio_for_mode_with_chrome_scale(ProductVisualMode mode, std::uint32_t canvas_width,
                                                                 std::uint32_t canvas_height, bool colorbar,
                                                                 bool title_text, const ChromeScale& chrome_scale) {
  // The plot style is read from the environment on every call, and with no domain frame only the
  // layout's map height counts.
  return map_frame_aspect_for_presentation(RenderPresentation::for_mode_with_style(mode, StaticPlotStyle::from_env()),
                                           canvas_width, canvas_height, colorbar, title_text, false, chrome_scale);
}

MapFrameAspect map_frame_aspect_ratio_for_mode_with_domain_frame_and_chrome_scale(
    ProductVisualMode mode, std::uint32_t canvas_width, std::uint32_t canvas_height, bool colorbar, bool title_text,
    bool domain_frame, const ChromeScale& chrome_scale) {
  return map_frame_aspect_for_presentation(RenderPresentation::for_mode_with_style(mode, StaticPlotStyle::from_env()),
                                           canvas_width, canvas_height, colorbar, title_text, domain_frame,
                                           chrome_scale);
}

}  // namespace velmora_render
