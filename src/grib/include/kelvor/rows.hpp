#pragma once
// The one row normaliser of decoded GRIB2 grids, shared by field extraction and the model
// volumes: storage order becomes row-major, north row first, points running eastward, and
// longitudes are brought into -180..180 where the grid allows it.
//
// Steps, applied alike to values and coordinates:
//  1. alternate-row scanning (0x10): every second line (row, or column when points run
//     along columns) is reversed so that all lines run one way;
//  2. column-major storage (0x20) is transposed to row-major;
//  3. rows scanned westward (0x80) are reversed;
//  4. rows scanned south to north (0x40) are put north first;
//  5. longitudes above 180 lose 360; a latitude/longitude grid (3.0, 3.40) whose rows span
//     the full circle is rotated, every row by the same shift, to start at its westernmost
//     point. No other grid is rotated (projected grids that cross the 180th meridian keep
//     their column order).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include "kelvor/error.hpp"
#include "kelvor/message.hpp"

namespace kelvor {

// True when steps 1-3 leave a list of this scanning mode as it is (no alternate rows, no
// column-major storage, no westward rows): the rows are whole eastward rows and at most step 4
// reverses their order, so such a grid can be decoded straight into north-up rows.
constexpr bool only_row_order_differs(std::uint8_t scanning_mode) noexcept {
  return (scanning_mode & (kScanAlternate | kScanJConsecutive | kScanINegative)) == 0;
}

// True when the rows are stored south to north (step 4 reverses their order).
constexpr bool rows_south_to_north(std::uint8_t scanning_mode) noexcept {
  return (scanning_mode & kScanJPositive) != 0;
}

// Step 4 alone: reverses the order of the rows of a row-major list of nx * ny values; lists
// of another length are left unchanged.
template <class T>
void reverse_row_order(std::vector<T>& a, std::size_t nx, std::size_t ny) {
  if (nx == 0 || ny == 0 || a.size() != nx * ny) return;
  for (std::size_t r = 0; r < ny / 2; ++r)
    std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(r * nx),
                     a.begin() + static_cast<std::ptrdiff_t>((r + 1) * nx),
                     a.begin() + static_cast<std::ptrdiff_t>((ny - 1 - r) * nx));
}

// Steps 1-4 on one storage-order list of nx * ny values; lists of another length are left
// unchanged (the caller reports the mismatch).
template <class T>
void reorder_north_up(std::vector<T>& a, std::size_t nx, std::size_t ny, std::uint8_t scanning_mode) {
  if (nx == 0 || ny == 0 || a.size() != nx * ny) return;
  const bool columns = scanning_mode & kScanJConsecutive;
  if (scanning_mode & kScanAlternate) {
    const std::size_t line = columns ? ny : nx, lines = columns ? nx : ny;
    for (std::size_t l = 1; l < lines; l += 2)
      std::reverse(a.begin() + static_cast<std::ptrdiff_t>(l * line),
                   a.begin() + static_cast<std::ptrdiff_t>((l + 1) * line));
  }
  if (columns) {
    std::vector<T> t(a.size());
    for (std::size_t i = 0; i < nx; ++i)
      for (std::size_t j = 0; j < ny; ++j) t[j * nx + i] = a[i * ny + j];
    a.swap(t);
  }
  if (scanning_mode & kScanINegative)
    for (std::size_t r = 0; r < ny; ++r)
      std::reverse(a.begin() + static_cast<std::ptrdiff_t>(r * nx),
                   a.begin() + static_cast<std::ptrdiff_t>((r + 1) * nx));
  if (rows_south_to_north(scanning_mode)) reverse_row_order(a, nx, ny);
}

// Rotates every row left by `shift` points.
template <class T>
void rotate_rows(std::vector<T>& a, std::size_t nx, std::size_t ny, std::size_t shift) {
  if (shift == 0 || nx == 0 || a.size() != nx * ny) return;
  for (std::size_t r = 0; r < ny; ++r)
    std::rotate(a.begin() + static_cast<std::ptrdiff_t>(r * nx),
                a.begin() + static_cast<std::ptrdiff_t>(r * nx + shift),
                a.begin() + static_cast<std::ptrdiff_t>((r + 1) * nx));
}

// True for a 3.0 or 3.40 grid whose rows cover the whole circle of longitude.
bool spans_full_circle(const GridDefinition& grid) noexcept;

// A grid's coordinates, north up, and the permutation that brings values along.
struct NorthUpGrid {
  std::size_t nx = 0, ny = 0;
  std::uint8_t scanning_mode = 0;
  std::size_t shift = 0;    // columns each row was rotated left by (step 5)
  std::vector<double> lat;  // row-major, nx * ny
  std::vector<double> lon;

  // Applies steps 1-5 to a storage-order list of values.
  template <class T>
  void apply(std::vector<T>& values) const {
    reorder_north_up(values, nx, ny, scanning_mode);
    rotate_rows(values, nx, ny, shift);
  }
};

// Coordinates of a grid, normalised; `status` says why there are none (no rows or
// columns, no coordinates for the template, or a coordinate count other than nx * ny).
struct NorthUpResult {
  enum class Status { Ok, EmptyShape, NoCoordinates, ShapeMismatch } status = Status::Ok;
  NorthUpGrid grid;
};
NorthUpResult north_up_grid(const GridDefinition& grid);

// Step 5 on normalised coordinates; returns the shift applied to the rows.
std::size_t normalise_longitudes(std::vector<double>& lat, std::vector<double>& lon, std::size_t nx, std::size_t ny,
                                 bool rotate_full_circle);

// The step-5 shift of a grid, as north_up_grid gives it, from one row of longitudes (every
// row of a 3.0/3.40 grid holds the same ones): 0 for a grid that is not rotated. Lets values
// be normalised without computing the grid's coordinates.
std::size_t full_circle_shift(const GridDefinition& grid);

}  // namespace kelvor
