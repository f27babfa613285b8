// The ground under an isobaric level: the points whose finite surface pressure lies below the
// level's, grown by a point every way, the same from float and double surface pressures.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "velmora_products/common/below_ground.hpp"

namespace {

using velmora_products::common::below_ground_points;
using velmora_products::common::dilate_mask;
using velmora_products::common::under_ground_points;

TEST(BelowGround, UnderTheLevelAndBesideFromEitherPrecision) {
  constexpr std::size_t nx = 6, ny = 5;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> psfc(nx * ny, 101000.0f);
  psfc[2 * nx + 2] = 84999.0f;  // under 850 hPa
  psfc[0] = 85000.0f;           // on the level: not under it
  psfc[4 * nx + 5] = nan;       // no surface pressure: not under
  psfc[4 * nx + 0] = 70000.0f;  // under, at a corner
  std::vector<std::uint8_t> under(nx * ny, 0);
  under[2 * nx + 2] = 1;
  under[4 * nx + 0] = 1;
  const std::vector<double> psfc_d(psfc.begin(), psfc.end());
  EXPECT_EQ(under_ground_points(psfc, 850.0, nx, ny), under);
  EXPECT_EQ(under_ground_points(psfc_d, 850.0, nx, ny), under);
  const std::vector<std::uint8_t> grown = dilate_mask(under, nx, ny);
  EXPECT_EQ(below_ground_points(psfc, 850.0, nx, ny), grown);
  EXPECT_EQ(below_ground_points(psfc_d, 850.0, nx, ny), grown);
  EXPECT_EQ(grown[1 * nx + 1] + grown[3 * nx + 3] + grown[3 * nx + 1] + grown[4 * nx + 1], 4);
  // A list of another length than nx * ny: no ground.
  EXPECT_EQ(below_ground_points(std::vector<float>(nx), 850.0, nx, ny), std::vector<std::uint8_t>(nx * ny, 0));
}

}  // namespace
