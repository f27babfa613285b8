// Palettes, presets and palette builders. Sample colours were worked out independently of
// this code from the stop lists (linear channels, halves away from zero).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora_render/canvas/colormaps.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

using P = WeatherPalette;
// Quiet NaN used to probe how palette scales, dewpoint colours, crops and level ranges treat a
// non-number; it never equals itself, so checks on it use std::isnan or the expected output
// instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every expected colour below is written as hex text and parsed through Rgba::from_hex, so a
// parsing change shows up as colour mismatches across all these tests.
Rgba hex(std::string_view text) { return Rgba::from_hex(text); }

struct Sample {
  std::size_t index;
  std::string_view colour;
};

// One palette's expected length plus a few spot colours by index; an empty samples list checks
// only the length and the alpha rule.
struct PaletteCase {
  WeatherPalette palette;
  std::size_t length;
  std::vector<Sample> samples;
};

// Checks each palette's size, sampled colours and opacity, and a few exact relations between
// palettes.
TEST(WeatherPalette, LengthsAndSampleColours) {
  const PaletteCase cases[] = {
      // composite: white to grey over ten, then slate blue; the tenth colour is the grey stop
      {P::Cape,
       80,
       {{0, "#ffffff"}, {1, "#eeeeee"}, {9, "#696969"}, {10, "#37536a"}, {45, "#ac59be"}, {79, "#bc9195"}}},
      {P::ThreeCape, 100, {{60, "#893d48"}, {75, "#9d5d66"}, {99, "#bc9195"}}},
      {P::Ehi, 160, {{20, "#e9dd96"}, {33, "#e49231"}, {159, "#bc9195"}}},
      {P::Srh, 100, {{60, "#893d48"}, {99, "#bc9195"}}},
      {P::Stp, 100, {{60, "#893d48"}, {99, "#bc9195"}}},
      // forty greys from white to dim grey before the slate blue
      {P::LapseRate, 80, {{0, "#ffffff"}, {17, "#bebebe"}, {39, "#696969"}, {40, "#37536a"}, {79, "#da99e7"}}},
      {P::Uh, 80, {{30, "#dc4110"}, {40, "#73088a"}, {55, "#c47ad3"}, {79, "#b2445a"}}},
      {P::EcapeRatio, 11, {{0, "#7f1d1d"}, {5, "#facc15"}, {10, "#15803d"}}},
      {P::MlMetric, 70, {{25, "#e5a044"}, {69, "#bc9195"}}},
      {P::Reflectivity, 27, {{0, "#ffffff"}, {12, "#fdf273"}, {26, "#e8e8e8"}}},
      {P::Winds, 60, {{0, "#ffffff"}, {5, "#87ccf9"}, {31, "#ce0c2e"}, {59, "#a05a0a"}}},
      {P::Temperature, 180, {{0, "#2b5d7e"}, {10, "#75a8b0"}, {77, "#b6c8e1"}, {179, "#454844"}}},
      // dewpoint colours at -39.5, 20.5, 45.5 and 89.5 F
      {P::Dewpoint, 130, {{0, "#7c7664"}, {60, "#aaa48f"}, {85, "#cde3c2"}, {129, "#73527b"}}},
      {P::Rh,
       100,
       {{0, "#a5734d"},
        {13, "#4a4138"},
        {39, "#ddd1c3"},
        {40, "#c8d7c0"},
        {66, "#5e8c73"},
        {89, "#004a2f"},
        {90, "#004123"},
        {99, "#28588c"}}},
      {P::RelVort, 100, {{0, "#323232"}, {42, "#fee9a4"}, {99, "#91fffd"}}},
      {P::Diverging, 9, {{0, "#0b3c5d"}, {4, "#f7f7f7"}, {8, "#8f2d1f"}}},
      {P::SimIr,
       130,
       {{0, "#7f017f"},
        {9, "#e36fbe"},
        {10, "#ffffff"},
        {33, "#fd5702"},
        {69, "#0ff6ef"},
        {70, "#ffffff"},
        {100, "#7d7d7d"},
        {129, "#000000"}}},
      {P::GeopotAnomaly, 100, {{0, "#c9f2fc"}, {50, "#fffbf7"}, {99, "#ddd5cf"}}},
      // one white, nine greys, then the colour runs
      {P::Precip,
       1500,
       {{0, "#ffffff"},
        {1, "#dcdcdc"},
        {5, "#aeaeae"},
        {9, "#818181"},
        {10, "#b8f0c1"},
        {123, "#c49dd3"},
        {777, "#a47f4d"},
        {1499, "#542f17"}}},
      {P::ShadedOverlay, 2, {}},
  };
  // The table must hold exactly kWeatherPaletteCount rows, so a palette added without a row here
  // fails instead of going untested.
  ASSERT_EQ(std::size(cases), kWeatherPaletteCount);
  for (const PaletteCase& c : cases) {
    const auto colours = weather_palette(c.palette);
    const int id = static_cast<int>(c.palette);
    // ASSERT rather than EXPECT: a short palette would make colours[s.index] below read past the
    // end.
    ASSERT_EQ(colours.size(), c.length) << "palette " << id;
    for (const Sample& s : c.samples) {
      EXPECT_EQ(colours[s.index], hex(s.colour)) << "palette " << id << " [" << s.index << "]";
    }
    // Only the shaded overlay has transparency.
    const bool opaque = std::all_of(colours.begin(), colours.end(), [](Rgba x) { return x.a == 255; });
    // Every palette but ShadedOverlay must be fully opaque (alpha 255), and ShadedOverlay must
    // hold at least one colour that is not.
    EXPECT_EQ(opaque, c.palette != P::ShadedOverlay) << "palette " << id;
  }
  // The overlay is exactly two colours, transparent black and black at alpha 96.
  EXPECT_EQ(weather_palette(P::ShadedOverlay), (std::vector<Rgba>{{0, 0, 0, 0}, {0, 0, 0, 96}}));
  // Srh and Stp share ThreeCape's colours, which is why their rows above sample the same indices
  // 60 and 99.
  EXPECT_EQ(weather_palette(P::Srh), weather_palette(P::ThreeCape));
  EXPECT_EQ(weather_palette(P::Stp), weather_palette(P::ThreeCape));
  // A palette value cast from 20 gives an empty list rather than any colours.
  EXPECT_TRUE(weather_palette(static_cast<WeatherPalette>(20)).empty());
}

