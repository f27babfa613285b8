#pragma once
// Sampling a field at one latitude/longitude: the nearest grid point, or inverse-distance
// weighting over the four nearest. One linear pass over the grid per call, no spatial index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora_core/grid.hpp"

namespace velmora_core {

enum class PointSampleMethod : std::uint8_t {
  Nearest = 0,
  InverseDistance4 = 1,
};

// Report text: "nearest", "inverse_distance4".
std::string_view report_text(PointSampleMethod method);

struct FieldPointNeighbor {
  std::size_t grid_index = 0;  // row-major index of the grid point
  double lat = 0.0;            // the grid point's own coordinates, widened
  double lon = 0.0;
  std::optional<float> value;  // absent when the index is at or past the end of the values
  double weight = 0.0;         // share in the sampled value
};

struct FieldPointSample {
  double lat = 0.0;  // the requested point, as given
  double lon = 0.0;
  PointSampleMethod method = PointSampleMethod::Nearest;
  std::optional<float> value;                 // absent when no neighbour has a present, finite value
  std::vector<FieldPointNeighbor> neighbors;  // nearest first
};

// A longitude difference (degrees) brought into (-180, 180] in one bounded step: a difference
// already inside is returned as it is (the common case, kept cheap for per-point scans);
// otherwise fmod by 360 (exact), then one shift by 360 when the remainder lies outside. Never
// loops, whatever the magnitude; a non-finite difference gives NaN.
double wrap_longitude_difference_slow(double dlon) noexcept;
inline double wrap_longitude_difference(double dlon) noexcept {
  if (dlon > -180.0 && dlon <= 180.0) return dlon;
  return wrap_longitude_difference_slow(dlon);
}

// Mean radius of the Earth (km) of the great-circle distances below: the IUGG mean radius R1
// (6371.0088 km, Moritz 2000) rounded to the kilometre, as distance tables usually give it.
inline constexpr double kMeanEarthRadiusKm = 6371.0;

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

// Distance: longitude difference brought into (-180, 180] and scaled by
// max(|cos(lat)|, 0.2) of the requested latitude, plus the latitude difference, squared
// degrees. Keeps 1 (Nearest) or 4 (InverseDistance4) closest points; a later point goes before
// a kept one only when closer by more than 1e-12, so ties within 1e-12 keep the lower index.
// An exact hit (d <= 1e-12) or Nearest uses the one point with weight 1; otherwise weights
// 1/max(d, 1e-12) normalised, then renormalised over the neighbours with finite values.
// Never fails.
FieldPointSample sample_field_point(const LatLonGrid& grid, std::span<const float> values, double lat, double lon,
                                    PointSampleMethod method);

}  // namespace velmora_core
