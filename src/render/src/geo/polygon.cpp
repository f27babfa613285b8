// Scanline fill of projected polygons and the outline of a pixel mask.
//
// Fill: every ring point is placed on the canvas once; every side that is not horizontal
// becomes an edge (lower y, upper y, x at the lower y, dx/dy). Row r is sampled at
// yc = r + 0.5: an edge with lower y <= yc < upper y crosses the row at
// x = x_lower + (yc - y_lower) dx/dy. The crossings of all rings together are sorted and
// taken in pairs (even-odd rule), and the pixel columns whose centres c + 0.5 lie within each
// pair, ceil(a - 0.5)..floor(b - 0.5), are painted: a pixel is painted when its centre lies
// inside, the rule the map raster's triangles follow, so a polygon and the raster cells that
// share its sides meet with no pixel between them. Edges are kept in an active list as the rows move down, so a row
// only looks at the edges that span it. Rows and columns are clipped to the clip rectangle (itself inside the canvas)
// before any loop, so nothing outside the canvas is ever visited.
#include "velmora_render/geo/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/draw.hpp"

namespace velmora_render::overlay {
namespace {

using velmora_core::numeric::saturating_cast;

// Sides whose end rows differ by less than this are horizontal and never cross a sample row.
constexpr double kHorizontalEps = 1e-9;
// A frame extent narrower than this in either direction shows nothing.
constexpr double kDegenerateSpan = 1e-12;

struct Edge {
  double y_lower;
  double y_upper;
  double x_at_lower;
  double dx_dy;
};

// Inclusive pixel range; empty when first > last.
struct Range {
  std::int64_t first = 0;
  std::int64_t last = -1;
  bool empty() const noexcept { return first > last; }
};

struct EffectiveClip {
  Range columns;
  Range rows;
};

EffectiveClip effective_clip(const Canvas& canvas, const ClipRect& clip) noexcept {
  const std::int64_t w = canvas.width;
  const std::int64_t h = canvas.height;
  if (!clip) return {{0, w - 1}, {0, h - 1}};
  return {{std::max<std::int64_t>(clip->x0, 0), std::min<std::int64_t>(clip->x1, w - 1)},
          {std::max<std::int64_t>(clip->y0, 0), std::min<std::int64_t>(clip->y1, h - 1)}};
}

// Reused across the polygons of one call: canvas positions with ring boundaries, edges and
// the crossings of one row.
struct Scratch {
  std::vector<std::pair<double, double>> points;
  std::vector<std::size_t> ring_ends;
  std::vector<Edge> edges;
  std::vector<Edge> active;
  std::vector<double> crossings;
};

void fill_polygon(Canvas& canvas, const MapRect& map, const FrameExtent& extent, const ProjectedPolygon& polygon,
                  Rgba color, const EffectiveClip& clip, Scratch& scratch) {
  const double span_x = extent.x_max - extent.x_min;
  const double span_y = extent.y_max - extent.y_min;
  const double map_w = static_cast<double>(map.width() > 0 ? map.width() - 1 : 0);
  const double map_h = static_cast<double>(map.height() > 0 ? map.height() - 1 : 0);

  // Canvas positions, once per point; the row range over every finite py.
  scratch.points.clear();
  scratch.ring_ends.clear();
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  bool any_finite = false;
  for (const auto& ring : polygon.rings) {
    for (const auto& [x, y] : ring) {
      const double px = static_cast<double>(map.x0) + (x - extent.x_min) / span_x * map_w;
      const double py = static_cast<double>(map.y0) + (1.0 - (y - extent.y_min) / span_y) * map_h;
      scratch.points.emplace_back(px, py);
      if (std::isfinite(py)) {
        any_finite = true;
        min_y = std::min(min_y, py);
        max_y = std::max(max_y, py);
      }
    }
    scratch.ring_ends.push_back(scratch.points.size());
  }
  if (!any_finite || max_y < static_cast<double>(clip.rows.first)) return;
  const Range rows{std::max<std::int64_t>(saturating_cast<std::int32_t>(std::floor(min_y)), clip.rows.first),
                   std::min<std::int64_t>(saturating_cast<std::int32_t>(std::ceil(max_y)), clip.rows.last)};
  if (rows.empty()) return;

  // Edges; sides that cannot reach a sampled row are left out (they would never cross one).
  const double y_first = static_cast<double>(rows.first) + 0.5;
  const double y_last = static_cast<double>(rows.last) + 0.5;
  scratch.edges.clear();
  std::size_t start = 0;
  for (const std::size_t end : scratch.ring_ends) {
    const std::size_t n = end - start;
    if (n >= 2) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto [x0, y0] = scratch.points[start + i];
        const auto [x1, y1] = scratch.points[start + (i + 1) % n];
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
        if (std::abs(y1 - y0) < kHorizontalEps) continue;
        const bool down = y0 < y1;
        const Edge edge{down ? y0 : y1, down ? y1 : y0, down ? x0 : x1, (down ? x1 - x0 : x0 - x1) / std::abs(y1 - y0)};
        if (edge.y_upper <= y_first || edge.y_lower > y_last) continue;
        scratch.edges.push_back(edge);
      }
    }
    start = end;
  }
  if (scratch.edges.size() < 2) return;

