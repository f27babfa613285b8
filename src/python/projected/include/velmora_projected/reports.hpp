#pragma once
// The reports of the projected-array functions and their one JSON writer each
// (`serialize_pretty`): the projection description, the geometry report, the basemap overlay
// report and the render report. The records only carry values computed elsewhere (the
// projector, the prepared surface, the projected basemap, the render); nothing is computed
// while writing.
//
// Text form: pretty JSON (two-space indentation, one member or element per line, ": ", "[]"
// and "{}" when empty, no newline after the last brace); members in the order below; numbers
// in the shortest form that reads back, ".0" on whole values, null when not finite (an absent
// optional number is null too); free-form objects (projection_info, projected_crs) with their
// keys in ascending byte order.
//
//   projection description  kind, schema_version, projection_info, projection
//   geometry report         kind, schema_version, grid_shape, pixel_bounds, data_extent,
//                           valid_data_extent, projection_info, projection, extents, layout,
//                           projected_corners[, projected_domain only when asked for]
//   basemap overlay report  kind, schema_version, basemap_style, grid_shape .. projected_corners,
//                           counts[, line_overlays, polygon_fills only with geometry]
//   render report           kind, schema_version, output_path, grid_shape .. projected_corners,
//                           layers
//
// The overlay and render reports hold the geometry report's record (`geometry`, whose `kind`
// names the report) and write its members, the projected domain excepted, among their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/geo/projected_overlay.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_projected {

inline constexpr std::uint8_t kReportSchemaVersion = 1;

// The reports' `kind` texts.
inline constexpr std::string_view kProjectionReportKind = "projected_projection";
inline constexpr std::string_view kGeometryReportKind = "projected_geometry";
inline constexpr std::string_view kOverlayReportKind = "projected_basemap_overlays";
inline constexpr std::string_view kRenderReportKind = "projected_map_render";

// `grid_corner` of the projected corners by index: the first array row is "top" whatever its
// latitude.
inline constexpr std::array<std::string_view, 4> kGridCornerNames = {"top_left", "bottom_right", "bottom_left",
                                                                     "top_right"};

// A JSON object with free-form keys, written with its keys sorted (numbers and strings).
using FreeFormObject = velmora_core::json::Value::Object;

struct GridShape {
  std::size_t ny = 0;  // rows of the latitude array
  std::size_t nx = 0;  // columns
  bool operator==(const GridShape&) const = default;
};

// The map frame on the canvas, pixels; the ends are exclusive.
struct PixelBounds {
  std::uint32_t x_start = 0;
  std::uint32_t y_start = 0;
  std::uint32_t x_end = 0;
  std::uint32_t y_end = 0;
  bool operator==(const PixelBounds&) const = default;
};

// A box in projected units (metres, or degrees for latitude-longitude), written as an object.
struct ExtentBox {
  double x_min = 0.0;
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  // The same box as the array [x_min, x_max, y_min, y_max] of data_extent and
  // valid_data_extent.
  std::array<double, 4> as_array() const { return {x_min, x_max, y_min, y_max}; }
  bool operator==(const ExtentBox&) const = default;
};

// The structured description of a projection.
struct ProjectionInfo {
  std::int32_t map_proj = 0;     // 1, 2, 3 or 6 by the projector's kind
  std::string kind;              // "lambert_conformal_conic", "polar_stereographic_north", ...
  double earth_radius_m = 0.0;   // the WRF sphere
  ProjectionSpec parameters;     // the spec as given, all six members
  FreeFormObject projected_crs;  // the PROJ-style parameters, as projection_info
  bool operator==(const ProjectionInfo&) const = default;
};

struct ReportExtents {
  ExtentBox padded;
  ExtentBox valid;
  bool operator==(const ReportExtents&) const = default;
};

struct ReportLayout {
  std::uint32_t width = kDefaultCanvasWidth;  // canvas pixels
  std::uint32_t height = kDefaultCanvasHeight;
  bool colorbar = true;
  bool has_title = false;
  ProductVisualMode visual_mode = ProductVisualMode::FilledMeteorology;
  std::uint32_t crop_top = 0;
  PixelBounds pixel_bounds;
  bool operator==(const ReportLayout&) const = default;
};

struct ProjectedCorner {
  std::size_t index = 0;
  std::string grid_corner;  // kGridCornerNames[index]
  double lat = 0.0;         // the input degrees at that grid point
  double lon = 0.0;
  double x = 0.0;  // projected
  double y = 0.0;
  bool operator==(const ProjectedCorner&) const = default;
};

// The projected grid: every grid point's x and y in row-major order and the padded frame.
struct ProjectedDomainReport {
  std::vector<double> x;
  std::vector<double> y;
  ExtentBox extent;
  bool operator==(const ProjectedDomainReport&) const = default;
};

struct ProjectedGeometryMetadata {
  std::string kind{kGeometryReportKind};
  std::uint8_t schema_version = kReportSchemaVersion;
  GridShape grid_shape;
  PixelBounds pixel_bounds;
  std::array<double, 4> data_extent{};        // the padded extent, x_min, x_max, y_min, y_max
  std::array<double, 4> valid_data_extent{};  // the extent of the finite projected points
  FreeFormObject projection_info;
  ProjectionInfo projection;
  ReportExtents extents;
  ReportLayout layout;
  std::vector<ProjectedCorner> projected_corners;
  std::optional<ProjectedDomainReport> projected_domain;  // only when asked for
  bool operator==(const ProjectedGeometryMetadata&) const = default;
};

