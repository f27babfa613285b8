// Native fixed-grid frames: inverse navigation and its visibility test, the scan-angle box, the
// base crop, the output size and axes, axis bracketing, sampling with the first-finite fallback,
// the colours of single bands and composites, the thread-count independence of the colouring,
// folder names and the run's checks before anything is created.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "velmora_satellite/abi_inverse.hpp"
#include "velmora_satellite/batch.hpp"
#include "velmora_satellite/goes.hpp"
#include "velmora_satellite/native_sequence/crop_frame.hpp"
#include "velmora_satellite/native_sequence/run.hpp"

namespace {

namespace vs = velmora_satellite;
namespace abi = velmora_satellite::abi;
namespace ns = velmora_satellite::native_sequence;
using vs::GoesSatelliteProduct;
using Kind = GoesSatelliteProduct::Kind;

// NaN drives the non-finite branches below: hidden points, unusable geometry, empty axes and
// transparent pixels.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// The GOES-East geometry of the GOES-R fixed grid (GRS80, 75.0 W).
abi::InverseGeometry goes_east() {
  // The first argument is the height above the surface, since the disc test below adds the
  // semi-major axis to it to reach the distance from the centre. It is followed by both ellipsoid
  // axes in metres, the projection longitude and the sweep axis.
  return abi::inverse_geometry(35786023.0, 6378137.0, 6356752.31414, -75.0, abi::SweepAngleAxis::X);
}

// ---- Inverse navigation -------------------------------------------------------------------------

TEST(InverseNavigation, SubSatellitePointIsTheGridCentre) {
  // Latitude 0 at the projection longitude lies straight below the satellite, so both scan angles
  // are exactly zero, checked with no tolerance.
  const auto p = abi::project_to_fixed_grid(goes_east(), 0.0, -75.0);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0], 0.0);
  EXPECT_EQ((*p)[1], 0.0);
}

TEST(InverseNavigation, PugWorkedExample) {
  // GOES-R PUG vol. 3, 5.1.2.8.2: 33.846162 N, 84.690932 W gives x = -0.024052, y = 0.095340.
  const auto p = abi::project_to_fixed_grid(goes_east(), 33.846162, -84.690932);
  ASSERT_TRUE(p);
  EXPECT_NEAR((*p)[0], -0.024052, 1e-6);
  EXPECT_NEAR((*p)[1], 0.095340, 1e-6);
}

struct HiddenCase {
  double lat;
  double lon;
  const char* why;
};

// GoogleTest calls PrintTo to describe a failing parameter, so a failure shows the reason text
// instead of raw bytes.
void PrintTo(const HiddenCase& c, std::ostream* os) { *os << c.why; }

class FarSide : public testing::TestWithParam<HiddenCase> {};

// project_to_fixed_grid returns an empty optional for points off the visible disc and for
// non-finite input.
TEST_P(FarSide, PointDoesNotProject) {
  EXPECT_FALSE(abi::project_to_fixed_grid(goes_east(), GetParam().lat, GetParam().lon)) << GetParam().why;
}

INSTANTIATE_TEST_SUITE_P(Table, FarSide,
                         testing::Values(HiddenCase{0.0, 105.0, "antipode of the sub-satellite point"},
                                         HiddenCase{0.0, 10.0, "85 degrees east of the satellite"},
                                         HiddenCase{85.0, -75.0, "beyond the northern limb"},
                                         HiddenCase{-90.0, 0.0, "south pole"}, HiddenCase{kNaN, 0.0, "not finite"}));

// Each geometry carries one impossible value: NaN height, zero semi-major axis, negative
// semi-minor axis or negative height. None projects a point only five degrees from the projection
// longitude.
TEST(InverseNavigation, UnusableGeometryProjectsNothing) {
  for (const auto& g : {abi::inverse_geometry(kNaN, 6378137.0, 6356752.3, -75.0, abi::SweepAngleAxis::X),
                        abi::inverse_geometry(35786023.0, 0.0, 6356752.3, -75.0, abi::SweepAngleAxis::X),
                        abi::inverse_geometry(35786023.0, 6378137.0, -1.0, -75.0, abi::SweepAngleAxis::X),
                        abi::inverse_geometry(-7e6, 6378137.0, 6356752.3, -75.0, abi::SweepAngleAxis::X)}) {
    EXPECT_FALSE(abi::project_to_fixed_grid(g, 10.0, -70.0));
  }
}

