#pragma once
// Sampling a field at one latitude/longitude: the nearest grid point, or inverse-distance
// weighting over the four nearest. One linear pass over the grid per call, no spatial index.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora_core/geo.hpp"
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
