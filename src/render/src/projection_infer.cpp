// The projection chosen for a latitude/longitude grid when the caller names none: plate
// carree for (nearly) global grids, otherwise a Lambert cone whose standard parallels are
// fitted to the grid's latitude range and whose central meridian is the grid's circular-mean
// longitude.
#include <algorithm>
#include <cmath>
#include <vector>

#include "projection_common.hpp"

namespace velmora_render {
namespace {

using namespace projection_detail;

// Degrees of longitude the grid covers: 360 minus the largest gap between its distinct
// longitudes (wrap-around gap included); nothing with fewer than two distinct longitudes.
std::optional<double> longitude_coverage(std::span<const float> longitudes) {
  std::vector<double> values;
  values.reserve(longitudes.size());
  for (const float value : longitudes) {
    const double lon = value;
    if (!std::isfinite(lon)) continue;
    double normalised = velmora_core::longitude_0_360(lon);
    if (normalised >= 360.0) normalised = 0.0;  // -1e-20 + 360 rounds to 360
    values.push_back(normalised);
  }
  std::sort(values.begin(), values.end());
  std::vector<double> distinct;
  distinct.reserve(values.size());
  for (const double v : values) {
    if (distinct.empty() || std::fabs(v - distinct.back()) > 1e-9) distinct.push_back(v);
  }
  if (distinct.size() < 2) return std::nullopt;
  double largest_gap = distinct.front() + 360.0 - distinct.back();
  for (std::size_t i = 1; i < distinct.size(); ++i) largest_gap = std::max(largest_gap, distinct[i] - distinct[i - 1]);
  return std::clamp(360.0 - largest_gap, 0.0, 360.0);
}

}  // namespace

std::optional<ProjectionSpec> ProjectionSpec::infer_from_latlon_grid(std::span<const float> latitudes,
                                                                     std::span<const float> longitudes) {
  double lat_min = std::numeric_limits<double>::infinity();
  double lat_max = -std::numeric_limits<double>::infinity();
  for (const float value : latitudes) {
    const double lat = value;
    if (!std::isfinite(lat)) continue;
    lat_min = std::min(lat_min, lat);
    lat_max = std::max(lat_max, lat);
  }
  if (!(lat_min <= lat_max)) return std::nullopt;
  const std::optional<double> centre = circular_mean_longitude(longitudes);
  if (!centre) return std::nullopt;

  const double span = std::fabs(lat_max - lat_min);
  if (span >= 100.0) {
    const std::optional<double> coverage = longitude_coverage(longitudes);
    if (coverage && *coverage >= 300.0) return ProjectionSpec{PlateCarree{}};
  }

  LambertConformal cone{0.0, 0.0, *centre};
  if (lat_max > 0.0 && lat_min < 0.0) {
    // Across the equator: both parallels on the side of the larger excursion.
    const double anchor = std::fabs(lat_min) > lat_max ? lat_min : lat_max;
    const double magnitude = std::max(0.75 * std::fabs(anchor), 5.0);
    const double parallel = fix_standard_parallel(anchor < 0.0 ? -magnitude : magnitude);
    cone.standard_parallel_1 = parallel;
    cone.standard_parallel_2 = parallel;
  } else if (span < 6.0) {
    const double parallel = fix_standard_parallel((lat_max + lat_min) / 2.0);
    cone.standard_parallel_1 = parallel;
    cone.standard_parallel_2 = parallel;
  } else {
    const double d = std::clamp(span / 6.0, 2.0, 12.0);
    cone.standard_parallel_1 = fix_standard_parallel(lat_min + d);
    cone.standard_parallel_2 = fix_standard_parallel(lat_max - d);
    if (std::fabs(cone.standard_parallel_1 - cone.standard_parallel_2) < 0.25) {
      cone.standard_parallel_2 = cone.standard_parallel_1;
    }
  }
  return ProjectionSpec{cone};
}

}  // namespace velmora_render
