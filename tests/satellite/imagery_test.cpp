// Satellite imagery without files: sectors and sweep axes, fixed-grid navigation cases, the
// product catalogue's parse table and full-disk narrowing, the pixel recipes' worked cases,
// the sandwich colour, the native ramp, bounds centres, resampling samples, automatic-bounds
// margins across 180 degrees and the native canvas budget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velmora_core/geo.hpp"
#include "velmora_satellite/abi_scene.hpp"
#include "velmora_satellite/band_map.hpp"
#include "velmora_satellite/pixel_recipes.hpp"
#include "velmora_satellite/products.hpp"
#include "velmora_satellite/render_product.hpp"
#include "velmora_satellite/rgb_composite.hpp"

namespace velmora_satellite {
namespace {

using abi::AbiSector;
using abi::SweepAngleAxis;
using rgb::Rgba;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The sector kind comes from the product name in any case; a bare "M" counts as mesoscale, and
// unknown or empty names are Other.
TEST(AbiSector, FromProductTable) {
  struct Case {
    const char* product;
    AbiSector::Kind kind;
  };
  const Case cases[] = {
      {"ABI-L2-CMIPM1", AbiSector::Kind::Meso1},   {"ABI-L2-CMIPM2", AbiSector::Kind::Meso2},
      {"abi-l2-cmipc", AbiSector::Kind::Conus},    {"ABI-L2-CMIPM", AbiSector::Kind::Meso},
      {"ABI-L2-CMIPF", AbiSector::Kind::FullDisk}, {"M", AbiSector::Kind::Meso},
      {"ABI-L2-XYZ", AbiSector::Kind::Other},      {"", AbiSector::Kind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(abi::sector_from_product(c.product).kind, c.kind) << c.product;
  // For Other, the unrecognised text is kept in the other field in its original case.
  EXPECT_EQ(abi::sector_from_product("abi-l2-xyz").other, "abi-l2-xyz");  // kept as given
}

// Trimmed and case-insensitive: only a lone y selects Y, and any other text, including empty and
// "yes", falls back to X.
TEST(SweepAngleAxis, OnlyAYAloneIsY) {
  EXPECT_EQ(abi::parse_sweep_angle_axis(" Y "), SweepAngleAxis::Y);
  EXPECT_EQ(abi::parse_sweep_angle_axis("y"), SweepAngleAxis::Y);
  for (const char* t : {"yes", "x", "", "X"}) EXPECT_EQ(abi::parse_sweep_angle_axis(t), SweepAngleAxis::X) << t;
}

TEST(FixedGridNavigation, EdgeCases) {
  // Arguments are perspective height, semi-major and semi-minor axes in metres, sub-satellite
  // longitude and sweep axis.
  const auto g16 = abi::fixed_grid_geometry(35786023.0, 6378137.0, 6356752.31414, -75.0, SweepAngleAxis::X);
  // The sub-satellite pixel.
  auto [lat, lon] = abi::navigate_fixed_grid(g16, 0.0, 0.0);
  // Scan angles (0, 0) look straight down, giving the equator at exactly the origin longitude.
  EXPECT_EQ(lat, 0.0f);
  EXPECT_EQ(lon, -75.0f);
  // Past the limb (the disc's edge is near 0.1518 rad).
  auto [lat2, lon2] = abi::navigate_fixed_grid(g16, 0.16, 0.0);
  EXPECT_TRUE(std::isnan(lat2) && std::isnan(lon2));
  // A non-finite angle, non-finite or impossible constants.
  EXPECT_TRUE(std::isnan(abi::navigate_fixed_grid(g16, std::nan(""), 0.0).first));
  // Each geometry has one bad input: a NaN height, a zero semi-minor axis or an infinite
  // longitude; each is marked invalid and navigates to NaN.
  for (const auto& g : {abi::fixed_grid_geometry(std::nan(""), 6378137.0, 6356752.3, -75.0, SweepAngleAxis::X),
                        abi::fixed_grid_geometry(35786023.0, 6378137.0, 0.0, -75.0, SweepAngleAxis::X),
                        abi::fixed_grid_geometry(35786023.0, 6378137.0, 6356752.3, INFINITY, SweepAngleAxis::X)}) {
    EXPECT_FALSE(g.valid);
    EXPECT_TRUE(std::isnan(abi::navigate_fixed_grid(g, 0.0, 0.0).first));
  }
  // A longitude of exactly -180 is reported as 180.
  const auto dateline = abi::fixed_grid_geometry(35786023.0, 6378137.0, 6356752.31414, -180.0, SweepAngleAxis::X);
  EXPECT_EQ(abi::navigate_fixed_grid(dateline, 0.0, 0.0).second, 180.0f);
  // wrap_longitude_shifted maps into (-180, 180]: -180 becomes 180 and 190 becomes -170.
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(-180.0), 180.0);
  EXPECT_EQ(velmora_core::wrap_longitude_shifted(190.0), -170.0);
}

TEST(ApproximateBounds, SamplesAndTheSmallestArc) {
  // The same constants as the fixed-grid test, but centred at -137 so the disc's western edge
  // wraps past 180.
  abi::GoesAbiScene scene;
  scene.perspective_point_height = 35786023.0;
  scene.semi_major_axis = 6378137.0;
  scene.semi_minor_axis = 6356752.31414;
  scene.longitude_of_projection_origin = -137.0;
  // Ten columns across the disc at the equator: every column is sampled once with 96 samples,
  // and samples 0 and 1 behave as 2.
  for (int i = 0; i < 10; ++i) scene.x.push_back(-0.14 + 0.028 * i);
  scene.y = {0.0};
  scene.nx = 10;
  scene.ny = 1;
  const auto all = abi::approximate_lat_lon_bounds(scene, 96);
  ASSERT_TRUE(all);
  // The G17 disc crosses 180: west lies east of east.
  EXPECT_GT((*all)[0], (*all)[1]);
  // Index 0 is the west bound, the longitude of the first column; index 1 is the east bound, at
  // the last column.
  EXPECT_NEAR((*all)[0], abi::navigate_fixed_grid(abi::fixed_grid_geometry(scene), -0.14, 0.0).second, 1e-4);
  EXPECT_NEAR((*all)[1], abi::navigate_fixed_grid(abi::fixed_grid_geometry(scene), 0.112, 0.0).second, 1e-4);
  EXPECT_EQ(abi::approximate_lat_lon_bounds(scene, 0), abi::approximate_lat_lon_bounds(scene, 2));
  EXPECT_EQ(abi::approximate_lat_lon_bounds(scene, 1), abi::approximate_lat_lon_bounds(scene, 2));
  // A scene that does not cross 180 keeps least and greatest longitude.
  scene.longitude_of_projection_origin = -75.0;
  const auto east = abi::approximate_lat_lon_bounds(scene, 96);
  ASSERT_TRUE(east);
  EXPECT_LT((*east)[0], (*east)[1]);
  // Nothing on the disc: none.
  scene.x = {0.2, 0.3};
  scene.nx = 2;
  EXPECT_FALSE(abi::approximate_lat_lon_bounds(scene, 96));
}

TEST(CompositeThinning, BlockMeansOfAxesAndValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct AxisCase {
    std::vector<double> axis;
    std::size_t k;
    std::vector<double> want;
  };
  // A k of 0 acts as 1, NaN coordinates are left out of their block's mean, and an empty axis
  // stays empty.
  const std::vector<AxisCase> axes = {
      {{1, 2, 3, 4, 5}, 2, {1.5, 3.5, 5}},  // the last, shorter block averages what it holds
      {{1, 2, 3, 4, 5}, 1, {1, 2, 3, 4, 5}},
      {{1, 2, 3}, 0, {1, 2, 3}},
      {{nan, 2, nan, nan}, 2, {2, nan}},  // finite coordinates only; none gives NaN
      {{}, 3, {}},
  };
  for (const auto& c : axes) {
    const std::vector<double> got = rgb::block_mean_axis(c.axis, c.k);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(c.want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << i;
      } else {
        EXPECT_DOUBLE_EQ(got[i], c.want[i]) << i;
      }
    }
  }
  const float nf = std::numeric_limits<float>::quiet_NaN();
  // 3 x 3 in blocks of 2: a NaN is left out of its block's mean; an all-NaN block stays NaN.
  const std::vector<float> values = {1, 2, 3, 4, nf, 6, 7, 8, nf};
  // The output is ceil(3/2) by ceil(3/2), which is 2 by 2. Block (0,0) holds 1, 2, 4 and a NaN,
  // giving 7/3; block (0,1) holds 3 and 6, giving 4.5; block (1,0) holds 7 and 8, giving 7.5;
  // block (1,1) holds only a NaN.
  const std::vector<float> got = rgb::block_mean_values(values, 3, 3, 2);
  ASSERT_EQ(got.size(), 4U);
  EXPECT_EQ(got[0], static_cast<float>(7.0 / 3.0));
  EXPECT_EQ(got[1], 4.5f);
  EXPECT_EQ(got[2], 7.5f);
  EXPECT_TRUE(std::isnan(got[3]));
  // A k of 1 keeps all nine values.
  EXPECT_EQ(rgb::block_mean_values(values, 3, 3, 1).size(), 9U);

  abi::GoesAbiField field;
  field.scene.x = {0.1, 0.2, 0.3};
  field.scene.y = {0.3, 0.2, 0.1};
  field.scene.nx = 3;
  field.scene.ny = 3;
  field.values = values;
  // Thins the axes and the values together: x {0.1, 0.2, 0.3} becomes {0.15, 0.3}, y {0.3, 0.2,
  // 0.1} becomes {0.25, 0.1}, and nx and ny both become 2.
  rgb::thin_field(field, 2);
  EXPECT_EQ(field.scene.nx, 2U);
  EXPECT_EQ(field.scene.ny, 2U);
  EXPECT_EQ(field.scene.x.size(), 2U);
  EXPECT_DOUBLE_EQ(field.scene.x[0], 0.15);
  EXPECT_DOUBLE_EQ(field.scene.y[1], 0.1);
  ASSERT_EQ(field.values.size(), 4U);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(field.values[i], got[i]);
  EXPECT_TRUE(std::isnan(field.values[3]));
}

TEST(CompositeThinning, FactorKeepsTwoSamplesPerFramePixelAlongEachAxis) {
  // A 0.5 km scene of GOES-East of 10000 x 6000 pixels starting at (x0, y0).
  const auto scene_at = [](double x0, double y0) {
    abi::GoesAbiScene scene;
    scene.perspective_point_height = 35786023.0;
    scene.semi_major_axis = 6378137.0;
    scene.semi_minor_axis = 6356752.31414;
    scene.longitude_of_projection_origin = -75.2;
    scene.nx = 10000;
    scene.ny = 6000;
    // Pixel centres sit 1.4e-5 rad apart, starting half a step in from x0; y falls from y0.
    for (std::size_t i = 0; i < scene.nx; ++i) scene.x.push_back(x0 + 1.4e-5 * (static_cast<double>(i) + 0.5));
    for (std::size_t j = 0; j < scene.ny; ++j) scene.y.push_back(y0 - 1.4e-5 * (static_cast<double>(j) + 0.5));
    return scene;
  };
  const abi::GoesAbiScene scene = scene_at(-0.07, 0.1);  // wholly on the disc
  // n is 10000 * 6000, the scene's pixel count, so frame_pixels of n / r means r scene pixels per
  // frame pixel; the expected factors equal floor(sqrt(r) / 2), with a floor of 1.
  const double n = 6e7;
  // Bounds list two longitudes and then two latitudes.
  const velmora_render::GeographicBounds globe{-180, 180, -90, 90};
  struct Case {
    velmora_render::GeographicBounds box;
    double frame_pixels;
    std::size_t want;
  };
  const std::vector<Case> cases = {
      {globe, n / 16.5, 2},                 // sqrt(16.5) / 2 = 2.03
      {globe, n / 15.5, 1},                 // 1.97
      {globe, n / 36.5, 3},                 // 3.02
      {globe, n, 1},                        // one pixel per frame pixel: kept
      {globe, 0.0, 1},                      // no frame
      {{-127, -65, 80, 85}, n / 100.0, 1},  // the scene misses the box
  };
  for (const auto& c : cases)
    EXPECT_EQ(rgb::composite_thinning_factor(scene, c.box, c.frame_pixels), c.want) << c.frame_pixels;
  // The CONUS sector's axes on the CONUS map at 1400 x 1100 (a frame of about 1300 x 950
  // pixels): about 35 pixels per frame pixel, blocks of 2.
  EXPECT_EQ(rgb::composite_thinning_factor(scene_at(-0.101332, 0.128212), {-127, -65, 22, 52}, 1300.0 * 950.0), 2U);
  // A frame of a few pixels: at most 3000 (two samples along y).
  EXPECT_EQ(rgb::composite_thinning_factor(scene, globe, 1.0), 3000U);
  abi::GoesAbiScene empty;
  // An empty scene gives a factor of 1.
  EXPECT_EQ(rgb::composite_thinning_factor(empty, globe, 1.0), 1U);
}

// With nx 3 and ny 2, the shape must be [ny, nx] = [2, 3] or a flat [6], and the value count must
// equal nx * ny.
TEST(ShapeChecks, TransposedVariableFails) {
  abi::GoesAbiScene scene;
  scene.nx = 3;
  scene.ny = 2;
  abi::ScaledVariable v{"CMI", {3, 2}, std::nullopt, std::vector<float>(6)};
  const auto bad = abi::validate_field_shape(scene, v);
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()), "GOES ABI variable CMI shape [3, 2] does not match grid 3x2");
  v.shape = {2, 3};
  EXPECT_TRUE(abi::validate_field_shape(scene, v));
  v.shape = {6};
  EXPECT_TRUE(abi::validate_field_shape(scene, v));
  v.values.resize(5);
  EXPECT_EQ(to_string(abi::validate_field_shape(scene, v).error()),
            "GOES ABI variable CMI length 5 does not match grid 3x2");
  abi::ScaledVariable w{"CMI", {4, 5}, std::nullopt, std::vector<float>(20)};
  // The grid is passed as nx then ny: shape [4, 5] matches nx 5 and ny 4, and the messages print
  // nx x ny.
  EXPECT_TRUE(abi::validate_window_shape("CMI", w, 5, 4));
  EXPECT_EQ(to_string(abi::validate_window_shape("CMI", w, 4, 5).error()),
            "GOES ABI variable CMI window shape [4, 5] does not match grid 4x5");
  // When both the length and the shape differ, the length error is the one reported.
  EXPECT_EQ(to_string(abi::validate_window_shape("CMI", w, 4, 4).error()),
            "GOES ABI variable CMI window length 20 does not match grid 4x4");
}

