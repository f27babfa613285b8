/*
 * Shared framing helpers for the satellite and lightning maps. satellite_map_options builds a
 * Lambert conformal frame on the fixed satellite parallels, and the span and centre helpers
 * measure a box eastward from its west edge, so boxes that cross 180 work. format_utc is a small
 * strftime-like formatter for UTC times.
 */
#include "velmora_lightning/map_options.hpp"

#include <cmath>

#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"

namespace velmora_lightning {

namespace vr = velmora_render;

vr::ProjectedMapOptions satellite_map_options(double west, double east, double south, double north,
                                              double central_longitude, double frame_aspect) {
  vr::ProjectedMapOptions options;
  // The reference latitude is the plain mean of the two edges, and the bounds are reordered so
  // that south is never above north.
  options.reference_latitude = (south + north) * 0.5;
  options.bounds = vr::GeographicBounds{west, east, std::fmin(south, north), std::fmax(south, north)};
  options.projection = vr::ProjectionSpec{
      vr::ProjectionSpec::LambertConformal{kSatelliteMapParallel1, kSatelliteMapParallel2, central_longitude}};
  options.target_aspect = frame_aspect;
  options.frame_pad_fraction = kSatelliteMapPadFraction;
  options.polygon_margin_fraction = 0.5;
  options.line_margin_fraction = 0.1;
  options.basemap_scope = vr::BasemapScope::Conus;
  options.basemap_style = vr::BasemapStyle::Filled;
  return options;
}

double eastward_span(double west, double east) noexcept { return vr::box_longitude_width(west, east); }

// A span of a whole circle or more has no single middle, so it centres on 0. Otherwise the centre
// is half the eastward span past west: west 170 with a span of 20 gives 180.
double box_center_longitude(double west, double east) noexcept {
  const double span = eastward_span(west, east);
  if (span >= vr::kWholeCircleWidthDeg) return 0.0;
  return velmora_core::wrap_longitude_shifted(velmora_core::longitude_0_360(west) + span * 0.5);
}

vr::DomainFrame satellite_domain_frame() { return vr::DomainFrame{5, vr::Rgba{0, 0, 0, 255}, 3, true, true, true}; }

std::string format_utc(velmora_core::UtcTime time, const char* pattern) {
  namespace text = velmora_core::text;
  const velmora_core::CivilTime c = time.civil();
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    // A lone '%' at the end of the pattern is copied through literally.
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    switch (*++p) {
      case 'Y': out += text::zero_pad(c.year, 4); break;
      case 'm': out += text::zero_pad(c.month, 2); break;
      case 'd': out += text::zero_pad(c.day, 2); break;
      case 'H': out += text::zero_pad(c.hour, 2); break;
      case 'M': out += text::zero_pad(c.minute, 2); break;
      case 'S': out += text::zero_pad(c.second, 2); break;
      // Unknown specifiers are echoed as-is, so "%Z" stays "%Z".
      default: out += '%'; out += *p;
    }
  }
  return out;
}

}  // namespace velmora_lightning