// Only the sweep axis differs, and the two results must swap exactly rather than agree within a
// tolerance.
TEST(InverseNavigation, SweepYExchangesTheAngles) {
  const auto x = abi::project_to_fixed_grid(goes_east(), 20.0, -60.0);
  const auto y = abi::project_to_fixed_grid(
      abi::inverse_geometry(35786023.0, 6378137.0, 6356752.31414, -75.0, abi::SweepAngleAxis::Y), 20.0, -60.0);
  ASSERT_TRUE(x && y);
  // The same two angles u = asin(-sy/|s|) and v = atan(sz/sx), in the other order.
  EXPECT_EQ((*y)[0], (*x)[1]);
  EXPECT_EQ((*y)[1], (*x)[0]);
}

// West 170 and east -170 describe a 20 degree box across the antimeridian. The outline walks 49
// steps of 20/48 degrees, four points each, giving 196. Index 4k is step k's south point, and 4k+2
// and 4k+3 carry the unchanged west and east longitudes.
TEST(InverseNavigation, OutlineAcrossTheAntimeridian) {
  const auto outline = abi::box_outline(170.0, -170.0, 40.0, 50.0);
  ASSERT_EQ(outline.size(), 196u);
  // South points are every fourth, starting at 0.
  EXPECT_EQ(outline[0][1], 170.0);
  EXPECT_EQ(outline[4 * 24][1], 180.0);
  // Step 25 reaches 170 + 25 × 20/48 = 180.41667, which wraps by 360 to -179.58333; step 24 lands
  // exactly on 180 and is kept.
  EXPECT_NEAR(outline[4 * 25][1], -179.5833333333, 1e-9);
  EXPECT_EQ(outline[4 * 48][1], -170.0);
  // West and east edges keep the box's values unchanged.
  EXPECT_EQ(outline[2][1], 170.0);
  EXPECT_EQ(outline[3][1], -170.0);
  EXPECT_EQ(outline[4 * 48 + 3][0], 50.0);
}

// A box from 95 E to 115 E lies wholly past the limb of a satellite at 75 W, so no box comes back.
TEST(ScanAngleBox, FarSideBoxIsNotVisible) { EXPECT_FALSE(abi::scan_angle_box(goes_east(), 95.0, 115.0, -10.0, 10.0)); }

TEST(ScanAngleBox, BoxHoldingTheDiscCoversTheWholeDisc) {
  const auto box = abi::scan_angle_box(goes_east(), -180.0, 180.0, -90.0, 90.0);
  ASSERT_TRUE(box);
  // The disc's half-width in scan angle is asin(a / H) along the equator.
  const double half = std::asin(6378137.0 / (35786023.0 + 6378137.0));
  EXPECT_NEAR(box->x_min, -half, 1e-6);
  EXPECT_NEAR(box->x_max, half, 1e-6);
  EXPECT_NEAR(box->y_min, -box->y_max, 1e-9);
  // half is about 0.1518 rad, and the north-south extent must land between 0.15 and it, narrower
  // than the east-west one.
  EXPECT_GT(box->y_max, 0.15);
  EXPECT_LT(box->y_max, half);
}

TEST(ScanAngleBox, BoxPastTheLimbEndsAtTheLimb) {
  // 30 S - 30 N from 20 W to 160 E: only the western strip up to the limb (near 6 E) is seen.
  const auto box = abi::scan_angle_box(goes_east(), -20.0, 160.0, -30.0, 30.0);
  ASSERT_TRUE(box);
  // The west edge is nearest the centre at its ends, 30 degrees from the equator.
  const auto west_edge = abi::project_to_fixed_grid(goes_east(), 30.0, -20.0);
  ASSERT_TRUE(west_edge);
  const double half = std::asin(6378137.0 / (35786023.0 + 6378137.0));
  EXPECT_NEAR(box->x_min, (*west_edge)[0], 1e-12);
  // The 160 E edge is out of view, so the east side stops at the disc's equatorial half width.
  EXPECT_NEAR(box->x_max, half, 1e-6);
}

// ---- Crop geometry ------------------------------------------------------------------------------

