// Points of interest and their clusters as projected line overlays.
//
// Marker geometry, in projected units with u projected units per pixel:
//   cross      two arms of half-length r = max(2u, marker_px u) through the point;
//   star       the cross plus both diagonals of the square of half-side r;
//   arrow      from the point along the heading (clockwise from north, so +y is north and +x
//              east) to a tip at L = max(1.8 m, arrow_px u), m = marker_px u, with two wings
//              of length W = max(0.95 m, 0.28 L) pointing back from the tip 26 degrees either
//              side of the shaft.
#include "velmora_presentation/custom_poi.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velmora_presentation/geo_box.hpp"

namespace velmora_presentation {
namespace {

using velmora_render::GeographicBounds;
using velmora_render::ProjectedLineOverlay;
using velmora_render::ProjectionProjector;
using velmora_render::Rgba;

// Marker sizes, pixels.
constexpr double kPoiMarkerPx = 5.0;
constexpr double kPoiArrowPx = 26.0;
constexpr std::uint32_t kPoiLineWidthPx = 2;
constexpr double kClusterMarkerPx = 4.0;

// Label length limit of a point, bytes.
constexpr std::size_t kShortLabelBytes = 18;

// Half-angle between an arrow's shaft and each wing: 26 degrees in radians.
constexpr double kArrowWingHalfAngleRad = 0.4537856055185257;

// Cluster bounds match a map's bounds when no edge differs by more than this, degrees.
constexpr double kClusterBoundsTolerance = 1e-6;

// The larger of a and b where a NaN a gives b.
double max_or_second(double a, double b) noexcept { return std::isnan(a) ? b : std::max(a, b); }

ProjectedLineOverlay segment(double x0, double y0, double x1, double y1, Rgba color, std::uint32_t width) {
  return ProjectedLineOverlay{{{x0, y0}, {x1, y1}}, color, width, kPoiLineRole};
}

bool same_bounds(const GeographicBounds& a, const GeographicBounds& b) noexcept {
  return std::abs(a.west - b.west) <= kClusterBoundsTolerance && std::abs(a.east - b.east) <= kClusterBoundsTolerance &&
         std::abs(a.south - b.south) <= kClusterBoundsTolerance &&
         std::abs(a.north - b.north) <= kClusterBoundsTolerance;
}

void append_lines(std::vector<ProjectedLineOverlay>& to, std::vector<ProjectedLineOverlay>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

std::string CustomPoi::short_label() const {
  const std::optional<std::string>& short_text = short_name();
  std::string text = short_text && !short_text->empty() ? *short_text : name;
  std::replace(text.begin(), text.end(), '_', ' ');
  if (text.size() > kShortLabelBytes) {
    std::size_t cut = kShortLabelBytes;
    // Back to the first byte of the character that the limit would split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    text.resize(cut);
  }
  return text;
}

CustomPoiCatalog CustomPoiCatalog::filtered_to_bounds(const GeographicBounds& bounds) const {
  CustomPoiCatalog kept{title, {}, source, note};
  for (const CustomPoi& point : points) {
    if (box_contains(bounds, point.lat, point.lon)) kept.points.push_back(point);
  }
  std::stable_sort(kept.points.begin(), kept.points.end(),
                   [](const CustomPoi& a, const CustomPoi& b) { return a.identifier < b.identifier; });
  return kept;
}

std::vector<std::pair<double, double>> project_geographic_points(std::span<const std::pair<double, double>> points,
                                                                 const ProjectionProjector& projector) {
  std::vector<std::pair<double, double>> projected;
  projected.reserve(points.size());
  for (const auto& [lat, lon] : points) {
    const velmora_render::ProjectedXY p = projector.project(lat, lon);
    projected.emplace_back(p.x, p.y);
  }
  return projected;
}

std::vector<ProjectedPointAnnotation> build_projected_camera_annotations(std::span<const CustomPoi> points,
                                                                         const ProjectionProjector& projector) {
  std::vector<ProjectedPointAnnotation> annotations;
  annotations.reserve(points.size());
  for (const CustomPoi& point : points) {
    const velmora_render::ProjectedXY p = projector.project(point.lat, point.lon);
    ProjectedPointAnnotation a;
    a.heading = point.heading;
    a.label = point.short_label();
    a.x = p.x;
    a.y = p.y;
    a.marker_px = kPoiMarkerPx;
    a.arrow_px = kPoiArrowPx;
    a.arrow_color = point.kind == 0 ? kPoiArrowColor : kPoiHighlightedArrowColor;
    a.cross_color = kPoiCrossColor;
    a.marker_width_px = kPoiLineWidthPx;
    a.arrow_width_px = kPoiLineWidthPx;
    a.star = false;
    annotations.push_back(std::move(a));
  }
  return annotations;
}

std::pair<std::vector<ProjectedLineOverlay>, std::vector<ProjectedPointAnnotation>>
build_projected_cluster_overview_geometry(std::span<const PoiCluster> clusters, const ProjectionProjector& projector) {
  std::vector<ProjectedLineOverlay> lines;
  std::vector<ProjectedPointAnnotation> annotations;
  lines.reserve(clusters.size());
  annotations.reserve(clusters.size());
  for (const PoiCluster& cluster : clusters) {
    // The box's closed ring, corner to corner: a box across the antimeridian keeps its corners
    // on either side of 180 and the projection places them side by side.
    const std::pair<double, double> ring[] = {{cluster.north, cluster.west},
                                              {cluster.north, cluster.east},
                                              {cluster.south, cluster.east},
                                              {cluster.south, cluster.west},
                                              {cluster.north, cluster.west}};
    ProjectedLineOverlay outline;
    for (const auto& [x, y] : project_geographic_points(ring, projector)) outline.points.emplace_back(x, y);
    outline.color = kClusterOutlineColor;
    outline.width = kClusterOutlineWidthPx;
    outline.role = kPoiLineRole;
    lines.push_back(std::move(outline));
  }
  for (const PoiCluster& cluster : clusters) {
    const velmora_render::ProjectedXY p = projector.project(cluster.center_lat, cluster.center_lon);
    ProjectedPointAnnotation a;
    a.label = cluster.name + " (" + std::to_string(cluster.member_count) + ")";
    a.x = p.x;
    a.y = p.y;
    a.marker_px = kClusterMarkerPx;
    a.arrow_px = 0.0;
    a.star_color = kClusterStarColor;
    a.cross_color = kClusterCrossColor;
    a.marker_width_px = kPoiLineWidthPx;
    a.arrow_color = Rgba{0, 0, 0, 0};
    a.arrow_width_px = 0;
    a.star = true;
    annotations.push_back(std::move(a));
  }
  return {std::move(lines), std::move(annotations)};
}

std::vector<ProjectedLineOverlay> annotation_line_overlays(const ProjectedPointAnnotation& a, double u) {
  std::vector<ProjectedLineOverlay> lines;
  const double r = max_or_second(a.marker_px * u, 2.0 * u);
  const Rgba color = a.star ? a.star_color : a.cross_color;
  const std::uint32_t width = std::max<std::uint32_t>(a.marker_width_px, 1);
  const double x = a.x;
  const double y = a.y;
  lines.push_back(segment(x - r, y, x + r, y, color, width));
  lines.push_back(segment(x, y - r, x, y + r, color, width));
  if (a.star) {
    lines.push_back(segment(x - r, y - r, x + r, y + r, color, width));
    lines.push_back(segment(x - r, y + r, x + r, y - r, color, width));
  }
  if (a.heading && std::isfinite(*a.heading)) {
    const double theta = *a.heading * (std::numbers::pi / 180.0);
    const double m = a.marker_px * u;
    const double length = max_or_second(a.arrow_px * u, 1.8 * m);
    const double tip_x = x + length * std::sin(theta);
    const double tip_y = y + length * std::cos(theta);
    const double wing = max_or_second(0.28 * length, 0.95 * m);
    const double back = theta + std::numbers::pi;
    const std::uint32_t arrow_width = std::max<std::uint32_t>(a.arrow_width_px, 1);
    lines.push_back(segment(x, y, tip_x, tip_y, a.arrow_color, arrow_width));
    for (const double side : {-kArrowWingHalfAngleRad, kArrowWingHalfAngleRad}) {
      lines.push_back(segment(tip_x, tip_y, tip_x + wing * std::sin(back + side), tip_y + wing * std::cos(back + side),
                              a.arrow_color, arrow_width));
    }
  }
  return lines;
}

double request_units_per_pixel(const velmora_render::MapRenderRequest& request) noexcept {
  if (!request.projected_domain) return 1e-9;
  const velmora_render::FrameExtent& e = request.projected_domain->extent;
  const double across = std::abs(e.x_max - e.x_min) / std::max(static_cast<double>(request.width), 1.0);
  const double down = std::abs(e.y_max - e.y_min) / std::max(static_cast<double>(request.height), 1.0);
  const double u = max_or_second(across, down);
  return u >= 1e-9 ? u : 1e-9;
}

void apply_custom_poi_overlay(velmora_render::MapRenderRequest& request, const CustomPoiOverlay& overlay,
                              const GeographicBounds& bounds) {
  if (!request.projected_domain) return;
  const ProjectionProjector& projector = request.projected_domain->projector;
  const double u = request_units_per_pixel(request);

  const CustomPoiCatalog kept = overlay.catalog.filtered_to_bounds(bounds);
  for (const ProjectedPointAnnotation& a : build_projected_camera_annotations(kept.points, projector)) {
    append_lines(request.projected_lines, annotation_line_overlays(a, u));
  }

  if (!overlay.cluster_bounds || !same_bounds(*overlay.cluster_bounds, bounds)) return;
  std::vector<PoiCluster> clusters;
  for (const PoiCluster& cluster : overlay.clusters) {
    if (boxes_overlap(cluster.box(), bounds)) clusters.push_back(cluster);
  }
  if (clusters.empty()) return;
  auto [lines, annotations] = build_projected_cluster_overview_geometry(clusters, projector);
  append_lines(request.projected_lines, std::move(lines));
  for (const ProjectedPointAnnotation& a : annotations)
    append_lines(request.projected_lines, annotation_line_overlays(a, u));
}

}  // namespace velmora_presentation
