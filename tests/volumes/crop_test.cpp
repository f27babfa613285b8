// Crop windows: copies of 2-D grids, level-major volumes and coordinate grids.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <numeric>

#include "velmora_volumes/crop.hpp"

using namespace velmora_volumes;

namespace {
// Returns n doubles counting up from 0. The 12-value grid of 4 columns by 3 rows then holds each
// cell's own flat index (row * 4 + column), so every expected value names the cell it came from.
std::vector<double> iota(std::size_t n) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), 0.0);
  return v;
}
}  // namespace

// The largest size_t, used as an open end. The cases show that windows and level counts this large
// are cut at what exists and do not wrap around.
constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

struct Crop2dCase {
  const char* name;
  // As the cases read it, the window is column start, column end (exclusive), row start, row end
  // (exclusive). For example, {1, 2, 0, 3} picks column 1 of every row: 1, 5, 9.
  GridCropWindow w;
  std::vector<double> expected;  // of a 4 x 3 grid holding 0..11
};

TEST(Crop, TwoDimensionalWindows) {
  const Crop2dCase cases[] = {
      {"whole grid", {0, 4, 0, 3}, iota(12)},
      {"width 0", {2, 2, 0, 3}, {}},
      {"height 0", {0, 4, 1, 1}, {}},
      {"one column, top to bottom", {1, 2, 0, 3}, {1, 5, 9}},
      {"inner block", {1, 3, 1, 3}, {5, 6, 9, 10}},
      {"past the right edge is cut at the grid", {2, 9, 0, 2}, {2, 3, 6, 7}},
      {"past the last row is cut at the list", {0, 2, 2, 7}, {8, 9}},
      {"start after end", {3, 1, 0, 3}, {}},
      {"rows without end", {0, 2, 1, kHuge}, {4, 5, 8, 9}},
      {"columns and rows without end", {3, kHuge, 2, kHuge}, {11}},
      {"start past every row", {0, 4, kHuge - 1, kHuge}, {}},
  };
  // Only the width (4) is passed to the crop, so the number of rows follows from the list length.
  // That is why a row end past the third row is cut at the list.
  const auto grid = iota(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crop_2d_values(grid, 4, c.w), c.expected);
    // The float crop must agree with the double crop. Small whole numbers convert exactly both
    // ways, so the two results can be compared as doubles.
    const std::vector<float> f(grid.begin(), grid.end());
    const auto fc = crop_values_f32(f, 4, c.w);
    EXPECT_EQ(std::vector<double>(fc.begin(), fc.end()), c.expected);
  }
}

TEST(Crop, VolumeKeepsLevelOrder) {
  const auto vol = iota(36);  // 3 levels of 4 x 3
  // Each level is cropped with the same window and the results are joined level by level. Level 0
  // gives 5 and 6, and each later level adds 12: 17, 18, then 29, 30.
  EXPECT_EQ(crop_3d_values(vol, 4, 3, 3, {1, 3, 1, 2}), (std::vector<double>{5, 6, 17, 18, 29, 30}));
  EXPECT_TRUE(crop_3d_values(vol, 4, 3, 0, {0, 4, 0, 3}).empty());
  EXPECT_EQ(crop_3d_values(vol, 4, 3, 3, {0, 4, 0, 3}), vol);
  // Windows and level counts past the grid or the list give what lies inside, never more.
  EXPECT_EQ(crop_3d_values(vol, 4, 3, 3, {0, kHuge, 0, kHuge}), vol);
  // A level count of kHuge is cut to the three slabs present. The window {3, 4, 2, kHuge} picks
  // the last cell of each slab: 11, 23, 35.
  EXPECT_EQ(crop_3d_values(vol, 4, 3, kHuge, {3, 4, 2, kHuge}), (std::vector<double>{11, 23, 35}));
  // A zero width or height yields nothing, even when the level count is open-ended.
  EXPECT_TRUE(crop_3d_values(vol, 0, 3, kHuge, {0, 4, 0, 3}).empty());
  EXPECT_TRUE(crop_3d_values(vol, 4, 0, kHuge, {0, 4, 0, 3}).empty());
  // Five values cover only row 0 and the first cell of row 1. Columns 1 to 3 of row 0 give 1, 2,
  // 3, and row 1 has nothing in that column range.
  EXPECT_EQ(crop_3d_values(iota(5), 4, 3, 2, {1, 4, 0, 3}), (std::vector<double>{1, 2, 3})) << "a short slab";
  // Even with the height and level count at kHuge, column 0 is read only from the two rows the
  // five values reach: 0 and 4.
  EXPECT_EQ(crop_3d_values(iota(5), 4, kHuge, kHuge, {0, 1, 0, kHuge}), (std::vector<double>{0, 4}));
}

TEST(Crop, LatLonGrid) {
  std::vector<float> lat(12), lon(12);
  for (int i = 0; i < 12; ++i) {
    // Rows step south from 50 degrees and columns step east from -100, so each coordinate shows
    // which row and column it came from.
    lat[i] = 50.0f - static_cast<float>(i / 4);
    lon[i] = -100.0f + static_cast<float>(i % 4);
  }
  // make is dereferenced unchecked; the 4 by 3 shape matches the 12 coordinates.
  const auto grid = *velmora_core::LatLonGrid::make(4, 3, lat, lon);
  // Columns 1 to 2 and rows 1 to 2 give latitudes 49, 49, 48, 48 and longitudes -99, -98, -99,
  // -98.
  auto c = crop_latlon_grid(grid, {1, 3, 1, 3});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->nx(), 2u);
  EXPECT_EQ(c->ny(), 2u);
  EXPECT_EQ(c->lat(), (std::vector<float>{49, 49, 48, 48}));
  EXPECT_EQ(c->lon(), (std::vector<float>{-99, -98, -99, -98}));
  // A zero-width window is not an empty grid but a failed grid build, and the message reports
  // nx=0.
  auto empty = crop_latlon_grid(grid, {2, 2, 0, 3});
  ASSERT_FALSE(empty);
  EXPECT_EQ(velmora_core::to_string(empty.error()), "invalid grid shape: nx=0, ny=3");
  // Rows 2 to 5 ask for 4 by 3, but only one row of coordinates lies inside. The shape check fails
  // and reports the requested size.
  auto outside = crop_latlon_grid(grid, {0, 4, 2, 5});
  ASSERT_FALSE(outside);
  EXPECT_EQ(velmora_core::to_string(outside.error()), "invalid grid shape: nx=4, ny=3");
}

TEST(Crop, CachePathOfAWindow) {
  // The cropped name is the kind, then "_crop_", then the four window numbers in window order. It
  // stays in the same folder with the same extension.
  const GridCropWindow w{10, 50, 5, 40};
  EXPECT_EQ(cropped_cache_path("/c/x/decoded/surface.bin", "surface", w),
            std::filesystem::path("/c/x/decoded/surface_crop_10_50_5_40.bin"));
}

TEST(Crop, PressureWindowCacheNamesTheOptionalFieldsSetting) {
  const GridCropWindow w{1, 2, 3, 4};
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  EXPECT_EQ(cropped_cache_path("/c/decoded/surface.bin", "pressure", w).filename(), "pressure_crop_1_2_3_4.bin");
  ::setenv("VELMORA_PRESSURE_OPTIONAL_FIELDS", "0", 1);
  EXPECT_EQ(cropped_cache_path("/c/decoded/surface.bin", "pressure", w).filename(), "pressure_core_crop_1_2_3_4.bin");
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
}