// build_composite joins seven segments, taking as many colours from each as its count says, in
// segment order; {0, 1, 0, 2, 0, 0, 0} gives one colour of the second segment, then two of the
// fourth.
TEST(WeatherPalette, CompositeSegments) {
  struct Case {
    CompositeCounts counts;
    std::vector<Rgba> want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, {}},
      {{1, 0, 0, 0, 0, 0, 0}, {hex("#ffffff")}},  // a count of 1 is the segment's first stop
      {{0, 0, 0, 0, 0, 0, 2}, {hex("#893d48"), hex("#bc9195")}},
      {{0, 1, 0, 2, 0, 0, 0}, {hex("#37536a"), hex("#dc4110"), hex("#8b0950")}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_composite(c.counts), c.want);
}

// palette_scale keeps the levels exactly as passed (unsorted 5 before 1, NaN kept) and copies the
// palette, extend mode and threshold unchanged; a nullopt threshold stays empty.
TEST(WeatherPalette, PaletteScaleKeepsLevelsAsGiven) {
  const std::vector<double> levels{5.0, 1.0, kNaN};
  const DiscreteColorScale s = palette_scale(levels, P::Diverging, ExtendMode::Min, 250.0);
  ASSERT_EQ(s.levels.size(), 3u);
  EXPECT_EQ(s.levels[0], 5.0);
  EXPECT_EQ(s.levels[1], 1.0);
  EXPECT_TRUE(std::isnan(s.levels[2]));
  EXPECT_EQ(s.colors, weather_palette(P::Diverging));
  EXPECT_EQ(s.extend, ExtendMode::Min);
  EXPECT_EQ(s.threshold, 250.0);
  EXPECT_FALSE(palette_scale(levels, P::Cape, ExtendMode::Max, std::nullopt).threshold.has_value());
}