std::vector<double> axis(std::size_t n, double first, double step) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = first + step * static_cast<double>(i);
  return out;
}

// x runs 0..19 and y 19..0, so column = x and row = 19 − y; the box is {x_min, x_max, y_min,
// y_max}. Range 9.6–10.4 holds column 10 and 4.6–5.4 holds y 5, which is row 14. Padding each by
// two samples gives the inclusive crop {8, 12, 12, 16}, width 12 − 8 + 1 = 5. At the corners the
// padding is clipped to the axis ends, leaving three samples.
TEST(BaseCrop, OneSampleGivesFiveByFiveAndThreeByThreeAtACorner) {
  const auto x = axis(20, 0.0, 1.0);
  const auto y = axis(20, 19.0, -1.0);
  auto crop = ns::base_crop(x, y, {9.6, 10.4, 4.6, 5.4});
  ASSERT_TRUE(crop);
  EXPECT_EQ(*crop, (ns::BaseCrop{8, 12, 12, 16}));
  EXPECT_EQ(crop->width(), 5u);
  EXPECT_EQ(crop->height(), 5u);
  crop = ns::base_crop(x, y, {-0.4, 0.4, 18.6, 19.4});
  ASSERT_TRUE(crop);
  EXPECT_EQ(*crop, (ns::BaseCrop{0, 2, 0, 2}));
  crop = ns::base_crop(x, y, {18.6, 19.4, -0.4, 0.4});
  ASSERT_TRUE(crop);
  EXPECT_EQ(*crop, (ns::BaseCrop{17, 19, 17, 19}));
}

// A range between two samples holds none, so 3.2–3.8 misses the x axis. x is checked first,
// because the second row misses both axes and names x. Empty axes, and an all-NaN axis even under
// a huge range, also miss.
TEST(BaseCrop, MissesNameTheAxis) {
  const auto x = axis(20, 0.0, 1.0);
  const auto y = axis(20, 19.0, -1.0);
  struct Case {
    std::vector<double> x, y;
    abi::ScanAngleBox box;
    const char* message;
  };
  const std::vector<Case> cases = {
      {x, y, {3.2, 3.8, 4.0, 6.0}, "requested longitude bounds miss GOES x scan axis"},
      {x, y, {3.2, 3.8, 40.0, 60.0}, "requested longitude bounds miss GOES x scan axis"},
      {x, y, {3.0, 6.0, 40.0, 60.0}, "requested latitude bounds miss GOES y scan axis"},
      {{}, y, {3.0, 6.0, 4.0, 6.0}, "requested longitude bounds miss GOES x scan axis"},
      {x, {}, {3.0, 6.0, 4.0, 6.0}, "requested latitude bounds miss GOES y scan axis"},
      {{kNaN, kNaN}, y, {-1e9, 1e9, 4.0, 6.0}, "requested longitude bounds miss GOES x scan axis"},
  };
  for (const Case& c : cases) {
    const auto crop = ns::base_crop(c.x, c.y, c.box);
    ASSERT_FALSE(crop);
    EXPECT_EQ(vs::to_string(crop.error()), c.message);
  }
}

struct SizeCase {
  std::size_t crop_w, crop_h;
  double downsample;
  std::optional<std::uint32_t> max_w, max_h;
  std::uint32_t width, height;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.crop_w << "x" << c.crop_h << " downsample " << c.downsample;
}

class OutputSize : public testing::TestWithParam<SizeCase> {};

TEST_P(OutputSize, Table) {
  const SizeCase& c = GetParam();
  const auto size = ns::native_output_size(c.crop_w, c.crop_h, c.downsample, c.max_w, c.max_h);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, c.width);
  EXPECT_EQ(size->second, c.height);
}

