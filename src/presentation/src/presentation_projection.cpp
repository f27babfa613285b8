// The presentation projection of a box (presentation_projection.hpp).

#include "velmora_presentation/presentation_projection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>
#include <variant>

#include "velmora_core/geo.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/geo_box.hpp"

namespace velmora_presentation {

using velmora_render::GeographicBounds;
using velmora_render::ProjectionSpec;

namespace {

constexpr std::string_view kVariantVariable = "VELMORA_PROJECTION_VARIANT";

// The keywords of each variant after normalisation.
struct VariantKeyword {
  std::string_view keyword;
  PresentationVariant variant;
};
constexpr std::array<VariantKeyword, 13> kVariantKeywords = {{
    {"aea", PresentationVariant::FixedAlbers},
    {"albers", PresentationVariant::FixedAlbers},
    {"albersequalarea", PresentationVariant::FixedAlbers},
    {"crop", PresentationVariant::Crop},
    {"geographic", PresentationVariant::Crop},
    {"rectangular", PresentationVariant::Crop},
    {"platecarree", PresentationVariant::Crop},
    {"mercator", PresentationVariant::Mercator},
    {"webmap", PresentationVariant::Mercator},
    {"webmercator", PresentationVariant::Mercator},
    {"lambert", PresentationVariant::FixedLambert},
    {"atlas", PresentationVariant::Atlas},
    {"robinson", PresentationVariant::Atlas},
}};

// The fixed projections of the variants.
constexpr ProjectionSpec::AlbersEqualArea kUsAlbers{29.5, 45.5, -96.0, 23.0};
constexpr ProjectionSpec::LambertConformal kConusLambert{33.0, 45.0, -96.0};
constexpr ProjectionSpec::LambertConformal kNorthAmericaLambert{25.0, 60.0, -100.0};

// Reference latitudes of the CONUS and North American boxes.
constexpr double kConusReferenceLatitude = 39.0;
constexpr double kNorthAmericaReferenceLatitude = 45.0;

// Boxes wholly poleward of this latitude are drawn polar stereographic, true scale at +-71.
constexpr double kPolarBoxLatitude = 55.0;
constexpr double kPolarTrueScaleLatitude = 71.0;

// A plate carree frame is fitted to the map's aspect ratio. A box much wider than the frame
// is heightened by the fit, and past one and a half times its own latitude span a third of the
// map or more shows what lies north and south of the box (Russia, 39 to 84 N, framed from 58 S
// to the pole; Canada, 39 to 86 N, framed from 16 N with the United States and Mexico). Such a
// box takes the Lambert cone when it lies in one hemisphere (a cone across the equator
// flattens toward a cylinder). The test uses the frame of the reference
// canvas, 1200 x 900 (4:3), whatever the canvas: a domain keeps one projection at every size,
// and every caller that asks for a box's projection gets the same answer.
constexpr double kReferenceFrameAspect = 4.0 / 3.0;
constexpr double kMaxGeographicHeightening = 1.5;
// The pole test of a cone's frame (cone_frame_holds_pole) allows for canvases from 4:3 to 5:4
// (the default 1100 x 850 map frame is about 1.28) and for the largest frame pad (the
// near-global one).
constexpr double kNarrowestFrameAspect = 1.25;
constexpr double kConeFramePadFraction = 0.06;

double clamp(double v, double lo, double hi) noexcept { return std::clamp(v, lo, hi); }

bool geographic_fit_overgrows(const GeographicBounds& box) noexcept {
  const bool one_hemisphere = std::fmin(box.south, box.north) >= 0.0 || std::fmax(box.south, box.north) <= 0.0;
  return one_hemisphere && box_lon_span(box) / kReferenceFrameAspect > kMaxGeographicHeightening * box_lat_span(box);
}

PresentationProjection polar_stereographic(bool south, double central_meridian) {
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::PolarStereographic{
      south ? -kPolarTrueScaleLatitude : kPolarTrueScaleLatitude, central_meridian, south}});
}

// A regional Lambert parallel: clamped to +-80, and one within 1 of the equator moved to +-10.
double lambert_parallel(double p) noexcept {
  p = clamp(p, -80.0, 80.0);
  if (std::fabs(p) < 1.0) p = p < 0.0 ? -10.0 : 10.0;
  return p;
}

}  // namespace