  // Active edges: sorted by lower y, an edge joins when the sample row reaches its lower end
  // and leaves once the row is at or past its upper end (rows only move down).
  std::sort(scratch.edges.begin(), scratch.edges.end(),
            [](const Edge& a, const Edge& b) { return a.y_lower < b.y_lower; });
  scratch.active.clear();
  std::size_t next = 0;
  const double col_first = static_cast<double>(clip.columns.first);
  const double col_last = static_cast<double>(clip.columns.last);
  for (std::int64_t r = rows.first; r <= rows.last; ++r) {
    const double yc = static_cast<double>(r) + 0.5;
    while (next < scratch.edges.size() && scratch.edges[next].y_lower <= yc)
      scratch.active.push_back(scratch.edges[next++]);
    std::erase_if(scratch.active, [yc](const Edge& e) { return !(yc < e.y_upper); });
    scratch.crossings.clear();
    for (const Edge& e : scratch.active) {
      const double x = e.x_at_lower + (yc - e.y_lower) * e.dx_dy;
      // A slope that overflowed can give NaN; such a crossing has no place in the order.
      if (!std::isnan(x)) scratch.crossings.push_back(x);
    }
    if (scratch.crossings.size() < 2) continue;
    std::sort(scratch.crossings.begin(), scratch.crossings.end());
    for (std::size_t k = 0; k + 1 < scratch.crossings.size(); k += 2) {
      const std::int64_t c0 = saturating_cast<std::int32_t>(std::ceil(std::max(scratch.crossings[k] - 0.5, col_first)));
      const std::int64_t c1 =
          saturating_cast<std::int32_t>(std::floor(std::min(scratch.crossings[k + 1] - 0.5, col_last)));
      for (std::int64_t c = c0; c <= c1; ++c) draw::blend_pixel(canvas, c, r, color, color.a);
    }
  }
}

}  // namespace

void draw_projected_polygons(Canvas& canvas, const MapRect& map, const FrameExtent& extent,
                             std::span<const ProjectedPolygon> polygons, const RoleStyles& presentation,
                             const ClipRect& clip) {
  if (polygons.empty()) return;
  if (std::abs(extent.x_max - extent.x_min) < kDegenerateSpan ||
      std::abs(extent.y_max - extent.y_min) < kDegenerateSpan) {
    return;
  }
  const EffectiveClip effective = effective_clip(canvas, clip);
  if (effective.columns.empty() || effective.rows.empty()) return;
  Scratch scratch;
  for (const ProjectedPolygon& polygon : polygons) {
    if (polygon.rings.empty()) continue;
    const std::optional<Rgba> color = presentation.polygon_style(polygon.role, polygon.color);
    if (!color || color->a == 0) continue;
    fill_polygon(canvas, map, extent, polygon, *color, effective, scratch);
  }
}

void draw_local_mask_outline(Canvas& canvas, std::int32_t origin_x, std::int32_t origin_y, const Canvas& mask,
                             Rgba color) noexcept {
  const std::int64_t w = mask.width;
  const std::int64_t h = mask.height;
  if (w == 0 || h == 0 || color.a == 0) return;
  if (mask.rgba.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) return;
  auto inside = [&](std::int64_t c, std::int64_t r) {
    return mask.rgba[(static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c)) * 4 +
                     3] != 0;
  };
  // Only the mask pixels that land on the canvas are visited.
  const std::int64_t ox = origin_x;
  const std::int64_t oy = origin_y;
  const std::int64_t c_first = std::max<std::int64_t>(0, -ox);
  const std::int64_t c_end = std::min<std::int64_t>(w, static_cast<std::int64_t>(canvas.width) - ox);
  const std::int64_t r_first = std::max<std::int64_t>(0, -oy);
  const std::int64_t r_end = std::min<std::int64_t>(h, static_cast<std::int64_t>(canvas.height) - oy);
  for (std::int64_t r = r_first; r < r_end; ++r) {
    for (std::int64_t c = c_first; c < c_end; ++c) {
      if (!inside(c, r)) continue;
      const bool interior = c > 0 && r > 0 && c + 1 < w && r + 1 < h && inside(c - 1, r) && inside(c + 1, r) &&
                            inside(c, r - 1) && inside(c, r + 1);
      if (!interior) draw::blend_pixel(canvas, ox + c, oy + r, color, color.a);
    }
  }
}

}  // namespace velmora_render::overlay
