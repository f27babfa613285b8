// The operational colour scales per recipe and the isopleth layers, as tables of cases; the
// colours are checked against the renderer's palette builders they must come from.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velmora_models/recipes.hpp"
#include "velmora_presentation/operational_scales.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace vp = velmora_presentation;
namespace vr = velmora_render;
namespace vc = velmora_core;
namespace vm = velmora_models;

namespace {

using CF = vc::CanonicalField;
using VS = vc::VerticalSelector;
using vr::ExtendMode;

// A 1×1 grid at latitude 40, longitude -100 holding one value of 0; the tests use only the field's
// quantity and vertical level. The empty string fills an argument the scales do not vary on here.
vc::SelectedField2D field_for(CF quantity, VS level) {
  auto grid = vc::LatLonGrid::make(1, 1, {40.0f}, {-100.0f});
  auto field = vc::SelectedField2D::make(vc::FieldSelector{quantity, level, {}}, "", *grid, {0.0f});
  EXPECT_TRUE(field.has_value());
  return *field;
}

// A recipe of the given slug and style (the scales read only these two).
vm::PlotRecipe recipe_of(const std::string& slug, std::uint8_t family) {
  vm::PlotRecipe r;
  r.slug = slug;
  // The style is cast from a raw byte so that cases can pass values with no family of their own
  // (0, 1, 21) and reach the fallback scale.
  r.style = static_cast<vm::RecipeStyle>(family);
  return r;
}

std::vector<vr::Rgba> hex_colors(std::initializer_list<const char*> texts) {
  std::vector<vr::Rgba> out;
  for (const char* t : texts) out.push_back(vr::Rgba::from_hex(t));
  return out;
}

// One expected fill scale. The levels field counts level boundaries, while colors holds one colour
// per band between them, so it usually has one fewer entry.
struct FillCase {
  const char* name;
  const char* slug;
  std::uint8_t family;
  CF quantity;
  VS level;
  std::size_t levels;
  double first;
  double last;
  std::vector<vr::Rgba> colors;
  // extend says which ends of the scale carry a colour beyond the first or last level.
  ExtendMode extend;
  // The threshold is optional: the cases with no threshold expect nullopt, not a value such as 0.
  std::optional<double> threshold;
};

std::vector<FillCase> fill_cases() {
  using vr::temperature_palette_cropped_f;
  using vr::TemperatureCropF;
  using vr::weather_palette;
  using vr::winds_palette_segments;
  using P = vr::WeatherPalette;
  const VS two_m = VS::height_above_ground_m(2);
  const VS ten_m = VS::height_above_ground_m(10);
  // Level counts follow from range and step, with the end included. 2 m temperature runs -60..120
  // by 1, giving 181 levels and 180 colours. Reflectivity runs 10..70 by 5, giving 13 levels.
  // Visibility runs 0..10.5 by 0.5, giving 22 levels and the 21 listed colours. Cloud cover runs
  // 10..100 by 10, giving 10 levels and 9 colours. MSLP runs 960..1044 by 2, giving 43. The family
  // byte does not decide alone: mslp_10m_winds with family 10 and gefs_avg_mslp_10m_winds with
  // family 8 both get winds(60), while href_mean_10m_wind_speed with family 8 gets winds(90).
  return {
      // Temperature: 2 m -60..120 by 1 with 180 colours; 850 hPa by 5; 200 hPa cropped (-40, 70);
      // a hybrid level falls to -50..50.5 by 0.5 (n = 201).
      {"temperature_2m", "2m_temperature", 4, CF::Temperature, two_m, 181, -60.0, 120.0,
       temperature_palette_cropped_f(TemperatureCropF{-60.0, 120.0}, 180), ExtendMode::Both, std::nullopt},
      {"temperature_850", "850mb_temperature_height_winds", 4, CF::Temperature, VS::isobaric_hpa(850), 17, -40.0, 40.0,
       temperature_palette_cropped_f(TemperatureCropF{-40.0, 110.0}, 16), ExtendMode::Both, std::nullopt},
      {"temperature_200", "200mb_temperature", 4, CF::Temperature, VS::isobaric_hpa(200), 42, -70.0, -29.0,
       temperature_palette_cropped_f(TemperatureCropF{-40.0, 70.0}, 41), ExtendMode::Both, std::nullopt},
      {"temperature_500", "500mb_temperature_height_winds", 4, CF::Temperature, VS::isobaric_hpa(500), 57, -50.0, 6.0,
       temperature_palette_cropped_f(TemperatureCropF{-40.0, 70.0}, 56), ExtendMode::Both, std::nullopt},
      {"temperature_hybrid", "hybrid_temperature", 4, CF::Temperature, VS::hybrid_level(1), 202, -50.0, 50.5,
       temperature_palette_cropped_f(TemperatureCropF{-40.0, 120.0}, 201), ExtendMode::Both, std::nullopt},
      // Smoke is checked before the family: smoke filed under temperature keeps its own scales.
      {"column_smoke_under_temperature", "smoke_column", 4, CF::ColumnIntegratedSmoke, VS::entire_atmosphere(), 10, 0.0,
       320.0, vp::smoke_scale_colors(), ExtendMode::Max, 0.5},
      {"smoke_mass_under_temperature", "smoke_pm25_native", 4, CF::SmokeMassDensity, VS::height_above_ground_m(8), 10,
       0.0, 500.0, vp::smoke_scale_colors(), ExtendMode::Max, 1.0},
      // The slug rule first: the 10 m wind scale with winds(60), not the family's winds(90).
      {"gefs_avg_mslp_10m_winds", "gefs_avg_mslp_10m_winds", 8, CF::WindSpeed, ten_m, 11, 10.0, 60.0,
       winds_palette_segments(60), ExtendMode::Max, 10.0},
      {"mslp_10m_winds", "mslp_10m_winds", 10, CF::PressureReducedToMeanSeaLevel, VS::mean_sea_level(), 11, 10.0, 60.0,
       winds_palette_segments(60), ExtendMode::Max, 10.0},
      {"wind_speed_10m", "href_mean_10m_wind_speed", 8, CF::WindSpeed, ten_m, 11, 10.0, 60.0,
       winds_palette_segments(90), ExtendMode::Max, 10.0},
      // 300 hPa: wind speed takes the fallback row; height-winds has a row of its own.
      {"wind_speed_300", "300mb_wind_speed", 8, CF::WindSpeed, VS::isobaric_hpa(300), 15, 10.0, 80.0,
       winds_palette_segments(90), ExtendMode::Max, 10.0},
      {"height_winds_300", "300mb_height_winds", 9, CF::WindSpeed, VS::isobaric_hpa(300), 29, 20.0, 160.0,
       winds_palette_segments(100), ExtendMode::Both, 20.0},
      {"wind_gust_250", "250mb_gust", 11, CF::WindGust, VS::isobaric_hpa(250), 25, 50.0, 170.0,
       winds_palette_segments(90), ExtendMode::Max, 50.0},
      {"height_winds_250", "250mb_height_winds", 9, CF::WindSpeed, VS::isobaric_hpa(250), 25, 50.0, 170.0,
       winds_palette_segments(120), ExtendMode::Both, 50.0},
      {"height_winds_850", "850mb_height_winds", 9, CF::WindSpeed, VS::isobaric_hpa(850), 13, 20.0, 80.0,
       winds_palette_segments(70), ExtendMode::Both, 20.0},
      {"height_winds_not_isobaric", "10m_height_winds", 9, CF::WindSpeed, ten_m, 62, 10.0, 71.0,
       winds_palette_segments(60), ExtendMode::Both, 10.0},
      // Reflectivity 10..70 with the 12 fixed colours.
      {"reflectivity", "composite_reflectivity", 2, CF::CompositeReflectivity, VS::entire_atmosphere(), 13, 10.0, 70.0,
       hex_colors({"#f2f6fc", "#96b7e8", "#3769c3", "#145e85", "#2d7e4c", "#84a950", "#f6e252", "#ed8f2a", "#d3201c",
                   "#930515", "#84229d", "#b2b2b2"}),
       ExtendMode::Max, 10.0},
      {"low_level_reflectivity", "1km_reflectivity", 17, CF::RadarReflectivity, VS::height_above_ground_m(1000), 13,
       10.0, 70.0,
       hex_colors({"#f2f6fc", "#96b7e8", "#3769c3", "#145e85", "#2d7e4c", "#84a950", "#f6e252", "#ed8f2a", "#d3201c",
                   "#930515", "#84229d", "#b2b2b2"}),
       ExtendMode::Max, 10.0},
      {"updraft_helicity", "uh_2to5km", 3, CF::UpdraftHelicity, VS::height_above_ground_layer_m(2000, 5000), 62, 0.0,
       400.0, weather_palette(P::Uh), ExtendMode::Both, 0.0},
      {"relative_humidity", "2m_relative_humidity", 6, CF::RelativeHumidity, two_m, 102, 0.0, 101.0,
       weather_palette(P::Rh), ExtendMode::Both, std::nullopt},
      {"probability", "prob_x", 7, CF::TotalPrecipitation, VS::surface(), 102, 0.0, 101.0, weather_palette(P::Rh),
       ExtendMode::Both, std::nullopt},
      {"mslp", "href_mean_mslp", 10, CF::PressureReducedToMeanSeaLevel, VS::mean_sea_level(), 43, 960.0, 1044.0,
       weather_palette(P::Winds), ExtendMode::Both, std::nullopt},
      {"cloud_cover", "cloud_cover", 12, CF::TotalCloudCover, VS::entire_atmosphere(), 10, 10.0, 100.0,
       hex_colors({"#f2f4f7", "#dfe2e7", "#ccd0d6", "#b9bec6", "#a6acb5", "#939ba5", "#808994", "#6d7784", "#5a6573"}),
       ExtendMode::Both, std::nullopt},
      {"precipitable_water", "precipitable_water", 13, CF::PrecipitableWater, VS::entire_atmosphere(), 12, 0.25, 3.0,
       hex_colors({"#46372c", "#766c5e", "#d5d3bd", "#b7e0af", "#69bf69", "#208943", "#106f65", "#277c9e", "#3f5fa8",
                   "#744aa5", "#bf7fb1"}),
       ExtendMode::Both, std::nullopt},
      {"precipitation", "total_qpf", 14, CF::TotalPrecipitation, VS::surface(), 26, 0.01, 15.0,
       weather_palette(P::Precip), ExtendMode::Max, 0.01},
      {"precipitation_type", "categorical_rain", 15, CF::CategoricalRain, VS::surface(), 3, 0.0, 1.0,
       hex_colors({"#f2f2f2", "#d82222"}), ExtendMode::Neither, 0.5},
      {"visibility", "visibility", 16, CF::Visibility, VS::surface(), 22, 0.0, 10.5,
       hex_colors({"#4d0a3a", "#721039", "#8c1538", "#ab2532", "#c4302b", "#d54d2c", "#e4602c",
                   "#e87732", "#ec8937", "#f0983c", "#f4a640", "#f5b45b", "#f7c16e", "#f8cd7e",
                   "#f9d88c", "#fadea1", "#fbe4b3", "#fbeac4", "#fcefd2", "#fcf4e4", "#fbf9f4"}),
       ExtendMode::Both, std::nullopt},
      {"satellite_ir", "simulated_ir_satellite", 18, CF::SimulatedInfraredBrightnessTemperature, VS::nominal_top(), 76,
       170.0, 320.0, weather_palette(P::SimIr), ExtendMode::Both, std::nullopt},
      {"lightning", "lightning_flash_density", 19, CF::LightningFlashDensity, VS::entire_atmosphere(), 42, 0.0, 20.5,
       weather_palette(P::Uh), ExtendMode::Max, 0.5},
      {"vorticity", "500mb_absolute_vorticity_height_winds", 20, CF::AbsoluteVorticity, VS::isobaric_hpa(500), 101,
       -40.0, 60.0, weather_palette(P::RelVort), ExtendMode::Both, std::nullopt},
      // Values outside the families take the fallback -50..5.
      {"fallback_0", "cape_style", 0, CF::Temperature, two_m, 56, -50.0, 5.0, weather_palette(P::Temperature),
       ExtendMode::Both, std::nullopt},
      {"fallback_1", "cin_style", 1, CF::Temperature, two_m, 56, -50.0, 5.0, weather_palette(P::Temperature),
       ExtendMode::Both, std::nullopt},
      {"fallback_21", "stp_style", 21, CF::Temperature, two_m, 56, -50.0, 5.0, weather_palette(P::Temperature),
       ExtendMode::Both, std::nullopt},
  };
}

// Each case builds a recipe from its slug and family and a field from its quantity and level. It
// then checks the scale's levels, colours, extension and threshold against the row.
TEST(OperationalScales, FillScaleTable) {
  for (const FillCase& c : fill_cases()) {
    SCOPED_TRACE(c.name);
    const auto scale =
        vp::operational_fill_scale_for_recipe(recipe_of(c.slug, c.family), field_for(c.quantity, c.level));
    // An ASSERT inside the loop returns from the whole test, so one size mismatch ends the table
    // there and leaves the later cases unchecked. It also keeps front() and back() off a scale of
    // the wrong size.
    ASSERT_EQ(scale.levels.size(), c.levels);
    // The tolerance allows for levels built by repeated floating-point addition of the step.
    EXPECT_NEAR(scale.levels.front(), c.first, 1e-9);
    EXPECT_NEAR(scale.levels.back(), c.last, 1e-9);
    for (std::size_t i = 1; i < scale.levels.size(); ++i) {
      // Ascending, except updraft helicity's repeated 200.
      EXPECT_GE(scale.levels[i], scale.levels[i - 1]) << i;
    }
    // Colours are compared exactly against the renderer's palette builders or the hex lists, so a
    // palette change shows up here.
    EXPECT_EQ(scale.colors, c.colors);
    EXPECT_EQ(scale.extend, c.extend);
    EXPECT_EQ(scale.threshold, c.threshold);
  }
}

// Relative luminance (sRGB, linearised), 0 black to 1 white.
double luminance(vr::Rgba c) {
  // Inverse sRGB transfer per channel: values up to 0.04045 are linear over 12.92, higher ones
  // follow the 2.4 power curve. For example 255 gives 1.0 and 0 gives 0.0.
  const auto lin = [](std::uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  // The weights are the Rec. 709 luminance coefficients and sum to 1, so white gives 1.0; alpha is
  // ignored.
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

// More cloud reads darker: every cloud-cover band is darker than the one below it, from nearly
// white to a slate that black lines still show on.
TEST(OperationalScales, CloudCoverDarkensWithCover) {
  // The 9 colours must each be more than 0.03 darker than the one before. The first must be above
  // 0.85 and the last between 0.1 and 0.2.
  const auto scale = vp::cloud_cover_scale();
  ASSERT_EQ(scale.colors.size(), 9u);
  for (std::size_t i = 1; i < scale.colors.size(); ++i)
    EXPECT_LT(luminance(scale.colors[i]), luminance(scale.colors[i - 1]) - 0.03) << "band " << i;
  EXPECT_GT(luminance(scale.colors.front()), 0.85);
  EXPECT_GT(luminance(scale.colors.back()), 0.1);
  EXPECT_LT(luminance(scale.colors.back()), 0.2);
}

// Restricted visibility reads strong and unrestricted air faint, for every recipe drawn on the
// visibility scale: each half-mile band is lighter than the one below it, a deep plum below 1 mi
// and near-white from 10 mi on (also the colour beyond the last level).
TEST(OperationalScales, VisibilityLightensWithDistance) {
  // Both slugs use family 16 and a surface visibility field, so they must share the same
  // lightening scale.
  for (const char* slug : {"visibility", "href_mean_visibility"}) {
    SCOPED_TRACE(slug);
    const auto scale =
        vp::operational_fill_scale_for_recipe(recipe_of(slug, 16), field_for(CF::Visibility, VS::surface()));
    // One colour per band between levels; with 22 levels that is 21 colours.
    ASSERT_EQ(scale.colors.size(), scale.levels.size() - 1);
    for (std::size_t i = 1; i < scale.colors.size(); ++i)
      EXPECT_GT(luminance(scale.colors[i]), luminance(scale.colors[i - 1]) + 0.015) << "band " << i;
    // Below 1 mi (bands 0-0.5 and 0.5-1) against 10 mi and beyond (the last band, the extension).
    EXPECT_LT(luminance(scale.colors[0]), 0.05);
    EXPECT_LT(luminance(scale.colors[1]), 0.05);
    EXPECT_GT(luminance(scale.colors.back()), 0.9);
    EXPECT_EQ(scale.extend, ExtendMode::Both);
  }
}

// Which catalogue colour bars show one labelled box per level: precipitation totals, smoke,
// precipitable water and precipitation type; every even scale stays a bar in proportion.
TEST(OperationalScales, BoxedColourBarsByTable) {
  struct Case {
    const char* slug;
    std::uint8_t family;
    CF quantity;
    VS level;
    bool boxes;
  };
  // mslp_10m_winds is given family 14, the same byte as total_qpf, yet expects no boxes, so the
  // box decision does not rest on the family byte alone.
  const Case cases[] = {
      {"total_qpf", 14, CF::TotalPrecipitation, VS::surface(), true},
      {"1h_qpf", 14, CF::TotalPrecipitation, VS::surface(), true},
      {"precipitable_water", 13, CF::PrecipitableWater, VS::entire_atmosphere(), true},
      {"categorical_rain", 15, CF::CategoricalRain, VS::surface(), true},
      {"smoke_column", 4, CF::ColumnIntegratedSmoke, VS::entire_atmosphere(), true},
      {"smoke_pm25_native", 4, CF::SmokeMassDensity, VS::height_above_ground_m(8), true},
      {"2m_temperature", 4, CF::Temperature, VS::height_above_ground_m(2), false},
      {"composite_reflectivity", 2, CF::CompositeReflectivity, VS::entire_atmosphere(), false},
      {"cloud_cover", 12, CF::TotalCloudCover, VS::entire_atmosphere(), false},
      {"mslp_10m_winds", 14, CF::PressureReducedToMeanSeaLevel, VS::mean_sea_level(), false},
      {"uh_2to5km", 3, CF::UpdraftHelicity, VS::height_above_ground_layer_m(2000, 5000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slug);
    EXPECT_EQ(vp::operational_colorbar_boxes(recipe_of(c.slug, c.family), field_for(c.quantity, c.level)), c.boxes);
  }
}

// Levels 40 and 41 are both 200 and level 42 is 210. The fill table therefore checks this scale
// with a non-strict ascent.
TEST(OperationalScales, UpdraftHelicityRepeats200) {
  const auto scale = vp::operational_fill_scale_for_recipe(
      recipe_of("uh_2to5km", 3), field_for(CF::UpdraftHelicity, VS::height_above_ground_layer_m(2000, 5000)));
  ASSERT_EQ(scale.levels.size(), 62u);
  EXPECT_EQ(scale.levels[40], 200.0);
  EXPECT_EQ(scale.levels[41], 200.0);
  EXPECT_EQ(scale.levels[42], 210.0);
}

TEST(OperationalScales, DewpointCelsiusAloftFahrenheitAtTheSurface) {
  // Aloft the scale is Celsius from -40 to 31 by 1, giving 72 levels and 71 colours.
  const auto aloft = vp::dewpoint_scale_for_selector(VS::Kind::IsobaricHpa, 700);
  ASSERT_EQ(aloft.levels.size(), 72u);
  EXPECT_EQ(aloft.levels.front(), -40.0);
  EXPECT_EQ(aloft.levels.back(), 31.0);
  EXPECT_EQ(aloft.colors, vr::dewpoint_palette_celsius_for_levels(aloft.levels));
  ASSERT_EQ(aloft.colors.size(), 71u);
  // The first band's colour is the Fahrenheit threshold colour at that band's midpoint, -39.5 °C
  // converted: -39.5 × 9/5 + 32 = -39.1 °F.
  EXPECT_EQ(aloft.colors[0], vr::dewpoint_threshold_color_f(-39.5 * 9.0 / 5.0 + 32.0));
  // At 2 m the scale is Fahrenheit: 132 levels ending at 91 start at 91 - 131 = -40, and the first
  // band's midpoint, -39.5, is used as Fahrenheit directly.
  const auto surface = vp::dewpoint_scale_for_selector(VS::Kind::HeightAboveGroundMeters, 2);
  ASSERT_EQ(surface.levels.size(), 132u);
  EXPECT_EQ(surface.levels.back(), 91.0);
  ASSERT_EQ(surface.colors.size(), 131u);
  EXPECT_EQ(surface.colors[0], vr::dewpoint_threshold_color_f(-39.5));
  EXPECT_EQ(surface.extend, ExtendMode::Both);
  EXPECT_FALSE(surface.threshold.has_value());
  // Through a recipe of the dewpoint family.
  const auto recipe = vp::operational_fill_scale_for_recipe(recipe_of("850mb_dewpoint_height_winds", 5),
                                                            field_for(CF::Dewpoint, VS::isobaric_hpa(850)));
  // Family 5 at 850 hPa reaches the same 72-level Celsius scale as the selector call above.
  EXPECT_EQ(recipe.levels.size(), 72u);
}

TEST(OperationalScales, CatalogueRecipesReachTheirScales) {
  // The catalogue's own records: style byte and fill selector.
  struct Row {
    const char* slug;
    std::size_t levels;
    std::optional<double> threshold;
  };
  const Row rows[] = {
      {"2m_temperature", 181, std::nullopt}, {"composite_reflectivity", 13, 10.0}, {"uh_2to5km", 62, 0.0},
      {"gefs_avg_mslp_10m_winds", 11, 10.0}, {"mslp_10m_winds", 11, 10.0},
  };
  for (const Row& r : rows) {
    // plot_recipe returns a pointer, and the ASSERT stops the test if a slug is missing from the
    // catalogue. The scale is then built from the recipe's own fill selector, not from
    // hand-written style bytes.
    const vm::PlotRecipe* recipe = vm::plot_recipe(r.slug);
    ASSERT_NE(recipe, nullptr) << r.slug;
    ASSERT_TRUE(recipe->fill->selector.has_value()) << r.slug;
    const auto scale = vp::operational_fill_scale_for_recipe(
        *recipe, field_for(recipe->fill->selector->field, recipe->fill->selector->vertical));
    EXPECT_EQ(scale.levels.size(), r.levels) << r.slug;
    EXPECT_EQ(scale.threshold, r.threshold) << r.slug;
  }
}

// One expected contour layer. value_in is the raw field value and value_out is the value after the
// layer's unit scaling. alpha is the black line's opacity; the three flags give labels, extrema
// markers and major lines.
struct ContourCase {
  const char* name;
  CF quantity;
  VS level;
  float value_in;
  float value_out;
  std::size_t levels;
  double first;
  double last;
  std::uint8_t alpha;
  bool labels;
  bool extrema;
  bool majors;
};

TEST(OperationalScales, ContourLayerTable) {
  // Pressure is scaled by 0.01 (101325 → 1013.25) and isobaric heights by 0.1 (5580 → 558). Height
  // levels step by 6 after scaling, for example 450..648 at 500 hPa, giving 34 levels. Heights at
  // 1000 hPa are scaled but take the general 0..200 by 10 levels (21). The 2–5 km updraft helicity
  // layer is one unlabelled line at 75. A temperature field is left unscaled.
  const ContourCase cases[] = {
      {"mslp", CF::PressureReducedToMeanSeaLevel, VS::mean_sea_level(), 101325.0f, 1013.25f, 43, 960.0, 1044.0, 255,
       true, true, true},
      {"height_200", CF::GeopotentialHeight, VS::isobaric_hpa(200), 11800.0f, 1180.0f, 51, 1020.0, 1320.0, 220, true,
       false, true},
      {"height_250", CF::GeopotentialHeight, VS::isobaric_hpa(250), 10500.0f, 1050.0f, 51, 900.0, 1200.0, 220, true,
       false, true},
      {"height_300", CF::GeopotentialHeight, VS::isobaric_hpa(300), 9200.0f, 920.0f, 67, 700.0, 1096.0, 220, true,
       false, true},
      {"height_500", CF::GeopotentialHeight, VS::isobaric_hpa(500), 5580.0f, 558.0f, 34, 450.0, 648.0, 220, true, false,
       true},
      {"height_700", CF::GeopotentialHeight, VS::isobaric_hpa(700), 3000.0f, 300.0f, 51, 100.0, 400.0, 220, true, false,
       true},
      {"height_850", CF::GeopotentialHeight, VS::isobaric_hpa(850), 1500.0f, 150.0f, 34, 0.0, 198.0, 220, true, false,
       true},
      {"height_other", CF::GeopotentialHeight, VS::isobaric_hpa(1000), 100.0f, 10.0f, 21, 0.0, 200.0, 255, true, false,
       true},
      {"uh_2to5km", CF::UpdraftHelicity, VS::height_above_ground_layer_m(2000, 5000), 80.0f, 80.0f, 1, 75.0, 75.0, 255,
       false, false, false},
      {"uh_other_layer", CF::UpdraftHelicity, VS::height_above_ground_layer_m(0, 3000), 80.0f, 80.0f, 21, 0.0, 200.0,
       255, true, false, true},
      {"other_field", CF::Temperature, VS::isobaric_hpa(500), 5580.0f, 5580.0f, 21, 0.0, 200.0, 255, true, false, true},
  };
  for (const ContourCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The NaN second value must come out still NaN, so the scaling must not drop or replace
    // missing values.
    const std::vector<float> values = {c.value_in, std::nanf("")};
    const auto layer = vp::operational_contour_layer_for_values(field_for(c.quantity, c.level), values);
    ASSERT_EQ(layer.values.size(), 2u);
    EXPECT_EQ(layer.values[0], c.value_out);
    EXPECT_TRUE(std::isnan(layer.values[1]));
    ASSERT_EQ(layer.levels.size(), c.levels);
    EXPECT_NEAR(layer.levels.front(), c.first, 1e-9);
    EXPECT_NEAR(layer.levels.back(), c.last, 1e-9);
    // Heights at the listed isobaric levels draw at alpha 220; every other case draws fully opaque
    // black.
    EXPECT_EQ(layer.style.color, (vr::Rgba{0, 0, 0, c.alpha}));
    EXPECT_EQ(layer.style.width, 1u);
    EXPECT_EQ(layer.style.pattern, vr::ContourPattern::Solid);
    EXPECT_EQ(layer.style.labels, c.labels);
    EXPECT_EQ(layer.style.show_extrema, c.extrema);
    // Where majors apply, every second level is drawn as a major line of width 2; otherwise both
    // options are empty.
    EXPECT_EQ(layer.style.major_every, c.majors ? std::optional<std::size_t>(2) : std::nullopt);
    EXPECT_EQ(layer.style.major_width, c.majors ? std::optional<std::uint32_t>(2) : std::nullopt);
  }
  // The factor is the 32-bit 0.01 applied in 32-bit arithmetic.
  const std::vector<float> pa = {100000.0f};
  // The comparison is exact on floats, so the layer must multiply the float value by the float
  // 0.01. A double-precision product narrowed to float need not give the same bits.
  EXPECT_EQ(
      vp::operational_contour_layer_for_values(field_for(CF::PressureReducedToMeanSeaLevel, VS::mean_sea_level()), pa)
          .values[0],
      100000.0f * 0.01f);
}

TEST(OperationalScales, RangeStep) {
  // The end is included: 0 to 10.5 by 0.5 gives 22 values, ending exactly on 10.5.
  const auto r = vp::range_step(0.0, 10.5, 0.5);
  ASSERT_EQ(r.size(), 22u);
  EXPECT_EQ(r.back(), 10.5);
  // A start past the end gives nothing; a start equal to the end gives that single value.
  EXPECT_TRUE(vp::range_step(5.0, 1.0, 1.0).empty());
  EXPECT_EQ(vp::range_step(1.0, 1.0, 1.0), std::vector<double>{1.0});
  // Each value is the previous plus the step (0.1 accumulates as double addition does).
  const auto tenths = vp::range_step(0.0, 1.0, 0.1);
  ASSERT_EQ(tenths.size(), 11u);
  double v = 0.0;
  for (std::size_t i = 0; i < tenths.size(); ++i, v += 0.1) EXPECT_EQ(tenths[i], v);
}

TEST(OperationalScales, RangeStepEndsOnAStepThatCannotAdvance) {
  // A zero, negative, NaN or vanishing step would repeat the first value for ever.
  EXPECT_EQ(vp::range_step(1.0, 5.0, 0.0), std::vector<double>{1.0});
  EXPECT_EQ(vp::range_step(1.0, 5.0, -1.0), std::vector<double>{1.0});
  EXPECT_EQ(vp::range_step(1.0, 5.0, std::nan("")), std::vector<double>{1.0});
  // At 1e20, adding 1.0 leaves the double unchanged, so the step cannot advance and only the start
  // is kept.
  EXPECT_EQ(vp::range_step(1e20, 2e20, 1.0), std::vector<double>{1e20});
  // A NaN start gives no values at all, unlike a bad step, which keeps the start.
  EXPECT_TRUE(vp::range_step(std::nan(""), 5.0, 1.0).empty());
}

}  // namespace