TEST(ProductCatalogue, ParseTable) {
  struct Case {
    const char* text;
    const char* slug;  // nullptr: unknown
  };
  // Band aliases accept any case, surrounding spaces, space, underscore or hyphen separators, the
  // prefixes c, band, abi_band and goes-abi-band, leading zeros and a plus sign; only bands 1 to
  // 16 parse.
  const Case cases[] = {
      {" GOES-ABI-Band-13 ", "goes_abi_band_13"},
      {"c13", "goes_abi_band_13"},
      {"C13", "goes_abi_band_13"},
      {"band13", "goes_abi_band_13"},
      {"band 13", "goes_abi_band_13"},
      {"abi_band_13", "goes_abi_band_13"},
      {"abi-band-013", "goes_abi_band_13"},
      {"band_+13", "goes_abi_band_13"},
      {"c2", "goes_abi_band_02"},
      {"Day Cloud Phase", "goes_day_night_cloud_micro_combo_rgb"},
      {"goes_day_cloud_phase_rgb", "goes_day_night_cloud_micro_combo_rgb"},
      {"Natural-Color", "goes_geocolor"},
      {"GLM GeoColor", "goes_glm_fed_geocolor"},
      {"Air Mass", "goes_airmass_rgb"},
      {"fire_temp", "goes_fire_temperature_rgb"},
      {"dust", "goes_dust_rgb"},
      {"sandwich", "goes_sandwich_rgb"},
      {"c0", nullptr},
      {"c17", nullptr},
      {"c256", nullptr},
      {"band", nullptr},
      {"band_", nullptr},
      {"band-+", nullptr},
      {"c-3", nullptr},
      {"conus", nullptr},
      {"", nullptr},
      {"  ", nullptr},
  };
  for (const Case& c : cases) {
    const auto p = GoesSatelliteProduct::parse(c.text);
    if (c.slug == nullptr) {
      ASSERT_FALSE(p) << c.text;
      // The message echoes the text as given, untrimmed.
      EXPECT_EQ(to_string(p.error()), std::string("unknown GOES satellite product: ") + c.text);
    } else {
      ASSERT_TRUE(p) << c.text;
      EXPECT_EQ(p->slug(), c.slug) << c.text;
    }
  }
  // Band slugs are zero-padded to two digits but titles are not: c2 is goes_abi_band_02, titled
  // Band 2.
  const auto b2 = *GoesSatelliteProduct::parse("c2");
  EXPECT_EQ(b2.title(), "Band 2");
  EXPECT_EQ(b2.required_channels(), std::vector<std::uint8_t>{2});
  const auto glm = *GoesSatelliteProduct::parse("glm_fed_geocolor");
  EXPECT_EQ(glm.title(), "GLM FED3+GeoColor");
  // GLM GeoColor needs channels 1 to 3.
  EXPECT_EQ(glm.required_channels(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ProductCatalogue, DefaultsAndFullDiskNarrowing) {
  const auto defaults = default_satellite_products();
  // 23 defaults: seven named composites at indices 0 to 6, then bands 1 to 16 at indices 7 to 22.
  ASSERT_EQ(defaults.size(), 23u);
  EXPECT_EQ(defaults[0], "goes_geocolor");
  EXPECT_EQ(defaults[6], "goes_dust_rgb");
  EXPECT_EQ(defaults[7], "goes_abi_band_01");
  EXPECT_EQ(defaults[22], "goes_abi_band_16");
  const std::vector<std::string> band13 = {"goes_abi_band_13"};
  // A full-disk product, matched in any case after trimming, narrows an empty list or the exact
  // default list to band 13 alone.
  EXPECT_EQ(product_inputs_for_request({}, "ABI-L2-CMIPF", false), band13);
  EXPECT_EQ(product_inputs_for_request(defaults, " abi-l2-cmipf ", false), band13);
  auto shuffled = defaults;
  std::swap(shuffled[0], shuffled[1]);
  // The defaults in another order are kept, so narrowing needs an exact match.
  EXPECT_EQ(product_inputs_for_request(shuffled, "ABI-L2-CMIPF", false), shuffled);
  // When the third argument is true, nothing is narrowed, and an empty list becomes the defaults.
  EXPECT_EQ(product_inputs_for_request({}, "ABI-L2-CMIPF", true), defaults);
  // A CONUS product is not narrowed.
  EXPECT_EQ(product_inputs_for_request({}, "ABI-L2-CMIPC", false), defaults);
}

TEST(ProductRender, ResolutionsKindsAndNativeChoice) {
  // Band 2 is 0.5 km, bands 1 and 5 are 1 km, bands 4 and 13 are 2 km, and a composite reports
  // mixed channels.
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::band(2)), "0.5 km ABI native");
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::band(1)), "1 km ABI native");
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::band(5)), "1 km ABI native");
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::band(4)), "2 km ABI native");
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::band(13)), "2 km ABI native");
  EXPECT_EQ(product_resolution(GoesSatelliteProduct::named(GoesSatelliteProduct::Kind::DustRgb)),
            "mixed ABI native channels");
  struct Case {
    const char* key;
    bool native;
  };
  const Case cases[] = {
      {"ABI-L2-CMIPF/2024/001/18/OR_ABI-L2-CMIPF-M6C13_G19_s20240011800205_e20240011809513_c20240011809588.nc", true},
      {"OR_ABI-L2-CMIPM1-M6C13_G19_s20240011800205_e20240011809513_c20240011809588.nc", true},
      {"x/OR_ABI-L2-CMIPM2-M6C13_G19_s20240011800205_e20240011809513_c20240011809588.nc", true},
      {"OR_ABI-L2-CMIPC-M6C13_G19_s20240011800205_e20240011809513_c20240011809588.nc", false},
      {"not-a-goes-name.nc", false},
  };
  // Full-disk and mesoscale file names draw natively in any folder; CONUS names and names that do
  // not parse do not.
  for (const Case& c : cases) EXPECT_EQ(draws_natively(c.key), c.native) << c.key;
  using K = GoesSatelliteProduct::Kind;
  // Each composite's resolution follows one channel: 2 for GLM GeoColor, 8 for AirMass, 7 for fire
  // temperature and 13 for sandwich; a single band uses its own.
  EXPECT_EQ(resolution_channel(GoesSatelliteProduct::named(K::GlmFedGeoColor)), 2);
  EXPECT_EQ(resolution_channel(GoesSatelliteProduct::named(K::AirMassRgb)), 8);
  EXPECT_EQ(resolution_channel(GoesSatelliteProduct::named(K::FireTemperatureRgb)), 7);
  EXPECT_EQ(resolution_channel(GoesSatelliteProduct::named(K::SandwichRgb)), 13);
  EXPECT_EQ(resolution_channel(GoesSatelliteProduct::band(9)), 9);
}

