/*
 * Builds one cell's sample from a field, tests whether a bin holds all five of its values, and
 * makes the whole cell one polygon when its ring keeps area.
 */
#include "velmora_contour/cell.hpp"

#include <cmath>

namespace velmora_contour {

std::optional<CellSample> CellSample::of_cell(const ScalarField2D& field, std::size_t col, std::size_t row) noexcept {
  const auto points = field.grid().cell_corners(col, row);
  const auto values = field.cell_values(col, row);
  // Either lookup gives none for a cell outside the grid, so the sample is none too.
  if (!points || !values) return std::nullopt;
  return from_corners(*points, *values);
}

bool CellSample::all_values_in_bin(const LevelBin& bin) const noexcept {
  return bin.contains(centre_value) && bin.contains(values[0]) && bin.contains(values[1]) && bin.contains(values[2]) &&
         bin.contains(values[3]);
}

std::optional<Polygon> CellSample::full_cell_polygon() const {
  std::array<Point2, 4> ring = points;
  const std::size_t n = sanitize_ring_in_place(ring);
  const std::span<const Point2> kept(ring.data(), n);
  // The negated test also rejects a NaN area, so a ring of non-finite points gives none.
  if (n <= 2 || !(std::abs(shoelace_area(kept)) > kMinRingArea)) return std::nullopt;
  return Polygon{{kept.begin(), kept.end()}, {}};
}

}  // namespace velmora_contour
