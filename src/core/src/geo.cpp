/*
 * Wraps longitudes and computes great-circle angles and distances on a sphere. great_circle_km
 * converts degrees to radians and passes the wrapped longitude difference to
 * haversine_central_angle, then scales by the mean Earth radius. plain_haversine_angle computes
 * the same angle inline from raw degrees, without wrapping.
 */
#include "velmora_core/geo.hpp"

#include <algorithm>
#include <cmath>

namespace velmora_core {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;  // pi / 180, correctly rounded

}  // namespace

double wrap_longitude_slow(double lon) noexcept {
  // fmod keeps the sign of lon, so r lies in (-360, 360), and one shift brings it into (-180,
  // 180]. For example, 540 gives 180, and -540 gives -180, which then becomes 180.
  double r = std::fmod(lon, 360.0);
  if (r > 180.0) {
    r -= 360.0;
  } else if (r <= -180.0) {
    r += 360.0;
  }
  return r;
}

double haversine_central_angle(double phi1, double phi2, double dphi, double dlambda) noexcept {
  const double sin_dphi = std::sin(dphi / 2.0);
  const double sin_dlambda = std::sin(dlambda / 2.0);
  // Clamping stops rounding from pushing a past 1 for near-antipodal points, where sqrt(1 - a)
  // would be NaN, or below 0.
  const double a =
      std::clamp(sin_dphi * sin_dphi + std::cos(phi1) * std::cos(phi2) * sin_dlambda * sin_dlambda, 0.0, 1.0);
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

double great_circle_km(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept {
  // The longitude difference wrapped first, so that far-out longitudes keep their precision.
  return haversine_central_angle(lat1_deg * kRadiansPerDegree, lat2_deg * kRadiansPerDegree,
                                 (lat2_deg - lat1_deg) * kRadiansPerDegree,
                                 wrap_longitude(lon2_deg - lon1_deg) * kRadiansPerDegree) *
         kMeanEarthRadiusKm;
}

double plain_haversine_angle(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept {
  const double phi1 = lat1_deg * kRadiansPerDegree;
  const double phi2 = lat2_deg * kRadiansPerDegree;
  const double s_phi = std::sin((lat2_deg - lat1_deg) * kRadiansPerDegree / 2.0);
  const double s_lambda = std::sin((lon2_deg - lon1_deg) * kRadiansPerDegree / 2.0);
  const double a = s_phi * s_phi + std::cos(phi1) * std::cos(phi2) * s_lambda * s_lambda;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

}  // namespace velmora_core
