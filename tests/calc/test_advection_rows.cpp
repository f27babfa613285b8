// Advection over per-row dx with a signed dy: row order, per-row spacing, NaN rows and the
// input length checks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trevan_math/dynamics.hpp"
#include "velmora_calc/derived.hpp"

namespace {

using velmora_calc::AdvectionRowInputs;
using velmora_calc::derived::compute_temperature_advection_rows;

// 3 x 3 grid, rows north to south; temperature falls toward the north by 1 K per row.
TEST(AdvectionRows, SoutherlyWindOverNorthwardCoolingIsWarmAdvection) {
  const std::vector<double> t = {270, 270, 270, 271, 271, 271, 272, 272, 272};
  const std::vector<double> u(9, 0.0), v(9, 10.0);  // from the south
  const std::vector<double> dx = {1000.0, 1000.0, 1000.0};
  // Rows run north to south, so dy is negative.
  auto adv = compute_temperature_advection_rows({t, u, v, dx, 3, 3, -1000.0});
  ASSERT_TRUE(adv.has_value());
  for (double value : *adv) EXPECT_DOUBLE_EQ(value, 10.0 * 1.0 / 1000.0);
  // The same field stored south to north with a positive dy gives the same answer.
  const std::vector<double> t_flipped = {272, 272, 272, 271, 271, 271, 270, 270, 270};
  auto flipped = compute_temperature_advection_rows({t_flipped, u, v, dx, 3, 3, 1000.0});
  ASSERT_TRUE(flipped.has_value());
  for (double value : *flipped) EXPECT_DOUBLE_EQ(value, 0.01);
}

TEST(AdvectionRows, EachRowUsesItsOwnDx) {
  const std::vector<double> t = {0, 1, 2, 0, 1, 2};
  const std::vector<double> u(6, 1.0), v(6, 0.0);
  const std::vector<double> dx = {100.0, 200.0};
  auto adv = compute_temperature_advection_rows({t, u, v, dx, 3, 2, -100.0});
  ASSERT_TRUE(adv.has_value());
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ((*adv)[i], -0.01);
    EXPECT_DOUBLE_EQ((*adv)[3 + i], -0.005);
  }
}

TEST(AdvectionRows, NanRowSpacingGivesNanRow) {
  const std::vector<double> t = {0, 1, 2, 0, 1, 2};
  const std::vector<double> u(6, 1.0), v(6, 0.0);
  const std::vector<double> dx = {std::nan(""), 100.0};
  auto adv = compute_temperature_advection_rows({t, u, v, dx, 3, 2, -100.0});
  ASSERT_TRUE(adv.has_value());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isnan((*adv)[i]));
    EXPECT_DOUBLE_EQ((*adv)[3 + i], -0.01);
  }
}

TEST(AdvectionRows, ChecksLengthsInRecordOrder) {
  const std::vector<double> six(6, 0.0), five(5, 0.0), one(1, 1.0), two(2, 1.0);
  auto bad_t = compute_temperature_advection_rows({five, six, six, two, 3, 2, 1.0});
  ASSERT_FALSE(bad_t.has_value());
  EXPECT_EQ(to_string(bad_t.error()), "length mismatch for temperature_2d: expected 6, got 5");
  auto bad_dx = compute_temperature_advection_rows({six, six, six, one, 3, 2, 1.0});
  ASSERT_FALSE(bad_dx.has_value());
  EXPECT_EQ(to_string(bad_dx.error()), "length mismatch for dx_row_m: expected 2, got 1");
}

TEST(AdvectionRows, UniformRowsAgreeWithTheScalarForm) {
  std::vector<double> t(20), u(20), v(20);
  for (int i = 0; i < 20; ++i) {
    t[i] = std::sin(i * 0.7) * 3.0;
    u[i] = 5.0 + i * 0.1;
    v[i] = -2.0 + i * 0.3;
  }
  const std::vector<double> dx(4, 3000.0);
  const auto rows = trevan_math::dynamics::advection_rows(t, u, v, 5, 4, dx, 3000.0);
  const auto scalar = trevan_math::dynamics::advection(t, u, v, 5, 4, 3000.0, 3000.0);
  EXPECT_EQ(rows, scalar);
}

}  // namespace
