#pragma once
// The grid the contour engine walks: nx x ny projected points stored row-major (the point of
// column c and row r at index c + r * nx), and a field of one 64-bit value per point. Cell
// (c, r) has the corners (c, r), (c+1, r), (c+1, r+1), (c, r+1), in that order; cells exist
// for columns 0 to nx-2 and rows 0 to ny-2.
//
// Both types check their counts when made, so the drivers never index past their lists.
// Points are not required to be finite here (the renderer checks them before contouring);
// a cell with a non-finite point only yields degenerate geometry, which is dropped.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_contour/error.hpp"
#include "velmora_contour/geometry.hpp"

namespace velmora_contour {

// What the engine asks of a grid: its shape and the corners of a cell.
template <class G>
concept Grid2D = requires(const G& grid, std::size_t col, std::size_t row) {
  { grid.nx() } -> std::convertible_to<std::size_t>;
  { grid.ny() } -> std::convertible_to<std::size_t>;
  { grid.cell_corners(col, row) } -> std::same_as<std::optional<std::array<Point2, 4>>>;
};

// A grid of projected points.
class ProjectedGrid {
 public:
  // PointCountMismatch unless `points` holds nx * ny points (an nx * ny that overflows is a
  // mismatch against the largest size). Shapes with fewer than two rows or columns are
  // accepted: they have no cells.
  static tl::expected<ProjectedGrid, ContourError> make(std::size_t nx, std::size_t ny, std::vector<Point2> points);

  // The rectilinear grid of two axes (x varies along a row, y down the columns): each axis
  // needs at least 2 values (AxisTooShort), all finite (AxisValueNotFinite, the first one)
  // and strictly increasing or strictly decreasing (AxisNotMonotonic, the first pair that
  // breaks the direction of its first pair). The x axis is checked before the y axis.
  static tl::expected<ProjectedGrid, ContourError> from_axes(std::span<const double> x, std::span<const double> y);

  std::size_t nx() const noexcept { return nx_; }
  std::size_t ny() const noexcept { return ny_; }
  std::span<const Point2> points() const noexcept { return points_; }
  const Point2& point(std::size_t col, std::size_t row) const noexcept { return points_[col + row * nx_]; }

  // The corners of cell (col, row) in corner order, or none when col + 1 >= nx or
  // row + 1 >= ny.
  std::optional<std::array<Point2, 4>> cell_corners(std::size_t col, std::size_t row) const noexcept;

 private:
  ProjectedGrid(std::size_t nx, std::size_t ny, std::vector<Point2> points)
      : nx_(nx), ny_(ny), points_(std::move(points)) {}
  std::size_t nx_ = 0;
  std::size_t ny_ = 0;
  std::vector<Point2> points_;
};
static_assert(Grid2D<ProjectedGrid>);

// A projected grid with one value per point; NaN or an infinite value marks a missing value.
class ScalarField2D {
 public:
  // ValueCountMismatch unless `values` holds nx * ny values.
  static tl::expected<ScalarField2D, ContourError> make(ProjectedGrid grid, std::vector<double> values);

  const ProjectedGrid& grid() const noexcept { return grid_; }
  std::size_t nx() const noexcept { return grid_.nx(); }
  std::size_t ny() const noexcept { return grid_.ny(); }
  std::span<const double> values() const noexcept { return values_; }
  double value(std::size_t col, std::size_t row) const noexcept { return values_[col + row * grid_.nx()]; }

  // The corner values of cell (col, row) in corner order, or none outside the grid.
  std::optional<std::array<double, 4>> cell_values(std::size_t col, std::size_t row) const noexcept;

 private:
  ScalarField2D(ProjectedGrid grid, std::vector<double> values) : grid_(std::move(grid)), values_(std::move(values)) {}
  ProjectedGrid grid_;
  std::vector<double> values_;
};

}  // namespace velmora_contour
