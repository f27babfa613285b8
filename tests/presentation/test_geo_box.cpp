// Wrap-aware box tests: longitude normalisation, eastward width, containment and overlap,
// also for boxes that cross the antimeridian (west > east).
#include <gtest/gtest.h>

#include <cmath>

#include "velmora_core/geo.hpp"
#include "velmora_presentation/geo_box.hpp"

namespace vp = velmora_presentation;
using Box = velmora_render::GeographicBounds;

TEST(GeoBox, NormalizeLongitude) {
  const std::pair<double, double> cases[] = {
      {0.0, 0.0},     {180.0, 180.0},  {-180.0, 180.0}, {190.0, -170.0},  {-190.0, 170.0},
      {540.0, 180.0}, {-540.0, 180.0}, {359.5, -0.5},   {-179.5, -179.5},
  };
  for (const auto& [lon, expected] : cases) EXPECT_EQ(velmora_core::wrap_longitude(lon), expected) << lon;
}

TEST(GeoBox, EastwardWidth) {
  const std::pair<Box, double> cases[] = {
      {{-10.0, 5.0, 0, 1}, 15.0},
      {{176.4, -177.4, 0, 1}, 6.2},
      {{-180.0, 180.0, 0, 1}, 360.0},
      {{170.0, 190.0, 0, 1}, 20.0},
  };
  for (const auto& [box, width] : cases) EXPECT_NEAR(vp::eastward_width(box), width, 1e-12);
  EXPECT_TRUE(std::isnan(vp::eastward_width({NAN, 1.0, 0, 1})));
}

TEST(GeoBox, ContainsAcrossTheAntimeridian) {
  const Box fiji{176.4, -177.4, -20.0, -15.0};
  const std::tuple<double, double, bool> cases[] = {
      {-17.0, 178.0, true}, {-17.0, -179.0, true}, {-17.0, 180.0, true},  {-17.0, -180.0, true},
      {-17.0, 0.0, false},  {-17.0, 170.0, false}, {-25.0, 178.0, false}, {-17.0, 538.0, true},
  };
  for (const auto& [lat, lon, inside] : cases) EXPECT_EQ(vp::box_contains(fiji, lat, lon), inside) << lat << " " << lon;
}

TEST(GeoBox, OverlapIsWrapAware) {
  const Box fiji{176.4, -177.4, -20.0, -15.0};
  const Box russia{13.66, -163.9, 38.7, 83.7};
  const std::tuple<Box, Box, bool> cases[] = {
      {fiji, {178.0, 179.0, -18.0, -17.0}, true},             // inside, west of 180
      {fiji, {-179.0, -178.0, -18.0, -17.0}, true},           // inside, east of 180
      {fiji, {-177.4, -170.0, -18.0, -17.0}, true},           // touching the east edge
      {fiji, {-170.0, -160.0, -18.0, -17.0}, false},          // east of it
      {fiji, {0.0, 10.0, -18.0, -17.0}, false},               // far away
      {fiji, {178.0, 179.0, 0.0, 10.0}, false},               // north of it
      {fiji, {170.0, 190.0, -18.0, -17.0}, true},             // east edge written past 180
      {russia, {-170.0, -165.0, 60.0, 65.0}, true},           // Chukotka side
      {russia, {-100.0, -90.0, 60.0, 65.0}, false},           // Canada
      {russia, {-180.0, 180.0, 60.0, 65.0}, true},            // the whole circle
      {{-180.0, 179.0, 0, 10}, {179.2, 179.8, 0, 10}, true},  // 359 wide: the whole circle
      {fiji, russia, false},                                  // latitudes apart
      {{-10.0, 5.0, 0, 10}, {5.0, 6.0, 10.0, 11.0}, true},    // corners touch
      {{-10.0, 5.0, 0, 10}, {NAN, 6.0, 0.0, 1.0}, false},
  };
  for (const auto& [a, b, overlap] : cases) {
    EXPECT_EQ(vp::boxes_overlap(a, b), overlap) << a.west << " " << a.east << " / " << b.west << " " << b.east;
    EXPECT_EQ(vp::boxes_overlap(b, a), overlap);
  }
}