// A 500 width limit scales 2000 × 1000 by 0.25 to 500 × 250, keeping the aspect. A limit of 0 is
// ignored, and one above the crop never enlarges it. With both limits the stricter wins: the 100
// height turns 1000 × 500 into 200 × 100. Downsample 2 takes 101 × 7 to 50.5 × 3.5, rounded up to
// 51 × 4. A downsample below 1 does not upscale, and a huge one still leaves 1 × 1.
INSTANTIATE_TEST_SUITE_P(Table, OutputSize,
                         testing::Values(SizeCase{2000, 1000, 1.0, std::nullopt, std::nullopt, 2000, 1000},
                                         SizeCase{2000, 1000, 1.0, 500u, std::nullopt, 500, 250},
                                         SizeCase{2000, 1000, 1.0, 0u, std::nullopt, 2000, 1000},
                                         SizeCase{2000, 1000, 1.0, 4000u, std::nullopt, 2000, 1000},
                                         SizeCase{2000, 1000, 1.0, 1000u, 100u, 200, 100},
                                         SizeCase{101, 7, 2.0, std::nullopt, std::nullopt, 51, 4},
                                         SizeCase{5, 5, 0.5, std::nullopt, std::nullopt, 5, 5},
                                         SizeCase{3, 3, 100.0, std::nullopt, std::nullopt, 1, 1}));

TEST(OutputSize, TooLarge) {
  // A crop 2^40 columns wide yields this error instead of a size.
  const auto size = ns::native_output_size(std::size_t{1} << 40, 10, 1.0, std::nullopt, std::nullopt);
  ASSERT_FALSE(size);
  EXPECT_EQ(vs::to_string(size.error()), "GOES native crop output is too large");
}

TEST(OutputScanAxis, DownsampleOneGivesTheAxisValues) {
  const auto x = axis(30, -0.01, 0.0007);
  // Columns 4 to 20 are 17 samples, as many as outputs, so each output takes its axis value
  // unchanged.
  const auto out = ns::output_scan_axis(x, 4, 20, 17);
  ASSERT_EQ(out.size(), 17u);
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], x[4 + i]);
}

// 101 crop columns spread over 51 outputs, about 1.980 columns each, and output i sits at crop
// position (i + 0.5) × 101/51 − 0.5. That gives 0.4902 for i = 0, and 50.5 × 101/51 − 0.5 =
// 99.5098 for i = 50. Zero outputs give an empty axis.
TEST(OutputScanAxis, HundredAndOneColumnsAtDownsampleTwo) {
  const auto x = axis(101, 0.0, 1.0);  // the axis value is the crop position
  const auto out = ns::output_scan_axis(x, 0, 100, 51);
  ASSERT_EQ(out.size(), 51u);
  EXPECT_NEAR(out[0], 0.5 * 101.0 / 51.0 - 0.5, 1e-12);
  EXPECT_NEAR(out[0], 0.4902, 1e-4);
  EXPECT_NEAR(out[50], 99.5098, 1e-4);
  EXPECT_TRUE(ns::output_scan_axis(x, 0, 100, 0).empty());
}

// A result holds neighbouring indices lo and hi and frac, the position from lo toward hi. On the
// descending axis 1.25 lies between 2.0 and 1.0 at index 1.75, so frac is 0.75. The last value
// gives hi 3 with frac 1, while values outside the axis, NaN and an empty axis are invalid.
TEST(BracketAxis, Table) {
  const std::vector<double> up = {0.0, 1.0, 2.0, 3.0};
  const std::vector<double> down = {3.0, 2.0, 1.0, 0.0};
  auto s = ns::bracket_axis(up, 1.25);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.lo, 1u);
  EXPECT_EQ(s.hi, 2u);
  EXPECT_FLOAT_EQ(s.frac, 0.25f);
  s = ns::bracket_axis(down, 1.25);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.lo, 1u);
  EXPECT_EQ(s.hi, 2u);
  EXPECT_FLOAT_EQ(s.frac, 0.75f);
  s = ns::bracket_axis(up, 3.0);
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.hi, 3u);
  EXPECT_FLOAT_EQ(s.frac, 1.0f);
  EXPECT_FALSE(ns::bracket_axis(up, 3.5).valid);
  EXPECT_FALSE(ns::bracket_axis(down, -0.5).valid);
  EXPECT_FALSE(ns::bracket_axis(up, kNaN).valid);
  EXPECT_FALSE(ns::bracket_axis({}, 0.0).valid);
  const std::vector<double> one = {2.0};
  // A one-value axis accepts only values within a tiny tolerance: 1e-11 off passes, 0.1 off does
  // not.
  EXPECT_TRUE(ns::bracket_axis(one, 2.0 + 1e-11).valid);
  EXPECT_FALSE(ns::bracket_axis(one, 2.1).valid);
}

