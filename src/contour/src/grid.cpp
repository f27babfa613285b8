/*
 * Builds and checks the grids and fields that contouring samples. ProjectedGrid::make takes any
 * points and only checks their count against nx * ny, while from_axes first checks each axis and
 * then lays the points out with x varying fastest within each y row. ScalarField2D::make accepts
 * exactly one value per grid point. Both cell accessors answer only for interior cells and give
 * the four corners in the same order, so points and values line up.
 */
#include "velmora_contour/grid.hpp"

#include <cmath>
#include <limits>
#include <optional>

namespace velmora_contour {
namespace {

// nx * ny, or the largest size when the product overflows (no list can hold that many).
std::size_t node_count(std::size_t nx, std::size_t ny) noexcept {
  std::size_t count = 0;
  if (__builtin_mul_overflow(nx, ny, &count)) return std::numeric_limits<std::size_t>::max();
  return count;
}

std::optional<ContourError> check_axis(const char* name, std::span<const double> axis) {
  if (axis.size() < 2) return contour_error::AxisTooShort{name, axis.size()};
  // Finiteness is checked before order, so a NaN is reported as not finite rather than as a break
  // in order.
  for (std::size_t i = 0; i < axis.size(); ++i) {
    if (!std::isfinite(axis[i])) return contour_error::AxisValueNotFinite{name, i, axis[i]};
  }
  // The first pair fixes the direction for the whole axis: {3, 2, 1} passes as decreasing, while
  // {1, 1, 2} fails at i = 0 because equal neighbours fit neither direction.
  const bool increasing = axis[1] > axis[0];
  for (std::size_t i = 0; i + 1 < axis.size(); ++i) {
    const bool ok = increasing ? axis[i + 1] > axis[i] : axis[i + 1] < axis[i];
    if (!ok) return contour_error::AxisNotMonotonic{name, i, axis[i], axis[i + 1]};
  }
  return std::nullopt;
}

}  // namespace

tl::expected<ProjectedGrid, ContourError> ProjectedGrid::make(std::size_t nx, std::size_t ny,
                                                              std::vector<Point2> points) {
  const std::size_t expected = node_count(nx, ny);
  if (points.size() != expected) {
    return tl::unexpected(ContourError(contour_error::PointCountMismatch{expected, points.size()}));
  }
  return ProjectedGrid(nx, ny, std::move(points));
}

tl::expected<ProjectedGrid, ContourError> ProjectedGrid::from_axes(std::span<const double> x,
                                                                   std::span<const double> y) {
  if (auto error = check_axis("x", x)) return tl::unexpected(std::move(*error));
  if (auto error = check_axis("y", y)) return tl::unexpected(std::move(*error));
  std::vector<Point2> points;
  points.reserve(x.size() * y.size());
  // With x = {0, 1, 2} and y = {5, 6}, the fifth point pushed (index 4) is (1, 6).
  for (double yv : y) {
    for (double xv : x) points.push_back({xv, yv});
  }
  return ProjectedGrid(x.size(), y.size(), std::move(points));
}

std::optional<std::array<Point2, 4>> ProjectedGrid::cell_corners(std::size_t col, std::size_t row) const noexcept {
  // The nx_ < 2 test comes first so that nx_ - 1 cannot wrap around; valid columns run from 0 to
  // nx_ - 2.
  if (nx_ < 2 || ny_ < 2 || col >= nx_ - 1 || row >= ny_ - 1) return std::nullopt;  // col + 1 >= nx
  return std::array<Point2, 4>{point(col, row), point(col + 1, row), point(col + 1, row + 1), point(col, row + 1)};
}

tl::expected<ScalarField2D, ContourError> ScalarField2D::make(ProjectedGrid grid, std::vector<double> values) {
  const std::size_t expected = grid.points().size();
  if (values.size() != expected) {
    return tl::unexpected(ContourError(contour_error::ValueCountMismatch{expected, values.size()}));
  }
  return ScalarField2D(std::move(grid), std::move(values));
}

std::optional<std::array<double, 4>> ScalarField2D::cell_values(std::size_t col, std::size_t row) const noexcept {
  // Uses the grid's bounds check, so values come back in the same corner order as cell_corners.
  if (!grid_.cell_corners(col, row)) return std::nullopt;
  return std::array<double, 4>{value(col, row), value(col + 1, row), value(col + 1, row + 1), value(col, row + 1)};
}

}  // namespace velmora_contour
