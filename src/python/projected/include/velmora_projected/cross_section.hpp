#pragma once
// Cross-section requests: the path between two points and its sample count, the field to
// shade, contour fields, an optional overlay and wind barbs, the vertical axis and the output
// image. Reading checks form only (keys, JSON types, required members); the normalisation
// checks the rules the reader leaves open, fills the defaults and measures the path. Nothing
// is sampled or drawn: the report's status is "validated_only".
//
// JSON form (members in declared order, which is also the array form's order):
//   request   {"path" (required), "field" (required), "contours" ([] when left out; null is
//             refused), "overlay" (optional), "wind" (optional), "axis" ({} when left out),
//             "render" ({} when left out)}
//   path      {"start", "end" (required points), "sample_count" (optional count)}
//   point     {"lat", "lon" (required numbers), "label" (optional text)}
//   field     {"product_key" (required), "field_units", "scale" (optional)}
//   contour   {"product_key", "levels" (required), "field_units", "style" (optional)}
//   overlay   {"product_key", "scale" (required), "field_units" (optional)}
//   wind      {"u_product_key", "v_product_key" (required), "field_units", "style" (optional)}
//   axis      {"coordinate" ("pressure", "height" or "altitude"; pressure when left out, null
//             refused), "top", "bottom", "units", "vertical_scale" (optional)}
//   render    {"output_path", "width", "height", "title", "subtitle_left", "subtitle_center",
//             "subtitle_right"}, all optional
// The array form of a record needs its required members; the others may be left off its end.
// Counts and pixel sizes are JSON integers in range (2.5 and -1 are refused).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/json.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/scale_spec.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_projected {

struct CrossSectionPointSpec {
  double lat = 0.0;  // degrees
  double lon = 0.0;
  std::optional<std::string> label;
  bool operator==(const CrossSectionPointSpec&) const = default;
};

struct CrossSectionPathSpec {
  CrossSectionPointSpec start;
  CrossSectionPointSpec end;
  std::optional<std::uint64_t> sample_count;
  bool operator==(const CrossSectionPathSpec&) const = default;
};

struct CrossSectionFieldSpec {
  std::string product_key;
  std::optional<std::string> field_units;
  std::optional<ScaleSpec> scale;
  bool operator==(const CrossSectionFieldSpec&) const = default;
};

struct CrossSectionContourFieldSpec {
  std::string product_key;
  std::vector<double> levels;
  std::optional<std::string> field_units;
  std::optional<velmora_render::ContourStyle> style;
  bool operator==(const CrossSectionContourFieldSpec&) const = default;
};

struct CrossSectionOverlayFieldSpec {
  std::string product_key;
  ScaleSpec scale;
  std::optional<std::string> field_units;
  bool operator==(const CrossSectionOverlayFieldSpec&) const = default;
};

struct CrossSectionWindSpec {
  std::string u_product_key;
  std::string v_product_key;
  std::optional<std::string> field_units;
  std::optional<velmora_render::WindBarbStyle> style;
  bool operator==(const CrossSectionWindSpec&) const = default;
};

enum class CrossSectionVerticalCoordinate : std::uint8_t { Pressure = 0, Height = 1, Altitude = 2 };

struct CrossSectionAxisSpec {
  CrossSectionVerticalCoordinate coordinate = CrossSectionVerticalCoordinate::Pressure;
  std::optional<double> top;
  std::optional<double> bottom;
  std::optional<std::string> units;
  std::optional<double> vertical_scale;
  bool operator==(const CrossSectionAxisSpec&) const = default;
};

struct CrossSectionRenderSpec {
  std::optional<std::string> output_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> title;
  std::optional<std::string> subtitle_left;
  std::optional<std::string> subtitle_center;
  std::optional<std::string> subtitle_right;
  bool operator==(const CrossSectionRenderSpec&) const = default;
};

struct CrossSectionRequestSpec {
  CrossSectionPathSpec path;
  CrossSectionFieldSpec field;
  std::vector<CrossSectionContourFieldSpec> contours;
  std::optional<CrossSectionOverlayFieldSpec> overlay;
  std::optional<CrossSectionWindSpec> wind;
  CrossSectionAxisSpec axis;
  CrossSectionRenderSpec render;
  bool operator==(const CrossSectionRequestSpec&) const = default;
};

// ---- Normalisation ------------------------------------------------------------------------