// ---- Sampling and colours -----------------------------------------------------------------------

// A sampler of a 2 x 2 window with the output pixel (0, 0) between all four at (fx, fy).
ns::FieldSampler sampler_2x2(std::vector<float> values, float fx, float fy) {
  ns::FieldSampler s;
  s.values = std::move(values);
  // window_width is the row stride into values, and each axis sample is {valid, lo, hi, frac}.
  s.window_width = 2;
  s.x_samples = {{true, 0, 1, fx}};
  s.y_samples = {{true, 0, 1, fy}};
  return s;
}

// Values are row-major, with 1 and 2 on top and 3 and 4 below, so the centre blends to 2.5. With
// any NaN among the four, the rows show the result is the first finite value in row order whatever
// the fractions; with none finite it is NaN.
TEST(FieldSampler, BilinearAndTheFirstFiniteFallback) {
  EXPECT_FLOAT_EQ(sampler_2x2({1, 2, 3, 4}, 0.5f, 0.5f).sample(0, 0), 2.5f);
  EXPECT_FLOAT_EQ(sampler_2x2({1, 2, 3, 4}, 0.0f, 0.0f).sample(0, 0), 1.0f);
  EXPECT_FLOAT_EQ(sampler_2x2({kNaNf, 2, 3, 4}, 0.0f, 0.0f).sample(0, 0), 2.0f);      // right neighbour
  EXPECT_FLOAT_EQ(sampler_2x2({kNaNf, kNaNf, 3, 4}, 0.0f, 0.0f).sample(0, 0), 3.0f);  // lower
  EXPECT_FLOAT_EQ(sampler_2x2({kNaNf, kNaNf, kNaNf, 4}, 0.9f, 0.9f).sample(0, 0), 4.0f);
  EXPECT_TRUE(std::isnan(sampler_2x2({kNaNf, kNaNf, kNaNf, kNaNf}, 0.5f, 0.5f).sample(0, 0)));
  EXPECT_TRUE(std::isnan(sampler_2x2({1, 2, 3, 4}, 0.5f, 0.5f).sample(1, 0)));  // beyond the samples
  EXPECT_FLOAT_EQ(sampler_2x2({1, 2}, 0.5f, 0.5f).sample(0, 0), 1.0f);          // rows past the values read NaN
  auto invalid = sampler_2x2({1, 2, 3, 4}, 0.5f, 0.5f);
  // An axis sample marked invalid gives NaN even though all four values are finite.
  invalid.x_samples[0].valid = false;
  EXPECT_TRUE(std::isnan(invalid.sample(0, 0)));
}

// A table of 1 x 1 samplers holding one value per channel.
ns::SamplerTable one_pixel(const std::map<std::uint8_t, float>& values) {
  ns::SamplerTable table;
  for (const auto& [channel, v] : values) {
    ns::FieldSampler s;
    s.values = {v};
    s.window_width = 1;
    s.x_samples = {{true, 0, 0, 0.0f}};
    s.y_samples = {{true, 0, 0, 0.0f}};
    table.emplace(channel, std::move(s));
  }
  return table;
}

vs::rgb::Rgba pixel_of(const GoesSatelliteProduct& product, const std::map<std::uint8_t, float>& values) {
  // Colours output pixel (0, 0) from single-value samplers, one per listed channel.
  return ns::native_pixel(product, ns::native_composite_kind(product), one_pixel(values), 0, 0);
}

struct BandColour {
  std::uint8_t channel;
  float value;
  vs::rgb::Rgba want;
};

void PrintTo(const BandColour& c, std::ostream* os) { *os << "C" << int(c.channel) << " " << c.value; }

class BandColours : public testing::TestWithParam<BandColour> {};

TEST_P(BandColours, Table) {
  const BandColour& c = GetParam();
  EXPECT_EQ(pixel_of(GoesSatelliteProduct::band(c.channel), {{c.channel, c.value}}), c.want) << c.value;
}

