// Plate carree: the equirectangular projection with the scale of degrees. x is the longitude's
// distance from the central meridian (wrapped into (-180, 180]) and y the latitude, both in
// degrees; the central meridian is the caller's or the circular mean of the grid's longitudes.
#include <cmath>

#include "projection_common.hpp"

namespace velmora_render {
namespace projection_detail {

std::optional<double> circular_mean_longitude(std::span<const float> longitudes) noexcept {
  double sum_cos = 0.0;
  double sum_sin = 0.0;
  bool any = false;
  for (const float value : longitudes) {
    const double lon = value;
    if (!std::isfinite(lon)) continue;
    any = true;
    sum_cos += std::cos(lon * kDegToRad);
    sum_sin += std::sin(lon * kDegToRad);
  }
  if (!any) return std::nullopt;
  if (std::fabs(sum_sin) < 1e-9 && std::fabs(sum_cos) < 1e-9) return 0.0;
  return wrap_longitude(std::atan2(sum_sin, sum_cos) * kRadToDeg);
}

tl::expected<ProjectionProjector::PlateCarree, std::string_view> setup_plate_carree(
    std::optional<double> central_longitude, std::span<const float> longitudes) noexcept {
  if (central_longitude) return ProjectionProjector::PlateCarree{wrap_longitude(*central_longitude)};
  const std::optional<double> mean = circular_mean_longitude(longitudes);
  if (!mean) return tl::unexpected(kProjectionNeedsFiniteLongitude);
  return ProjectionProjector::PlateCarree{*mean};
}

}  // namespace projection_detail

using namespace projection_detail;

ProjectedXY ProjectionProjector::PlateCarree::forward(double latitude, double longitude) const noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return not_projected();
  return {wrap_longitude(longitude - central_meridian), clamp_latitude(latitude)};
}

// y is the latitude: a point above 90 or below -90 lies off the globe and has no position (a
// frame taller than the globe leaves those rows empty instead of repeating the polar rows);
// the poles themselves read as +-89.999 like every projected latitude.
std::optional<GeoLatLon> ProjectionProjector::PlateCarree::inverse(double x, double y) const noexcept {
  if (!(std::fabs(y) <= 90.0)) return std::nullopt;
  return finish_inverse(clamp_latitude(y), x + central_meridian);
}

}  // namespace velmora_render
