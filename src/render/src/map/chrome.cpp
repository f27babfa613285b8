// The chrome stage: everything around the map, drawn after the data layers.
//
// Order: the title area and titles (chrome_titles.cpp), the borders (map pixel border, domain
// frame, projected domain outline; chrome_borders.cpp), timed together as chrome; then the
// colour bar (fill, separators, outline, tick marks, tick labels; colorbar.cpp), timed apart.
// All chrome text is drawn at size factor 1 with the layout's text scale step.
#include "velmora_render/map/chrome.hpp"

#include <chrono>

#include "map/chrome_parts.hpp"
#include "velmora_core/numeric.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

}  // namespace

ChromeTiming draw_chrome_and_colorbar(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                                      const ProjectedPixels& pixels, const std::optional<InsetRect>& inset,
                                      const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect,
                                      bool projection_clip_mask) {
  ChromeTiming t;
  auto start = Clock::now();
  chrome_parts::draw_titles(canvas, layout, opts, inset);
  chrome_parts::draw_borders(canvas, layout, opts, pixels, inset, domain_clip_rect, projection_clip_mask);
  t.chrome_ms = elapsed_ms(start);
  start = Clock::now();
  if (opts.show_colorbar) chrome_parts::draw_colorbar(canvas, layout, opts, inset);
  t.colorbar_ms = elapsed_ms(start);
  return t;
}

}  // namespace velmora_render