// Defaults filled where the request leaves a member out.
inline constexpr std::uint64_t kDefaultSampleCount = 200;
inline constexpr std::uint32_t kDefaultCrossSectionWidth = 1400;
inline constexpr std::uint32_t kDefaultCrossSectionHeight = 900;

struct CrossSectionPathMetrics {
  std::uint64_t sample_count = 0;
  double great_circle_km = 0.0;      // haversine distance from start to end
  double initial_bearing_deg = 0.0;  // at the start, clockwise from north, in [0, 360)
  bool operator==(const CrossSectionPathMetrics&) const = default;
};

struct CrossSectionRequestReport {
  std::string kind = "cross_section_request";
  std::uint8_t schema_version = 1;
  std::string status = "validated_only";
  CrossSectionRequestSpec request;  // with every default filled
  CrossSectionPathMetrics path_metrics;
  bool operator==(const CrossSectionRequestReport&) const = default;
};

// Checks the request in this order, the first failure being the one reported (a Value error):
// the two points' ranges ("path.start", then "path.end"), two distinct points, the field's
// product key, each contour's product key and levels, the overlay's and the wind's product
// keys, the sample count (200 when absent, at least 2), the axis (limits and units by
// coordinate, vertical scale above 0, 1.0 when absent; top above bottom for height and altitude,
// below it for pressure), then fills the image size (1400 x 900 where absent; a given 0 stays).
tl::expected<CrossSectionRequestReport, ProjectedError> normalize_cross_section_request(
    CrossSectionRequestSpec request);

// Great-circle distance (haversine, km on the WRF sphere of wrf_sphere.hpp) and initial bearing (degrees
// clockwise from north, in [0, 360)) from point 1 to point 2, all in degrees.
double haversine_distance_km(double lat1, double lon1, double lat2, double lon2) noexcept;
double initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) noexcept;

// The report as pretty JSON text (members in declared order at every level, absent optional
// members as null, a contour style's absent majors left out); a writer failure is a Runtime
// error.
tl::expected<std::string, ProjectedError> serialize_pretty(const CrossSectionRequestReport& report);

}  // namespace velmora_projected

namespace velmora_core::json {

template <>
struct Codec<velmora_projected::CrossSectionVerticalCoordinate>
    : EnumCodec<velmora_projected::CrossSectionVerticalCoordinate> {
  static const EnumSpec<velmora_projected::CrossSectionVerticalCoordinate>& spec();
};

template <>
struct Codec<velmora_projected::CrossSectionPointSpec> : RecordCodec<velmora_projected::CrossSectionPointSpec> {
  static const RecordSpec<velmora_projected::CrossSectionPointSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionPathSpec> : RecordCodec<velmora_projected::CrossSectionPathSpec> {
  static const RecordSpec<velmora_projected::CrossSectionPathSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionFieldSpec> : RecordCodec<velmora_projected::CrossSectionFieldSpec> {
  static const RecordSpec<velmora_projected::CrossSectionFieldSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionContourFieldSpec>
    : RecordCodec<velmora_projected::CrossSectionContourFieldSpec> {
  static const RecordSpec<velmora_projected::CrossSectionContourFieldSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionOverlayFieldSpec>
    : RecordCodec<velmora_projected::CrossSectionOverlayFieldSpec> {
  static const RecordSpec<velmora_projected::CrossSectionOverlayFieldSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionWindSpec> : RecordCodec<velmora_projected::CrossSectionWindSpec> {
  static const RecordSpec<velmora_projected::CrossSectionWindSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionAxisSpec> : RecordCodec<velmora_projected::CrossSectionAxisSpec> {
  static const RecordSpec<velmora_projected::CrossSectionAxisSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionRenderSpec> : RecordCodec<velmora_projected::CrossSectionRenderSpec> {
  static const RecordSpec<velmora_projected::CrossSectionRenderSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionRequestSpec> : RecordCodec<velmora_projected::CrossSectionRequestSpec> {
  static const RecordSpec<velmora_projected::CrossSectionRequestSpec>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionPathMetrics> : RecordCodec<velmora_projected::CrossSectionPathMetrics> {
  static const RecordSpec<velmora_projected::CrossSectionPathMetrics>& spec();
};
template <>
struct Codec<velmora_projected::CrossSectionRequestReport> : RecordCodec<velmora_projected::CrossSectionRequestReport> {
  static const RecordSpec<velmora_projected::CrossSectionRequestReport>& spec();
};

}  // namespace velmora_core::json
