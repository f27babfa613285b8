/*
 * Checks a cross-section request, fills in its defaults and wraps it in a report with the path's
 * great-circle distance and initial bearing. It also defines the JSON codec specs for the request
 * and report records. normalize_cross_section_request runs its checks in a fixed order and returns
 * the first failure as a value error. Once every check passes, it fills the missing sample count,
 * axis limits, units, scale and render size, then computes the metrics from the filled request.
 * serialize_pretty writes the report through those specs, each of which is a function-local static
 * built on first use.
 */
#include "velmora_projected/cross_section.hpp"

#include <cmath>

#include "messages.hpp"
#include "velmora_core/sample.hpp"
#include "velmora_core/text.hpp"
#include "velmora_projected/wrf_sphere.hpp"
#include "velmora_render/map/request_json.hpp"

namespace velmora_projected {
namespace {

using detail::ProjectedMessage;
using Coordinate = CrossSectionVerticalCoordinate;

// Degrees go to radians on the way into the trigonometry, and the bearing comes back out in
// degrees.
constexpr double kRadiansPerDegree = 0.017453292519943295;  // pi / 180
constexpr double kDegreesPerRadian = 57.29577951308232;     // 180 / pi
// End points closer than this in both latitude and longitude (degrees) are one point.
constexpr double kSamePointDeg = 1e-9;

// Axis limits and units where the request gives none, by coordinate.
struct AxisDefaults {
  // The upper end of the axis: the lowest pressure on a pressure axis, the greatest height on a
  // height axis.
  double top;
  double bottom;
  const char* units;
};
// Top 100 is below bottom 1000, so these defaults pass the pressure order check. A request that
// gives only one limit can still fail: bottom 50 hPa meets the default top 100 and is rejected
// because top >= bottom.
constexpr AxisDefaults kPressureAxis{100.0, 1000.0, "hPa"};  // hPa, top of the troposphere to the surface
// Serves both Height and Altitude; bottom 0 below top 12000 passes the height order check.
constexpr AxisDefaults kHeightAxis{12000.0, 0.0, "m"};       // m, the surface to 12 km
constexpr double kDefaultVerticalScale = 1.0;

// The negated comparisons also reject NaN: fabs(NaN) <= 90 is false, so a NaN latitude gets the
// PointLatitude error carrying the point's name, e.g. "path.start".
tl::expected<void, ProjectedError> validate_point(std::string_view name, const CrossSectionPointSpec& point) {
  if (!(std::fabs(point.lat) <= 90.0)) return detail::value_error<ProjectedMessage::PointLatitude>(name);
  if (!(std::fabs(point.lon) <= 180.0)) return detail::value_error<ProjectedMessage::PointLongitude>(name);
  return {};
}

// Text that is empty or only whitespace after trimming is rejected, and the message names the
// member.
tl::expected<void, ProjectedError> ensure_non_empty(std::string_view value, std::string_view name) {
  if (velmora_core::text::trim(value).empty()) return detail::value_error<ProjectedMessage::EmptyText>(name);
  return {};
}

}  // namespace

// Great-circle distance in km on a sphere of radius kWrfEarthRadiusKm. The central angle comes
// from velmora_core::haversine_central_angle, given both latitudes and the latitude and longitude
// differences.
double haversine_distance_km(double lat1, double lon1, double lat2, double lon2) noexcept {
  // Differences of the angles in radians, the longitude's unwrapped.
  const double phi1 = lat1 * kRadiansPerDegree;
  const double phi2 = lat2 * kRadiansPerDegree;
  const double dlambda = lon2 * kRadiansPerDegree - lon1 * kRadiansPerDegree;
  return velmora_core::haversine_central_angle(phi1, phi2, phi2 - phi1, dlambda) * kWrfEarthRadiusKm;
}

// Forward azimuth from the first point towards the second, clockwise from north. Example: (0, 0)
// to (0, 90) gives atan2(1, 0) = 90 degrees, due east; (0, 0) to (0, -90) gives -90, which becomes
// 270.
double initial_bearing_deg(double lat1, double lon1, double lat2, double lon2) noexcept {
  const double phi1 = lat1 * kRadiansPerDegree;
  const double phi2 = lat2 * kRadiansPerDegree;
  const double dlambda = lon2 * kRadiansPerDegree - lon1 * kRadiansPerDegree;
  const double theta =
      std::atan2(std::sin(dlambda) * std::cos(phi2),
                 std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlambda));
  double bearing = std::fmod(theta * kDegreesPerRadian, 360.0);
  // Negative angles from atan2 take one added turn, so the result lies in [0, 360).
  if (bearing < 0.0) bearing += 360.0;
  return bearing;
}

