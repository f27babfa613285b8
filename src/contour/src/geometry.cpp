#include "velmora_contour/geometry.hpp"

#include <cmath>

namespace velmora_contour {

double shoelace_area(std::span<const Point2> ring) noexcept {
  const std::size_t n = ring.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2& a = ring[i];
    const Point2& b = ring[i + 1 == n ? 0 : i + 1];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

std::size_t sanitize_ring_in_place(std::span<Point2> ring) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (kept == 0 || !same_point(ring[i], ring[kept - 1])) ring[kept++] = ring[i];
  }
  if (kept > 1 && same_point(ring[kept - 1], ring[0])) --kept;
  return kept;
}

std::vector<Point2> sanitize_ring(std::vector<Point2> ring) {
  ring.resize(sanitize_ring_in_place(ring));
  return ring;
}

}  // namespace velmora_contour