// dewpoint_threshold_color_f holds the end colours outside its bands (the infinities included),
// blends inside a band and gives opaque black for NaN; at 45 F the green channel is (231 + 224) /
// 2 = 227.5, which rounds away from zero to 228.
TEST(WeatherPalette, DewpointColourOfOneValue) {
  struct Case {
    double f;
    Rgba want;
  };
  const Case cases[] = {
      {-100.0, hex("#6d6758")},  // below the first band
      {-80.0, hex("#6d6758")},
      {0.0, hex("#8f8976")},         // 0 belongs to the upper band
      {45.0, {207, 228, 195, 255}},  // halfway between #e6e7d0 and #b8e0b6
      {50.0, hex("#8bd38a")},
      {119.0, {183, 142, 153, 255}},
      {120.0, hex("#b88f9a")},
      {130.0, hex("#b88f9a")},
      {kNaN, {0, 0, 0, 255}},
      {std::numeric_limits<double>::infinity(), hex("#b88f9a")},
      {-std::numeric_limits<double>::infinity(), hex("#6d6758")},
  };
  for (const Case& c : cases) EXPECT_EQ(dewpoint_threshold_color_f(c.f), c.want) << c.f;
}

// One colour per interval between consecutive Celsius levels, so n levels give n - 1 colours and
// fewer than two give none; {0, 10} takes the colour at its midpoint, 5 C = 41 F.
TEST(WeatherPalette, DewpointColoursForCelsiusLevels) {
  EXPECT_EQ(dewpoint_palette_celsius_for_levels(std::vector<double>{0.0, 10.0}),
            (std::vector<Rgba>{dewpoint_threshold_color_f(41.0)}));
  EXPECT_EQ(dewpoint_threshold_color_f(41.0), hex("#e1e6cd"));
  EXPECT_TRUE(dewpoint_palette_celsius_for_levels(std::vector<double>{10.0}).empty());
  EXPECT_TRUE(dewpoint_palette_celsius_for_levels({}).empty());
  EXPECT_EQ(dewpoint_palette_celsius_for_levels(std::vector<double>{-40.0, 0.0, 20.0}).size(), 2u);
}

