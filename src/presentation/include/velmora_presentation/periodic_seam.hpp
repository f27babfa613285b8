#pragma once
// The seam of a latitude/longitude grid whose columns go once round the globe.
//
// Such a grid joins its last column to its first on the globe, but the drawing code that works
// cell by cell (contour lines, contour-filled bands) joins only neighbouring columns of the
// stored rows. When a map's window holds both the last and the first column, the one cell
// between them is in no contour layer: every isoline breaks, and every filled band leaves a
// strip, along the seam meridian inside the map (the 180th meridian for grids stored from -180
// or -179 to 180, Greenwich for grids stored from 0 to 360). A copy whose rows start at the
// meridian opposite the window's centre moves the seam out of the window; the filled raster is
// not affected either way, since it samples across the seam itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora_presentation {

// The column step of a longitude row: |lon[1] - lon[0]| with the difference folded once into
// [-180, 180]; none when the row has fewer than 2 values or the step is not finite or below 1e-9.
std::optional<double> longitude_column_step(std::span<const float> lon_row) noexcept;

// True when the longitudes of one grid row go exactly once round the globe: step s = |lon[1] -
// lon[0]| (folded into [-180, 180]), finite and at least 1e-9, and |nx s - 360| at most half a
// step. A grid that repeats its first meridian at the end ((nx - 1) s = 360) is not one turn:
// its cells already join across that meridian.
bool longitudes_make_one_turn(std::span<const float> lon_row) noexcept;

// The column a copy of the grid should start at so that its seam lies outside the window, or 0
// when the stored order serves. `marked` holds, per column, whether the column has a point
// inside the window. Nothing moves unless the row makes one turn, has at least 2 columns, and
// both its last and its first column are marked (the seam is inside the window). The start is
// the first column where the longitudes, taken relative to `centre_deg` (the remainder by 360,
// in [-180, 180]), jump by more than 180 degrees from the column before: the meridian opposite
// the centre. It is taken only when neither of the two columns is marked (else 0).
std::size_t seam_free_start_column(std::span<const float> lon_row, std::span<const std::uint8_t> marked,
                                   double centre_deg) noexcept;

// How a copy of a grid whose row makes one turn is cut when its map needs every column round the
// globe: its rows begin at column `start`, and when `repeats_first` they end by repeating their
// first column a turn east, so that the cells between the grid's last and first column are drawn
// like any other (rows of nx + 1 values then).
struct SeamCut {
  std::size_t start = 0;
  bool repeats_first = false;

  bool operator==(const SeamCut&) const = default;
};

// The cut of a grid round the globe whose map's frame shows the columns marked in `shown`: the
// rows start at the meridian opposite `centre_deg` (the first column where the longitudes, taken
// relative to the centre as the remainder by 360, jump by more than 180 degrees from the column
// before; 0 when there is no such column), and repeat their first column when the frame shows
// either column beside that meridian (a frame round the pole shows every meridian). {0, false}
// unless the row makes one turn, has at least 2 columns, `shown` has one mark per column and the
// centre is finite.
SeamCut whole_turn_seam_cut(std::span<const float> lon_row, std::span<const std::uint8_t> shown,
                            double centre_deg) noexcept;

// The x of a plate carree frame's points (degrees east of its central meridian, each wrapped
// into (-180, 180]) along every row of a row-major grid of nx columns cut round the globe, made
// continuous: from each row's middle column outwards every x moves by whole turns to lie within
// half a turn of its neighbour's. The cells of a row then run on across the meridian opposite
// the centre (its first or last column, or a repeated first column, a turn from where the wrap
// put it) instead of spanning the frame. Non-finite x are left as they are and passed over; a
// trailing part shorter than a row is left as it is.
void unwrap_turn_rows(std::span<double> x, std::size_t nx) noexcept;

// The values of a row-major grid of nx columns cut as `cut` says: every row turned to begin at
// column cut.start (start < nx), followed by its first column again when cut.repeats_first; a
// trailing part shorter than a row is dropped.
template <class T>
std::vector<T> seam_cut_rows(std::span<const T> values, std::size_t nx, SeamCut cut) {
  std::vector<T> out;
  if (nx == 0 || cut.start >= nx) return std::vector<T>(values.begin(), values.end());
  const std::size_t rows = values.size() / nx;
  out.reserve(rows * (nx + (cut.repeats_first ? 1 : 0)));
  for (std::size_t r = 0; r < rows; ++r) {
    const auto row = values.subspan(r * nx, nx);
    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(cut.start), row.end());
    out.insert(out.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cut.start));
    if (cut.repeats_first) out.push_back(row[cut.start]);
  }
  return out;
}

// How many columns a grid cut round the globe gains a turn west and east of its rows, so that
// its cells reach a plate carree frame wider than the turn (turn_copied_rows).
struct TurnCopies {
  std::size_t west = 0;
  std::size_t east = 0;

  bool operator==(const TurnCopies&) const = default;
};

// The values of a row-major grid of nx columns whose columns repeat every `period` columns a turn
// on (a grid cut round the globe, SeamCut: column j + period is column j a turn east), each row
// led by copies.west columns and followed by copies.east columns continuing that repetition:
// column j (j < 0 or j >= nx) is column j mod period, with `turn` added once per turn east of it
// (subtracted per turn west); `turn` is 360 for longitudes and plate carree x, 0 for values. A
// trailing part shorter than a row is dropped; nx or period 0 gives the values unchanged.
template <class T>
std::vector<T> turn_copied_rows(std::span<const T> values, std::size_t nx, std::size_t period, TurnCopies copies,
                                T turn) {
  if (nx == 0 || period == 0 || period > nx) return std::vector<T>(values.begin(), values.end());
  const std::size_t rows = values.size() / nx;
  const auto p = static_cast<std::ptrdiff_t>(period);
  const auto first = -static_cast<std::ptrdiff_t>(copies.west);
  const auto last = static_cast<std::ptrdiff_t>(nx + copies.east);
  std::vector<T> out;
  out.reserve(rows * (nx + copies.west + copies.east));
  for (std::size_t r = 0; r < rows; ++r) {
    const T* row = values.data() + r * nx;
    for (std::ptrdiff_t j = first; j < last; ++j) {
      if (j >= 0 && j < static_cast<std::ptrdiff_t>(nx)) {
        out.push_back(row[j]);
        continue;
      }
      const std::ptrdiff_t source = ((j % p) + p) % p;
      const auto turns = static_cast<T>((j - source) / p);
      out.push_back(static_cast<T>(row[source] + turns * turn));
    }
  }
  return out;
}

// Every row of a row-major grid of nx columns turned to begin at column `start` (start < nx);
// a trailing part shorter than a row is left as it is.
template <class T>
void rotate_grid_rows(std::span<T> values, std::size_t nx, std::size_t start) noexcept {
  if (nx == 0 || start == 0 || start >= nx) return;
  for (std::size_t row = 0; row + nx <= values.size(); row += nx) {
    std::rotate(values.begin() + static_cast<std::ptrdiff_t>(row),
                values.begin() + static_cast<std::ptrdiff_t>(row + start),
                values.begin() + static_cast<std::ptrdiff_t>(row + nx));
  }
}

}  // namespace velmora_presentation
