// Barb and streamline strides from the frame and the grid window, and the batch caches'
// lookup-compute-store protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "env_guard.hpp"
#include "velmora_products/direct/layer_caches.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_render::GeographicBounds;

// nx x ny points all at one place inside the frame: the window is the whole grid.
struct Grid {
  std::vector<float> lat;
  std::vector<float> lon;
  std::size_t nx;
  std::size_t ny;
};
// Every point sits at one place, so when that place is inside the frame the window covers all nx x
// ny points. The strides then depend only on the grid size, the frame spans and the density.
Grid uniform_grid(std::size_t nx, std::size_t ny, float lat, float lon) {
  return {std::vector<float>(nx * ny, lat), std::vector<float>(nx * ny, lon), nx, ny};
}

// One stride expectation: the frame, a uniform grid's size and its single point, the density, and
// the x and y strides expected back.
struct StrideCase {
  const char* name;
  GeographicBounds frame;
  std::size_t nx;
  std::size_t ny;
  float lat;
  float lon;
  double density;
  std::size_t stride_x;
  std::size_t stride_y;
};

// Each case pins one grid window size against the frame's spans and the density, and the expected
// strides fit the window length divided by the target count times the density, rounded to nearest:
// for "conus density 2", 1799 / (23 * 2) = 39.1 gives 39 and 1059 / (14 * 2) = 37.8 gives 38. For
// "20.5 x 12", 280 / 23 = 12.2 gives 12 and 180 / 14 = 12.9 gives 13.
TEST(DirectStrides, TargetsFollowTheFrameSpans) {
  const StrideCase cases[] = {
      // CONUS Lambert candidate: 23 x 14 targets, 1799 / 23 = 78.2 and 1059 / 14 = 75.6.
      {"conus", {-127.0, -66.0, 23.0, 51.5}, 1799, 1059, 35.0f, -100.0f, 1.0, 78, 76},
      {"conus density 2", {-127.0, -66.0, 23.0, 51.5}, 1799, 1059, 35.0f, -100.0f, 2.0, 39, 38},
      {"conus density 4", {-127.0, -66.0, 23.0, 51.5}, 1799, 1059, 35.0f, -100.0f, 4.0, 20, 19},
      // 20 x 12 degrees: 28 x 18 targets; 20.5 x 12: 23 x 14.
      {"20 x 12", {0.0, 20.0, 0.0, 12.0}, 280, 180, 5.0f, 5.0f, 1.0, 10, 10},
      {"20.5 x 12", {0.0, 20.5, 0.0, 12.0}, 280, 180, 5.0f, 5.0f, 1.0, 12, 13},
      // Global: 34 x 16 targets, 1440 / 34 = 42.4 and 721 / 16 = 45.1.
      {"global", {-180.0, 180.0, -90.0, 90.0}, 1440, 721, 0.0f, 0.0f, 1.0, 42, 45},
      // Large box that is not CONUS Lambert: 26 x 13.
      {"large", {0.0, 100.0, 0.0, 40.0}, 260, 130, 10.0f, 10.0f, 1.0, 10, 10},
      // The floor of 2 whatever the density.
      {"10 x 10", {0.0, 10.0, 0.0, 10.0}, 10, 10, 5.0f, 5.0f, 1.0, 2, 2},
      {"10 x 10 dense", {0.0, 10.0, 0.0, 10.0}, 10, 10, 5.0f, 5.0f, 4.0, 2, 2},
      // Caps of 128 and 96.
      {"huge window", {0.0, 10.0, 0.0, 10.0}, 10000, 10000, 5.0f, 5.0f, 0.25, 128, 96},
  };
  // Each case builds its own grid, so the "huge window" case allocates 10000 x 10000 floats for
  // each of lat and lon.
  for (const auto& c : cases) {
    const Grid g = uniform_grid(c.nx, c.ny, c.lat, c.lon);
    // The pair's first member is the x (column) stride and the second the y (row) stride.
    const auto strides = vd::barb_strides_for_grid(g.lat, g.lon, g.nx, g.ny, c.frame, c.density);
    EXPECT_EQ(strides.first, c.stride_x) << c.name;
    EXPECT_EQ(strides.second, c.stride_y) << c.name;
  }
}