// C02 reflectance scales by 255, so 0.5 gives 127.5, stored as 128, and values are clamped at 0
// and 1. C13 values turn bright when low and dark when high: 188 and below are white, and 328 and
// above stop at 4. NaN gives a fully transparent pixel.
INSTANTIATE_TEST_SUITE_P(
    Table, BandColours,
    testing::Values(BandColour{2, 0.5f, {128, 128, 128, 255}}, BandColour{2, 1.3f, {255, 255, 255, 255}},
                    BandColour{2, -0.1f, {0, 0, 0, 255}}, BandColour{2, kNaNf, {0, 0, 0, 0}},
                    BandColour{13, 150.0f, {255, 255, 255, 255}}, BandColour{13, 188.0f, {255, 255, 255, 255}},
                    BandColour{13, 195.0f, {237, 247, 255, 255}}, BandColour{13, 250.0f, {76, 85, 140, 255}},
                    BandColour{13, 300.0f, {48, 48, 48, 255}}, BandColour{13, 328.0f, {4, 4, 4, 255}},
                    BandColour{13, 340.0f, {4, 4, 4, 255}}, BandColour{13, kNaNf, {0, 0, 0, 0}}));

TEST(NativeColours, CompositeRules) {
  const auto geocolor = GoesSatelliteProduct::named(Kind::GeoColor);
  const auto glm = GoesSatelliteProduct::named(Kind::GlmFedGeoColor);
  const std::map<std::uint8_t, float> day = {{1, 0.3f}, {2, 0.4f}, {3, 0.5f}};
  // With only C01–C03 present, the GLM variant colours exactly like GeoColor.
  EXPECT_EQ(pixel_of(glm, day), pixel_of(geocolor, day));
  EXPECT_EQ(pixel_of(geocolor, day), vs::rgb::geocolor_pixel(0.3f, 0.4f, 0.5f));
  // C01 without a sample blanks the GeoColor pixel.
  EXPECT_EQ(pixel_of(geocolor, {{1, kNaNf}, {2, 0.4f}, {3, 0.5f}}), (vs::rgb::Rgba{0, 0, 0, 0}));
  // The Micro Combo without C02 takes the night recipe.
  const auto micro = GoesSatelliteProduct::named(Kind::DayNightCloudMicroComboRgb);
  const auto night = pixel_of(micro, {{2, kNaNf}, {5, 0.2f}, {7, 280.0f}, {13, 270.0f}, {15, 268.0f}});
  EXPECT_EQ(night, vs::rgb::micro_combo_pixel(kNaNf, 0.2f, 280.0f, 270.0f, 268.0f));
  // The night recipe still gives an opaque pixel, while a missing C13 blanks it even with C02
  // present.
  EXPECT_EQ(night.a, 255);
  EXPECT_EQ(pixel_of(micro, {{2, 0.5f}, {5, 0.2f}, {7, 280.0f}, {13, kNaNf}, {15, 268.0f}}).a, 0);
  // A channel without a sampler is missing.
  EXPECT_EQ(pixel_of(geocolor, {{2, 0.4f}, {3, 0.5f}}).a, 0);
}

