#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "velmora_core/geo.hpp"

namespace {

using namespace velmora_core;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every wrap rule on the same edge cases, so the differences between them stand side by side.
// Columns: input; wrap_longitude (fmod, (-180, 180]); wrap_longitude_shifted ((-180, 180]
// through lon + 180); wrap_longitude_shifted_west ([-180, 180)); longitude_0_360;
// longitude_from_0_360 (one step); step_longitude_difference (one step). NaN means NaN.
struct WrapCase {
  double in, wrapped, shifted, shifted_west, zero_360, from_0_360, stepped;
};
constexpr WrapCase kWrapCases[] = {
    {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {180.0, 180.0, 180.0, -180.0, 180.0, 180.0, 180.0},
    {-180.0, 180.0, 180.0, -180.0, 180.0, -180.0, -180.0},
    {190.0, -170.0, -170.0, -170.0, 190.0, -170.0, -170.0},
    {-190.0, 170.0, 170.0, 170.0, 170.0, -190.0, 170.0},
    {359.5, -0.5, -0.5, -0.5, 359.5, -0.5, -0.5},
    {360.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    {540.0, 180.0, 180.0, -180.0, 180.0, 180.0, 180.0},
    {-540.0, 180.0, 180.0, -180.0, 180.0, -540.0, -180.0},
    {725.0, 5.0, 5.0, 5.0, 5.0, 365.0, 365.0},
    // The shifted remainder rounds 180 + 1e-20 to 180: a tiny longitude comes back as 0.
    {1e-20, 1e-20, 0.0, 0.0, 1e-20, 1e-20, 1e-20},
    // fmod keeps -1e-20, and -1e-20 + 360 rounds to 360.
    {-1e-20, -1e-20, 0.0, 0.0, 360.0, -1e-20, -1e-20},
    {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
    {kInf, kNaN, kNaN, kNaN, kNaN, kInf - 360.0, kInf - 360.0},
};

void expect_same(double got, double expected, const char* rule, double in) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << rule << "(" << in << ") = " << got;
  } else {
    EXPECT_EQ(got, expected) << rule << "(" << in << ")";
  }
}

TEST(Geo, WrapRulesOnTheirEdgeCases) {
  for (const WrapCase& c : kWrapCases) {
    expect_same(wrap_longitude(c.in), c.wrapped, "wrap_longitude", c.in);
    expect_same(wrap_longitude_slow(c.in), c.wrapped, "wrap_longitude_slow", c.in);
    expect_same(wrap_longitude_shifted(c.in), c.shifted, "wrap_longitude_shifted", c.in);
    expect_same(wrap_longitude_shifted_west(c.in), c.shifted_west, "wrap_longitude_shifted_west", c.in);
    expect_same(longitude_0_360(c.in), c.zero_360, "longitude_0_360", c.in);
    expect_same(longitude_from_0_360(c.in), c.from_0_360, "longitude_from_0_360", c.in);
    expect_same(step_longitude_difference(c.in), c.stepped, "step_longitude_difference", c.in);
  }
}

TEST(Geo, WrapLongitudeTakesOneStepWhateverTheMagnitude) {
  EXPECT_LE(std::fabs(wrap_longitude(1e300)), 180.0);
  EXPECT_LE(std::fabs(wrap_longitude(-1e300)), 180.0);
  // The sign of zero is kept (fmod keeps it): -0 stays -0.
  EXPECT_TRUE(std::signbit(wrap_longitude(-0.0)));
  EXPECT_TRUE(std::signbit(wrap_longitude(-360.0)));
}

TEST(Geo, NamedRadii) {
  EXPECT_EQ(kWrfSphereRadiusM, 6370000.0);
  EXPECT_EQ(kMeanEarthRadiusKm, 6371.0);
  EXPECT_EQ(kMeanEarthRadiusM, 6371000.0);
  EXPECT_EQ(kGribSphereRadiusM, 6371229.0);
}

// The plain haversine angle against the clamped one of the same points: equal where neither
// wraps nor clamps; unwrapped, a longitude difference of whole turns leaves a rounding residue
// that the wrapped distance does not have.
TEST(Geo, PlainHaversineAngle) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  struct Case {
    double lat1, lon1, lat2, lon2;
  };
  for (const Case c :
       {Case{0, 0, 0, 1}, Case{40, -100, 41, -99}, Case{-33.9, 18.4, 51.5, -0.1}, Case{89, 0, 89, 180}}) {
    const double clamped =
        haversine_central_angle(c.lat1 * kDeg, c.lat2 * kDeg, (c.lat2 - c.lat1) * kDeg, (c.lon2 - c.lon1) * kDeg);
    EXPECT_EQ(plain_haversine_angle(c.lat1, c.lon1, c.lat2, c.lon2), clamped) << c.lat1 << " " << c.lon1;
  }
  EXPECT_NEAR(plain_haversine_angle(0, 0, 0, 1) * kMeanEarthRadiusKm, 2.0 * std::numbers::pi * 6371.0 / 360.0, 1e-9);
  EXPECT_EQ(great_circle_km(41.0, -98.0, 41.0, 262.0), 0.0);
  EXPECT_GT(plain_haversine_angle(41.0, -98.0, 41.0, 262.0), 0.0);
}

}  // namespace
