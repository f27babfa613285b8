/*
 * Longitude boxes given by west and east edges, which may cross the antimeridian: their width,
 * their centre and whether a point lies inside. Widths below zero wrap once around the circle, and
 * a box at least `kWholeCircleWidthDeg` wide counts as global.
 */
#include "velmora_render/geo/geographic_bounds.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_render/geo/projection.hpp"

namespace velmora_render {

// A non-finite edge gives NaN, which never reaches the whole-circle width.
double box_longitude_width(double west, double east) noexcept {
  if (!std::isfinite(west) || !std::isfinite(east)) return std::nan("");
  const double d = east - west;
  if (d >= 0.0) return std::min(d, 360.0);
  // East below west wraps: west 170, east -170 gives d = -340, then -340 + 360 = 20. An exact
  // negative multiple of 360 gives 0.
  const double across = std::fmod(d, 360.0);
  return across < 0.0 ? across + 360.0 : 0.0;
}

bool box_is_whole_circle(double west, double east) noexcept {
  return box_longitude_width(west, east) >= kWholeCircleWidthDeg;
}

double box_center_longitude(double west, double east) noexcept {
  if (box_is_whole_circle(west, east)) return 0.0;
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  // When east wraps below west it is moved up by 360: west 170, east -170 averages 170 and 190 to
  // 180.
  return wrap_longitude((w + (e < w ? e + 360.0 : e)) / 2.0);
}

double GeographicBounds::wrapped_width() const noexcept { return box_longitude_width(west, east); }

bool GeographicBounds::is_global() const noexcept { return box_is_whole_circle(west, east); }

bool GeographicBounds::contains(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  if (latitude < south || latitude > north) return false;
  if (is_global()) return true;
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  const double x = wrap_longitude(longitude);
  // With e below w the box crosses the antimeridian, so it holds the two end pieces, x >= w or x
  // <= e.
  if (e >= w) return w <= x && x <= e;
  return x >= w || x <= e;
}

bool GeographicClipBounds::contains(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return false;
  // Written as a negation so that a NaN south or north rejects every point.
  if (!(latitude >= south && latitude <= north)) return false;
  if (box_is_whole_circle(west, east)) return true;
  const double w = wrap_longitude(west);
  const double e = wrap_longitude(east);
  const double lon = wrap_longitude(longitude);
  if (w <= e) return lon >= w && lon <= e;
  return lon >= w || lon <= e;
}

}  // namespace velmora_render
