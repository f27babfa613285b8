// The advection of a level that lies under the ground at some points: left out there and beside
// them (as the isobaric maps grow their ground), the flags naming exactly those points, and
// nothing kept reads a value from under the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "synthetic.hpp"
#include "velmora_products/common/below_ground.hpp"
#include "velmora_products/derived/compute.hpp"

namespace {

using namespace velmora_products::derived;
using D = DerivedRecipe;

struct GroundCase {
  const char* name;
  std::vector<std::size_t> high;  // points (row-major) whose surface pressure lies below 850 hPa
  // Points beyond the 8 neighbours that are left out too: the edge points whose one-sided
  // differences reach two points in.
  std::vector<std::size_t> reach;
};

TEST(DerivedAdvectionGround, LeftOutUnderTheGroundAndBeside) {
  constexpr std::size_t nx = 9, ny = 8, n = nx * ny;
  const GroundCase cases[] = {
      {"one point inside", {4 * nx + 4}, {}},
      {"two points in from the west edge", {4 * nx + 2}, {4 * nx + 0}},
      {"two points in from the south edge (the last row)", {5 * nx + 5, 5 * nx + 4}, {7 * nx + 5, 7 * nx + 4}},
      {"a corner", {0}, {}},
      {"no high ground", {}, {}},
  };
  for (const GroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pair = derived_test::analytic_pair(nx, ny);
    const std::size_t nz = pair.pressure.pressure_levels_hpa.size();
    std::vector<std::uint8_t> high(n, 0);
    for (std::size_t p : c.high) {
      pair.surface.psfc_pa[p] = 80000.0;
      high[p] = 1;
    }
    std::vector<std::uint8_t> expected = velmora_products::common::dilate_mask(high, nx, ny);
    for (std::size_t p : c.reach) expected[p] = 1;
    const D recipes[] = {D::TemperatureAdvection850mb, D::TemperatureAdvection700mb};
    const auto got = compute_derived_fields_generic(pair.surface, pair.pressure, recipes);
    ASSERT_TRUE(got.has_value()) << to_string(got.error());
    ASSERT_TRUE(got->below_ground_850mb && got->below_ground_700mb && got->temperature_advection_850mb_cph);
    for (std::size_t p = 0; p < n; ++p) {
      EXPECT_EQ((*got->below_ground_850mb)[p], expected[p] ? 1.0 : 0.0) << p;
      EXPECT_EQ(std::isnan((*got->temperature_advection_850mb_cph)[p]), expected[p] != 0) << p;
      // 800 hPa of surface pressure leaves 700 hPa above the ground everywhere.
      EXPECT_EQ((*got->below_ground_700mb)[p], 0.0) << p;
      EXPECT_TRUE(std::isfinite((*got->temperature_advection_700mb_cph)[p])) << p;
    }

    // Any temperature and wind at 850 hPa under the ground: the advection is the same, bit for bit.
    auto nonsense = pair;
    std::size_t k850 = 0;
    while (k850 < nz && pair.pressure.pressure_levels_hpa[k850] != 850.0) ++k850;
    ASSERT_LT(k850, nz);
    for (std::size_t p : c.high) {
      nonsense.pressure.u_ms_3d[k850 * n + p] = 300.0;
      nonsense.pressure.v_ms_3d[k850 * n + p] = -250.0;
      nonsense.pressure.temperature_c_3d[k850 * n + p] = 80.0;
    }
    const auto moved = compute_derived_fields_generic(nonsense.surface, nonsense.pressure, recipes);
    ASSERT_TRUE(moved.has_value()) << to_string(moved.error());
    for (std::size_t p = 0; p < n; ++p) {
      const double a = (*got->temperature_advection_850mb_cph)[p], b = (*moved->temperature_advection_850mb_cph)[p];
      EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || a == b) << p;
    }
  }
}

}  // namespace