TEST(DirectStrides, DatelineFrameFindsPointsOnBothSides) {
  // 300 columns of 1.2 degrees from -180; rows at latitudes -50..49.
  const std::size_t nx = 300, ny = 100;
  // Row-major storage: the point at row r and column c sits at index r * nx + c, the layout the
  // stride helper reads.
  Grid g{std::vector<float>(nx * ny), std::vector<float>(nx * ny), nx, ny};
  for (std::size_t r = 0; r < ny; ++r) {
    for (std::size_t c = 0; c < nx; ++c) {
      g.lat[r * nx + c] = -50.0f + static_cast<float>(r);
      g.lon[r * nx + c] = -180.0f + 1.2f * static_cast<float>(c);
    }
  }
  // West greater than east marks a frame that crosses the dateline, so its span runs 170 to 180
  // and then -180 to -170, 20 degrees in all.
  const GeographicBounds frame{170.0, -170.0, -6.0, 6.0};
  EXPECT_DOUBLE_EQ(vd::frame_longitude_span(frame), 20.0);
  // Columns 0..8 and 292..299 qualify, so the window spans every column; rows 44..56 (13 rows).
  // 20 x 12 degrees: 28 x 18 targets, 300 / 28 = 10.7 and 13 / 18 -> the floor of 2.
  const auto strides = vd::barb_strides_for_grid(g.lat, g.lon, nx, ny, frame, 1.0);
  EXPECT_EQ(strides.first, 11u);
  EXPECT_EQ(strides.second, 2u);
  // Points at 175 and -175 are in the domain.
  const std::vector<float> lat{0.0f, 0.0f}, lon175{175.0f, -175.0f};
  // A 2 x 1 grid whose two points straddle the dateline; both are inside, and each stride falls to
  // the floor of 2.
  EXPECT_EQ(vd::barb_strides_for_grid(lat, lon175, 2, 1, frame, 1.0), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST(DirectStrides, StreamlineDensityDividesTheBarbStridesBeforeTheCaps) {
  // Streamline strides divide the barb strides by the density and then cap x at 96 and y at 64,
  // with a floor of 2. Here 78 / 0.25 = 312 caps to 96 and 76 / 0.25 = 304 caps to 64. At density
  // 1, 76 still caps to 64, 10 / 4 = 2.5 rounds to 3, and 2 / 4 = 0.5 lifts to the floor of 2.
  EXPECT_EQ(vd::streamline_strides_from_barb({78, 76}, 0.25), (std::pair<std::size_t, std::size_t>{96, 64}));
  EXPECT_EQ(vd::streamline_strides_from_barb({78, 76}, 1.0), (std::pair<std::size_t, std::size_t>{78, 64}));
  EXPECT_EQ(vd::streamline_strides_from_barb({10, 10}, 4.0), (std::pair<std::size_t, std::size_t>{3, 3}));
  EXPECT_EQ(vd::streamline_strides_from_barb({2, 2}, 4.0), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST(DirectStrides, SpansOfFrames) {
  EXPECT_DOUBLE_EQ(vd::frame_longitude_span({-180.0, 180.0, -90.0, 90.0}), 360.0);
  EXPECT_DOUBLE_EQ(vd::frame_longitude_span({0.0, 359.5, 0.0, 1.0}), 359.5);
  EXPECT_DOUBLE_EQ(vd::frame_longitude_span({-127.0, -66.0, 0.0, 1.0}), 61.0);
  // A span of 359.5 degrees counts as global while a 40-degree box does not; the threshold between
  // them is not pinned here.
  EXPECT_TRUE(vd::is_global_frame({-179.75, 179.75, -60.0, 60.0}));
  EXPECT_FALSE(vd::is_global_frame({-20.0, 20.0, -12.5, 12.5}));
}

TEST(DirectCaches, FirstStoredValueWinsAndIsBuiltOnce) {
  vd::DirectRenderCaches caches;
  const velmora_core::FieldSelector u{
      velmora_core::CanonicalField::UWind, velmora_core::VerticalSelector::height_above_ground_m(10), {}};
  const velmora_core::FieldSelector v{
      velmora_core::CanonicalField::VWind, velmora_core::VerticalSelector::height_above_ground_m(10), {}};
  const auto key = vd::BarbStrideCacheKey::make(u, v, {-127.0, -66.0, 23.0, 51.5});
  int calls = 0;
  const auto make = [&] {
    ++calls;
    return std::vector<velmora_render::WindBarbLayer>(1);
  };
  // get_or_compute runs the builder only on a miss and bumps the counter it is handed; the hit on
  // the second call leaves both the calls count and the counter alone.
  EXPECT_EQ(caches.barb_layers.get_or_compute(key, make, caches.counters->barb_layer_builds).size(), 1u);
  EXPECT_EQ(caches.barb_layers.get_or_compute(key, make, caches.counters->barb_layer_builds).size(), 1u);
  EXPECT_EQ(calls, 1);
  // Another frame is another entry; 0.0 and -0.0 differ bit for bit.
  const auto other = vd::BarbStrideCacheKey::make(u, v, {-127.0, -66.0, 23.0, 51.0});
  caches.barb_layers.get_or_compute(other, make, caches.counters->barb_layer_builds);
  EXPECT_EQ(calls, 2);
  // Frame coordinates take part in key equality bit for bit, so a frame written with -0.0 misses
  // an entry stored under 0.0.
  EXPECT_FALSE(vd::BarbStrideCacheKey::make(u, v, {0.0, 1.0, 0.0, 1.0}) ==
               vd::BarbStrideCacheKey::make(u, v, {-0.0, 1.0, 0.0, 1.0}));
  // The counter counts builder runs, one per distinct key, not lookups.
  EXPECT_EQ(caches.counters->barb_layer_builds.load(), 2u);
}

TEST(DirectCaches, AnAbsentContourLayerIsStoredToo) {
  vd::DirectRenderCaches caches;
  const velmora_core::FieldSelector s{
      velmora_core::CanonicalField::Temperature, velmora_core::VerticalSelector::height_above_ground_m(2), {}};
  int calls = 0;
  const auto none = [&]() -> std::optional<velmora_render::ContourLayer> {
    ++calls;
    return std::nullopt;
  };
  // An empty optional is cached like any other result, so a layer that cannot be built is tried
  // once per selector, not on every lookup.
  EXPECT_FALSE(caches.contour_layers.get_or_compute(s, none, caches.counters->contour_layer_builds));
  EXPECT_FALSE(caches.contour_layers.get_or_compute(s, none, caches.counters->contour_layer_builds));
  EXPECT_EQ(calls, 1);
}

TEST(DirectCaches, APoisonedProjectedMapCacheEndsTheWorker) {
  vd::ProjectedMapCache cache;
  // The key's last member is left value-initialised; find and store need only the same key back.
  const vd::ProjectedMapKey key{1100, 850, velmora_render::ProductVisualMode::FilledMeteorology, {}};
  cache.store(key, velmora_render::ProjectedMap{});
  EXPECT_TRUE(cache.find(key).has_value());
  // After poison both find and store throw DirectRenderPanic, even for an entry stored before. The
  // catch below pins the exact message text.
  cache.poison();
  try {
    (void)cache.find(key);
    FAIL() << "a poisoned cache must not hand out maps";
  } catch (const vd::DirectRenderPanic& e) {
    EXPECT_STREQ(e.what(), "projected map cache poisoned");
  }
  EXPECT_THROW(cache.store(key, velmora_render::ProjectedMap{}), vd::DirectRenderPanic);
}

}  // namespace
