#pragma once
// A two-dimensional geographic grid with per-point coordinates (curvilinear and projected grids
// are represented directly). Row-major: index = row * nx + column, north row first by convention.

#include <cstddef>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"

namespace velmora_core {

class LatLonGrid {
 public:
  // The empty 0 x 0 grid.
  LatLonGrid() = default;

  // Takes both lists; valid when lat holds nx * ny values and lon as many as lat, otherwise
  // InvalidGridShape with the given nx and ny.
  static tl::expected<LatLonGrid, VelmoraError> make(std::size_t nx, std::size_t ny, std::vector<float> lat,
                                                     std::vector<float> lon);

  std::size_t nx() const { return nx_; }
  std::size_t ny() const { return ny_; }
  // nx * ny, the length of both coordinate lists.
  std::size_t size() const { return lat_.size(); }
  // Latitudes / longitudes in degrees, one per point.
  const std::vector<float>& lat() const { return lat_; }
  const std::vector<float>& lon() const { return lon_; }

  // Moves the coordinate lists out, leaving the empty grid.
  std::pair<std::vector<float>, std::vector<float>> take_coordinates() &&;

  friend bool operator==(const LatLonGrid&, const LatLonGrid&) = default;

 private:
  LatLonGrid(std::size_t nx, std::size_t ny, std::vector<float> lat, std::vector<float> lon)
      : nx_(nx), ny_(ny), lat_(std::move(lat)), lon_(std::move(lon)) {}
  std::size_t nx_ = 0;
  std::size_t ny_ = 0;
  std::vector<float> lat_;
  std::vector<float> lon_;
};

// Sets count to nx * ny and gives true, or gives false when the product overflows a machine word.
bool checked_point_count(std::size_t nx, std::size_t ny, std::size_t& count);

}  // namespace velmora_core