// Compares all four channels, alpha included.
bool same(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(PixelRecipes, WorkedCases) {
  // GeoColor: 50 % everywhere gives 186 in each channel; above 1 saturates; NaN is transparent.
  EXPECT_TRUE(same(rgb::geocolor_pixel(0.5f, 0.5f, 0.5f), Rgba{186, 186, 186, 255}));
  EXPECT_TRUE(same(rgb::geocolor_pixel(1.2f, 1.5f, 1.1f), Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(same(rgb::geocolor_pixel(0.5f, 0.5f, kNaN), rgb::kTransparentPixel));
  // Fire temperature: 30 C gives byte(0.5^2.5) = 45.
  EXPECT_EQ(rgb::fire_temperature_pixel(0.0f, 0.0f, 303.15f).r, 45);
  // AirMass: red 0 at C08 - C10 = -26.2 K, 255 at +0.6 K; blue 255 at or below -64.65 C, 0 at
  // or above -29.25 C.
  EXPECT_EQ(rgb::airmass_pixel(230.0f, 256.2f, 250.0f, 260.0f).r, 0);
  EXPECT_EQ(rgb::airmass_pixel(230.6f, 230.0f, 250.0f, 260.0f).r, 255);
  EXPECT_EQ(rgb::airmass_pixel(208.5f, 230.0f, 250.0f, 260.0f).b, 255);
  EXPECT_EQ(rgb::airmass_pixel(243.9f, 230.0f, 250.0f, 260.0f).b, 0);
  EXPECT_TRUE(same(rgb::airmass_pixel(230.0f, kNaN, 250.0f, 260.0f), rgb::kTransparentPixel));
  // Sandwich: warm tops keep the plain grey; cold tops mix 65 % of (235, 250, 255).
  const Rgba warm = rgb::sandwich_pixel(0.5f, 310.0f);
  // A reflectance of 0.5 gives the grey unit_byte(50 / 95).
  const std::uint8_t grey = rgb::unit_byte(50.0 / 95.0);
  EXPECT_TRUE(same(warm, Rgba{grey, grey, grey, 255}));
  const Rgba cold = rgb::sandwich_pixel(0.5f, 190.0f);
  // For a cold top, each channel is 35 % grey plus 65 % of the ramp value, rounded.
  const auto mix = [grey](double ramp) { return static_cast<std::uint8_t>(std::round(grey * 0.35 + ramp * 0.65)); };
  EXPECT_TRUE(same(cold, Rgba{mix(235), mix(250), mix(255), 255}));
  EXPECT_TRUE(same(rgb::sandwich_pixel(kNaN, 190.0f), rgb::kTransparentPixel));
  // With the third argument false, the packed colour is 0 whatever the other arguments are.
  EXPECT_EQ(rgb::sandwich_color(true, 10, false, 0.5), 0u);
  // 100 is 0x64, so three channels of 100 with alpha 255 pack as 0xFF646464.
  EXPECT_EQ(rgb::sandwich_color(true, 100, true, 0.0), 0xFF646464u);  // red lowest, alpha highest
  // Micro Combo: C02 missing is a pure night image; C02 >= 18 % a pure day image; only C13
  // makes a pixel transparent.
  const Rgba night = rgb::micro_combo_pixel(kNaN, 0.3f, 270.0f, 250.0f, 248.0f);
  // Night green is (-2 + 5) / 17, where -2 is the fifth argument minus the fourth, 248 - 250.
  EXPECT_EQ(night.g, rgb::unit_byte((-2.0 + 5.0) / 17.0));
  // Night blue uses the third argument in Celsius: 270 K is -3.15 C, giving (30 + 3.15) / 75,
  // about 0.442.
  EXPECT_EQ(night.b, rgb::unit_byte((30.0 - (270.0 - 273.15)) / 75.0));
  const Rgba day = rgb::micro_combo_pixel(0.4f, 0.3f, 270.0f, 250.0f, 248.0f);
  // Day green is C02 as a percent over 80, so 0.4 gives 40 / 80; day blue takes the second
  // argument the same way, 30 / 65.
  EXPECT_EQ(day.g, rgb::unit_byte(40.0 / 80.0));
  EXPECT_EQ(day.b, rgb::unit_byte(30.0 / 65.0));
  EXPECT_TRUE(same(rgb::micro_combo_pixel(0.4f, 0.3f, 270.0f, kNaN, 248.0f), rgb::kTransparentPixel));
  // With every argument but the fourth NaN, the pixel is still opaque.
  EXPECT_EQ(rgb::micro_combo_pixel(kNaN, kNaN, kNaN, 250.0f, kNaN).a, 255);
}

TEST(NativeRamp, StopsAndGrey) {
  struct Case {
    float kelvin;
    Rgba want;
  };
  // Band 13 ramp: 188 K and colder is white, 328 K and warmer stays at (4, 4, 4), and NaN is
  // opaque black rather than transparent.
  const Case cases[] = {
      {150.0f, {255, 255, 255, 255}}, {188.0f, {255, 255, 255, 255}}, {202.0f, {218, 239, 254, 255}},
      {209.0f, {181, 222, 245, 255}}, {328.0f, {4, 4, 4, 255}},       {330.0f, {4, 4, 4, 255}},
      {kNaN, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) EXPECT_TRUE(same(rgb::native_band_pixel(13, c.kelvin), c.want)) << c.kelvin;
  // Reflective band 2 draws grey: 0.5 gives 128, and values above 1 saturate at 255.
  EXPECT_TRUE(same(rgb::native_band_pixel(2, 0.5f), Rgba{128, 128, 128, 255}));
  EXPECT_TRUE(same(rgb::native_band_pixel(2, 1.7f), Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(same(rgb::native_band_pixel(6, kNaN), Rgba{0, 0, 0, 255}));
}

TEST(BoundsCentre, CompositeAndBand) {
  // A span that crosses 180, such as 170 to -170, centres on 180; the globe and the near-globe
  // span -180 to 179.5 both give 0.
  EXPECT_EQ(rgb::bounds_center_lon(170, -170), 180.0);
  EXPECT_EQ(rgb::bounds_center_lon(-180, 179.5), 0.0);
  EXPECT_EQ(rgb::bounds_center_lon(-125, -100), -112.5);
  EXPECT_EQ(rgb::bounds_center_lon(-180, 180), 0.0);  // the globe
  // band_center_lon matches on plain and crossing spans but puts the globe at 180 instead of 0.
  EXPECT_EQ(rgb::band_center_lon(-127, -111), -119.0);
  EXPECT_EQ(rgb::band_center_lon(170, -170), 180.0);
  EXPECT_EQ(rgb::band_center_lon(-180, 180), 180.0);
}

TEST(AxisResample, BracketsBisectsAndRefuses) {
  const std::vector<double> asc = {0.0, 1.0, 2.0, 3.0};
  // Against the ascending axis 0 to 3, targets 0 and 2.5 fall in the brackets [0, 1] and [2, 3],
  // and 3.0 uses the last bracket with frac 1; 3.5, -0.1 and NaN fall outside and are invalid.
  const auto s = rgb::build_axis_resample(asc, std::vector<double>{0.0, 0.25, 2.5, 3.0, 3.5, -0.1, std::nan("")});
  EXPECT_TRUE(s[0].valid && s[0].lo == 0 && s[0].hi == 1 && s[0].frac == 0.0f);
  EXPECT_TRUE(s[1].valid && s[1].frac == 0.25f);
  EXPECT_TRUE(s[2].valid && s[2].lo == 2 && s[2].hi == 3 && s[2].frac == 0.5f);
  EXPECT_TRUE(s[3].valid && s[3].lo == 2 && s[3].hi == 3 && s[3].frac == 1.0f);
  EXPECT_FALSE(s[4].valid);
  EXPECT_FALSE(s[5].valid);
  EXPECT_FALSE(s[6].valid);
  const std::vector<double> desc = {3.0, 2.0, 1.0, 0.0};
  // On a descending axis, 2.5 lies halfway between index 0 (3.0) and index 1 (2.0).
  const auto d = rgb::build_axis_resample(desc, std::vector<double>{2.5});
  EXPECT_TRUE(d[0].valid && d[0].lo == 0 && d[0].hi == 1 && d[0].frac == 0.5f);
  const std::vector<double> one = {1.0};
  // A one-point axis accepts a target within 5e-11 of its point and refuses 1.1; an empty axis
  // refuses everything.
  const auto o = rgb::build_axis_resample(one, std::vector<double>{1.0 + 5e-11, 1.1});
  EXPECT_TRUE(o[0].valid);
  EXPECT_FALSE(o[1].valid);
  EXPECT_FALSE(rgb::build_axis_resample({}, std::vector<double>{0.0})[0].valid);
}

TEST(AxisResample, FirstFiniteNeighbourFallback) {
  // A 2 x 2 source: a NaN among the four neighbours takes the first finite of a, b, c, d.
  const std::vector<float> values = {kNaN, 2.0f, 3.0f, 4.0f};
  const std::vector<double> axis = {0.0, 1.0};
  const auto xs = rgb::build_axis_resample(axis, std::vector<double>{0.5});
  const auto out = rgb::resample_to_base(values, 2, xs, xs);
  EXPECT_EQ(out[0], 2.0f);
  const std::vector<float> full = {1.0f, 2.0f, 3.0f, 4.0f};
  // With all four finite, the centre is the bilinear mean (1 + 2 + 3 + 4) / 4 = 2.5.
  EXPECT_EQ(rgb::resample_to_base(full, 2, xs, xs)[0], 2.5f);
}

TEST(ComposePixels, MissingChannelNamesTheIndex) {
  std::map<std::uint8_t, std::vector<float>> table = {{3, {0.1f, 0.2f}}, {13, {250.0f}}};
  // Two pixels are asked for; C3 has two values but C13 only one, so index 1 fails.
  const auto short_one = rgb::compose_rgb_pixels(rgb::GoesRgbCompositeKind::Sandwich, table, 2);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(to_string(short_one.error()), "missing C13 value at index 1");
  // With C13 gone, index 0 already fails.
  table.erase(13);
  EXPECT_EQ(to_string(rgb::compose_rgb_pixels(rgb::GoesRgbCompositeKind::Sandwich, table, 2).error()),
            "missing C13 value at index 0");
}

TEST(AutoBounds, MarginWidensAndWrapsAcross180) {
  struct Case {
    std::array<double, 4> in;
    std::array<double, 4> want;
  };
  const Case cases[] = {
      // A 1 degree span widens by 0.1 on each side (2 % would be smaller).
      {{-100.0, -99.0, 30.0, 31.0}, {-100.1, -98.9, 29.9, 31.1}},
      // The G17 CONUS scene across 180: the arc widens by 2 % of its 94.8 degrees, wrapping.
      {{175.6, -89.6, 14.6, 53.5}, {173.704, -87.704, 13.822, 54.278}},
      // Widening past -180 wraps instead of clamping.
      {{-179.95, -170.0, 0.0, 10.0}, {179.851, -169.801, -0.2, 10.2}},
      // Latitudes clamp.
      {{0.0, 10.0, -89.95, 89.95}, {-0.2, 10.2, -90.0, 90.0}},
      // An arc that would reach 360 degrees becomes the globe.
      {{-170.0, 179.0, 0.0, 1.0}, {-180.0, 180.0, -0.1, 1.1}},
  };
  // The margin per side is the larger of 0.1 degree and 2 % of the span: 2 % of 94.8 is 1.896,
  // giving 173.704 and -87.704; 2 % of 9.95 is 0.199, pushing -179.95 to -180.149, which wraps to
  // 179.851; the 349-degree arc plus 2 * 6.98 passes 360.
  for (const Case& c : cases) {
    const auto got = widen_scene_bounds(c.in);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.in[0] << " " << i;
  }
}

TEST(NativeBand, CanvasBudgetRefusesFirst) {
  const std::vector<float> values(4, 250.0f);
  // A 100000 x 100000 canvas is over the budget and is refused with a Render error.
  const auto huge = draw_native_band(values, 2, 2, 13, 100000, 100000);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), SatelliteError::Kind::Render);
  // A width of 0 gives a canvas 1 pixel wide; the 2 x 2 source draws as one pixel at row 2 of 5.
  const auto one = draw_native_band(values, 2, 2, 13, 0, 5);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  EXPECT_EQ(one->height, 5u);
  EXPECT_TRUE(same(one->pixel(0, 2), rgb::native_band_pixel(13, 250.0f)));  // the one-pixel square, centred
  EXPECT_EQ(one->pixel(0, 0).r, 0);                                         // black bars
}

}  // namespace
}  // namespace velmora_satellite