TEST(NativeColours, TheSameBytesForAnyThreadCount) {
  // A 3-channel GeoColor frame of 97 x 61 pixels from varied planes, NaN holes included.
  const std::size_t w = 97, h = 61;
  ns::SamplerTable table;
  for (std::uint8_t channel : {1, 2, 3}) {
    ns::FieldSampler s;
    s.window_width = w;
    for (std::size_t i = 0; i < w * h; ++i)
      s.values.push_back(i % 37 == channel ? kNaNf : static_cast<float>(std::fmod(0.013 * i * channel, 1.1)));
    // Each column blends a quarter of the way toward the next, clamped at the right edge; rows
    // blend half way.
    for (std::size_t c = 0; c < w; ++c) s.x_samples.push_back({true, c, std::min(c + 1, w - 1), 0.25f});
    for (std::size_t r = 0; r < h; ++r) s.y_samples.push_back({true, r, std::min(r + 1, h - 1), 0.5f});
    table.emplace(channel, std::move(s));
  }
  const auto product = GoesSatelliteProduct::named(Kind::GeoColor);
  std::vector<std::vector<std::uint8_t>> results;
  for (int threads : {1, 3, 8}) {
    std::vector<std::uint8_t> pixels(w * h * 4, 0);
    // The arena caps the parallel fill at that many threads, and equal bytes for 1, 3 and 8 show
    // the colouring does not depend on how the work is split.
    tbb::task_arena arena(threads);
    arena.execute([&] { ns::fill_native_pixels(product, ns::native_composite_kind(product), table, w, pixels); });
    results.push_back(std::move(pixels));
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  // Pixel (5, 2) is the sampled colour.
  const std::size_t p = 2 * w + 5;
  const auto want = ns::native_pixel(product, ns::native_composite_kind(product), table, 5, 2);
  EXPECT_EQ(results[0][p * 4], want.r);
  EXPECT_EQ(results[0][p * 4 + 3], want.a);
}

// The base channel is 2 for GeoColor and its GLM variant, 8 for Air Mass, 7 for Fire Temperature,
// 13 for the other composites, and a band's own number. The GLM product maps to the GeoColor
// composite, and a single band has no composite.
TEST(NativeProducts, BaseChannelsAndKinds) {
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::GeoColor)), 2);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::GlmFedGeoColor)), 2);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::AirMassRgb)), 8);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::FireTemperatureRgb)), 7);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::SandwichRgb)), 13);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::DayNightCloudMicroComboRgb)), 13);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::named(Kind::DustRgb)), 13);
  EXPECT_EQ(ns::native_base_channel(GoesSatelliteProduct::band(9)), 9);
  EXPECT_EQ(ns::native_composite_kind(GoesSatelliteProduct::named(Kind::GlmFedGeoColor)),
            vs::rgb::GoesRgbCompositeKind::GeoColor);
  EXPECT_FALSE(ns::native_composite_kind(GoesSatelliteProduct::band(9)));
}

// ---- Folder names and the run's checks ----------------------------------------------------------

