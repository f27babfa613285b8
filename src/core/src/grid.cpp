#include "velmora_core/grid.hpp"

#include <limits>

namespace velmora_core {

bool checked_point_count(std::size_t nx, std::size_t ny, std::size_t& count) {
  if (nx != 0 && ny > std::numeric_limits<std::size_t>::max() / nx) return false;
  count = nx * ny;
  return true;
}

tl::expected<LatLonGrid, VelmoraError> LatLonGrid::make(std::size_t nx, std::size_t ny, std::vector<float> lat,
                                                        std::vector<float> lon) {
  std::size_t count = 0;
  if (!checked_point_count(nx, ny, count) || lat.size() != count || lon.size() != lat.size()) {
    return tl::unexpected(VelmoraError::invalid_grid_shape(nx, ny));
  }
  return LatLonGrid(nx, ny, std::move(lat), std::move(lon));
}

std::pair<std::vector<float>, std::vector<float>> LatLonGrid::take_coordinates() && {
  auto parts = std::make_pair(std::move(lat_), std::move(lon_));
  lat_.clear();
  lon_.clear();
  nx_ = 0;
  ny_ = 0;
  return parts;
}

}  // namespace velmora_core
