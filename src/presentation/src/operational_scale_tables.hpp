#pragma once
// The constant tables of the operational colour scales (operational_scales.hpp): level sets
// per family and level, the fixed colour lists and the isopleth table. Data only; the rules
// that read them are in operational_scales.cpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "velmora_core/selectors.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_presentation::scale_tables {

// start..stop by step, as range_step reads it.
struct Range {
  double start = 0.0;
  double stop = 0.0;
  double step = 1.0;
};

// The level a row applies to: a height above ground, an isobaric level, a layer above ground
// or, for the last row of a table, any level.
struct LevelKey {
  enum class Kind : std::uint8_t { AboveGroundM, IsobaricHpa, LayerAboveGroundM, Any };
  Kind kind = Kind::Any;
  std::uint16_t value = 0;   // metres or hPa; the layer's bottom
  std::uint16_t value2 = 0;  // the layer's top
};

// True when the selector's level is the key's (Any matches every level).
bool level_matches(const LevelKey& key, const velmora_core::VerticalSelector& level) noexcept;

// How a family's fill scale is made.
enum class FillRule : std::uint8_t {
  PaletteRange,       // the row's range, palette, extend and threshold
  Reflectivity,       // the row's range with the 12 reflectivity colours
  UpdraftHelicity,    // the row's range followed by the second range, palette Uh
  Temperature,        // kTemperatureRows by level
  Dewpoint,           // dewpoint_scale_for_selector
  WindSpeed,          // kWindSpeedRows by level, winds(90)
  HeightWinds,        // kHeightWindsRows by level
  CloudCover,         // cloud_cover_scale
  PrecipitableWater,  // precipitable_water_inches_scale
  Precipitation,      // qpf_inches_scale
  PrecipitationType,  // the two categorical colours
  Visibility,         // the row's range with the 21 visibility colours
};

// One row per scale-family value 0..20; values above 20 take row 0 (the fallback).
struct FamilyRow {
  std::uint8_t family = 0;
  FillRule rule = FillRule::PaletteRange;
  Range range;
  Range second_range;  // UpdraftHelicity only
  velmora_render::WeatherPalette palette = velmora_render::WeatherPalette::Temperature;
  velmora_render::ExtendMode extend = velmora_render::ExtendMode::Both;
  std::optional<double> threshold;
};
inline constexpr std::size_t kFamilyRowCount = 21;
extern const std::array<FamilyRow, kFamilyRowCount> kFamilyRows;

// Temperature by level: the range and the temperature palette's crop in degrees F.
struct TemperatureRow {
  LevelKey level;
  Range range;
  double crop_low_f = 0.0;
  double crop_high_f = 0.0;
};
extern const std::array<TemperatureRow, 8> kTemperatureRows;

// Wind speed and gust by level: the range and threshold (colours winds(90), extend Max).
struct WindSpeedRow {
  LevelKey level;
  Range range;
  double threshold = 0.0;
};
inline constexpr std::size_t kWindSpeedColorCount = 90;
extern const std::array<WindSpeedRow, 8> kWindSpeedRows;

// Height-and-wind maps by level: the wind-speed range, the winds palette's colour count and
// the threshold (extend Both).
struct HeightWindsRow {
  LevelKey level;
  Range range;
  std::size_t colors = 0;
  double threshold = 0.0;
};
extern const std::array<HeightWindsRow, 8> kHeightWindsRows;

// The two slugs drawn with the 10 m wind scale whatever their family, and that scale.
extern const std::array<const char*, 2> kWindScaleSlugs;
inline constexpr Range kMslpWindsRange{10.0, 60.0, 5.0};
inline constexpr std::size_t kMslpWindsColorCount = 60;
inline constexpr double kMslpWindsThreshold = 10.0;

// Smoke: column-integrated smoke (mg/m^2) and near-surface smoke (ug/m^3) levels.
extern const std::array<double, 10> kColumnSmokeLevels;
inline constexpr double kColumnSmokeThreshold = 0.5;
extern const std::array<double, 10> kSmokeMassLevels;
inline constexpr double kSmokeMassThreshold = 1.0;

// Colour lists as 0xRRGGBB words (opaque).
extern const std::array<std::uint32_t, 12> kReflectivityColors;
extern const std::array<std::uint32_t, 9> kCloudCoverColors;
extern const std::array<std::uint32_t, 10> kSmokeColors;
extern const std::array<std::uint32_t, 11> kPrecipitableWaterColors;
extern const std::array<std::uint32_t, 2> kPrecipitationTypeColors;
extern const std::array<std::uint32_t, 21> kVisibilityColors;

// Fixed level lists.
extern const std::array<double, 10> kCloudCoverLevels;
extern const std::array<double, 3> kPrecipitationTypeLevels;
inline constexpr double kPrecipitationTypeThreshold = 0.5;
extern const std::array<double, 26> kQpfInchesLevels;
inline constexpr double kQpfThreshold = 0.01;
inline constexpr Range kPrecipitableWaterRange{0.25, 3.0, 0.25};
inline constexpr Range kDewpointIsobaricRangeC{-40.0, 31.0, 1.0};
inline constexpr Range kDewpointSurfaceRangeF{-40.0, 91.0, 1.0};

// Isopleths by field and level: the factor applied to the values, the levels, the line's alpha
// (black), value labels, extrema marks and major lines (every 2nd, width 2). Width 1, solid.
struct ContourRow {
  std::optional<velmora_core::CanonicalField> field;  // absent: any field
  LevelKey level;
  float factor = 1.0f;
  Range levels;
  std::uint8_t alpha = 255;
  bool labels = true;
  bool extrema = false;
  bool majors = true;
};
extern const std::array<ContourRow, 10> kContourRows;
inline constexpr std::size_t kMajorEvery = 2;
inline constexpr std::uint32_t kMajorWidth = 2;

}  // namespace velmora_presentation::scale_tables