PresentationVariant presentation_variant_from_text(std::string_view text) {
  std::string key;
  for (char c : velmora_core::text::ascii_lower(velmora_core::text::trim(text))) {
    if (c != '-' && c != '_') key.push_back(c);
  }
  for (const VariantKeyword& k : kVariantKeywords) {
    if (k.keyword == key) return k.variant;
  }
  return PresentationVariant::Automatic;
}

PresentationVariant projection_presentation_variant() {
  const auto value = velmora_core::settings::text_even_empty(kVariantVariable);
  if (!value) return PresentationVariant::Automatic;
  const PresentationVariant variant = presentation_variant_from_text(*value);
  if (variant == PresentationVariant::Automatic) {
    const std::string word = velmora_core::text::ascii_lower(velmora_core::text::trim(*value));
    if (!word.empty() && word != "auto" && word != "automatic")
      velmora_core::settings::name_invalid(kVariantVariable, *value,
                                           "one of albers, crop, mercator, lambert, atlas (or auto)", "auto");
  }
  return variant;
}

double box_lat_span(const GeographicBounds& box) noexcept { return std::fabs(box.north - box.south); }

double box_lon_span(const GeographicBounds& box) noexcept { return box.wrapped_width(); }

double box_center_longitude(const GeographicBounds& box) noexcept {
  return velmora_render::box_center_longitude(box.west, box.east);
}

bool is_near_global_box(const GeographicBounds& box) noexcept {
  return box_lat_span(box) >= 100.0 && box_lon_span(box) >= 300.0;
}

bool is_north_american_box(const GeographicBounds& box) noexcept {
  const double w = velmora_core::wrap_longitude(box.west);
  const double e = velmora_core::wrap_longitude(box.east);
  const double lon_span = box_lon_span(box);
  return w <= e && box.north <= 88.0 && box.south >= -5.0 && e <= -35.0 && lon_span >= 80.0 && lon_span <= 155.0 &&
         box_lat_span(box) >= 45.0;
}

bool is_conus_lambert_candidate(const GeographicBounds& box) noexcept {
  const double w = velmora_core::wrap_longitude(box.west);
  const double e = velmora_core::wrap_longitude(box.east);
  if (!(w <= e)) return false;
  const double lat_span = box_lat_span(box);
  const double lon_span = box_lon_span(box);
  return w >= -132.0 && e <= -60.0 && box.south >= 20.0 && box.north <= 56.0 && lat_span >= 5.0 && lat_span <= 38.0 &&
         lon_span >= 8.0 && lon_span <= 75.0;
}

PresentationProjection carried_native_projection(const velmora_core::GridProjection& native) {
  namespace gp = velmora_core::grid_projection;
  return std::visit(
      [](const auto& p) -> PresentationProjection {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, gp::LatitudeLongitude>) {
          return PresentationProjection::geographic_auto();
        } else if constexpr (std::is_same_v<T, gp::LambertConformal>) {
          return PresentationProjection::of(ProjectionSpec{
              ProjectionSpec::LambertConformal{p.standard_parallel_1, p.standard_parallel_2, p.orientation_lon}});
        } else if constexpr (std::is_same_v<T, gp::PolarStereographic>) {
          return PresentationProjection::of(
              ProjectionSpec{ProjectionSpec::PolarStereographic{p.standard_lat, p.orientation_lon, p.south_pole}});
        } else if constexpr (std::is_same_v<T, gp::Mercator>) {
          return PresentationProjection::of(ProjectionSpec{ProjectionSpec::Mercator{p.standard_lat, p.central_lon}});
        } else {
          static_assert(std::is_same_v<T, gp::Other>);
          return PresentationProjection::of(ProjectionSpec{ProjectionSpec::Unsupported{p.template_number}});
        }
      },
      native);
}

bool has_projected_native(const std::optional<velmora_core::GridProjection>& native) noexcept {
  return native && !std::holds_alternative<velmora_core::grid_projection::LatitudeLongitude>(*native);
}