// With 19 colours over the uncropped -60 to 120 F span each colour is one stop, 10 F apart, so
// stop k sits at -60 + 10k F; a crop picks colours from the stops it covers.
TEST(WeatherPalette, TemperatureCrops) {
  const std::vector<Rgba> all = temperature_palette_cropped_f(std::nullopt, 19);
  struct Case {
    std::optional<TemperatureCropF> crop;
    std::size_t n;
    std::vector<Rgba> want;
  };
  const std::vector<Rgba> mid = {hex("#a343b3"), hex("#f7f7ff"), hex("#a0b8d6"),
                                 hex("#0f5575"), hex("#6d8c77"), hex("#f8eea2")};  // stops 6 to 11
  const Case cases[] = {
      {TemperatureCropF{-60.0, 120.0}, 19, all},  // every stop
      {TemperatureCropF{0.0, 50.0}, 6, mid},
      {TemperatureCropF{5.0, 9.0}, 3, std::vector<Rgba>(3, hex("#a343b3"))},               // inside one 10 F band
      {TemperatureCropF{200.0, 300.0}, 4, std::vector<Rgba>(4, hex("#454844"))},           // the last stop alone
      {TemperatureCropF{-200.0, -100.0}, 2, std::vector<Rgba>(2, hex("#2b5d7e"))},         // negative: stop 0
      {TemperatureCropF{kNaN, 0.0}, 3, {hex("#2b5d7e"), hex("#a0b8d6"), hex("#a343b3")}},  // NaN: stop 0
      // A crop given high end first reads as the same band (a reversed crop cannot slice).
      {TemperatureCropF{50.0, 0.0}, 6, mid},
      {TemperatureCropF{0.0, 50.0}, 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(temperature_palette_cropped_f(c.crop, c.n), c.want);
  ASSERT_EQ(all.size(), 19u);
  EXPECT_EQ(all[3], all[8]);  // "#a0b8d6" stands at -30 F and at 20 F
  // Uncropped at 180 colours the crop builder reproduces the stored Temperature palette exactly.
  EXPECT_EQ(temperature_palette_cropped_f(std::nullopt, 180), weather_palette(P::Temperature));
  EXPECT_EQ(temperature_palette_cropped_f(TemperatureCropF{0.0, 50.0}, 10)[1], hex("#d2a7dd"));
}

// winds_palette_segments(n) gives n colours; 60 matches the stored Winds palette, 1 is just its
// first stop and 0 is empty.
TEST(WeatherPalette, WindSegments) {
  EXPECT_EQ(winds_palette_segments(60), weather_palette(P::Winds));
  const auto ninety = winds_palette_segments(90);
  ASSERT_EQ(ninety.size(), 90u);
  EXPECT_EQ(ninety[45], hex("#c90329"));
  EXPECT_EQ(winds_palette_segments(1), std::vector<Rgba>{hex("#ffffff")});
  EXPECT_TRUE(winds_palette_segments(0).empty());
}

// concat_ranges lists each range from start by step up to but not including stop, then appends the
// second range without a value already listed; {0, 10, 0.1} gives 100 values and {10, 20.1, 0.5}
// adds 21 (10 to 20), 121 in all.
TEST(LevelRanges, Concatenation) {
  struct Case {
    LevelRange first;
    LevelRange second;
    std::size_t count;
    std::vector<double> want;  // checked when not empty
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{0, 300, 5}, {300, 501, 20}, 71, {}},        // the first range ends at 295
      {{0, 10, 5}, {5, 20, 5}, 4, {0, 5, 10, 15}},  // the shared 5 once
      {{0, 0, 1}, {5, 5, 1}, 0, {}},
      {{0, 10, 0.1}, {10, 20.1, 0.5}, 121, {}},
      {{3, 1, 1}, {1, 3, 1}, 2, {1, 2}},  // an empty first range keeps the second whole
      // Ranges that could never end are empty instead of looping.
      {{0, 10, 0}, {0, 2, 1}, 2, {0, 1}},
      {{0, 10, -1}, {kNaN, 2, 1}, 0, {}},
      {{0, inf, 1}, {0, 2, kNaN}, 0, {}},
      {{0, 2, inf}, {-inf, 2, 1}, 0, {}},
      // A step lost to rounding against the value ends the range after that value.
      {{1e20, 2e20, 1}, {0, 0, 1}, 1, {1e20}},
  };
  for (const Case& c : cases) {
    // A case whose expected list is empty checks only the count, since floating steps such as 0.1
    // make exact values brittle.
    const auto got = concat_ranges(c.first, c.second);
    EXPECT_EQ(got.size(), c.count) << c.first.start << ".." << c.first.stop << " + " << c.second.start;
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
  }
  // 0 to 295 by 5 is 60 values (indices 0 to 59), then 300 to 500 by 20 is 11 more: 71, ending at
  // 500 because 501 is excluded.
  const auto three_cape = concat_ranges({0, 300, 5}, {300, 501, 20});
  EXPECT_EQ(three_cape[59], 295.0);
  EXPECT_EQ(three_cape[60], 300.0);
  EXPECT_EQ(three_cape.back(), 500.0);
}

struct PresetCase {
  WeatherPreset preset;
  std::size_t count;
  double first;
  double last;
  WeatherPalette palette;
  ExtendMode extend;
  // When set, only this many leading palette colours are expected, as with Cin's five.
  std::size_t first_colors = 0;  // only the palette's first colours (0: all)
};

// Checks each preset's level count, ends, sort order, colours, extend mode and missing threshold
// against one table row.
TEST(WeatherPresetScale, LevelsColoursAndExtend) {
  using WP = WeatherPreset;
  using E = ExtendMode;
  const PresetCase cases[] = {
      {WP::Cape, 81, 0, 8000, P::Cape, E::Max},
      {WP::ThreeCape, 71, 0, 500, P::ThreeCape, E::Max},
      {WP::Cin, 13, -300, 0, P::Diverging, E::Min, 5},
      {WP::Lcl, 21, 0, 4000, P::Cape, E::Max},
      {WP::Lfc, 11, 0, 5000, P::Cape, E::Max},
      {WP::El, 16, 0, 15000, P::Cape, E::Max},
      {WP::Srh, 101, 0, 1000, P::Srh, E::Max},
      {WP::Stp, 121, 0, 20, P::Stp, E::Max},
      {WP::Scp, 60, 0, 29.5, P::Cape, E::Max},
      {WP::Ehi, 111, 0, 20, P::Ehi, E::Max},
      {WP::EcapeCapeRatio, 23, 0, 1.1, P::EcapeRatio, E::Max},
      {WP::Uh, 61, 0, 400, P::Uh, E::Max},
      {WP::LapseRate, 71, 3, 10, P::LapseRate, E::Both},
  };
  // The table must cover all kWeatherPresetCount presets so a new preset cannot go unchecked.
  ASSERT_EQ(std::size(cases), kWeatherPresetCount);
  for (const PresetCase& c : cases) {
    const DiscreteColorScale s = scale(c.preset);
    const int id = static_cast<int>(c.preset);
    ASSERT_EQ(s.levels.size(), c.count) << "preset " << id;
    EXPECT_EQ(s.levels.front(), c.first) << "preset " << id;
    // A tolerance scaled by the last level, since summed fractional steps drift in the last bits.
    EXPECT_NEAR(s.levels.back(), c.last, 1e-9 * std::max(1.0, c.last)) << "preset " << id;
    EXPECT_TRUE(std::is_sorted(s.levels.begin(), s.levels.end())) << "preset " << id;
    std::vector<Rgba> colours = weather_palette(c.palette);
    if (c.first_colors > 0) colours.resize(c.first_colors);
    EXPECT_EQ(s.colors, colours) << "preset " << id;
    EXPECT_EQ(s.extend, c.extend) << "preset " << id;
    EXPECT_FALSE(s.threshold.has_value()) << "preset " << id;
  }
  // Levels are accumulated, not multiplied.
  EXPECT_EQ(scale(WP::EcapeCapeRatio).levels[3], 0.15000000000000002);
  // The 71 lapse-rate levels from 3 by 0.1 drift to just under 10, within 1e-9, without any extra
  // level past it.
  const double lapse_last = scale(WP::LapseRate).levels.back();
  EXPECT_LT(lapse_last, 10.0);
  EXPECT_GT(lapse_last, 10.0 - 1e-9);
}

// Derived presets: the lifted index uses the Diverging colours reversed, so its first colour is
// Diverging's last, #8f2d1f.
TEST(WeatherPresetScale, DerivedPresets) {
  using DP = DerivedScalePreset;
  struct Case {
    DP preset;
    std::size_t count;
    double first;
    double last;
    std::vector<Rgba> colours;
    ExtendMode extend;
  };
  std::vector<Rgba> reversed = weather_palette(P::Diverging);
  std::reverse(reversed.begin(), reversed.end());
  // Steps of 2 and 5 are exact in binary, so these ends are compared with EXPECT_EQ, not a
  // tolerance.
  const Case cases[] = {
      {DP::LiftedIndex, 13, -12, 12, reversed, ExtendMode::Both},
      {DP::TemperatureAdvection, 13, -12, 12, weather_palette(P::Diverging), ExtendMode::Both},
      {DP::BulkShear, 13, 0, 60, winds_palette_segments(60), ExtendMode::Max},
      {DP::ApparentTemperature, 16, -30, 45, temperature_palette_cropped_f(std::nullopt, 180), ExtendMode::Both},
  };
  // The table must cover all kDerivedScalePresetCount derived presets.
  ASSERT_EQ(std::size(cases), kDerivedScalePresetCount);
  for (const Case& c : cases) {
    const DiscreteColorScale s = scale(c.preset);
    const int id = static_cast<int>(c.preset);
    ASSERT_EQ(s.levels.size(), c.count) << "derived " << id;
    EXPECT_EQ(s.levels.front(), c.first) << "derived " << id;
    EXPECT_EQ(s.levels.back(), c.last) << "derived " << id;
    EXPECT_EQ(s.colors, c.colours) << "derived " << id;
    EXPECT_EQ(s.extend, c.extend) << "derived " << id;
    EXPECT_FALSE(s.threshold.has_value()) << "derived " << id;
  }
  EXPECT_EQ(scale(DP::LiftedIndex).colors.front(), hex("#8f2d1f"));
}

}  // namespace
}  // namespace velmora_render
