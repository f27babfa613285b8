// GLM flash markers: recency colours and sizes as one table, the oldest-first order (newest
// drawn on top), the window read as at least one minute, and the box test of the overlays.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora_lightning/markers.hpp"

namespace velmora_lightning {
namespace {

using velmora_core::UtcTime;
using velmora_render::Rgba;

// Area is optional and is left unset unless a case gives one.
GlmFlash flash_at(double lat, double lon, UtcTime t, std::optional<double> area = std::nullopt) {
  GlmFlash f;
  f.lat = lat;
  f.lon = lon;
  f.time_utc = t;
  f.area_m2 = area;
  return f;
}

// Colour follows the age as a fraction of the window: white at 0 and dark red at 1 or more, with
// younger-than-reference flashes shown white. Radius follows area: 4 when area is missing or up to
// 1e6, 8 at 10^7.5, and 12 at 1e9 and above.
TEST(GlmMarkers, ColoursAndSizesTable) {
  const UtcTime ref = *UtcTime::from_civil(2024, 5, 1, 12, 30, 0);
  struct Case {
    const char* name;
    double age_min;  // negative: a flash after the reference
    double window_min;
    std::optional<double> area;
    Rgba color;
    std::uint32_t size;
  };
  const Case cases[] = {
      {"newest", 0.0, 30.0, std::nullopt, {255, 255, 255, 255}, 4},
      {"a quarter of the window", 7.5, 30.0, 1e6, {255, 230, 128, 255}, 4},
      {"an eighth of the window", 3.75, 30.0, 1.0, {255, 243, 192, 255}, 4},
      {"half", 15.0, 30.0, 1e9, {255, 160, 48, 255}, 12},
      {"the window's end", 30.0, 30.0, 1e12, {163, 8, 21, 255}, 12},
      {"older than the window", 45.0, 30.0, std::pow(10.0, 7.5), {163, 8, 21, 255}, 8},
      {"a future flash", -5.0, 30.0, 0.0, {255, 255, 255, 255}, 4},
      {"max_age 0 reads as one minute", 1.0, 0.0, std::nullopt, {163, 8, 21, 255}, 4},
      {"half a minute with max_age 0", 0.5, 0.0, std::nullopt, {255, 160, 48, 255}, 4},
  };
  // Each marker's x and y must equal the projection's forward result exactly, so the overlay
  // applies no offset of its own.
  const auto lcc = velmora_render::LambertConformal::make(30, 60, -100, 40);
  const velmora_render::ProjectionProjector projector{lcc};
  for (const Case& c : cases) {
    // A negative age moves the flash after the reference. For example, 7.5 minutes gives
    // -7.5*60e9, that is -4.5e11 ns.
    const auto t = ref.plus_nanos(static_cast<std::int64_t>(-c.age_min * 60e9));
    const std::vector<GlmFlash> flashes = {flash_at(35.0, -97.0, t, c.area)};
    const auto markers = lightning_point_overlays(flashes, ref, projector, c.window_min);
    ASSERT_EQ(markers.size(), 1u) << c.name;
    const auto& m = markers[0];
    EXPECT_EQ(m.color.r, c.color.r) << c.name;
    EXPECT_EQ(m.color.g, c.color.g) << c.name;
    EXPECT_EQ(m.color.b, c.color.b) << c.name;
    EXPECT_EQ(m.color.a, 255) << c.name;
    EXPECT_EQ(m.radius_px, c.size) << c.name;
    EXPECT_EQ(m.width_px, 2u);
    // Every case has shape 1 and a stroke width of 2; neither depends on age or area.
    EXPECT_EQ(m.shape, 1);
    const auto xy = lcc.forward(35.0, -97.0);
    EXPECT_EQ(m.x, xy.x);
    EXPECT_EQ(m.y, xy.y);
  }
}

// Ages are 0, 600, 0 and 1200 s. Oldest first gives latitude 33, then 31, then the two equal-age
// flashes in input order (30 before 32), so the sort is stable.
TEST(GlmMarkers, OldestFirstStable) {
  const UtcTime ref = *UtcTime::from_civil(2024, 5, 1, 12, 30, 0);
  const std::vector<GlmFlash> flashes = {flash_at(30, -90, ref), flash_at(31, -90, ref.plus_seconds(-600)),
                                         flash_at(32, -90, ref), flash_at(33, -90, ref.plus_seconds(-1200))};
  const velmora_render::ProjectionProjector projector{velmora_render::ProjectionProjector::PlateCarree{}};
  const auto markers = lightning_point_overlays(flashes, ref, projector, 30.0);
  ASSERT_EQ(markers.size(), 4u);
  const double want_y[] = {33, 31, 30, 32};  // plate carree y is the latitude
  for (int i = 0; i < 4; ++i) EXPECT_EQ(markers[i].y, want_y[i]);
}

TEST(GlmMarkers, BoxTest) {
  // A default time is enough, since the box test looks only at position.
  const UtcTime t;
  const std::vector<GlmFlash> flashes = {flash_at(10, 175, t), flash_at(10, -175, t), flash_at(10, 0, t),
                                         flash_at(-40, 175, t), flash_at(50, -175, t)};
  // Across 180, both flashes at latitude 10 pass, and so do the ones on the south and north edges
  // (-40 and 50), so the edges count as inside. Longitude 0 is outside. Input order is kept.
  const auto across = flashes_in_bounds(flashes, {170, -170, -40, 50});
  ASSERT_EQ(across.size(), 4u);
  EXPECT_EQ(across[0].lon, 175);
  EXPECT_EQ(across[1].lon, -175);
  EXPECT_EQ(flashes_in_bounds(flashes, {-180, 180, -40, 50}).size(), 5u);      // the globe
  // Here west is less than east, and all five longitudes lie between -179.5 and 179.5.
  EXPECT_EQ(flashes_in_bounds(flashes, {-179.5, 179.5, -40, 50}).size(), 5u);  // 359 degrees
  // Only the flash at longitude 0, latitude 10 lies in this box.
  EXPECT_EQ(flashes_in_bounds(flashes, {-10, 10, 0, 20}).size(), 1u);
}

}  // namespace
}  // namespace velmora_lightning
