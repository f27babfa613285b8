// Crops of direct fields: plain windows through the grid crop, wrapped windows across the
// longitude seam, and the refusal of wrapped windows that would read past the row or the list.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "velmora_products/direct/crop.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_volumes::GridCropWindow;

std::vector<float> iota_grid(std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

// nx = 5, ny = 4: value = row * 5 + column.
const std::vector<float> kGrid = iota_grid(20);

TEST(DirectCrop, PlainWindowIsTheGridCrop) {
  const auto out = vd::crop_values_f32_for_direct(kGrid, 5, GridCropWindow{1, 3, 2, 4});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<float>{11, 12, 16, 17}));
}

TEST(DirectCrop, WrappedWindowRunsAcrossTheSeam) {
  const auto out = vd::crop_values_f32_for_direct(kGrid, 5, vd::WrappedLongitudeWindow{3, 2, 1, 3});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<float>{8, 9, 5, 6, 13, 14, 10, 11}));
}

TEST(DirectCrop, WrappedWithXEndZeroEqualsPlainCropToTheEnd) {
  const auto wrapped = vd::crop_values_f32_for_direct(kGrid, 5, vd::WrappedLongitudeWindow{2, 0, 0, 4});
  const auto plain = vd::crop_values_f32_for_direct(kGrid, 5, GridCropWindow{2, 5, 0, 4});
  ASSERT_TRUE(wrapped && plain);
  EXPECT_EQ(*wrapped, *plain);
}

TEST(DirectCrop, WrappedWithXStartAtNxTakesOnlyTheFirstColumns) {
  const auto out = vd::crop_values_f32_for_direct(kGrid, 5, vd::WrappedLongitudeWindow{5, 2, 0, 2});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (std::vector<float>{0, 1, 5, 6}));
}

TEST(DirectCrop, WrappedWithNoRowsIsEmpty) {
  const auto out = vd::crop_values_f32_for_direct(kGrid, 5, vd::WrappedLongitudeWindow{1, 1, 3, 3});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());
}

struct RefusedCase {
  const char* name;
  vd::WrappedLongitudeWindow window;
  std::size_t values;
  const char* message;
};

class WrappedRefusal : public testing::TestWithParam<RefusedCase> {};

// A wrapped window past the row end or past the list is refused with the core shape or length
// error instead of reading outside the values.
TEST_P(WrappedRefusal, RefusesWithTheCoreError) {
  const RefusedCase& c = GetParam();
  const std::vector<float> values(kGrid.begin(), kGrid.begin() + static_cast<std::ptrdiff_t>(c.values));
  const auto out = vd::crop_values_f32_for_direct(values, 5, c.window);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind(), vd::DirectErrorKind::Core);
  EXPECT_EQ(vd::to_string(out.error()), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    PastTheGrid, WrappedRefusal,
    testing::Values(RefusedCase{"x_start_above_nx", {6, 1, 0, 2}, 20, "invalid grid shape: nx=5, ny=4"},
                    RefusedCase{"x_end_above_nx", {3, 6, 0, 2}, 20, "invalid grid shape: nx=5, ny=4"},
                    RefusedCase{
                        "rows_past_the_list", {3, 2, 2, 5}, 20, "invalid field data length: expected 25, got 20"},
                    RefusedCase{"short_list", {3, 2, 0, 4}, 17, "invalid field data length: expected 20, got 17"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

}  // namespace
