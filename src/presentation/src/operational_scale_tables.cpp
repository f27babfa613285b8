// The constant tables of the operational colour scales (operational_scale_tables.hpp).
//
// Level sets are written start..stop by step and expanded by range_step (value <= stop + 1e-9),
// so a stop past the last wanted level (71, 101, 10.5 ...) is how an inclusive end is written.
// Units: temperature and dewpoint in degrees C (the 2 m dewpoint in degrees F), wind in knots,
// pressure in hPa, heights in dam, reflectivity in dBZ, updraft helicity in m^2/s^2,
// relative humidity and probability in percent, visibility in miles, brightness temperature
// in K, lightning in flashes per km^2 per 5 minutes, vorticity in 1e-5/s.

#include "operational_scale_tables.hpp"
#include "velmora_core/enum_rows.hpp"

namespace velmora_presentation::scale_tables {

using velmora_render::ExtendMode;
using velmora_render::WeatherPalette;
using K = LevelKey::Kind;

bool level_matches(const LevelKey& key, const velmora_core::VerticalSelector& level) noexcept {
  using VK = velmora_core::VerticalSelector::Kind;
  switch (key.kind) {
    case K::AboveGroundM: return level.kind() == VK::HeightAboveGroundMeters && level.value() == key.value;
    case K::IsobaricHpa: return level.kind() == VK::IsobaricHpa && level.value() == key.value;
    case K::LayerAboveGroundM:
      return level.kind() == VK::HeightAboveGroundLayerMeters && level.bottom_m() == key.value &&
             level.top_m() == key.value2;
    case K::Any: return true;
  }
  return false;
}

namespace {
constexpr LevelKey agl(std::uint16_t m) { return {K::AboveGroundM, m, 0}; }
constexpr LevelKey hpa(std::uint16_t p) { return {K::IsobaricHpa, p, 0}; }
constexpr LevelKey any_level() { return {K::Any, 0, 0}; }
}  // namespace

// Row makers (every member written, so no row leaves one to chance).
constexpr FamilyRow palette_row(std::uint8_t family, Range range, WeatherPalette palette,
                                ExtendMode extend = ExtendMode::Both, std::optional<double> threshold = std::nullopt) {
  return {family, FillRule::PaletteRange, range, Range{}, palette, extend, threshold};
}
constexpr FamilyRow rule_row(std::uint8_t family, FillRule rule) {
  return {family, rule, Range{}, Range{}, WeatherPalette::Temperature, ExtendMode::Both, std::nullopt};
}
// Reflectivity: 10..70 dBZ by 5 with the fixed colours, nothing below 10.
constexpr FamilyRow reflectivity_row(std::uint8_t family) {
  return {family,  FillRule::Reflectivity,       Range{10.0, 70.0, 5.0},
          Range{}, WeatherPalette::Reflectivity, ExtendMode::Max,
          10.0};
}

// One row per family value; row 0 (and 1, and every value above 20) is the fallback.
constexpr std::array<FamilyRow, kFamilyRowCount> kFamilyRowsData = {{
    // 0, 1: fallback, -50..5 by 1 (56 levels) in the temperature palette.
    palette_row(0, {-50.0, 5.0, 1.0}, WeatherPalette::Temperature),
    palette_row(1, {-50.0, 5.0, 1.0}, WeatherPalette::Temperature),
    reflectivity_row(2),
    // 3 Updraft helicity: 0..200 by 5, then 200..400 by 10 (200 twice), nothing below 0.
    {3, FillRule::UpdraftHelicity, Range{0.0, 200.0, 5.0}, Range{200.0, 401.0, 10.0}, WeatherPalette::Uh,
     ExtendMode::Both, 0.0},
    rule_row(4, FillRule::Temperature),
    rule_row(5, FillRule::Dewpoint),
    // 6 Relative humidity, 7 Probability: 0..101 by 1 (102 levels).
    palette_row(6, {0.0, 101.0, 1.0}, WeatherPalette::Rh),
    palette_row(7, {0.0, 101.0, 1.0}, WeatherPalette::Rh),
    rule_row(8, FillRule::WindSpeed),
    rule_row(9, FillRule::HeightWinds),
    // 10 MSLP: 960..1044 hPa by 2 in the winds palette.
    palette_row(10, {960.0, 1045.0, 2.0}, WeatherPalette::Winds),
    rule_row(11, FillRule::WindSpeed),
    rule_row(12, FillRule::CloudCover),
    rule_row(13, FillRule::PrecipitableWater),
    rule_row(14, FillRule::Precipitation),
    rule_row(15, FillRule::PrecipitationType),
    // 16 Visibility: 0..10.5 miles by 0.5 (22 levels), strongest at 0 and lightest from 10 mi.
    {16, FillRule::Visibility, Range{0.0, 10.5, 0.5}, Range{}, WeatherPalette::Temperature, ExtendMode::Both,
     std::nullopt},
    // 17 Low-level reflectivity: as 2.
    reflectivity_row(17),
    // 18 Simulated IR: 170..320 K by 2 (76 levels).
    palette_row(18, {170.0, 321.0, 2.0}, WeatherPalette::SimIr),
    // 19 Lightning: 0..20.5 by 0.5 (42 levels), nothing below 0.5.
    palette_row(19, {0.0, 20.5, 0.5}, WeatherPalette::Uh, ExtendMode::Max, 0.5),
    // 20 Vorticity: -40..60 by 1 (101 levels).
    palette_row(20, {-40.0, 60.1, 1.0}, WeatherPalette::RelVort),
}};

static_assert(velmora_core::rows_follow_enum(kFamilyRowsData, &FamilyRow::family),
              "kFamilyRows must be indexed by the family value");
const std::array<FamilyRow, kFamilyRowCount> kFamilyRows = kFamilyRowsData;

// First matching row; the last row takes every other level.
const std::array<TemperatureRow, 8> kTemperatureRows = {{
    {agl(2), {-60.0, 120.0, 1.0}, -60.0, 120.0},
    {hpa(200), {-70.0, -29.0, 1.0}, -40.0, 70.0},
    {hpa(250), {-70.0, -29.0, 1.0}, -40.0, 70.0},
    {hpa(300), {-70.0, -29.0, 1.0}, -40.0, 70.0},
    {hpa(500), {-50.0, 6.0, 1.0}, -40.0, 70.0},
    {hpa(700), {-40.0, 26.0, 1.0}, -40.0, 90.0},
    {hpa(850), {-40.0, 40.0, 5.0}, -40.0, 110.0},
    {any_level(), {-50.0, 50.5, 0.5}, -40.0, 120.0},
}};

const std::array<WindSpeedRow, 8> kWindSpeedRows = {{
    {agl(10), {10.0, 60.0, 5.0}, 10.0},
    {hpa(200), {50.0, 170.0, 5.0}, 50.0},
    {hpa(250), {50.0, 170.0, 5.0}, 50.0},
    {hpa(500), {20.0, 140.0, 5.0}, 20.0},
    {hpa(700), {20.0, 80.0, 5.0}, 20.0},
    {hpa(850), {20.0, 80.0, 5.0}, 20.0},
    {hpa(925), {20.0, 80.0, 5.0}, 20.0},
    {any_level(), {10.0, 80.0, 5.0}, 10.0},  // 300 hPa included
}};

const std::array<HeightWindsRow, 8> kHeightWindsRows = {{
    {hpa(200), {50.0, 170.0, 5.0}, 120, 50.0},
    {hpa(250), {50.0, 170.0, 5.0}, 120, 50.0},
    {hpa(300), {20.0, 160.0, 5.0}, 100, 20.0},
    {hpa(500), {20.0, 140.0, 5.0}, 100, 20.0},
    {hpa(700), {20.0, 80.0, 5.0}, 70, 20.0},
    {hpa(850), {20.0, 80.0, 5.0}, 70, 20.0},
    {hpa(925), {20.0, 80.0, 5.0}, 70, 20.0},
    {any_level(), {10.0, 71.0, 1.0}, 60, 10.0},  // other levels, or not isobaric
}};

const std::array<const char*, 2> kWindScaleSlugs = {"mslp_10m_winds", "gefs_avg_mslp_10m_winds"};

const std::array<double, 10> kColumnSmokeLevels = {0, 1, 2, 5, 10, 20, 40, 80, 160, 320};
const std::array<double, 10> kSmokeMassLevels = {0, 5, 10, 20, 35, 55, 100, 150, 250, 500};

// Lowest band first.
const std::array<std::uint32_t, 12> kReflectivityColors = {
    0xf2f6fc, 0x96b7e8, 0x3769c3, 0x145e85, 0x2d7e4c, 0x84a950,
    0xf6e252, 0xed8f2a, 0xd3201c, 0x930515, 0x84229d, 0xb2b2b2,
};
// Cloud cover darkens with cover: nine even steps from a pale blue-grey at 10-20 % to a slate
// at 90-100 %, each darker than the one before.
const std::array<std::uint32_t, 9> kCloudCoverColors = {
    0xf2f4f7, 0xdfe2e7, 0xccd0d6, 0xb9bec6, 0xa6acb5, 0x939ba5, 0x808994, 0x6d7784, 0x5a6573,
};
const std::array<std::uint32_t, 10> kSmokeColors = {
    0xe6f3ff, 0x87ceeb, 0x90ee90, 0xffff00, 0xffa500, 0xff4500, 0xff0000, 0x800080, 0x5c00a8, 0x400080,
};
const std::array<std::uint32_t, 11> kPrecipitableWaterColors = {
    0x46372c, 0x766c5e, 0xd5d3bd, 0xb7e0af, 0x69bf69, 0x208943, 0x106f65, 0x277c9e, 0x3f5fa8, 0x744aa5, 0xbf7fb1,
};
const std::array<std::uint32_t, 2> kPrecipitationTypeColors = {0xf2f2f2, 0xd82222};
// Visibility reads like the flight categories: a deep plum below 1 mi, red at 1-3 mi, orange at
// 3-5 mi, sand to cream at 5-10 mi and a near-white at 10 mi and beyond, one colour per half
// mile, each lighter than the one before (so restricted visibility is the strong colour and
// unrestricted air the faint one).
const std::array<std::uint32_t, 21> kVisibilityColors = {
    0x4d0a3a, 0x721039, 0x8c1538, 0xab2532, 0xc4302b, 0xd54d2c, 0xe4602c, 0xe87732, 0xec8937, 0xf0983c, 0xf4a640,
    0xf5b45b, 0xf7c16e, 0xf8cd7e, 0xf9d88c, 0xfadea1, 0xfbe4b3, 0xfbeac4, 0xfcefd2, 0xfcf4e4, 0xfbf9f4,
};

const std::array<double, 10> kCloudCoverLevels = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
const std::array<double, 3> kPrecipitationTypeLevels = {0.0, 0.5, 1.0};
const std::array<double, 26> kQpfInchesLevels = {
    0.01, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,  1.2,
    1.4,  1.6,  1.8, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0, 6.0, 8.0, 10.0, 15.0,
};

// First matching row; the last row takes every other field.
const std::array<ContourRow, 10> kContourRows = {{
    // Isobars every 2 hPa (Pa to hPa), with highs and lows marked.
    {velmora_core::CanonicalField::PressureReducedToMeanSeaLevel,
     any_level(),
     0.01f,
     {960.0, 1044.0, 2.0},
     255,
     true,
     true,
     true},
    // Heights every 6 dam (m to dam) about each level's typical range.
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(200), 0.1f, {1020.0, 1321.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(250), 0.1f, {900.0, 1201.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(300), 0.1f, {700.0, 1101.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(500), 0.1f, {450.0, 651.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(700), 0.1f, {100.0, 401.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, hpa(850), 0.1f, {0.0, 201.0, 6.0}, 220, true, false, true},
    {velmora_core::CanonicalField::GeopotentialHeight, any_level(), 0.1f, {0.0, 200.0, 10.0}, 255, true, false, true},
    // 2-5 km updraft helicity: the single 75 m^2/s^2 outline.
    {velmora_core::CanonicalField::UpdraftHelicity,
     {K::LayerAboveGroundM, 2000, 5000},
     1.0f,
     {75.0, 75.0, 1.0},
     255,
     false,
     false,
     false},
    {std::nullopt, any_level(), 1.0f, {0.0, 200.0, 10.0}, 255, true, false, true},
}};

}  // namespace velmora_presentation::scale_tables