// Whether the frame of a box drawn in the Lambert cone with parallels p1 and p2 (the box's
// outline on a sphere, its bounding rectangle padded and fitted about its middle to any aspect
// ratio from 4:3 to 5:4) holds the pole the cone opens from. The cone maps the globe onto a sector of 360 n
// degrees round that pole, so such a frame shows, beyond the pole, a wedge that is no part of the
// globe.
bool cone_frame_holds_pole(const GeographicBounds& box, double p1, double p2) noexcept {
  // A cone of the southern hemisphere is the mirror image of a northern one.
  const double sign = p1 + p2 < 0.0 ? -1.0 : 1.0;
  constexpr double kRad = std::numbers::pi / 180.0;
  const double f1 = sign * p1 * kRad;
  const double f2 = sign * p2 * kRad;
  const auto t = [](double phi) { return std::tan(std::numbers::pi / 4.0 - phi / 2.0); };
  const double n =
      std::fabs(f1 - f2) < 1e-9 ? std::sin(f1) : std::log(std::cos(f1) / std::cos(f2)) / std::log(t(f1) / t(f2));
  if (!std::isfinite(n) || n <= 0.0) return false;
  const double south = std::fmin(sign * box.south, sign * box.north);
  const double north = std::fmax(sign * box.south, sign * box.north);
  const double half = box_lon_span(box) / 2.0;
  double x_min = HUGE_VAL;
  double x_max = -HUGE_VAL;
  double y_min = HUGE_VAL;
  double y_max = -HUGE_VAL;
  const auto take = [&](double lat, double dlon) {
    const double rho = std::pow(t(clamp(lat, -89.9, 89.9) * kRad), n);
    const double theta = n * dlon * kRad;
    const double x = rho * std::sin(theta);
    const double y = -rho * std::cos(theta);  // the pole at the origin
    x_min = std::fmin(x_min, x);
    x_max = std::fmax(x_max, x);
    y_min = std::fmin(y_min, y);
    y_max = std::fmax(y_max, y);
  };
  constexpr int kSteps = 64;
  for (int i = 0; i <= kSteps; ++i) {
    const double dlon = -half + 2.0 * half * i / kSteps;
    take(south, dlon);
    take(north, dlon);
    const double lat = south + (north - south) * i / kSteps;
    take(lat, -half);
    take(lat, half);
  }
  if (!(x_max > x_min) || !(y_max > y_min)) return false;
  // The frame as the map builds it: padded, then grown to the frame's aspect ratio. Canvases
  // differ in shape, so the frame is taken as wide as the 4:3 fit and as tall as the 5:4 one
  // (a map frame lies between the two), with the largest pad a box is given.
  const double pad_x = (x_max - x_min) * kConeFramePadFraction / 2.0;
  const double pad_y = (y_max - y_min) * kConeFramePadFraction / 2.0;
  x_min -= pad_x;
  x_max += pad_x;
  y_min -= pad_y;
  y_max += pad_y;
  const double width = x_max - x_min;
  const double height = y_max - y_min;
  const double half_width = std::fmax(width, height * kReferenceFrameAspect) / 2.0;
  const double half_height = std::fmax(height, width / kNarrowestFrameAspect) / 2.0;
  const double x_middle = (x_min + x_max) / 2.0;
  const double y_middle = (y_min + y_max) / 2.0;
  return std::fabs(x_middle) <= half_width && std::fabs(y_middle) <= half_height;
}

PresentationProjection regional_presentation_projection(const GeographicBounds& box) {
  const double c = box_center_longitude(box);
  if (box.north <= -kPolarBoxLatitude) return polar_stereographic(true, c);
  if (box.south >= kPolarBoxLatitude) return polar_stereographic(false, c);
  const double lat_span = box_lat_span(box);
  if (!is_conus_lambert_candidate(box) && (lat_span >= 50.0 || box_lon_span(box) >= 90.0) &&
      !geographic_fit_overgrows(box)) {
    return PresentationProjection::geographic_auto();
  }
  const double r = clamp(lat_span / 6.0, 2.0, 12.0);
  const double p1 = lambert_parallel(box.south + r);
  double p2 = lambert_parallel(box.north - r);
  if (std::fabs(p2 - p1) < 0.25) p2 = p1;
  // A cone whose frame would reach round its pole gives way to the polar view.
  if (cone_frame_holds_pole(box, p1, p2)) return polar_stereographic(p1 + p2 < 0.0, c);
  return PresentationProjection::of(ProjectionSpec{ProjectionSpec::LambertConformal{p1, p2, c}});
}