TEST(NativeSequenceNames, SanitizeComponent) {
  // Each character that is not a letter, digit, '-' or '_' becomes '_' without collapsing, so two
  // spaces give two underscores. Outer underscores are trimmed, and an empty result becomes
  // "domain". The two non-ASCII bytes in the a..b row yield one underscore, and that literal is
  // split so 'b' is not read as part of the hex escape.
  const std::vector<std::pair<std::string, std::string>> cases = {{"Los Angeles/OC", "Los_Angeles_OC"},
                                                                  {"__x__", "x"},
                                                                  {"____", "domain"},
                                                                  {"\xc3\xa9", "domain"},
                                                                  {"a\xc3\xa9"
                                                                   "b",
                                                                   "a_b"},
                                                                  {"Ok-1_z", "Ok-1_z"},
                                                                  {"", "domain"},
                                                                  {"a  b", "a__b"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(ns::sanitize_component(in), want) << in;
}

vs::AbiScan scan_at(int minute) {
  vs::AbiScan scan;
  // Each scan starts at the given minute past 18:00 plus 17.2 seconds and ends one minute later.
  scan.start = *velmora_core::UtcTime::from_civil(2024, 5, 1, 18, minute, 17, 200000000);
  scan.end = scan.start.plus_seconds(60);
  return scan;
}

// The slug prints the first scan's start to the second, dropping the 0.2 s. For several scans it
// joins that to the last scan's start with "_to_".
TEST(NativeSequenceNames, RunSlug) {
  EXPECT_EQ(ns::sequence_run_slug({scan_at(0)}), "20240501T180017Z");
  EXPECT_EQ(ns::sequence_run_slug({scan_at(0), scan_at(10), scan_at(20)}), "20240501T180017Z_to_20240501T182017Z");
}

struct SatelliteCase {
  const char* text;
  const char* label;
  const char* bucket;
};

TEST(NativeSequenceNames, SatelliteLabelsAndBuckets) {
  for (const SatelliteCase& c :
       {SatelliteCase{"noaa-goes19", "NOAA-GOES19", "noaa-goes19"}, SatelliteCase{"goes19", "G19", "noaa-goes19"}}) {
    // The labels differ because parse keeps unrecognised text upper-cased, yet both texts resolve
    // to the same bucket.
    EXPECT_EQ(vs::goes::GoesSatellite::parse(c.text).as_str(), c.label);
    EXPECT_EQ(vs::goes::goes_bucket_for_satellite(c.text).value(), c.bucket);
  }
}

TEST(NativeSequenceNames, SectorTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Full Disk", "ABI-L2-CMIPF"}, {" CONUS ", "ABI-L2-CMIPC"}, {"meso2", "ABI-L2-CMIPM2"}, {"  ", "ABI-L2-CMIPM1"}};
  // A blank sector falls back to the trimmed second argument. " CONUS " and "Full Disk" show that
  // outer spaces, case and a space for an underscore are tolerated, while "meso-1" is refused.
  for (const auto& [sector, want] : cases)
    EXPECT_EQ(vs::resolve_abi_product(sector, " ABI-L2-CMIPM1 ").value(), want) << sector;
  const auto bad = vs::resolve_abi_product(std::string("meso-1"), "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(vs::to_string(bad.error()),
            "unsupported GOES ABI sector 'meso-1', expected conus, full_disk, meso1, or meso2");
}

struct CheckCase {
  double west, east, south, north, downsample;
  const char* product;
  const char* satellite;
  const char* message;
  // nullptr leaves the request's sector unset.
  const char* sector = nullptr;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.message; }

class RunChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(RunChecks, FailBeforeAnythingIsCreated) {
  const CheckCase& c = GetParam();
  // The folder name adds the random seed and this case's address so rows and parallel runs never
  // share it. It is removed first so the final existence check sees only what this run made.
  const auto root = std::filesystem::temp_directory_path() /
                    ("velmora_native_checks_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                     "_" + std::to_string(reinterpret_cast<std::uintptr_t>(&c)));
  std::filesystem::remove_all(root);
  vs::GoesNativeSequenceRequest request;
  request.west = c.west;
  request.east = c.east;
  request.south = c.south;
  request.north = c.north;
  request.downsample = c.downsample;
  request.product = c.product;
  request.satellite = c.satellite;
  request.abi_product = "ABI-L2-CMIPC";
  if (c.sector != nullptr) request.sector = c.sector;
  request.out_dir = root / "out";
  request.cache_dir = root / "cache";
  // The checks alone refuse it with the run's text, as the module does before the run.
  const auto checked = ns::check_goes_native_sequence_request(request);
  ASSERT_FALSE(checked);
  EXPECT_EQ(vs::to_string(checked.error()), c.message);
  // The full run must refuse with the same text and create neither the output nor the cache
  // folder, so root must still be absent.
  const auto report = ns::run_goes_native_sequence(request);
  ASSERT_FALSE(report);
  EXPECT_EQ(vs::to_string(report.error()), c.message);
  EXPECT_FALSE(std::filesystem::exists(root));
  // The same request with each fault mended passes the checks.
  request.west = -110, request.east = -100, request.south = 30, request.north = 40, request.downsample = 1;
  request.product = "geocolor", request.satellite = "goes19", request.sector = std::nullopt;
  EXPECT_TRUE(ns::check_goes_native_sequence_request(request));
}

// Rows show the check order. Finiteness comes first, so a NaN west wins over the reversed
// latitudes. Equal latitudes or a south below -90 are invalid, and downsample must be finite and
// at least 1. Product, satellite and sector follow. The row with west -100 and east -110 fails on
// its product, so reversed longitudes pass the bounds checks.
INSTANTIATE_TEST_SUITE_P(
    Table, RunChecks,
    testing::Values(
        CheckCase{kNaN, -100, 40, 30, 1, "geocolor", "goes19", "GOES native sequence bounds must be finite"},
        CheckCase{-110, -100, 40, 40, 1, "geocolor", "goes19", "GOES native sequence latitude bounds are invalid"},
        CheckCase{-110, -100, -91, 40, 1, "geocolor", "goes19", "GOES native sequence latitude bounds are invalid"},
        CheckCase{-110, -100, 30, 40, 0.999, "geocolor", "goes19", "--downsample must be finite and >= 1"},
        CheckCase{-110, -100, 30, 40, INFINITY, "geocolor", "goes19", "--downsample must be finite and >= 1"},
        CheckCase{-100, -110, 30, 40, 1, "nope", "goes19", "unknown GOES satellite product: nope"},
        CheckCase{-110, -100, 30, 40, 1, "geocolor", "goes12", "unsupported GOES satellite: goes12"},
        CheckCase{-110, -100, 30, 40, 1, "geocolor", "goes19",
                  "unsupported GOES ABI sector 'meso-1', expected conus, full_disk, meso1, or meso2", "meso-1"}));

}  // namespace