// Takes the request by value so defaults can be written into it and the filled request moved into
// the report. A rejected request gets no metrics.
tl::expected<CrossSectionRequestReport, ProjectedError> normalize_cross_section_request(
    CrossSectionRequestSpec request) {
  auto& path = request.path;
  if (auto ok = validate_point("path.start", path.start); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_point("path.end", path.end); !ok) return tl::unexpected(ok.error());
  // Longitudes are compared as given: -180 and 180 are two points here.
  if (std::fabs(path.start.lat - path.end.lat) < kSamePointDeg &&
      std::fabs(path.start.lon - path.end.lon) < kSamePointDeg)
    return detail::value_error<ProjectedMessage::SamePathPoints>();

  // field is a required layer; contours, overlay and wind are checked only for what they contain.
  if (auto ok = ensure_non_empty(request.field.product_key, "field.product_key"); !ok)
    return tl::unexpected(ok.error());
  for (std::size_t i = 0; i < request.contours.size(); ++i) {
    const auto& contour = request.contours[i];
    // The name is built per index so the error points at the entry, e.g. "contours[1].product_key"
    // for the second contour.
    const std::string name = detail::message_text<ProjectedMessage::ContourProductKeyName>(i);
    if (auto ok = ensure_non_empty(contour.product_key, name); !ok) return tl::unexpected(ok.error());
    // Each contour needs at least one level; the error carries the contour's index from 0.
    if (contour.levels.empty()) return detail::value_error<ProjectedMessage::EmptyContourLevels>(i);
  }
  // Optional layers are checked only when present, so an absent overlay or wind passes.
  if (request.overlay) {
    if (auto ok = ensure_non_empty(request.overlay->product_key, "overlay.product_key"); !ok)
      return tl::unexpected(ok.error());
  }
  if (request.wind) {
    if (auto ok = ensure_non_empty(request.wind->u_product_key, "wind.u_product_key"); !ok)
      return tl::unexpected(ok.error());
    if (auto ok = ensure_non_empty(request.wind->v_product_key, "wind.v_product_key"); !ok)
      return tl::unexpected(ok.error());
  }

  // A missing count takes kDefaultSampleCount, and a count below 2 is rejected. The effective
  // count is written back so the serialized request shows it.
  const std::uint64_t sample_count = path.sample_count.value_or(kDefaultSampleCount);
  if (sample_count < 2) return detail::value_error<ProjectedMessage::SampleCountTooSmall>();
  path.sample_count = sample_count;

  auto& axis = request.axis;
  // Only Pressure uses the pressure defaults and order rule; Height and Altitude share the height
  // ones.
  const bool pressure = axis.coordinate == Coordinate::Pressure;
  const AxisDefaults& defaults = pressure ? kPressureAxis : kHeightAxis;
  // Defaults fill only missing limits and units, and they do so before the order checks below, so
  // those checks see the effective values.
  if (!axis.bottom) axis.bottom = defaults.bottom;
  if (!axis.top) axis.top = defaults.top;
  if (!axis.units) axis.units = defaults.units;
  // A given scale must be positive, and the negated test also rejects NaN; a missing scale becomes
  // 1.0.
  if (axis.vertical_scale && !(*axis.vertical_scale > 0.0))
    return detail::value_error<ProjectedMessage::VerticalScaleNotPositive>();
  if (!axis.vertical_scale) axis.vertical_scale = kDefaultVerticalScale;
  // Pressure falls with height, so top must be numerically smaller than bottom. Equal limits are
  // rejected in both branches.
  if (pressure && *axis.top >= *axis.bottom) return detail::value_error<ProjectedMessage::PressureAxisOrder>();
  if (!pressure && *axis.bottom >= *axis.top) return detail::value_error<ProjectedMessage::HeightAxisOrder>();

  // Width and height that are left unset take the cross-section defaults.
  if (!request.render.width) request.render.width = kDefaultCrossSectionWidth;
  if (!request.render.height) request.render.height = kDefaultCrossSectionHeight;

  // The metrics are computed before the request is moved, because path still refers into request.
  CrossSectionRequestReport report;
  report.path_metrics.sample_count = sample_count;
  report.path_metrics.great_circle_km =
      haversine_distance_km(path.start.lat, path.start.lon, path.end.lat, path.end.lon);
  report.path_metrics.initial_bearing_deg =
      initial_bearing_deg(path.start.lat, path.start.lon, path.end.lat, path.end.lon);
  report.request = std::move(request);
  return report;
}

