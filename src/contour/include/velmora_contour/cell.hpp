#pragma once
// One grid cell as the contour engine samples it, and the small fixed-size containers the
// per-cell operations fill (so a cell costs no allocation unless it yields a polygon).

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "velmora_contour/geometry.hpp"
#include "velmora_contour/grid.hpp"
#include "velmora_contour/levels.hpp"

namespace velmora_contour {

// The five samples of a cell: corners 0 = (col, row), 1 = (col+1, row), 2 = (col+1, row+1),
// 3 = (col, row+1), and the centre, whose point and value are the corners' sums times 0.25.
struct CellSample {
  std::array<Point2, 4> points{};
  std::array<double, 4> values{};
  Point2 centre;
  double centre_value = 0.0;

  static CellSample from_corners(const std::array<Point2, 4>& points, const std::array<double, 4>& values) noexcept {
    CellSample cell;
    cell.points = points;
    cell.values = values;
    cell.centre = {(points[0].x + points[1].x + points[2].x + points[3].x) * 0.25,
                   (points[0].y + points[1].y + points[2].y + points[3].y) * 0.25};
    cell.centre_value = (values[0] + values[1] + values[2] + values[3]) * 0.25;
    return cell;
  }
  // The sample of cell (col, row), or none outside the grid.
  static std::optional<CellSample> of_cell(const ScalarField2D& field, std::size_t col, std::size_t row) noexcept;

  // True when the centre and all four corner values lie in the bin (centre tested first).
  bool all_values_in_bin(const LevelBin& bin) const noexcept;
  // The whole cell as a polygon (ring corner 0, 1, 2, 3, sanitised), or none when 2 or fewer
  // points remain or its absolute area is at most kMinRingArea.
  std::optional<Polygon> full_cell_polygon() const;

  bool operator==(const CellSample&) const = default;
};

// A list of at most N items stored in place. Pushing onto a full list is ignored (the
// operations that fill these lists never need more than N; the guard keeps memory safe).
template <class T, std::size_t N>
class FixedList {
 public:
  void push_back(const T& item) noexcept {
    if (size_ < N) items_[size_++] = item;
  }
  // The slot after the last item, to be filled in place and then kept by commit_back(); none
  // when the list is full.
  T* back_slot() noexcept { return size_ < N ? &items_[size_] : nullptr; }
  void commit_back() noexcept {
    if (size_ < N) ++size_;
  }
  void clear() noexcept { size_ = 0; }
  void resize(std::size_t n) noexcept { size_ = n < N ? n : N; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  static constexpr std::size_t capacity() noexcept { return N; }
  const T& operator[](std::size_t i) const noexcept { return items_[i]; }
  T& operator[](std::size_t i) noexcept { return items_[i]; }
  const T* begin() const noexcept { return items_.data(); }
  const T* end() const noexcept { return items_.data() + size_; }
  T* begin() noexcept { return items_.data(); }
  T* end() noexcept { return items_.data() + size_; }
  std::span<const T> span() const noexcept { return {items_.data(), size_}; }
  std::span<T> span() noexcept { return {items_.data(), size_}; }

 private:
  std::array<T, N> items_;  // left uninitialised: only the first size_ items are ever read
  std::size_t size_ = 0;
};

// An isoline piece inside one cell.
struct CellSegment {
  Point2 start;
  Point2 end;
  bool operator==(const CellSegment&) const = default;
};
// A cell yields at most two segments per level (two only for a saddle).
using CellSegments = FixedList<CellSegment, 2>;

// A point carrying a field value, as value clipping works on them.
struct ValuedPoint {
  Point2 point;
  double value = 0.0;
  bool operator==(const ValuedPoint&) const = default;
};

// One clipped triangle. Each value clip of an n-gon emits at most n + (number of inside /
// outside changes) <= 2n vertices, so a triangle clipped twice has at most 12.
inline constexpr std::size_t kMaxFragmentPoints = 12;
using FragmentRing = FixedList<Point2, kMaxFragmentPoints>;
// The fragments of one cell and bin: at most one per triangle around the centre.
using CellFragments = FixedList<FragmentRing, 4>;

}  // namespace velmora_contour
