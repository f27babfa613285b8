#pragma once
// Shared pieces of the projection units (private to velmora_render): angle constants, the
// latitude clamp, and the set-up of each unit, called by ProjectionSpec::build_projector.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_render/projection.hpp"

namespace velmora_render::projection_detail {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kQuarterPi = std::numbers::pi / 4.0;
inline constexpr double kDegToRad = std::numbers::pi / 180.0;
inline constexpr double kRadToDeg = 180.0 / std::numbers::pi;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kR = kProjectionEarthRadiusM;

inline double clamp_latitude(double latitude) noexcept {
  return std::clamp(latitude, -kProjectionMaxLatitudeDeg, kProjectionMaxLatitudeDeg);
}

inline ProjectedXY not_projected() noexcept { return {kNaN, kNaN}; }

// The last step of every inverse: both values finite, the longitude brought into (-180, 180].
inline std::optional<GeoLatLon> finish_inverse(double latitude, double longitude) noexcept {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  const double wrapped = wrap_longitude(longitude);
  if (!std::isfinite(wrapped)) return std::nullopt;
  return GeoLatLon{latitude, wrapped};
}

// Circular mean of the finite longitudes (degrees, wrapped), 0 when the unit vectors cancel
// (both sums below 1e-9); nothing when no longitude is finite.
std::optional<double> circular_mean_longitude(std::span<const float> longitudes) noexcept;

// Set-ups, one per unit.
tl::expected<ProjectionProjector::PlateCarree, std::string_view> setup_plate_carree(
    std::optional<double> central_longitude, std::span<const float> longitudes) noexcept;
ProjectionProjector::Robinson setup_robinson(const ProjectionSpec::Robinson& spec) noexcept;
ProjectionProjector::AlbersEqualArea setup_albers(const ProjectionSpec::AlbersEqualArea& spec) noexcept;
LambertConformal setup_lambert(const ProjectionSpec::LambertConformal& spec, std::optional<double> reference_latitude,
                               std::span<const float> latitudes) noexcept;
ProjectionProjector::PolarStereographic setup_polar_stereographic(
    const ProjectionSpec::PolarStereographic& spec) noexcept;
ProjectionProjector::Mercator setup_mercator(const ProjectionSpec::Mercator& spec) noexcept;

}  // namespace velmora_render::projection_detail