PresentationProjection presentation_projection_for_bounds(const std::optional<velmora_core::GridProjection>& native,
                                                          const GeographicBounds& box, PresentationVariant variant) {
  if (is_near_global_box(box)) return PresentationProjection::geographic_centred(box_center_longitude(box));
  if (has_projected_native(native)) return carried_native_projection(*native);
  switch (variant) {
    case PresentationVariant::Automatic: break;
    case PresentationVariant::FixedAlbers: return PresentationProjection::of(ProjectionSpec{kUsAlbers});
    case PresentationVariant::Crop: return PresentationProjection::geographic_auto();
    case PresentationVariant::Mercator:
      if (box.north <= -kPolarBoxLatitude || box.south >= kPolarBoxLatitude) break;
      return PresentationProjection::of(ProjectionSpec{
          ProjectionSpec::Mercator{clamp((box.south + box.north) / 2.0, -85.0, 85.0), box_center_longitude(box)}});
    case PresentationVariant::FixedLambert:
      if (is_conus_lambert_candidate(box)) return PresentationProjection::of(ProjectionSpec{kConusLambert});
      if (is_north_american_box(box)) return PresentationProjection::of(ProjectionSpec{kNorthAmericaLambert});
      break;
    case PresentationVariant::Atlas: return PresentationProjection::geographic_centred(box_center_longitude(box));
  }
  return regional_presentation_projection(box);
}

std::optional<double> reference_latitude_for_projection_variant(
    const std::optional<velmora_core::GridProjection>& native, const GeographicBounds& box) {
  if (has_projected_native(native)) return std::nullopt;
  if (is_conus_lambert_candidate(box)) return kConusReferenceLatitude;
  if (is_north_american_box(box)) return kNorthAmericaReferenceLatitude;
  return std::nullopt;
}

GeographicBounds presentation_frame_bounds_for_projection(const GeographicBounds& box,
                                                          const std::optional<PresentationProjection>& projection,
                                                          double aspect) {
  if (!projection || !projection->is_geographic_auto() || is_near_global_box(box)) return box;
  // fmin/fmax: a NaN bound yields the other.
  double lo = clamp(std::fmin(box.south, box.north), -89.5, 89.5);
  double hi = clamp(std::fmax(box.south, box.north), -89.5, 89.5);
  if (lo >= hi) {
    lo = clamp(lo - 0.5, -89.5, 89.0);
    hi = clamp(hi + 0.5, -89.0, 89.5);
  }
  const double a = std::max(aspect, 1e-6);  // NaN gives 1e-6
  const double lon_span = std::max(box_lon_span(box), 1e-6);
  const double height = std::max(hi - lo, 1e-6);
  GeographicBounds out = box;
  if (a > lon_span / height) {
    // The frame is wider than the box: widen it about the box's centre longitude; the east edge
    // may pass 180 so that it stays east of the west edge across the antimeridian.
    const double width = std::min(a * height, 360.0);
    const double c = box_center_longitude(box);
    out.west = velmora_core::wrap_longitude(c - width / 2.0);
    const double east = c + width / 2.0;
    out.east = east <= 180.0 ? velmora_core::wrap_longitude(east) : east;
  } else {
    // The frame is taller: heighten it about the middle latitude; height that a pole cuts off
    // is added at the other edge.
    const double tall = lon_span / a;
    const double m = clamp((lo + hi) / 2.0, -89.0, 89.0);
    lo = clamp(m - tall / 2.0, -89.5, 89.5);
    hi = clamp(m + tall / 2.0, -89.5, 89.5);
    if (tall > hi - lo) {
      if (lo <= -89.5) {
        hi = clamp(lo + tall, -89.5, 89.5);
      } else if (hi >= 89.5) {
        lo = clamp(hi - tall, -89.5, 89.5);
      }
    }
  }
  out.south = lo;
  out.north = hi;
  return out;
}

}  // namespace velmora_presentation
