// PixelRect: the origin-and-size constructor, sizes, emptiness (with the zero-size form that
// wraps for unsigned coordinates), containment and intersection.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "velmora_render/canvas/map_geometry.hpp"

namespace velmora_render {
namespace {

// Table tests for PixelRect with inclusive corners x0..x1 and y0..y1. from_origin_size(x, y, w, h)
// is expected to give {x, x + w - 1, y, y + h - 1}, so a zero size at row or column 0 wraps the
// far edge to kU32Max for unsigned coordinates. check_sizes runs one case through the constructor,
// width, height, empty and contains, and the other tests check emptiness, containment and
// intersect directly.
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

template <class Int>
struct SizeCase {
  std::string name;
  Int x, y, w, h;
  PixelRect<Int> rect;  // what from_origin_size gives
  bool empty;
};

template <class Int>
void check_sizes(const SizeCase<Int>& c) {
  SCOPED_TRACE(c.name);
  const PixelRect<Int> r = PixelRect<Int>::from_origin_size(c.x, c.y, c.w, c.h);
  EXPECT_EQ(r, c.rect);
  EXPECT_EQ(r.width(), c.w);
  EXPECT_EQ(r.height(), c.h);
  EXPECT_EQ(r.empty(), c.empty);
  // An empty rect must not contain even its own origin, and a non-empty one must contain both
  // inclusive corners.
  if (c.empty) {
    EXPECT_FALSE(r.contains(c.x, c.y));
  } else {
    EXPECT_TRUE(r.contains(r.x0, r.y0));
    EXPECT_TRUE(r.contains(r.x1, r.y1));
  }
}

TEST(PixelRect, FromOriginSizeUnsigned) {
  // In "map rectangle", 18 + 1064 - 1 = 1081 and 0 + 814 - 1 = 813. In "zero size at the origin",
  // x0 <= x1 and y0 <= y1, yet the case must be empty and width() must give 0, so emptiness does
  // not rest on corner order alone. "widest at column 0" ends at kU32Max - 1, because width
  // kU32Max is the largest that can be expressed.
  const SizeCase<std::uint32_t> cases[] = {
      {"one pixel", 3, 4, 1, 1, {3, 3, 4, 4}, false},
      {"map rectangle", 18, 0, 1064, 814, {18, 1081, 0, 813}, false},
      {"zero width inside", 5, 2, 0, 3, {5, 4, 2, 4}, true},
      {"zero height inside", 5, 2, 3, 0, {5, 7, 2, 1}, true},
      {"zero size at the origin wraps", 0, 0, 0, 0, {0, kU32Max, 0, kU32Max}, true},
      {"zero width at column 0", 0, 7, 0, 5, {0, kU32Max, 7, 11}, true},
      {"zero height at row 0", 7, 0, 5, 0, {7, 11, 0, kU32Max}, true},
      {"reaching the last column", kU32Max - 9, 0, 10, 1, {kU32Max - 9, kU32Max, 0, 0}, false},
      {"widest at column 0", 0, 0, kU32Max, 1, {0, kU32Max - 1, 0, 0}, false},
  };
  for (const auto& c : cases) check_sizes(c);
}

TEST(PixelRect, FromOriginSizeSigned) {
  // Signed coordinates do not wrap: a zero width gives x1 = x0 - 1, and x0 > x1 then marks the
  // rect empty.
  const SizeCase<std::int64_t> cases[] = {
      {"colour bar", 100, 50, 20, 200, {100, 119, 50, 249}, false},
      {"off the canvas", -10, -4, 5, 3, {-10, -6, -4, -2}, false},
      {"zero width", 0, 0, 0, 12, {0, -1, 0, 11}, true},
      {"zero height", 30, 40, 8, 0, {30, 37, 40, 39}, true},
  };
  for (const auto& c : cases) check_sizes(c);
}

TEST(PixelRect, EmptyAndContains) {
  struct Case {
    std::string name;
    PixelRect<std::int32_t> rect;
    bool empty;
    bool contains_origin;
  };
  // "beside the origin" spans y = 0 but starts at x = 1, so it must not contain the origin.
  const Case cases[] = {
      {"one pixel at the origin", {0, 0, 0, 0}, false, true},
      {"x0 > x1", {1, 0, -5, 5}, true, false},
      {"y0 > y1", {-5, 5, 1, 0}, true, false},
      {"whole signed range", {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}, false, true},
      {"beside the origin", {1, 9, -3, 3}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rect.empty(), c.empty) << c.name;
    EXPECT_EQ(c.rect.contains(0, 0), c.contains_origin) << c.name;
  }
}

TEST(PixelRect, Intersect) {
  using R = PixelRect<std::uint32_t>;
  struct Case {
    std::string name;
    R a, b;
    R want;
    bool empty;
  };
  const R zero_at_origin = R::from_origin_size(0, 0, 0, 0);
  // Overlapping rects take the larger low edge and the smaller high edge, so {2,10,3,8} with
  // {5,20,0,6} gives {5,10,3,6}. "side by side" gives x0 5 > x1 4, which is empty. With the
  // zero-size form, that rule would give {0,99,0,99}, so the last two cases require the zero-size
  // form back whichever side it is on.
  const Case cases[] = {
      {"overlap", {2, 10, 3, 8}, {5, 20, 0, 6}, {5, 10, 3, 6}, false},
      {"inside", {0, 99, 0, 99}, {10, 20, 30, 40}, {10, 20, 30, 40}, false},
      {"side by side", {0, 4, 0, 4}, {5, 9, 0, 4}, {5, 4, 0, 4}, true},
      {"with the zero-size form", {0, 99, 0, 99}, zero_at_origin, zero_at_origin, true},
      {"of the zero-size form", zero_at_origin, {0, 99, 0, 99}, zero_at_origin, true},
  };
  for (const Case& c : cases) {
    const R got = c.a.intersect(c.b);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(got.empty(), c.empty) << c.name;
  }
}

}  // namespace
}  // namespace velmora_render
