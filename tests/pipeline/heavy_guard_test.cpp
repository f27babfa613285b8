// The heavy-domain guard on a 10 x 8 grid whose projected coordinates are its column and row
// numbers, so that a frame extent picks grid rows and columns directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>

#include "velmora_pipeline/heavy_guard.hpp"

namespace {

using namespace velmora_pipeline;

// Two pressure levels, so each 3D volume holds 10 x 8 x 2 = 160 values.
constexpr std::size_t kNx = 10, kNy = 8, kLevels = 2;

// Latitude falls by a degree per row and longitude rises by a degree per column; the six surface
// fields hold 80 ones each.
velmora_volumes::SurfaceFields surface() {
  velmora_volumes::SurfaceFields s;
  s.nx = kNx;
  s.ny = kNy;
  for (std::size_t j = 0; j < kNy; ++j)
    for (std::size_t i = 0; i < kNx; ++i) {
      s.lat_deg.push_back(50.0 - static_cast<double>(j));
      s.lon_deg.push_back(-100.0 + static_cast<double>(i));
    }
  for (auto* list : {&s.psfc_pa, &s.orog_m, &s.t2_k, &s.q2_kgkg, &s.u10_ms, &s.v10_ms}) list->assign(kNx * kNy, 1.0);
  return s;
}

velmora_volumes::PressureFields pressure() {
  velmora_volumes::PressureFields p;
  p.pressure_levels_hpa = {1000.0, 500.0};
  // Walks the pointer-to-member list so that every volume the guard requires has 160 values.
  for (auto member : velmora_volumes::PressureFields::kRequiredVolumes) (p.*member).assign(kNx * kNy * kLevels, 2.0);
  return p;
}

// x is the column number and y the row number of each point, so an extent picks a block of whole
// columns and rows.
velmora_render::ProjectedMap map_of(double col0, double col1, double row0, double row1) {
  velmora_render::ProjectedMap m;
  for (std::size_t j = 0; j < kNy; ++j)
    for (std::size_t i = 0; i < kNx; ++i) {
      m.x.push_back(static_cast<double>(i));
      m.y.push_back(static_cast<double>(j));
    }
  m.extent = {col0, col1, row0, row1};
  return m;
}

// Sets or clears the limit for one scope and always clears it when it ends, so a limit does not
// carry into other tests.
class LimitGuard {
 public:
  explicit LimitGuard(const char* value) {
    if (value)
      ::setenv("VELMORA_MAX_HEAVY_CELLS", value, 1);
    else
      ::unsetenv("VELMORA_MAX_HEAVY_CELLS");
  }
  ~LimitGuard() { ::unsetenv("VELMORA_MAX_HEAVY_CELLS"); }
};

TEST(HeavyDomainGuard, WindowsWholeGridAndShortEdge) {
  struct Case {
    const char* name;
    double col0, col1, row0, row1;
    bool cropped;
    std::uint64_t cells;
    std::uint64_t window_nx, window_ny;
  };
  // The window is the extent widened by two cells on each side and clamped to the grid: columns 3
  // to 6 become 1 to 8 and rows 2 to 5 become 0 to 7, giving 8 x 8 = 64. Columns 2 to 7 reach both
  // edges, so the whole 80-cell grid is kept uncropped; rows 0 to 4 reach row 6, giving 10 x 7 =
  // 70.
  const Case cases[] = {
      {"partial window", 3, 6, 2, 5, true, 64, 8, 8},
      {"within the pad of every edge", 2, 7, 2, 5, false, 80, 0, 0},
      {"one short edge: rows 0 to ny-4", 0, 9, 0, 4, true, 70, 10, 7},
  };
  // No limit set, so the default applies, and these grids of 80 cells or fewer all pass.
  LimitGuard unset(nullptr);
  for (const Case& c : cases) {
    const auto g =
        crop_and_guard_heavy_domain(surface(), pressure(), map_of(c.col0, c.col1, c.row0, c.row1), "test", 2, false);
    ASSERT_TRUE(g) << c.name << ": " << to_string(g.error());
    EXPECT_EQ(g->full_grid_cells, kNx * kNy) << c.name;
    EXPECT_EQ(g->cells, c.cells) << c.name;
    EXPECT_EQ(g->pressure_levels, kLevels) << c.name;
    EXPECT_EQ(g->cropped, c.cropped) << c.name;
    EXPECT_EQ(g->cropped_domain.has_value(), c.cropped) << c.name;
    if (g->cropped_domain) {
      EXPECT_EQ(g->cropped_domain->surface.nx, c.window_nx) << c.name;
      EXPECT_EQ(g->cropped_domain->surface.ny, c.window_ny) << c.name;
      EXPECT_EQ(g->cropped_domain->pressure.temperature_c_3d.size(), c.window_nx * c.window_ny * kLevels) << c.name;
    }
  }
}

TEST(HeavyDomainGuard, LimitAndAllowLarge) {
  const auto guard = [](bool allow) {
    return crop_and_guard_heavy_domain(surface(), pressure(), map_of(3, 6, 2, 5), "midwest", 2, allow);
  };
  {
    // The window has 64 cells, so a limit of 64 passes and 63 refuses.
    LimitGuard limit("64");
    EXPECT_TRUE(guard(false)) << "a count equal to the limit passes";
  }
  {
    LimitGuard limit("63");
    const auto refused = guard(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(to_string(refused.error()),
              "Refusing heavy ECAPE/severe compute on 64 cells \u00d7 2 levels for domain midwest: more than the "
              "limit of 63 cells (VELMORA_MAX_HEAVY_CELLS). Use a smaller region or pass "
              "--allow-large-heavy-domain.");
    EXPECT_TRUE(guard(true)) << "allowed: any size";
    // The same refusal as the domain's answer, for a lane that blocks the domain's heavy maps.
    const auto answered = guard_heavy_domain(surface(), pressure(), map_of(3, 6, 2, 5), "midwest", 2, false);
    ASSERT_TRUE(answered) << to_string(answered.error());
    const auto* refusal = std::get_if<RefusedHeavyDomain>(&*answered);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->reason, to_string(refused.error()));
    const auto allowed = guard_heavy_domain(surface(), pressure(), map_of(3, 6, 2, 5), "midwest", 2, true);
    ASSERT_TRUE(allowed && std::holds_alternative<GuardedHeavyDomain>(*allowed));
  }
}

TEST(HeavyDomainGuard, EmptyWindowAndMismatchedInputsFail) {
  LimitGuard unset(nullptr);
  for (const bool allow : {false, true}) {
    const auto outside =
        crop_and_guard_heavy_domain(surface(), pressure(), map_of(100, 200, 100, 200), "far", 2, allow);
    ASSERT_FALSE(outside);
    EXPECT_EQ(to_string(outside.error()), "requested projected crop produced an empty heavy-compute domain");
  }
  auto map = map_of(3, 6, 2, 5);
  // 79 x values against 80 grid points.
  map.x.pop_back();
  const auto mismatch = crop_and_guard_heavy_domain(surface(), pressure(), map, "d", 2, false);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(to_string(mismatch.error()), "projected crop inputs did not match surface grid size");
}

}  // namespace
