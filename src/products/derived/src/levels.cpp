// Level slices and grid spacing.
//
// Slices: a stored level within 0.25 hPa is copied; otherwise each column is interpolated
// linearly in ln(p) between the first pair of neighbouring levels whose 3-D pressures bracket
// the target (ends included), y = y0 + (y1 - y0) (ln pt - ln p0) / (ln p1 - ln p0), and a pair of
// equal pressures gives the mean of its two values.
//
// Spacing: haversine distances on a sphere of radius 6371 km,
//   a = sin^2(dphi / 2) + cos phi1 cos phi2 sin^2(dlambda / 2),  d = 2 R atan2(sqrt a, sqrt(1 - a)).
// Along rows the spacing of a latitude/longitude grid shrinks with cos(latitude), so each row
// keeps its own mean; across rows one mean serves, signed by the direction of latitude.
#include "velmora_products/derived/levels.hpp"

#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora_core/geo.hpp"

namespace velmora_products::derived {
namespace {

constexpr double kExactLevelToleranceHpa = 0.25;  // strictly below
constexpr double kEqualLogPressure = 1e-12;       // |ln p1 - ln p0| treated as equal
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Points closer than this are one position: the points of a pole row coincide, but cos(90 deg)
// rounds to 6e-17 and leaves picometres between them, which would make a dx of nothing.
constexpr double kSamePositionM = 1e-3;

bool usable_distance(double d) noexcept { return std::isfinite(d) && d > kSamePositionM; }

}  // namespace

double haversine_distance_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept {
  return velmora_core::plain_haversine_angle(lat1_deg, lon1_deg, lat2_deg, lon2_deg) * velmora_core::kMeanEarthRadiusM;
}

std::optional<std::vector<double>> pressure_level_slice_or_interp(const velmora_volumes::PressureFields& pressure,
                                                                  std::span<const double> volume, std::size_t n,
                                                                  double target_hpa) {
  const std::vector<double>& levels = pressure.pressure_levels_hpa;
  const std::size_t nz = levels.size();
  for (std::size_t i = 0; i < nz; ++i) {
    if (!(std::fabs(levels[i] - target_hpa) < kExactLevelToleranceHpa)) continue;
    if (volume.size() >= (i + 1) * n)
      return std::vector<double>(volume.begin() + static_cast<std::ptrdiff_t>(i * n),
                                 volume.begin() + static_cast<std::ptrdiff_t>((i + 1) * n));
    break;  // only the first match is considered
  }
  if (!pressure.pressure_3d_pa || nz == 0) return std::nullopt;
  const std::vector<double>& p3d = *pressure.pressure_3d_pa;
  if (volume.size() != nz * n || p3d.size() != volume.size()) return std::nullopt;

  const double log_target = std::log(target_hpa);
  std::vector<double> slice(n, kNaN);
  if (nz < 2) return slice;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& range) {
    for (std::size_t p = range.begin(); p != range.end(); ++p) {
      for (std::size_t k = 0; k + 1 < nz; ++k) {
        const double p0 = p3d[k * n + p] / 100.0;
        const double p1 = p3d[(k + 1) * n + p] / 100.0;
        if (!(std::isfinite(p0) && std::isfinite(p1) && p0 > 0.0 && p1 > 0.0)) continue;
        const bool brackets = (p0 >= target_hpa && target_hpa >= p1) || (p0 <= target_hpa && target_hpa <= p1);
        if (!brackets) continue;
        const double y0 = volume[k * n + p];
        const double y1 = volume[(k + 1) * n + p];
        const double l0 = std::log(p0);
        const double l1 = std::log(p1);
        slice[p] =
            std::fabs(l1 - l0) < kEqualLogPressure ? (y0 + y1) * 0.5 : y0 + (y1 - y0) * (log_target - l0) / (l1 - l0);
        break;
      }
    }
  });
  return slice;
}

tl::expected<GridSpacing, velmora_calc::CalcError> estimate_grid_spacing_m(
    const velmora_volumes::SurfaceFields& surface) {
  using velmora_calc::CalcError;
  const std::size_t nx = surface.nx;
  const std::size_t ny = surface.ny;
  if (nx < 2 || ny < 2) return tl::unexpected(CalcError::length_mismatch("grid_spacing", 4, nx * ny));
  const std::vector<double>& lat = surface.lat_deg;
  const std::vector<double>& lon = surface.lon_deg;
  if (lat.size() != nx * ny) return tl::unexpected(CalcError::length_mismatch("lat_deg", nx * ny, lat.size()));
  if (lon.size() != nx * ny) return tl::unexpected(CalcError::length_mismatch("lon_deg", nx * ny, lon.size()));

  GridSpacing spacing;
  spacing.dx_row_m.assign(ny, kNaN);
  std::size_t rows_with_dx = 0;
  for (std::size_t j = 0; j < ny; ++j) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 1; i < nx; ++i) {
      const std::size_t c = j * nx + i;
      const double d = haversine_distance_m(lat[c - 1], lon[c - 1], lat[c], lon[c]);
      if (!usable_distance(d)) continue;
      sum += d;
      ++count;
    }
    if (count > 0) {
      spacing.dx_row_m[j] = sum / static_cast<double>(count);
      ++rows_with_dx;
    }
  }

  double dy_sum = 0.0;
  std::size_t dy_count = 0;
  double northward = 0.0;  // summed latitude change per row step
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i < nx; ++i) {
      const std::size_t c = j * nx + i;
      const double d = haversine_distance_m(lat[c], lon[c], lat[c + nx], lon[c + nx]);
      if (!usable_distance(d)) continue;
      dy_sum += d;
      ++dy_count;
      northward += lat[c + nx] - lat[c];
    }
  }
  if (rows_with_dx == 0 || dy_count == 0) return tl::unexpected(CalcError::length_mismatch("grid_spacing", 2, 0));
  spacing.dy_m = dy_sum / static_cast<double>(dy_count);
  if (northward < 0.0) spacing.dy_m = -spacing.dy_m;
  return spacing;
}

}  // namespace velmora_products::derived
