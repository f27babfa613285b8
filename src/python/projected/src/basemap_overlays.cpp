// The projected basemap: line runs inside the keep box, and whole rings whose box overlaps it.
#include "velmora_projected/basemap_overlays.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "velmora_projected/geometry.hpp"

namespace velmora_projected {
namespace {

namespace vr = velmora_render;

// The frame grown by `fraction` of its width on the left and on the right and of its height
// below and above.
vr::FrameExtent keep_box(const vr::FrameExtent& e, double fraction) noexcept {
  const double dx = (e.x_max - e.x_min) * fraction;
  const double dy = (e.y_max - e.y_min) * fraction;
  return {e.x_min - dx, e.x_max + dx, e.y_min - dy, e.y_max + dy};
}

// Written as the four comparisons so that a NaN coordinate is never outside.
bool outside(const vr::ProjectedPoint& p, const vr::FrameExtent& box) noexcept {
  return p.first < box.x_min || p.first > box.x_max || p.second < box.y_min || p.second > box.y_max;
}

void emit_run(std::vector<vr::ProjectedPoint>& run, const vr::StyledLonLatLayer& layer,
              std::vector<vr::ProjectedLineOverlay>& out) {
  if (run.size() >= 2) out.push_back({std::move(run), layer.color, layer.width, layer.role});
  run.clear();
}

struct RingBox {
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double y_max = -std::numeric_limits<double>::infinity();
  bool any = false;  // a point with neither coordinate NaN
};

RingBox ring_box(const std::vector<vr::ProjectedPoint>& ring) noexcept {
  RingBox b;
  for (const auto& [x, y] : ring) {
    if (std::isnan(x) || std::isnan(y)) continue;
    b.any = true;
    b.x_min = std::min(b.x_min, x);
    b.x_max = std::max(b.x_max, x);
    b.y_min = std::min(b.y_min, y);
    b.y_max = std::max(b.y_max, y);
  }
  return b;
}

bool overlaps(const RingBox& r, const vr::FrameExtent& box) noexcept {
  return r.any && r.x_min <= box.x_max && r.y_min <= box.y_max && r.x_max >= box.x_min && r.y_max >= box.y_min;
}

// The WRF projector as a vertex projection, each vertex moved `shift` degrees east first.
class ProjectorVertices final : public VertexProjection {
 public:
  explicit ProjectorVertices(const Projector& projector, double shift = 0.0) : projector_(projector), shift_(shift) {}
  vr::ProjectedPoint project(double lat, double lon) const noexcept override {
    const PlaneXY xy = projector_.project(lat, shift_ == 0.0 ? lon : lon + shift_);
    return {xy.x, xy.y};
  }