struct ProjectedProjectionDescription {
  std::string kind{kProjectionReportKind};
  std::uint8_t schema_version = kReportSchemaVersion;
  FreeFormObject projection_info;
  ProjectionInfo projection;
  bool operator==(const ProjectedProjectionDescription&) const = default;
};

struct OverlayCounts {
  std::size_t line_overlays = 0;
  std::size_t line_points = 0;
  std::size_t polygon_fills = 0;
  std::size_t polygon_rings = 0;
  std::size_t polygon_points = 0;
  bool operator==(const OverlayCounts&) const = default;
};

// Lines are written {"points": [[x, y], ...], "color", "width", "role"}, polygon fills
// {"rings": [[[x, y], ...], ...], "color", "role"}, with the renderer's role names.
struct ProjectedBasemapOverlayMetadata {
  ProjectedGeometryMetadata geometry;  // kind "projected_basemap_overlays"; no projected domain
  BasemapStyleSpec basemap_style = BasemapStyleSpec::None;
  OverlayCounts counts;
  std::optional<std::vector<velmora_render::ProjectedLineOverlay>> line_overlays;  // only with geometry
  std::optional<std::vector<velmora_render::ProjectedPolygonFill>> polygon_fills;
  bool operator==(const ProjectedBasemapOverlayMetadata&) const = default;
};

struct RenderLayers {
  BasemapStyleSpec basemap_style = BasemapStyleSpec::None;
  bool contours = false;
  bool overlay_fill = false;
  bool wind_barbs = false;
  bool operator==(const RenderLayers&) const = default;
};

struct ProjectedMapRenderMetadata {
  ProjectedGeometryMetadata geometry;  // kind "projected_map_render"; no projected domain
  std::string output_path;             // the spec's text, unchanged
  RenderLayers layers;
  bool operator==(const ProjectedMapRenderMetadata&) const = default;
};

// The report texts; a writer failure is a Runtime error carrying the writer's message.
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedProjectionDescription& report);
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedGeometryMetadata& report);
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedBasemapOverlayMetadata& report);
tl::expected<std::string, ProjectedError> serialize_pretty(const ProjectedMapRenderMetadata& report);

}  // namespace velmora_projected

namespace velmora_core::json {

// Written forms (the reports are not read back).
template <>
struct Codec<velmora_projected::GridShape> : RecordCodec<velmora_projected::GridShape> {
  static const RecordSpec<velmora_projected::GridShape>& spec();
};
template <>
struct Codec<velmora_projected::PixelBounds> : RecordCodec<velmora_projected::PixelBounds> {
  static const RecordSpec<velmora_projected::PixelBounds>& spec();
};
template <>
struct Codec<velmora_projected::ExtentBox> : RecordCodec<velmora_projected::ExtentBox> {
  static const RecordSpec<velmora_projected::ExtentBox>& spec();
};
template <>
struct Codec<velmora_projected::ProjectionInfo> : RecordCodec<velmora_projected::ProjectionInfo> {
  static const RecordSpec<velmora_projected::ProjectionInfo>& spec();
};
template <>
struct Codec<velmora_projected::ReportExtents> : RecordCodec<velmora_projected::ReportExtents> {
  static const RecordSpec<velmora_projected::ReportExtents>& spec();
};
template <>
struct Codec<velmora_projected::ReportLayout> : RecordCodec<velmora_projected::ReportLayout> {
  static const RecordSpec<velmora_projected::ReportLayout>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedCorner> : RecordCodec<velmora_projected::ProjectedCorner> {
  static const RecordSpec<velmora_projected::ProjectedCorner>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedDomainReport> : RecordCodec<velmora_projected::ProjectedDomainReport> {
  static const RecordSpec<velmora_projected::ProjectedDomainReport>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedGeometryMetadata> : RecordCodec<velmora_projected::ProjectedGeometryMetadata> {
  static const RecordSpec<velmora_projected::ProjectedGeometryMetadata>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedProjectionDescription>
    : RecordCodec<velmora_projected::ProjectedProjectionDescription> {
  static const RecordSpec<velmora_projected::ProjectedProjectionDescription>& spec();
};
template <>
struct Codec<velmora_projected::OverlayCounts> : RecordCodec<velmora_projected::OverlayCounts> {
  static const RecordSpec<velmora_projected::OverlayCounts>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedBasemapOverlayMetadata>
    : RecordCodec<velmora_projected::ProjectedBasemapOverlayMetadata> {
  static const RecordSpec<velmora_projected::ProjectedBasemapOverlayMetadata>& spec();
};
template <>
struct Codec<velmora_projected::RenderLayers> : RecordCodec<velmora_projected::RenderLayers> {
  static const RecordSpec<velmora_projected::RenderLayers>& spec();
};
template <>
struct Codec<velmora_projected::ProjectedMapRenderMetadata>
    : RecordCodec<velmora_projected::ProjectedMapRenderMetadata> {
  static const RecordSpec<velmora_projected::ProjectedMapRenderMetadata>& spec();
};

}  // namespace velmora_core::json
