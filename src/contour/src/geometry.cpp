/*
 * Returns an owned ring cut to the length that sanitize_ring_in_place keeps.
 */
#include "velmora_contour/geometry.hpp"

#include <cmath>

namespace velmora_contour {

std::vector<Point2> sanitize_ring(std::vector<Point2> ring) {
  ring.resize(sanitize_ring_in_place(ring));
  return ring;
}

}  // namespace velmora_contour
