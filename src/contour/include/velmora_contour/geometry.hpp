#pragma once
// Plane geometry of the contour engine: points in projected grid units, the integer keys
// that match points exactly, polygons, and the fixed tolerances every operation shares.

#include <cmath>
#include <compare>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora_core/numeric.hpp"

namespace velmora_contour {

// Coordinates closer than this in both x and y are the same point.
inline constexpr double kPointTolerance = 1e-9;
// Values closer than this are equal for interpolation (no crossing on such an edge).
inline constexpr double kValueTolerance = 1e-9;
// A ring whose absolute shoelace area is at most this is degenerate.
inline constexpr double kMinRingArea = 1e-9;
// An isoline segment whose squared length is at most this is dropped.
inline constexpr double kMinSegmentLengthSquared = 1e-18;
// Point keys count coordinates in units of 1 / kPointKeyScale.
inline constexpr double kPointKeyScale = 1e9;

// A projected point (the units of the projected grid).
struct Point2 {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point2&) const = default;
};

// True when a and b are within kPointTolerance of each other in both coordinates. Written as
// "not farther", so a NaN coordinate counts as the same point: the sanitiser then drops such
// points instead of spreading them into geometry.
inline bool same_point(Point2 a, Point2 b) noexcept {
  return !(std::abs(a.x - b.x) > kPointTolerance) && !(std::abs(a.y - b.y) > kPointTolerance);
}

// A point as a pair of integers for exact matching: each coordinate times 1e9, rounded half
// away from zero and saturated to signed 64 bits (NaN gives 0). Ordered by x, then y.
struct PointKey {
  std::int64_t x = 0;
  std::int64_t y = 0;
  static PointKey of(Point2 p) noexcept { return {key_unit(p.x * kPointKeyScale), key_unit(p.y * kPointKeyScale)}; }
  // One coordinate in key units, exactly as velmora_core::numeric::saturating_round: below
  // 2^52 in magnitude the truncation t is exact and v - t is exact too (t and v are within a
  // factor of two), so rounding half away from zero needs no library call; larger values,
  // infinities and NaN take the general path.
  static std::int64_t key_unit(double v) noexcept {
    if (std::abs(v) < 0x1p52) {
      const auto t = static_cast<std::int64_t>(v);
      const double fraction = v - static_cast<double>(t);
      return t + static_cast<std::int64_t>(fraction >= 0.5) - static_cast<std::int64_t>(fraction <= -0.5);
    }
    return velmora_core::numeric::saturating_round<std::int64_t>(v);
  }
  auto operator<=>(const PointKey&) const = default;
};

// A polygon: an implicitly closed exterior ring (the first point is not repeated at the end)
// and hole rings of the same form. The engine never produces holes.
struct Polygon {
  std::vector<Point2> exterior;
  std::vector<std::vector<Point2>> holes;
  bool operator==(const Polygon&) const = default;
};

// Signed shoelace area of a ring (positive counter-clockwise in a y-up frame); callers use
// its absolute value, rings of either winding are kept.
inline double shoelace_area(std::span<const Point2> ring) noexcept {
  const std::size_t n = ring.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point2& a = ring[i];
    const Point2& b = ring[i + 1 == n ? 0 : i + 1];
    sum += a.x * b.y - b.x * a.y;
  }
  return 0.5 * sum;
}

// Removes repeated points in place: a point within the point tolerance of the last kept one
// is dropped, then a last point that repeats the first. Returns the new size of `ring`;
// the storage beyond it is left as it was. Works on any contiguous storage.
inline std::size_t sanitize_ring_in_place(std::span<Point2> ring) noexcept {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    if (kept == 0 || !same_point(ring[i], ring[kept - 1])) ring[kept++] = ring[i];
  }
  if (kept > 1 && same_point(ring[kept - 1], ring[0])) --kept;
  return kept;
}

// The ring with repeated points removed (the vector form of sanitize_ring_in_place).
std::vector<Point2> sanitize_ring(std::vector<Point2> ring);

}  // namespace velmora_contour