 private:
  const Projector& projector_;
  double shift_;
};

vr::FrameExtent frame_of(const ExtentBox& e) noexcept { return {e.x_min, e.x_max, e.y_min, e.y_max}; }

vr::BasemapStyle renderer_style(BasemapStyleSpec style) noexcept {
  return style == BasemapStyleSpec::White ? vr::BasemapStyle::White : vr::BasemapStyle::Filled;
}

// The keep boxes: the frame grown by these fractions.
constexpr double kLineKeepFraction = 0.1;
constexpr double kPolygonKeepFraction = 0.5;

// The whole turns by which the basemap is laid on the map, in ascending order. The basemap's
// vertices lie within -180..180 degrees; on a latitude-longitude map (x is the longitude) a
// frame past 180 or -180 (a grid placed across the antimeridian) shows the world's next copy
// too, so each copy [-180 + s, 180 + s] (s in -720..720) that meets the keep box is laid. Other
// projections, and a box without a finite span, take the vertices as they are.
std::vector<double> world_shifts(const Projector& projector, const vr::FrameExtent& box) {
  if (!std::holds_alternative<Projector::LatLon>(projector.value())) return {0.0};
  std::vector<double> shifts;
  for (int turn = -2; turn <= 2; ++turn) {
    const double shift = 360.0 * turn;
    if (box.x_min <= 180.0 + shift && box.x_max >= -180.0 + shift) shifts.push_back(shift);
  }
  if (shifts.empty()) shifts.push_back(0.0);
  return shifts;
}

void project_line_layer(const VertexProjection& projection, const vr::FrameExtent& box,
                        const vr::StyledLonLatLayer& layer, std::vector<vr::ProjectedLineOverlay>& out) {
  std::vector<vr::ProjectedPoint> run;
  for (const auto& line : layer.lines) {
    for (const auto& vertex : line) {
      const vr::ProjectedPoint p = projection.project(vertex.lat, vertex.lon);
      if (outside(p, box)) {
        emit_run(run, layer, out);
      } else {
        run.push_back(p);
      }
    }
    emit_run(run, layer, out);
  }
}

void project_polygon_layer(const VertexProjection& projection, const vr::FrameExtent& box,
                           const vr::StyledLonLatPolygonLayer& layer, std::vector<vr::ProjectedPolygonFill>& out) {
  std::vector<vr::ProjectedPoint> ring;
  for (const auto& range : vr::polygon_ring_ranges(layer)) {
    vr::ProjectedPolygonFill fill{{}, layer.color, layer.role};
    for (std::size_t i = range.first; i < range.first + range.count; ++i) {
      ring.clear();
      ring.reserve(layer.rings[i].size());
      for (const auto& vertex : layer.rings[i]) ring.push_back(projection.project(vertex.lat, vertex.lon));
      if (overlaps(ring_box(ring), box)) fill.rings.push_back(ring);
    }
    if (!fill.rings.empty()) out.push_back(std::move(fill));
  }
}

}  // namespace

std::vector<vr::ProjectedLineOverlay> project_line_layers(const VertexProjection& projection,
                                                          const vr::FrameExtent& extent,
                                                          const std::vector<vr::StyledLonLatLayer>& layers) {
  const vr::FrameExtent box = keep_box(extent, kLineKeepFraction);
  std::vector<vr::ProjectedLineOverlay> out;
  for (const auto& layer : layers) project_line_layer(projection, box, layer, out);
  return out;
}

std::vector<vr::ProjectedPolygonFill> project_polygon_layers(const VertexProjection& projection,
                                                             const vr::FrameExtent& extent,
                                                             const std::vector<vr::StyledLonLatPolygonLayer>& layers) {
  const vr::FrameExtent box = keep_box(extent, kPolygonKeepFraction);
  std::vector<vr::ProjectedPolygonFill> out;
  for (const auto& layer : layers) project_polygon_layer(projection, box, layer, out);
  return out;
}

std::vector<vr::ProjectedLineOverlay> project_lines(const VertexProjection& projection, const vr::FrameExtent& extent,
                                                    vr::BasemapStyle style) {
  return project_line_layers(projection, extent, vr::load_styled_conus_features_for(style));
}

std::vector<vr::ProjectedPolygonFill> project_polygons(const VertexProjection& projection,
                                                       const vr::FrameExtent& extent, vr::BasemapStyle style) {
  return project_polygon_layers(projection, extent, vr::load_styled_conus_polygons_for(style));
}

std::vector<vr::ProjectedLineOverlay> project_lines(const Projector& projector, const ExtentBox& frame,
                                                    BasemapStyleSpec style) {
  if (style == BasemapStyleSpec::None) return {};
  const vr::FrameExtent box = keep_box(frame_of(frame), kLineKeepFraction);
  const std::vector<double> shifts = world_shifts(projector, box);
  std::vector<vr::ProjectedLineOverlay> out;
  // Layer by layer, each with every copy of the world: the layers keep their drawing order.
  for (const auto& layer : vr::load_styled_conus_features_for(renderer_style(style))) {
    for (const double shift : shifts) project_line_layer(ProjectorVertices(projector, shift), box, layer, out);
  }
  return out;
}

std::vector<vr::ProjectedPolygonFill> project_polygons(const Projector& projector, const ExtentBox& frame,
                                                       BasemapStyleSpec style) {
  if (style == BasemapStyleSpec::None) return {};
  const vr::FrameExtent box = keep_box(frame_of(frame), kPolygonKeepFraction);
  const std::vector<double> shifts = world_shifts(projector, box);
  std::vector<vr::ProjectedPolygonFill> out;
  for (const auto& layer : vr::load_styled_conus_polygons_for(renderer_style(style))) {
    for (const double shift : shifts) project_polygon_layer(ProjectorVertices(projector, shift), box, layer, out);
  }
  return out;
}

tl::expected<ProjectedBasemapOverlayMetadata, ProjectedError> projected_overlay_description(
    const ProjectedSurfaceSpec& spec, const Array2Data& lat, std::span<const double> lon, bool include_geometry) {
  auto surface = prepare_projected_surface(spec, lat, lon);
  if (!surface) return tl::unexpected(surface.error());
  ProjectedBasemapOverlayMetadata report;
  report.geometry = geometry_metadata(kOverlayReportKind, spec, surface->projector, surface->geometry, surface->layout,
                                      GridShape{lat.ny, lat.nx}, false);
  report.basemap_style = spec.basemap();
  const ExtentBox& frame = surface->geometry.padded_extent;
  auto lines = project_lines(surface->projector, frame, report.basemap_style);
  auto fills = project_polygons(surface->projector, frame, report.basemap_style);
  report.counts = count_overlays(lines, fills);
  if (include_geometry) {
    report.line_overlays = std::move(lines);
    report.polygon_fills = std::move(fills);
  }
  return report;
}

OverlayCounts count_overlays(const std::vector<vr::ProjectedLineOverlay>& lines,
                             const std::vector<vr::ProjectedPolygonFill>& fills) noexcept {
  OverlayCounts c;
  c.line_overlays = lines.size();
  for (const auto& line : lines) c.line_points += line.points.size();
  c.polygon_fills = fills.size();
  for (const auto& fill : fills) {
    c.polygon_rings += fill.rings.size();
    for (const auto& r : fill.rings) c.polygon_points += r.size();
  }
  return c;
}

}  // namespace velmora_projected
