#pragma once
// The maps' built-in colour vocabulary: twenty named palettes, thirteen colour-scale presets
// of the severe-weather and thermodynamic fields, four presets of the derived products, and
// the palette builders other code calls with its own counts and ranges (wind speed,
// temperature, dewpoint). Every function builds fresh values and keeps no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/scale.hpp"

namespace velmora_render {

enum class WeatherPalette : std::uint8_t {
  Cape = 0,
  ThreeCape = 1,
  Ehi = 2,
  Srh = 3,
  Stp = 4,
  LapseRate = 5,
  Uh = 6,
  EcapeRatio = 7,
  MlMetric = 8,
  Reflectivity = 9,
  Winds = 10,
  Temperature = 11,
  Dewpoint = 12,
  Rh = 13,
  RelVort = 14,
  Diverging = 15,
  SimIr = 16,
  GeopotAnomaly = 17,
  Precip = 18,
  ShadedOverlay = 19,
};
inline constexpr std::size_t kWeatherPaletteCount = 20;

enum class WeatherPreset : std::uint8_t {
  Cape = 0,
  ThreeCape = 1,
  Cin = 2,
  Lcl = 3,
  Lfc = 4,
  El = 5,
  Srh = 6,
  Stp = 7,
  Scp = 8,
  Ehi = 9,
  EcapeCapeRatio = 10,
  Uh = 11,
  LapseRate = 12,
};
inline constexpr std::size_t kWeatherPresetCount = 13;

enum class DerivedScalePreset : std::uint8_t {
  LiftedIndex = 0,
  TemperatureAdvection = 1,
  BulkShear = 2,
  ApparentTemperature = 3,
};
inline constexpr std::size_t kDerivedScalePresetCount = 4;

// start, start + step, start + 2 step, ... (each value the previous plus step) while the
// value stays below stop - 1e-9 * step. A step that is not a finite positive number, a
// non-finite start or stop, or a step too small to move the value ends the range there.
struct LevelRange {
  double start = 0.0;
  double stop = 0.0;
  double step = 1.0;
};

// A temperature crop in degrees Fahrenheit.
struct TemperatureCropF {
  double low_f = 0.0;
  double high_f = 0.0;
};

// The palette's colours, in order (an id outside the enumeration gives none).
std::vector<Rgba> weather_palette(WeatherPalette palette);

// The levels as given (not sorted or checked), the palette's colours, extend mode and threshold.
DiscreteColorScale palette_scale(std::span<const double> levels, WeatherPalette palette, ExtendMode extend,
                                 std::optional<double> threshold);

// The preset's levels, colours and extend mode; presets carry no threshold.
DiscreteColorScale scale(WeatherPreset preset);
DiscreteColorScale scale(DerivedScalePreset preset);

// Both ranges, the second appended to the first; the second's first value is dropped when
// both are non-empty and it lies within 1e-9 of the first's last value.
std::vector<double> concat_ranges(const LevelRange& first, const LevelRange& second);

// The 13 wind-speed stops (white, sky blue, slate, pinks and purples, reds, yellows,
// browns) interpolated into n colours.
std::vector<Rgba> winds_palette_segments(std::size_t n);

// The 19 temperature stops, one every 10 F from -60 F to 120 F, interpolated into n colours;
// with a crop only the stops from the crop's low band to its high band. A crop given high
// end first is read in ascending order.
std::vector<Rgba> temperature_palette_cropped_f(std::optional<TemperatureCropF> crop, std::size_t n);

// The dewpoint colour of one value in degrees Fahrenheit: linear inside fixed bands, the end
// colours outside them, opaque black for NaN.
Rgba dewpoint_threshold_color_f(double dewpoint_f);

// One dewpoint colour per pair of neighbouring levels in degrees Celsius, taken at the
// pair's midpoint; fewer than two levels give none.
std::vector<Rgba> dewpoint_palette_celsius_for_levels(std::span<const double> levels_c);

}  // namespace velmora_render
