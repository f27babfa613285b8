// The chrome's title rows: the title and the subtitles above the map (or inside a domain frame
// that asks for them there), in the classic or the operational arrangement.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "map/chrome_parts.hpp"
#include "velmora_core/text.hpp"
#include "velmora_render/canvas/text_fit.hpp"
#include "velmora_render/map/chrome.hpp"

namespace velmora_render::chrome_parts {
namespace {

// Placed between non-blank subtitles in the classic arrangement.
constexpr std::string_view kSubtitleJoin = " | ";

// The columns and rows the title text is placed in. Width is at least 1, so centring and width
// limits never see zero or a negative span.
struct TitleArea {
  std::int64_t left = 0;
  std::int64_t right = 0;
  std::int64_t title_y = 0;
  std::int64_t subtitle_y = 0;
  std::int64_t width() const noexcept { return std::max<std::int64_t>(right - left, 1); }
  std::int64_t centre() const noexcept { return left + width() / 2; }
};

// By default the area is the map's columns and the layout's rows. A frame that asks for titles
// inside it (and has an inset) uses the inset's columns instead, and stacks the rows upward from
// the inset top, stopping at 0. Example: inset top at 140, step 4 and a 16-pixel subtitle line put
// the subtitle at 104. An 18-pixel title line then puts the title at 78.
TitleArea title_area(const MapLayout& layout, const RenderOpts& opts, const std::optional<InsetRect>& inset) {
  TitleArea a{layout.map_x, std::int64_t{layout.map_x} + layout.map_width, layout.title_y, layout.subtitle_y};
  if (opts.domain_frame && opts.domain_frame->title_in_frame && inset) {
    const std::uint32_t step = layout.text_scale;
    a.left = std::int64_t{layout.map_x} + inset->x0;
    a.right = std::int64_t{layout.map_x} + inset->x1;
    a.subtitle_y = sub0(std::int64_t{layout.map_y} + inset->y0,
                        std::int64_t{text::line_height(step, false, 1.0f)} + 5 * std::int64_t{step});
    a.title_y = sub0(a.subtitle_y, std::int64_t{text::line_height(step, true, 1.0f)} + 2 * std::int64_t{step});
  }
  return a;
}

// A negative width gives 0; widths past the u32 range are capped.
std::uint32_t width_limit(std::int64_t w) noexcept {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(w, 0, std::numeric_limits<std::uint32_t>::max()));
}

// An absent string gives an empty view. A present one gives a view into its own storage, trimmed.
std::string_view trimmed(const std::optional<std::string>& s) {
  return s ? velmora_core::text::trim(*s) : std::string_view{};
}

// Baseline and clean-atlas styles: the title on the left (or centred when there is no subtitle
// and the presentation does not left-align it), the subtitles joined on the right.
void draw_titles_classic(Canvas& canvas, const TitleArea& area, const RenderOpts& opts, std::uint32_t step) {
  const RenderPresentation& p = opts.presentation;
  std::string joined;
  // Blank subtitles are skipped, so "A", empty and "B" join as "A | B".
  for (const auto* s : {&opts.subtitle_left, &opts.subtitle_center, &opts.subtitle_right}) {
    const std::string_view t = trimmed(*s);
    if (t.empty()) continue;
    if (!joined.empty()) joined.append(kSubtitleJoin);
    joined.append(t);
  }
  const std::uint32_t max_w = width_limit(area.width());
  if (opts.title) {
    const std::string title = ellipsize_text_to_width(*opts.title, max_w, step, true);
    std::int64_t x = area.left;
    // The title is centred only when no subtitle is shown and the presentation does not ask for
    // left alignment.
    if (joined.empty() && !p.title_left_aligned) x = area.centre() - measured(title, step, true) / 2;
    draw_at(canvas, title, x, area.title_y, p.title_color, step, true);
  }
  if (!joined.empty()) {
    const std::string sub = ellipsize_text_to_width(joined, max_w, step, false);
    // The joined subtitles end at the area's right edge.
    draw_at(canvas, sub, area.right - measured(sub, step, false), area.subtitle_y, p.subtitle_color, step, false);
  }
}

// Operational styles: the title on the left; the subtitles left, centred and right within a
// budget that leaves room between them.
void draw_titles_operational(Canvas& canvas, const TitleArea& area, const RenderOpts& opts, std::uint32_t step) {
  const RenderPresentation& p = opts.presentation;
  const std::uint32_t max_w = width_limit(area.width());
  if (const std::string_view title = trimmed(opts.title); !title.empty()) {
    draw_at(canvas, ellipsize_text_to_width(title, max_w, step, true), area.left, area.title_y, p.title_color, step,
            true);
  }
  // Room of 18 steps is kept between subtitles; a width of 600 at step 4 leaves 528. A left or
  // right subtitle gets half of that, at least 1, whenever the other side is set, even if that
  // side is blank after trimming.
  const std::uint32_t budget = width_limit(area.width() - 18 * std::int64_t{step});
  const auto half_if = [budget](bool other) { return other ? std::max<std::uint32_t>(budget / 2, 1) : budget; };
  if (const std::string_view s = trimmed(opts.subtitle_left); !s.empty()) {
    const std::string t = ellipsize_text_to_width(s, half_if(opts.subtitle_right.has_value()), step, false);
    draw_at(canvas, t, area.left, area.subtitle_y, p.subtitle_color, step, false);
  }
  if (const std::string_view s = trimmed(opts.subtitle_center); !s.empty()) {
    const std::string t = ellipsize_text_to_width(s, budget, step, false);
    draw_at(canvas, t, area.centre() - measured(t, step, false) / 2, area.subtitle_y, p.subtitle_color, step, false);
  }
  if (const std::string_view s = trimmed(opts.subtitle_right); !s.empty()) {
    const std::string t = ellipsize_text_to_width(s, half_if(opts.subtitle_left.has_value()), step, false);
    draw_at(canvas, t, area.right - measured(t, step, false), area.subtitle_y, p.subtitle_color, step, false);
  }
}

}  // namespace

// Both arrangements use the layout's text scale step; every family other than Operational gets the
// classic one.
void draw_titles(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts,
                 const std::optional<InsetRect>& inset) {
  const TitleArea area = title_area(layout, opts, inset);
  if (plot_style_family(opts.presentation.plot_style) == PlotStyleFamily::Operational)
    draw_titles_operational(canvas, area, opts, layout.text_scale);
  else
    draw_titles_classic(canvas, area, opts, layout.text_scale);
}

}  // namespace velmora_render::chrome_parts
