// Projected linework and point markers.
//
// A projected point maps to the unit square of the frame extent (u to the right, v downward)
// and from there to map-local pixels. Points a little outside the frame (u or v in [-0.1, 0)
// or (1, 1.1]) still belong to the drawing window, so a line that leaves the map is drawn up
// to the map edge instead of stopping at its last point inside. Such segments reach up to a
// tenth of the map beyond its edge, over the titles and the colour bar; the clip rectangle of
// the map cuts them at the edge pixel.
//
// Lines are first cut into runs against the window and the local mask, then drawn: the cut
// costs no drawing for the parts of a coastline far outside the map or over areas without data.
#include "velmora_render/layers/linework.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "velmora_render/canvas/draw.hpp"

namespace velmora_render {
namespace {

constexpr double kWindowLow = -0.1;
constexpr double kWindowHigh = 1.1;
constexpr double kDegenerateSpan = 1e-12;

bool inside_mask(const LocalMask* mask, double x, double y) noexcept {
  return mask == nullptr || mask_contains_local_pixel(*mask, x, y);
}

// Whether a masked segment touches the data area: its start, quarter points or end inside.
bool segment_touches_mask(const LocalMask& mask, const MapPlacement& a, const MapPlacement& b) noexcept {
  for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const double x = a.local_x + (b.local_x - a.local_x) * f;
    const double y = a.local_y + (b.local_y - a.local_y) * f;
    if (mask_contains_local_pixel(mask, x, y)) return true;
  }
  return false;
}

// Map-local position clamped to the map rectangle, plus the map origin.
PixelPoint clamped_canvas_point(const MapLayout& layout, const MapPlacement& p) noexcept {
  const double x = std::clamp(p.local_x, 0.0, layout.map_width - 1.0);
  const double y = std::clamp(p.local_y, 0.0, layout.map_height - 1.0);
  return {x + layout.map_x, y + layout.map_y};
}

}  // namespace

bool MapPlacement::in_window() const noexcept {
  return u >= kWindowLow && u <= kWindowHigh && v >= kWindowLow && v <= kWindowHigh;
}

bool frame_extent_is_usable(const FrameExtent& extent) noexcept {
  return std::abs(extent.x_max - extent.x_min) >= kDegenerateSpan &&
         std::abs(extent.y_max - extent.y_min) >= kDegenerateSpan;
}

MapPlacement place_projected_point(const FrameExtent& extent, const MapLayout& layout, double x, double y) noexcept {
  MapPlacement p;
  p.u = (x - extent.x_min) / (extent.x_max - extent.x_min);
  p.v = 1.0 - (y - extent.y_min) / (extent.y_max - extent.y_min);
  p.local_x = p.u * (layout.map_width - 1.0);
  p.local_y = p.v * (layout.map_height - 1.0);
  return p;
}

void projected_polyline_runs(std::span<const PointXY> points, const FrameExtent& extent, const MapLayout& layout,
                             const LocalMask* mask, Rgba color, std::uint32_t width, std::vector<LineRun>& runs) {
  std::vector<PixelPoint> run;
  const auto end_run = [&] {
    if (run.size() >= 2) runs.push_back({std::move(run), color, width});
    run.clear();
  };
  std::optional<MapPlacement> predecessor;
  for (const auto& [x, y] : points) {
    const MapPlacement p = place_projected_point(extent, layout, x, y);
    if (!p.in_window()) {
      end_run();
      predecessor.reset();
      continue;
    }
    bool extend = true;
    if (mask != nullptr)
      extend = predecessor ? segment_touches_mask(*mask, *predecessor, p)
                           : mask_contains_local_pixel(*mask, p.local_x, p.local_y);
    if (extend) {
      run.emplace_back(p.local_x + layout.map_x, p.local_y + layout.map_y);
    } else {
      end_run();
    }
    predecessor = p;
  }
  end_run();
}

void draw_projected_polylines(Canvas& canvas, const MapLayout& layout, const RoleStyles& presentation,
                              const FrameExtent& extent, std::span<const overlay::ProjectedPolyline> lines,
                              const LocalMask* mask, const ClipRect& clip, const DarkFill* fill) {
  if (!frame_extent_is_usable(extent)) return;
  std::vector<LineRun> runs;
  for (const overlay::ProjectedPolyline& line : lines) {
    const LineworkStyle style = presentation.linework_style(line.role, line.color, line.width);
    if (!style.visible) continue;
    projected_polyline_runs(line.points, extent, layout, mask, style.color, style.width, runs);
  }
  if (fill != nullptr) {
    // The halos of each line colour together (a few: one per basemap role), before any line.
    HaloLayer layer(canvas);
    std::vector<Rgba> done;
    for (const LineRun& first : runs) {
      if (std::find(done.begin(), done.end(), first.color) != done.end()) continue;
      done.push_back(first.color);
      const Rgba halo = halo_color(first.color);
      if (halo.a == 0) continue;
      for (const LineRun& run : runs) {
        if (run.color != first.color) continue;
        for (std::size_t i = 1; i < run.points.size(); ++i) {
          const auto [x0, y0] = run.points[i - 1];
          const auto [x1, y1] = run.points[i];
          if (fill->dark_along(x0, y0, x1, y1)) layer.line(x0, y0, x1, y1, run.width, clip);
        }
      }
      layer.blend_onto(canvas, halo);
    }
  }
  for (const LineRun& run : runs) draw::draw_polyline_aa(canvas, run.points, run.color, run.width, clip);
}

void draw_projected_point_markers(Canvas& canvas, const MapLayout& layout, const FrameExtent& extent,
                                  std::span<const overlay::ProjectedPointMarker> markers, const LocalMask* mask,
                                  const ClipRect& clip) {
  if (!frame_extent_is_usable(extent)) return;
  for (const overlay::ProjectedPointMarker& m : markers) {
    const MapPlacement p = place_projected_point(extent, layout, m.x, m.y);
    if (!p.in_window() || !inside_mask(mask, p.local_x, p.local_y)) continue;
    const auto [cx, cy] = clamped_canvas_point(layout, p);
    const double r = std::max<std::uint32_t>(m.radius_px, 1);
    const std::uint32_t w = std::max<std::uint32_t>(m.width_px, 1);
    if (m.shape == 0) {
      draw::draw_circle_stroke_aa(canvas, m.color, w, cx, cy, r, clip);
    } else if (m.shape == 1) {
      draw::draw_line_aa_width(canvas, m.color, w, cx - r, cy, cx + r, cy, clip);
      draw::draw_line_aa_width(canvas, m.color, w, cx, cy - r, cx, cy + r, clip);
    } else {
      const double g = r / std::sqrt(2.0);
      draw::draw_line_aa_width(canvas, m.color, w, cx - g, cy - g, cx + g, cy + g, clip);
      draw::draw_line_aa_width(canvas, m.color, w, cx - g, cy + g, cx + g, cy - g, clip);
    }
  }
}

}  // namespace velmora_render
