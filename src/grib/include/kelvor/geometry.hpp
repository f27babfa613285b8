#pragma once
// Latitude and longitude of every grid point of a GRIB2 grid, on a sphere of radius
// 6371229 m, in degrees. Points come in the order the data section stores them (the
// scanning mode's directions and point order are honoured), so they pair one to one with
// the values of unpack_message.
#include <cstddef>
#include <utility>
#include <vector>

#include "kelvor/message.hpp"
#include "velmora_core/geo.hpp"

namespace kelvor {

inline constexpr double kEarthRadiusM = velmora_core::kGribSphereRadiusM;

struct LatLon {
  std::vector<double> lat;
  std::vector<double> lon;
};

// Empty lists for a grid that cannot be placed (unknown template, reduced grid without its
// row list, a projection without points).
LatLon grid_latlon(const GridDefinition& grid);

// Regular latitude/longitude points of a 3.0/3.40 grid for nx by ny points, in scan-frame
// row-major order (rows along the j scan direction, points along the i scan direction).
LatLon latlon_grid(const GridDefinition& grid, std::size_t nx, std::size_t ny, std::size_t n);

}  // namespace kelvor
