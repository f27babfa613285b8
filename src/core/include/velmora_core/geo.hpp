#pragma once
// Longitude wrapping, great-circle distances and the Earth radii the libraries compute with.
//
// Each wrap below is its own rule: they agree on ordinary longitudes but differ at the edges
// (which end of the half-open range a value of exactly +-180 lands on, whether the remainder
// is taken of the longitude itself or of the longitude shifted by 180, which rounds), and the
// maps and reports were built on each caller's rule. Pick the one a caller documents; never
// swap one for another without checking the edge cases of tests/core/kit/geo_test.cpp.

#include <cmath>

namespace velmora_core {

// ---- Earth radii ---------------------------------------------------------------------------

// The sphere of the WRF model's map projections, 6370 km: every map projection of the renderer
// and the projected arrays (their reports give it as the earth radius).
inline constexpr double kWrfSphereRadiusM = 6370000.0;
// Mean radius of the Earth, km: the IUGG mean radius R1 (6371.0088 km, Moritz 2000) rounded to
// the kilometre, as distance tables usually give it. Point sampling, place labels and the grid
// spacing of the derived fields measure distances on it.
inline constexpr double kMeanEarthRadiusKm = 6371.0;
inline constexpr double kMeanEarthRadiusM = kMeanEarthRadiusKm * 1000.0;
// The spherical Earth of GRIB2 (code table 3.2, shape 6: radius 6 371 229 m): grid geometry
// and the satellite-view camera altitude of the decoder.
inline constexpr double kGribSphereRadiusM = 6371229.0;

// ---- Longitude wrapping (degrees) ----------------------------------------------------------

// A longitude, or a difference of two, into (-180, 180]: fmod by 360 (exact, sign of the
// input), then minus 360 above 180 or plus 360 at or below -180, so -180 gives 180 and 540
// gives 180. A value already inside is returned as it is (the common case, kept cheap for
// per-point scans). Never loops, whatever the magnitude; a non-finite input gives NaN.
double wrap_longitude_slow(double lon) noexcept;
inline double wrap_longitude(double lon) noexcept {
  if (lon > -180.0 && lon <= 180.0) return lon;
  return wrap_longitude_slow(lon);
}

// A longitude into [-180, 180) through the shifted remainder: fmod(lon + 180, 360), plus 360
// when negative, minus 180. The shift rounds: a longitude too small to change 180 + lon comes
// back as 0 (1e-20 gives 0), which wrap_longitude keeps. The west edge of a satellite box.
inline double wrap_longitude_shifted_west(double lon) noexcept {
  double l = std::fmod(lon + 180.0, 360.0);
  if (l < 0.0) l += 360.0;
  return l - 180.0;
}
// The same shifted remainder into (-180, 180]: as wrap_longitude_shifted_west, with an
// exact -180 given as 180. Navigated satellite and lightning longitudes, box centres.
inline double wrap_longitude_shifted(double lon) noexcept {
  const double w = wrap_longitude_shifted_west(lon);
  return w == -180.0 ? 180.0 : w;
}

// A longitude into [0, 360]: fmod by 360, plus 360 when negative. A tiny negative remainder
// rounds up to 360 itself (-1e-20 gives 360); callers that need [0, 360) fold that case.
inline double longitude_0_360(double lon) noexcept {
  const double r = std::fmod(lon, 360.0);
  return r < 0.0 ? r + 360.0 : r;
}

// A longitude of a 0..360 grid into (-180, 180]: one turn taken off above 180 (a single step,
// for inputs within one turn).
inline double longitude_from_0_360(double lon) noexcept { return lon > 180.0 ? lon - 360.0 : lon; }

// A difference of two longitudes that each lie within one turn, brought the short way round
// in one step: minus 360 above 180, plus 360 below -180, so +-180 stay as they are.
inline double step_longitude_difference(double d) noexcept {
  if (d > 180.0) return d - 360.0;
  if (d < -180.0) return d + 360.0;
  return d;
}

// A difference of longitudes of any range, brought the short way round: fmod by 360, then the
// step above, into [-180, 180].
inline double short_longitude_difference(double d) noexcept { return step_longitude_difference(std::fmod(d, 360.0)); }

// ---- Great-circle distances ----------------------------------------------------------------

// The haversine central angle (radians) between two points, from their latitudes phi1, phi2
// and the latitude and longitude differences dphi = phi2 - phi1, dlambda = lambda2 - lambda1,
// all in radians: 2 atan2(sqrt(a), sqrt(1 - a)) with a = sin^2(dphi / 2) + cos(phi1) cos(phi2)
// sin^2(dlambda / 2). Callers form the differences as their own definitions do (a longitude
// difference may be wrapped or not: sin^2 of its half repeats every 2 pi). Rounding can carry a
// just past 1 for near-antipodal points, which would make sqrt(1 - a) NaN: a is held to [0, 1],
// so antipodal points are pi apart.
double haversine_central_angle(double phi1, double phi2, double dphi, double dlambda) noexcept;

// Great-circle distance (km) between two points on the sphere of kMeanEarthRadiusKm: the
// haversine angle above with the longitude difference wrapped into (-180, 180] degrees first,
// so longitudes may be given in any range.
double great_circle_km(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept;

// The haversine central angle (radians) between two points given in degrees, in its plain
// form: differences taken in degrees and converted, the longitude's unwrapped, and a left as
// it comes (a near-antipodal pair may give NaN). Place-label spacing and the grid spacing of
// the derived fields multiply it by their radius.
double plain_haversine_angle(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept;

}  // namespace velmora_core