// Writes the report through the codec specs below; a writer failure becomes a runtime error
// carrying the writer's message.
tl::expected<std::string, ProjectedError> serialize_pretty(const CrossSectionRequestReport& report) {
  auto text = velmora_core::json::write_text(report);
  if (!text) return tl::unexpected(ProjectedError::runtime(text.error().to_string()));
  return std::move(*text);
}

}  // namespace velmora_projected

namespace velmora_core::json {

using namespace velmora_projected;  // NOLINT: the records of this file

// Maps the three coordinates to their JSON names; any other spelling is not in the table.
const EnumSpec<CrossSectionVerticalCoordinate>& Codec<CrossSectionVerticalCoordinate>::spec() {
  static const EnumSpec<CrossSectionVerticalCoordinate> spec{"CrossSectionVerticalCoordinate",
                                                             {
                                                                 {CrossSectionVerticalCoordinate::Pressure, "pressure"},
                                                                 {CrossSectionVerticalCoordinate::Height, "height"},
                                                                 {CrossSectionVerticalCoordinate::Altitude, "altitude"},
                                                             }};
  return spec;
}

// lat and lon must appear in the JSON while label may be left out. Their ranges are checked later,
// by validate_point during normalization.
const RecordSpec<CrossSectionPointSpec>& Codec<CrossSectionPointSpec>::spec() {
  static const RecordSpec<CrossSectionPointSpec> spec{"CrossSectionPointSpec",
                                                      {
                                                          field("lat", &CrossSectionPointSpec::lat, {.required = true}),
                                                          field("lon", &CrossSectionPointSpec::lon, {.required = true}),
                                                          field("label", &CrossSectionPointSpec::label),
                                                      }};
  return spec;
}

// sample_count may be left out; normalize_cross_section_request then fills in the default.
const RecordSpec<CrossSectionPathSpec>& Codec<CrossSectionPathSpec>::spec() {
  static const RecordSpec<CrossSectionPathSpec> spec{
      "CrossSectionPathSpec",
      {
          field("start", &CrossSectionPathSpec::start, {.required = true}),
          field("end", &CrossSectionPathSpec::end, {.required = true}),
          field("sample_count", &CrossSectionPathSpec::sample_count),
      }};
  return spec;
}

const RecordSpec<CrossSectionFieldSpec>& Codec<CrossSectionFieldSpec>::spec() {
  static const RecordSpec<CrossSectionFieldSpec> spec{
      "CrossSectionFieldSpec",
      {
          field("product_key", &CrossSectionFieldSpec::product_key, {.required = true}),
          field("field_units", &CrossSectionFieldSpec::field_units),
          field("scale", &CrossSectionFieldSpec::scale),
      }};
  return spec;
}

const RecordSpec<CrossSectionContourFieldSpec>& Codec<CrossSectionContourFieldSpec>::spec() {
  static const RecordSpec<CrossSectionContourFieldSpec> spec{
      "CrossSectionContourFieldSpec",
      {
          field("product_key", &CrossSectionContourFieldSpec::product_key, {.required = true}),
          field("levels", &CrossSectionContourFieldSpec::levels, {.required = true}),
          field("field_units", &CrossSectionContourFieldSpec::field_units),
          field("style", &CrossSectionContourFieldSpec::style),
      }};
  return spec;
}

const RecordSpec<CrossSectionOverlayFieldSpec>& Codec<CrossSectionOverlayFieldSpec>::spec() {
  static const RecordSpec<CrossSectionOverlayFieldSpec> spec{
      "CrossSectionOverlayFieldSpec",
      {
          field("product_key", &CrossSectionOverlayFieldSpec::product_key, {.required = true}),
          field("scale", &CrossSectionOverlayFieldSpec::scale, {.required = true}),
          field("field_units", &CrossSectionOverlayFieldSpec::field_units),
      }};
  return spec;
}

const RecordSpec<CrossSectionWindSpec>& Codec<CrossSectionWindSpec>::spec() {
  static const RecordSpec<CrossSectionWindSpec> spec{
      "CrossSectionWindSpec",
      {
          field("u_product_key", &CrossSectionWindSpec::u_product_key, {.required = true}),
          field("v_product_key", &CrossSectionWindSpec::v_product_key, {.required = true}),
          field("field_units", &CrossSectionWindSpec::field_units),
          field("style", &CrossSectionWindSpec::style),
      }};
  return spec;
}

// Every axis member is optional here; normalization fills top, bottom, units and vertical_scale
// according to the coordinate.
const RecordSpec<CrossSectionAxisSpec>& Codec<CrossSectionAxisSpec>::spec() {
  static const RecordSpec<CrossSectionAxisSpec> spec{"CrossSectionAxisSpec",
                                                     {
                                                         field("coordinate", &CrossSectionAxisSpec::coordinate),
                                                         field("top", &CrossSectionAxisSpec::top),
                                                         field("bottom", &CrossSectionAxisSpec::bottom),
                                                         field("units", &CrossSectionAxisSpec::units),
                                                         field("vertical_scale", &CrossSectionAxisSpec::vertical_scale),
                                                     }};
  return spec;
}

const RecordSpec<CrossSectionRenderSpec>& Codec<CrossSectionRenderSpec>::spec() {
  static const RecordSpec<CrossSectionRenderSpec> spec{
      "CrossSectionRenderSpec",
      {
          field("output_path", &CrossSectionRenderSpec::output_path),
          field("width", &CrossSectionRenderSpec::width),
          field("height", &CrossSectionRenderSpec::height),
          field("title", &CrossSectionRenderSpec::title),
          field("subtitle_left", &CrossSectionRenderSpec::subtitle_left),
          field("subtitle_center", &CrossSectionRenderSpec::subtitle_center),
          field("subtitle_right", &CrossSectionRenderSpec::subtitle_right),
      }};
  return spec;
}

// Only path and field are required members; contours, overlay, wind, axis and render may be
// absent.
const RecordSpec<CrossSectionRequestSpec>& Codec<CrossSectionRequestSpec>::spec() {
  static const RecordSpec<CrossSectionRequestSpec> spec{
      "CrossSectionRequestSpec",
      {
          field("path", &CrossSectionRequestSpec::path, {.required = true}),
          field("field", &CrossSectionRequestSpec::field, {.required = true}),
          field("contours", &CrossSectionRequestSpec::contours),
          field("overlay", &CrossSectionRequestSpec::overlay),
          field("wind", &CrossSectionRequestSpec::wind),
          field("axis", &CrossSectionRequestSpec::axis),
          field("render", &CrossSectionRequestSpec::render),
      }};
  return spec;
}

const RecordSpec<CrossSectionPathMetrics>& Codec<CrossSectionPathMetrics>::spec() {
  static const RecordSpec<CrossSectionPathMetrics> spec{
      "CrossSectionPathMetrics",
      {
          field("sample_count", &CrossSectionPathMetrics::sample_count),
          field("great_circle_km", &CrossSectionPathMetrics::great_circle_km),
          field("initial_bearing_deg", &CrossSectionPathMetrics::initial_bearing_deg),
      }};
  return spec;
}

// The report as written out: the filled request next to its path metrics, with kind,
// schema_version and status taken from the report object as built.
const RecordSpec<CrossSectionRequestReport>& Codec<CrossSectionRequestReport>::spec() {
  static const RecordSpec<CrossSectionRequestReport> spec{
      "CrossSectionRequestReport",
      {
          field("kind", &CrossSectionRequestReport::kind),
          field("schema_version", &CrossSectionRequestReport::schema_version),
          field("status", &CrossSectionRequestReport::status),
          field("request", &CrossSectionRequestReport::request),
          field("path_metrics", &CrossSectionRequestReport::path_metrics),
      }};
  return spec;
}

}  // namespace velmora_core::json
