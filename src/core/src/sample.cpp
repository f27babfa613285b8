/*
 * Samples a gridded field at one point, from the nearest grid point or an inverse-distance blend
 * of the four nearest. Distance is squared degrees, with the longitude difference wrapped and
 * scaled by the cosine of the latitude. Weights are renormalised over neighbours whose value is
 * present and finite, and the value stays unset when there are none.
 */
#include "velmora_core/sample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora_core {
namespace {

constexpr double kTieEpsilon = 1e-12;
constexpr double kMinDistance = 1e-12;
constexpr double kMinLonScale = 0.2;

struct Candidate {
  double d;
  std::size_t index;
};

}  // namespace

std::string_view report_text(PointSampleMethod method) {
  return method == PointSampleMethod::InverseDistance4 ? "inverse_distance4" : "nearest";
}

FieldPointSample sample_field_point(const LatLonGrid& grid, std::span<const float> values, double lat, double lon,
                                    PointSampleMethod method) {
  FieldPointSample sample;
  sample.lat = lat;
  sample.lon = lon;
  sample.method = method;

  const std::size_t n = grid.size();
  // An empty grid gives a sample with no neighbours and no value.
  if (n == 0) return sample;

  const std::size_t k = method == PointSampleMethod::InverseDistance4 ? 4 : 1;
  // At latitude 60 the scale is 0.5; near the poles the cosine would shrink toward 0, so it is
  // floored at 0.2, and at 89 degrees it is 0.2.
  const double c = std::max(std::fabs(std::cos(lat * std::numbers::pi / 180.0)), kMinLonScale);
  const auto& lats = grid.lat();
  const auto& lons = grid.lon();

  // Sorted ascending by distance, at most k entries (one spare slot while inserting).
  Candidate kept[5] = {};
  std::size_t kept_count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dlon = wrap_longitude(static_cast<double>(lons[i]) - lon);
    const double dlat = static_cast<double>(lats[i]) - lat;
    const double scaled = dlon * c;
    const double d = scaled * scaled + dlat * dlat;
    std::size_t position = kept_count;
    for (std::size_t p = 0; p < kept_count; ++p) {
      const Candidate& entry = kept[p];
      // Points arrive in index order: a later point passes a kept one only when closer by more
      // than the tie tolerance.
      if (d < entry.d - kTieEpsilon) {
        position = p;
        break;
      }
    }
    // A point no closer than all k kept entries is dropped.
    if (position >= k) continue;
    for (std::size_t p = kept_count; p > position; --p) kept[p] = kept[p - 1];
    kept[position] = Candidate{d, i};
    // The count stays at k, so an entry pushed into the spare fifth slot is forgotten.
    kept_count = std::min(kept_count + 1, k);
  }

  auto neighbor_at = [&](const Candidate& candidate, double weight) {
    FieldPointNeighbor neighbor;
    neighbor.grid_index = candidate.index;
    neighbor.lat = static_cast<double>(lats[candidate.index]);
    neighbor.lon = static_cast<double>(lons[candidate.index]);
    // An index past the end of values leaves the value empty, which makes that neighbour unusable
    // below.
    if (candidate.index < values.size()) neighbor.value = values[candidate.index];
    neighbor.weight = weight;
    return neighbor;
  };

  // An exact hit (d at most 1e-12) gives a single neighbour of weight 1, even for the blended
  // method.
  if (method == PointSampleMethod::Nearest || kept[0].d <= kMinDistance) {
    sample.neighbors.push_back(neighbor_at(kept[0], 1.0));
  } else {
    double raw[4];
    double total = 0.0;
    for (std::size_t p = 0; p < kept_count; ++p) {
      // d is already squared, so this is inverse-square weighting: d of 1 and 4 give raw weights 1
      // and 0.25, normalised to 0.8 and 0.2.
      raw[p] = 1.0 / std::max(kept[p].d, kMinDistance);
      total += raw[p];
    }
    total = std::max(total, kMinDistance);
    for (std::size_t p = 0; p < kept_count; ++p) sample.neighbors.push_back(neighbor_at(kept[p], raw[p] / total));
  }

  auto usable = [](const FieldPointNeighbor& neighbor) {
    return neighbor.value.has_value() && std::isfinite(*neighbor.value);
  };
  double usable_weight = 0.0;
  for (const auto& neighbor : sample.neighbors) {
    if (usable(neighbor)) usable_weight += neighbor.weight;
  }
  // The negated test also returns when the sum is NaN.
  if (!(usable_weight > 0.0)) return sample;

  double sum = 0.0;
  for (auto& neighbor : sample.neighbors) {
    if (usable(neighbor)) {
      neighbor.weight = neighbor.weight / usable_weight;
      sum += static_cast<double>(*neighbor.value) * neighbor.weight;
    } else {
      // Unusable neighbours stay listed, but with zero weight.
      neighbor.weight = 0.0;
    }
  }
  sample.value = static_cast<float>(sum);
  return sample;
}

}  // namespace velmora_core
