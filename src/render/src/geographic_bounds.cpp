/*
 * Membership and width tests for latitude-longitude boxes whose longitudes may cross the
 * antimeridian, comparing wrapped longitudes.
 */
#include "velmora_render/geographic_bounds.hpp"

#include <cmath>

#include "velmora_render/projection.hpp"

namespace velmora_render {

double GeographicBounds::wrapped_width() const noexcept {
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  // Width measured eastward. Example: west 170, east -170 gives -170 + 360 - 170 = 20.
  return (e >= w ? e : e + 360.0) - w;
}

bool GeographicBounds::is_global() const noexcept {
  // A box counts as global when either its raw difference or its wrapped width is at least 359.
  if (std::fabs(east - west) >= 359.0) return true;
  return wrapped_width() >= 359.0;
}

bool GeographicBounds::contains(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (latitude < south || latitude > north) return false;
  if (is_global()) return true;
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  const double x = wrap_longitude(longitude);
  if (e >= w) return w <= x && x <= e;
  // A crossing box holds longitudes east of west or west of east.
  return x >= w || x <= e;
}

bool GeographicClipBounds::contains(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (!(latitude >= south && latitude <= north)) return false;
  // East-west span: east - west, taken the way round from west eastwards to east.
  double span = east - west;
  // Example: west 170, east -170 gives -340, then 20 after adding 360.
  if (span < 0.0) span += 360.0;
  if (span >= 359.0) return true;
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  const double lon = wrap_longitude(longitude);
  if (w <= e) return lon >= w && lon <= e;
  return lon >= w || lon <= e;
}

}  // namespace velmora_render
