#pragma once
// Points of interest of the caller's own (for example cameras with a viewing direction) and
// precomputed clusters of them, drawn on every map whose box holds some of them: a cross for
// each point with an arrow along a camera's heading, and, when the clusters were computed for
// exactly this map's box, each cluster's box outline with a star at its centre. All of it
// becomes projected line overlays of the map's render request, placed with the map's own
// projection (the projector kept on the request's projected domain).
//
// Boxes may cross the antimeridian (west > east, as the boxes of Fiji and Russia do): the
// point and cluster tests are wrap-aware (geo_box.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_overlay.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_presentation {

// One point of interest.
struct CustomPoi {
  std::optional<double> heading;  // viewing direction, degrees clockwise from north
  std::optional<double> value_a;  // carried for the caller, not read here
  std::optional<double> value_b;  // carried for the caller, not read here
  std::string identifier;         // catalogues are sorted by it
  std::string name;               // the label falls back to it
  std::string kind_text;          // carried, not read here
  // Optional descriptive texts; the second is the short name labels prefer, the others are
  // carried, not read here.
  std::array<std::optional<std::string>, 7> details;
  double lat = 0.0;
  double lon = 0.0;
  std::uint8_t kind = 0;  // 0 a plain point, anything else a highlighted one

  const std::optional<std::string>& short_name() const noexcept { return details[1]; }

  // The short name when present and not empty, else the name; every '_' a blank; at most 18
  // bytes, cut back to the start of a UTF-8 character that byte 18 would split.
  std::string short_label() const;

  bool operator==(const CustomPoi&) const = default;
};

struct CustomPoiCatalog {
  std::string title;
  std::vector<CustomPoi> points;
  std::optional<std::string> source;
  std::optional<std::string> note;

  // The points that lie in `bounds` (borders included, wrap-aware: a box across the
  // antimeridian keeps the points on both sides of it; non-finite positions never), sorted by
  // identifier byte by byte, equal identifiers in catalogue order. The texts are copied.
  CustomPoiCatalog filtered_to_bounds(const velmora_render::GeographicBounds& bounds) const;

  bool operator==(const CustomPoiCatalog&) const = default;
};

// A precomputed cluster of points.
struct PoiCluster {
  std::optional<double> score;  // carried, not read here
  std::string identifier;       // carried, not read here
  std::string name;             // shown in the cluster's label
  std::vector<std::string> member_identifiers;
  std::string text_a;              // carried, not read here
  std::string text_b;              // carried, not read here
  std::array<double, 5> values{};  // carried, not read here
  double center_lat = 0.0;
  double center_lon = 0.0;
  double west = 0.0;
  double east = 0.0;  // below west when the box crosses the antimeridian
  double south = 0.0;
  double north = 0.0;
  std::size_t member_count = 0;

  velmora_render::GeographicBounds box() const noexcept { return {west, east, south, north}; }

  bool operator==(const PoiCluster&) const = default;
};

// What a batch of maps carries.
struct CustomPoiOverlay {
  std::optional<velmora_render::GeographicBounds> cluster_bounds;  // the box the clusters were computed for
  CustomPoiCatalog catalog;
  std::vector<PoiCluster> clusters;
  bool operator==(const CustomPoiOverlay&) const = default;
};

// One marker to draw, in projected map units.
struct ProjectedPointAnnotation {
  std::optional<double> heading;  // degrees
  std::string label;              // carried with the marker, not drawn
  double x = 0.0;
  double y = 0.0;
  double marker_px = 0.0;  // half-size of the marker, pixels
  double arrow_px = 0.0;   // heading arrow length, pixels
  velmora_render::Rgba star_color;
  velmora_render::Rgba cross_color;
  std::uint32_t marker_width_px = 1;
  velmora_render::Rgba arrow_color;
  std::uint32_t arrow_width_px = 1;
  bool star = false;  // a star (cross plus diagonals) instead of a cross
  bool operator==(const ProjectedPointAnnotation&) const = default;
};

// Colours and sizes of the markers.
inline constexpr velmora_render::Rgba kPoiArrowColor{0x5a, 0x5a, 0x5a, 255};             // plain points
inline constexpr velmora_render::Rgba kPoiHighlightedArrowColor{0x66, 0x11, 0x00, 255};  // highlighted points
inline constexpr velmora_render::Rgba kPoiCrossColor{0, 0, 0, 255};
inline constexpr velmora_render::Rgba kClusterOutlineColor{0xff, 0x6f, 0x00, 255};
inline constexpr velmora_render::Rgba kClusterStarColor{0xff, 0x6f, 0x00, 235};
inline constexpr velmora_render::Rgba kClusterCrossColor{255, 255, 255, 255};
inline constexpr std::uint32_t kClusterOutlineWidthPx = 3;
// Every overlay drawn here keeps its own colour.
inline constexpr velmora_render::LineRole kPoiLineRole = velmora_render::LineRole::Generic;

// (x, y) of every (lat, lon) point with `projector` (the map's own), in order; non-finite
// points give NaN.
std::vector<std::pair<double, double>> project_geographic_points(std::span<const std::pair<double, double>> points,
                                                                 const velmora_render::ProjectionProjector& projector);

// A cross (with an arrow where a heading is known) for each point at its projected position.
std::vector<ProjectedPointAnnotation> build_projected_camera_annotations(
    std::span<const CustomPoi> points, const velmora_render::ProjectionProjector& projector);

// Each cluster's box outline (orange, 3 px) and a star at its projected centre, labelled
// "{name} ({count})".
std::pair<std::vector<velmora_render::ProjectedLineOverlay>, std::vector<ProjectedPointAnnotation>>
build_projected_cluster_overview_geometry(std::span<const PoiCluster> clusters,
                                          const velmora_render::ProjectionProjector& projector);

// The lines of one marker at `units_per_pixel` projected units per pixel: the cross, the
// diagonals of a star, then the heading arrow's shaft and its two wings.
std::vector<velmora_render::ProjectedLineOverlay> annotation_line_overlays(const ProjectedPointAnnotation& annotation,
                                                                           double units_per_pixel);

// Projected units per pixel of a request: the larger of the extent's width over the canvas
// width and its height over the canvas height, at least 1e-9.
double request_units_per_pixel(const velmora_render::MapRenderRequest& request) noexcept;

// Appends the overlay's marker lines to the request's projected lines: the points that lie in
// `bounds`, then, when the overlay's cluster bounds equal `bounds` within 1e-6 in every edge,
// the clusters whose box overlaps `bounds` (wrap-aware). A request without a projected domain
// is left unchanged.
void apply_custom_poi_overlay(velmora_render::MapRenderRequest& request, const CustomPoiOverlay& overlay,
                              const velmora_render::GeographicBounds& bounds);

}  // namespace velmora_presentation
