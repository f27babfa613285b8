// The chrome's borders: the one-pixel map border, the domain frame's line and the outline of
// the projected domain.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "map/chrome_parts.hpp"
#include "velmora_render/canvas/draw.hpp"
#include "velmora_render/canvas/grid_bounds.hpp"
#include "velmora_render/map/chrome.hpp"

namespace velmora_render::chrome_parts {

void blend_span(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min<std::int64_t>(y1, std::int64_t{canvas.height} - 1);
       ++y)
    for (std::int64_t x = std::max<std::int64_t>(x0, 0);
         x <= std::min<std::int64_t>(x1, std::int64_t{canvas.width} - 1); ++x)
      draw::blend_pixel(canvas, x, y, c, c.a);
}

// A one-pixel rectangle on the first and last rows and columns of [x0, x1] x [y0, y1].
void pixel_rectangle(Canvas& canvas, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, Rgba c) {
  if (x1 < x0 || y1 < y0) return;
  blend_span(canvas, x0, y0, x1, y0, c);
  if (y1 > y0) blend_span(canvas, x0, y1, x1, y1, c);
  blend_span(canvas, x0, y0 + 1, x0, y1 - 1, c);
  if (x1 > x0) blend_span(canvas, x1, y0 + 1, x1, y1 - 1, c);
}

namespace {

// Domain frame colours of the clean-atlas and operational styles.
constexpr Rgba kCleanAtlasFrame{18, 24, 32, 235};
constexpr Rgba kOperationalFrame{0, 0, 0, 255};

// Four antialiased lines: top, right, bottom, left.
void line_rectangle(Canvas& canvas, double x0, double y0, double x1, double y1, Rgba c, std::uint32_t width) {
  draw::draw_line_aa_width(canvas, c, width, x0, y0, x1, y0);
  draw::draw_line_aa_width(canvas, c, width, x1, y0, x1, y1);
  draw::draw_line_aa_width(canvas, c, width, x1, y1, x0, y1);
  draw::draw_line_aa_width(canvas, c, width, x0, y1, x0, y0);
}

std::pair<Rgba, std::uint32_t> domain_frame_stroke(const RenderPresentation& p, const DomainFrame& frame) {
  const std::uint32_t w = frame.line_width_px;
  switch (plot_style_family(p.plot_style)) {
    case PlotStyleFamily::CleanAtlas: return {kCleanAtlasFrame, w < 2 ? 1u : w <= 4 ? 2u : w};
    case PlotStyleFamily::Operational: return {kOperationalFrame, w < 2 ? 1u : 2u};
    case PlotStyleFamily::Baseline: break;
  }
  return {frame.line_color, std::max<std::uint32_t>(w, 1)};
}

// The outline of the projected domain: the grid's outer ring in grid index order when every
// ring point has a position, else the box of the valid points, else the map rectangle.
void draw_domain_outline(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts, const ProjectedPixels& pixels,
                         const std::optional<InsetRect>& inset,
                         const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect, Rgba c,
                         std::uint32_t width) {
  const double ox = layout.map_x;
  const double oy = layout.map_y;
  const double map_x1 = ox + layout.map_width - 1.0;
  const double map_y1 = oy + layout.map_height - 1.0;
  if (!inset && domain_clip_rect) {
    const auto& [x0, x1, y0, y1] = *domain_clip_rect;
    line_rectangle(canvas, ox + x0, oy + y0, ox + x1, oy + y1, c, width);
    return;
  }
  if (!pixels) {
    line_rectangle(canvas, ox, oy, map_x1, map_y1, c, width);
    return;
  }
  const std::size_t nx = opts.projected_grid ? opts.projected_grid->nx : 0;
  const std::size_t ny = opts.projected_grid ? opts.projected_grid->ny : 0;
  const std::vector<ProjectedPixel>& list = *pixels;
  if (nx <= 1 || ny == 0 || nx > list.size() / ny) {
    line_rectangle(canvas, ox, oy, map_x1, map_y1, c, width);
    return;
  }
  std::vector<std::pair<double, double>> ring;
  bool all_valid = true;
  const auto add = [&](std::size_t row, std::size_t col) {
    const ProjectedPixel& p = list[row * nx + col];
    if (!p.valid) all_valid = false;
    ring.emplace_back(p.px + ox, p.py + oy);
  };
  for (std::size_t col = 0; col < nx; ++col) add(0, col);
  for (std::size_t row = 1; row < ny; ++row) add(row, nx - 1);
  if (ny > 1)
    for (std::size_t col = nx - 1; col-- > 0;) add(ny - 1, col);
  for (std::size_t row = ny - 1; row-- > 1;) add(row, 0);
  if (all_valid) {
    ring.push_back(ring.front());
    draw::draw_polyline_aa(canvas, ring, c, width);
    return;
  }
  // The box of the valid points; none (infinite corners) when no point is valid, which the
  // outline refuses, and the map rectangle is drawn instead.
  std::array<double, 2> low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  std::array<double, 2> high{-low[0], -low[1]};
  for (const ProjectedPixel& p : list) {
    if (!p.valid) continue;
    low = {std::min(low[0], p.px + ox), std::min(low[1], p.py + oy)};
    high = {std::max(high[0], p.px + ox), std::max(high[1], p.py + oy)};
  }
  const auto [x0, y0] = low;
  const auto [x1, y1] = high;
  if (!draw_visible_projected_grid_bounds(canvas, c, width, x0, x1, y0, y1))
    line_rectangle(canvas, ox, oy, map_x1, map_y1, c, width);
}

}  // namespace

void draw_borders(Canvas& canvas, const MapLayout& layout, const RenderOpts& opts, const ProjectedPixels& pixels,
                  const std::optional<InsetRect>& inset,
                  const std::optional<std::array<std::uint32_t, 4>>& domain_clip_rect, bool projection_clip_mask) {
  const RenderPresentation& p = opts.presentation;
  const std::int64_t mx = layout.map_x;
  const std::int64_t my = layout.map_y;
  if (!(projection_clip_mask && !opts.domain_frame)) {
    // The border runs round the map rectangle, or round the globe's rows of a frame that
    // reaches past the globe (the rest stays canvas).
    if (p.outline) {
      if (const auto window = globe_window_rect(opts, layout.map_width, layout.map_height)) {
        pixel_rectangle(canvas, mx + window->x0, my + window->y0, mx + window->x1, my + window->y1, p.outline_color);
      } else {
        pixel_rectangle(canvas, mx, my, mx + layout.map_width - 1, my + layout.map_height - 1, p.outline_color);
      }
    }
    if (opts.domain_frame && inset) {
      const auto [colour, width] = domain_frame_stroke(p, *opts.domain_frame);
      line_rectangle(canvas, static_cast<double>(mx + inset->x0), static_cast<double>(my + inset->y0),
                     static_cast<double>(mx + inset->x1), static_cast<double>(my + inset->y1), colour, width);
    }
  }
  if (p.data_frame && p.data_frame->visible)
    draw_domain_outline(canvas, layout, opts, pixels, inset, domain_clip_rect, p.data_frame->color,
                        p.data_frame->width);
}

}  // namespace velmora_render::chrome_parts
