// Leveled colour maps: densifying, colour assignment, extend modes and the value lookup.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// kMax serves as the no-minimum setting in the option sets below and, halved, as a density too
// large to exist in ImpossibleSizesFailAtOnce.
constexpr std::size_t kMax = kNoLevelMinimum;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// In the cases below the first value acts as the level density, the second as the fewest levels
// that get densified and the third as the palette factor. kContourOnly turns five levels into 33
// and spreads the palette by 8, while two levels stay as given.
constexpr LeveledColormapOptions kPlain{1, kMax, 1, 1, kMax};     // palette fills
constexpr LeveledColormapOptions kContourOnly{8, 5, 8, 1, kMax};  // contour-only maps

struct DensifyCase {
  std::string name;
  std::vector<double> levels;
  std::size_t density;
  std::size_t min_levels;
  std::vector<double> want;
};

// The result starts with the first level, and each rising pair of neighbours then adds density - 1
// evenly spaced points and its upper level. A pair that does not rise adds nothing, not even its
// upper level. Tracing {0, 10, 5, 20} at density 2 gives 0, then 5 and 10, nothing for 10 to 5,
// then 12.5 and 20. A NaN pair never rises, so {0, NaN, 1} keeps only 0.
TEST(LeveledColormap, DensifyLevels) {
  const DensifyCase cases[] = {
      {"two levels are fewer than five", {0, 10}, 8, 5, {0, 10}},
      {"five levels eight steps", {0, 10, 20, 30, 40}, 8, 5, {}},  // 33 levels, checked below
      {"a falling pair adds nothing and loses its upper level", {0, 10, 5, 20}, 2, 2, {0, 5, 10, 12.5, 20}},
      {"density 1 copies", {0, 10, 5}, 1, 0, {0, 10, 5}},
      {"density 0 copies", {0, 10}, 0, 0, {0, 10}},
      {"one level copies", {3}, 8, 0, {3}},
      {"equal pair adds nothing", {0, 0, 1}, 2, 2, {0, 0.5, 1}},
      {"NaN pair adds nothing", {0, kNaN, 1}, 2, 2, {0}},
  };
  for (const DensifyCase& c : cases) {
    const auto got = densify_levels_with_density(c.levels, c.density, c.min_levels);
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
  const auto dense = densify_levels_with_density(std::vector<double>{0, 10, 20, 30, 40}, 8, 5);
  ASSERT_EQ(dense.size(), 33u);
  // Four intervals at density 8 give 4 x 8 + 1 = 33 levels 1.25 apart. They are compared within
  // rounding, and the last one must also equal 40 exactly.
  for (std::size_t i = 0; i < dense.size(); ++i) EXPECT_DOUBLE_EQ(dense[i], 1.25 * static_cast<double>(i));
  EXPECT_EQ(dense.back(), 40.0);
}

// One lookup to check; an empty want means the value must get no colour at all.
struct Probe {
  double value;
  std::optional<Rgba> want;
};

struct ColormapCase {
  std::string name;
  std::vector<Rgba> palette;
  std::vector<double> levels;
  ExtendMode extend;
  std::optional<double> threshold;
  LeveledColormapOptions options;
  std::size_t want_levels;
  std::vector<Rgba> want_colors;  // checked in full when want_color_count is 0
  // When this is non-zero only the colour count is compared, which suits the 32 interpolated
  // colours of the five-level case.
  std::size_t want_color_count;
  // In these cases Min and Both take the first palette colour as the under colour, and Max and
  // Both take the last one as the over colour.
  std::optional<Rgba> under;
  std::optional<Rgba> over;
  std::vector<Probe> probes;
};

// A value on a level takes the colour of the interval above it. Values at or above the last level
// take the over colour when one is set, otherwise the last interval's colour, even under Min or
// Neither. Values below the first level take the under colour if any. NaN and values below the
// threshold get nothing, so 100 falls inside the first interval yet is blank when the threshold is
// 250.
TEST(LeveledColormap, BuildAndLookUp) {
  const std::vector<Rgba> rgb{kRed, kGreen, kBlue};
  // With factor 8 the two intervals take the first and the middle working colour (alpha 0 and 48)
  // and the over colour takes the last, while factor 1 uses the palette as given. An interval
  // whose colour has alpha 0 answers nothing, as the 0.5 probes show. With three colours over two
  // intervals, blue appears only as the over colour.
  const ColormapCase cases[] = {
      {"three colours over three intervals, Min",
       rgb,
       {0, 1, 2, 3},
       ExtendMode::Min,
       std::nullopt,
       kPlain,
       4,
       rgb,
       0,
       kRed,
       std::nullopt,
       {{-1, kRed}, {0, kRed}, {0.5, kRed}, {1, kGreen}, {2.5, kBlue}, {3, kBlue}, {99, kBlue}, {kNaN, std::nullopt}}},
      {"Neither: nothing below, the last colour at the top",
       rgb,
       {0, 1, 2, 3},
       ExtendMode::Neither,
       std::nullopt,
       kPlain,
       4,
       rgb,
       0,
       std::nullopt,
       std::nullopt,
       {{-0.001, std::nullopt}, {0, kRed}, {3, kBlue}, {1e300, kBlue}}},
      {"three colours over two intervals reach the third only as over colour",
       rgb,
       {0, 1, 2},
       ExtendMode::Max,
       std::nullopt,
       kPlain,
       3,
       {kRed, kGreen},
       0,
       std::nullopt,
       kBlue,
       {{-1, std::nullopt}, {1.5, kGreen}, {2, kBlue}}},
      {"Both with an empty palette paints nothing",
       {},
       {0, 1, 2},
       ExtendMode::Both,
       std::nullopt,
       kPlain,
       3,
       {},
       0,
       std::nullopt,
       std::nullopt,
       {{-1, std::nullopt}, {1, std::nullopt}, {5, std::nullopt}}},
      {"threshold 250",
       {kRed, kBlue},
       {0, 500, 1000},
       ExtendMode::Max,
       250.0,
       kPlain,
       3,
       {kRed, kBlue},
       0,
       std::nullopt,
       kBlue,
       {{100, std::nullopt}, {249.999, std::nullopt}, {250, kRed}, {700, kBlue}}},
      {"two levels are not densified, palette still interpolated",
       {kRed, kBlue},
       {0, 10},
       ExtendMode::Neither,
       std::nullopt,
       kContourOnly,
       2,
       {kRed},
       0,
       std::nullopt,
       std::nullopt,
       {{5, kRed}, {10, kRed}}},
      {"five levels with the contour-only options",
       rgb,
       {0, 10, 20, 30, 40},
       ExtendMode::Both,
       std::nullopt,
       kContourOnly,
       33,
       {},
       32,
       kRed,
       kBlue,
       {{-5, kRed}, {40, kBlue}}},
      // Translucent palettes keep their alpha through the palette interpolation: the nine
      // working colours run from alpha 0 to 96 in steps of 12.
      {"translucent palette, factor 8",
       {{0, 0, 0, 0}, {0, 0, 0, 96}},
       {0, 1, 2},
       ExtendMode::Max,
       std::nullopt,
       {1, kMax, 8, 1, kMax},
       3,
       {{0, 0, 0, 0}, {0, 0, 0, 48}},
       0,
       std::nullopt,
       Rgba{0, 0, 0, 96},
       {{0.5, std::nullopt}, {1.5, Rgba{0, 0, 0, 48}}, {2, Rgba{0, 0, 0, 96}}}},
      {"translucent palette, factor 1",
       {{0, 0, 0, 0}, {0, 0, 0, 96}},
       {0, 1, 2},
       ExtendMode::Neither,
       std::nullopt,
       kPlain,
       3,
       {{0, 0, 0, 0}, {0, 0, 0, 96}},
       0,
       std::nullopt,
       std::nullopt,
       {{0.5, std::nullopt}, {1.5, Rgba{0, 0, 0, 96}}}},
      {"one level paints nothing",
       rgb,
       {5},
       ExtendMode::Both,
       std::nullopt,
       kContourOnly,
       1,
       {},
       0,
       std::nullopt,
       std::nullopt,
       {{5, std::nullopt}, {4, std::nullopt}}},
      {"no levels paint nothing",
       rgb,
       {},
       ExtendMode::Max,
       std::nullopt,
       kPlain,
       0,
       {},
       0,
       std::nullopt,
       std::nullopt,
       {{0, std::nullopt}}},
      // A falling scale: the span is not positive, so every interval takes the first colour;
      // values below the first level are under, values at or above the last take the fill.
      {"reversed levels",
       rgb,
       {10, 0},
       ExtendMode::Neither,
       std::nullopt,
       kPlain,
       2,
       {kRed},
       0,
       std::nullopt,
       std::nullopt,
       {{5, std::nullopt}, {20, kRed}}},
      {"reversed levels densified lose their upper level",
       rgb,
       {10, 0},
       ExtendMode::Both,
       std::nullopt,
       {8, 2, 1, 1, kMax},
       1,
       {},
       0,
       std::nullopt,
       std::nullopt,
       {{20, std::nullopt}}},
      {"zero span takes the first colour",
       rgb,
       {5, 5},
       ExtendMode::Neither,
       std::nullopt,
       kPlain,
       2,
       {kRed},
       0,
       std::nullopt,
       std::nullopt,
       {{5, kRed}, {4, std::nullopt}}},
      {"one colour",
       {kGreen},
       {0, 1, 2, 3},
       ExtendMode::Both,
       std::nullopt,
       kContourOnly,
       4,
       {kGreen, kGreen, kGreen},
       0,
       kGreen,
       kGreen,
       {{-1, kGreen}, {1.5, kGreen}, {9, kGreen}}},
  };
  for (const ColormapCase& c : cases) {
    const LeveledColormap map =
        LeveledColormap::from_palette_with_options(c.palette, c.levels, c.extend, c.threshold, c.options);
    EXPECT_EQ(map.levels.size(), c.want_levels) << c.name;
    // The five-level case yields 32 interpolated colours, so only their count is checked there.
    if (c.want_color_count == 0) {
      EXPECT_EQ(map.colors, c.want_colors) << c.name;
    } else {
      EXPECT_EQ(map.colors.size(), c.want_color_count) << c.name;
    }
    EXPECT_EQ(map.under_color, c.under) << c.name;
    EXPECT_EQ(map.over_color, c.over) << c.name;
    EXPECT_EQ(map.threshold, c.threshold) << c.name;
    for (const Probe& p : c.probes) EXPECT_EQ(map.color_for_value(p.value), p.want) << c.name << " at " << p.value;
  }
}

// The fill is cut eight times finer while the colour bar keeps the preset's own 80 intervals.
struct LookupMapCase {
  std::string name;
  std::vector<double> levels;
  std::optional<double> threshold;
  std::optional<Rgba> under;
  std::optional<Rgba> over;
  std::size_t colours;  // colours in the map (one per interval unless stated otherwise)
};

// The lookup for runs of values answers exactly as color_for_value: evenly and unevenly spaced
// levels, repeated and descending levels, a threshold, the ends with and without extension,
// more or fewer colours than intervals, and values on, between and beyond the levels.
TEST(LeveledColorLookup, AnswersAsColorForValue) {
  // These maps are filled in field by field rather than through from_palette_with_options, so they
  // can hold repeated or descending levels and colour counts that differ from the interval count.
  const std::vector<LookupMapCase> cases = {
      {"even 2-unit steps, both ends extended", {20, 22, 24, 26, 28, 30, 32, 34}, std::nullopt, kBlue, kRed, 7},
      {"uneven steps", {0, 0.1, 0.5, 2, 10, 11, 50, 51, 52, 400}, std::nullopt, std::nullopt, std::nullopt, 9},
      {"repeated levels", {0, 1, 1, 1, 2, 5, 5, 9}, std::nullopt, kGreen, std::nullopt, 7},
      {"descending levels", {10, 8, 9, 3, 1}, std::nullopt, std::nullopt, kRed, 4},
      {"threshold inside the range", {-10, -5, 0, 5, 10, 15}, 2.5, kBlue, kRed, 5},
      {"fewer colours than intervals", {0, 1, 2, 3, 4, 5, 6}, std::nullopt, std::nullopt, std::nullopt, 3},
      {"one interval", {5, 6}, std::nullopt, std::nullopt, std::nullopt, 1},
      {"a single level", {5}, std::nullopt, kBlue, kRed, 1},
      {"no levels", {}, std::nullopt, kBlue, kRed, 1},
      {"no colours", {0, 1, 2}, std::nullopt, kBlue, kRed, 0},
  };
  // Besides NaN, both infinities, huge magnitudes and both signed zeros, two grids are added. One
  // runs from about -27.4 to 27.4 in steps of 0.0137, the other from -20 to 420 in quarter steps,
  // which spans every level used in the cases.
  std::vector<double> values = {
      kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), -1e300, 1e300, 0.0,
      -0.0};
  for (int k = -2000; k <= 2000; ++k) values.push_back(k * 0.0137);
  for (double v = -20; v <= 420; v += 0.25) values.push_back(v);
  for (const LookupMapCase& c : cases) {
    SCOPED_TRACE(c.name);
    LeveledColormap map;
    map.levels = c.levels;
    for (std::size_t i = 0; i < c.colours; ++i)
      map.colors.push_back({static_cast<std::uint8_t>(10 * i), static_cast<std::uint8_t>(i), 7, 255});
    if (c.colours > 1) map.colors[1].a = 0;  // a colour that paints nothing
    map.threshold = c.threshold;
    map.under_color = c.under;
    map.over_color = c.over;
    const LeveledColorLookup lookup(map);
    for (const double v : values) {
      // Each value is also tried one representable step below and above, where a boundary
      // comparison that is off by one would show. ASSERT_EQ ends the whole test at the first
      // disagreement.
      for (const double w : {v, std::nextafter(v, -1e308), std::nextafter(v, 1e308)}) {
        ASSERT_EQ(lookup.color_for_value(w), map.color_for_value(w)) << "value " << w;
      }
    }
    // The grids need not hit a level such as 0.1 exactly, so every level and its two neighbours
    // are tried as well.
    for (const double level : c.levels) {
      for (const double w : {level, std::nextafter(level, -1e308), std::nextafter(level, 1e308)}) {
        ASSERT_EQ(lookup.color_for_value(w), map.color_for_value(w)) << "value " << w;
      }
    }
  }
}

// The preset has 81 levels, so densifying its 80 intervals by 8 gives 80 x 8 + 1 = 641 fill levels
// and 640 fill colours. The colour bar keeps the preset's own levels and one colour per interval.
TEST(LeveledColormap, ColourBarKeepsTheScaleSteps) {
  const DiscreteColorScale cape = scale(WeatherPreset::Cape);
  const LeveledColormap map =
      LeveledColormap::from_palette_with_options(cape.colors, cape.levels, cape.extend, cape.threshold, kContourOnly);
  EXPECT_EQ(map.levels.size(), 641u);
  EXPECT_EQ(map.colors.size(), 640u);
  EXPECT_EQ(map.colorbar_levels, cape.levels);
  EXPECT_EQ(map.colorbar_colors.size(), 80u);
  EXPECT_EQ(map.bar_levels().size(), 81u);
  EXPECT_EQ(map.bar_colors().size(), 80u);
  // Levels in between ascend by 12.5 J/kg; the colours come from the 633-colour working palette.
  EXPECT_EQ(map.levels[1], 12.5);
  EXPECT_EQ(map.colors.front(), cape.colors.front());
  EXPECT_EQ(map.over_color, cape.colors.back());

  // Without colour-bar levels of its own the bar falls back to the fill.
  LeveledColormap bare = map;
  // One bar level and no bar colours are enough for bar_levels and bar_colors to return the fill's
  // 641 levels and 640 colours.
  bare.colorbar_levels = {1.0};
  bare.colorbar_colors.clear();
  EXPECT_EQ(bare.bar_levels().size(), 641u);
  EXPECT_EQ(bare.bar_colors().size(), 640u);
}

// Levels densify as in densify_levels_with_density, so 13 levels become 12 x 2 + 1 = 25 at density
// 2 and 49 at density 4. Whenever the levels change, the colours are spread by a fixed 8
// regardless of density. That turns 9 colours into 8 x 8 + 1 = 65, with each original colour at
// every eighth entry.
TEST(LeveledColormap, DensifyDiscreteScale) {
  const DiscreteColorScale li = scale(DerivedScalePreset::LiftedIndex);
  ASSERT_EQ(li.levels.size(), 13u);
  ASSERT_EQ(li.colors.size(), 9u);

  struct Case {
    std::string name;
    DiscreteColorScale in;
    std::size_t density;
    std::size_t want_levels;
    std::size_t want_colors;
  };
  // Scales are written as threshold, levels, colours and extend mode, in that order.
  DiscreteColorScale single{5.0, {0, 1, 2}, {kGreen}, ExtendMode::Min};
  DiscreteColorScale none{std::nullopt, {0, 1, 2}, {}, ExtendMode::Max};
  DiscreteColorScale with_nan{std::nullopt, {0, kNaN}, {kRed, kBlue}, ExtendMode::Max};
  const Case cases[] = {
      {"density 2 on 13 levels and 9 colours", li, 2, 25, 65},
      {"density 1 is unchanged", li, 1, 13, 9},
      {"density 4 still spreads colours by 8", li, 4, 49, 65},
      {"one colour stays one", single, 2, 5, 1},
      {"no colours stay none", none, 3, 7, 0},
      // A NaN level never equals itself, so the level list counts as changed.
      {"NaN levels count as changed", with_nan, 1, 2, 9},
  };
  for (const Case& c : cases) {
    // With the last argument at 2 even the three-level scales are densified: 3 levels give 5 at
    // density 2 and 7 at density 3.
    const DiscreteColorScale out = densify_discrete_scale(c.in, c.density, 2);
    EXPECT_EQ(out.levels.size(), c.want_levels) << c.name;
    EXPECT_EQ(out.colors.size(), c.want_colors) << c.name;
    EXPECT_EQ(out.extend, c.in.extend) << c.name;
    EXPECT_EQ(out.threshold, c.in.threshold) << c.name;
  }
  // At density 1 the levels stay the same, so the scale comes back equal with its colours
  // unspread.
  EXPECT_EQ(densify_discrete_scale(li, 1, 2), li);
  EXPECT_EQ(densify_discrete_scale(single, 2, 2).colors, std::vector<Rgba>{kGreen});
  const auto spread = densify_discrete_scale(li, 2, 2).colors;
  EXPECT_EQ(spread.front(), li.colors.front());
  EXPECT_EQ(spread[8], li.colors[1]);
  EXPECT_EQ(spread.back(), li.colors.back());
}

// Alpha is spread like the colour channels, so a translucent scale stays translucent.
TEST(LeveledColormap, DensifyDiscreteScaleKeepsAlpha) {
  // Two colours spread by 8 give nine, and alpha climbs from 0 to 96 in steps of 96 / 8 = 12.
  const DiscreteColorScale shade{std::nullopt, {0, 1, 2}, {{0, 0, 0, 0}, {0, 0, 0, 96}}, ExtendMode::Neither};
  const DiscreteColorScale out = densify_discrete_scale(shade, 2, 2);
  ASSERT_EQ(out.colors.size(), 9u);
  for (std::size_t i = 0; i < out.colors.size(); ++i) {
    EXPECT_EQ(out.colors[i], (Rgba{0, 0, 0, static_cast<std::uint8_t>(12 * i)}));
  }
}

// A density or palette factor whose result cannot exist fails at once (the size saturates
// and its reservation throws) instead of wrapping round to a wrong small size or growing
// until memory runs out.
TEST(LeveledColormap, ImpossibleSizesFailAtOnce) {
  const std::vector<double> levels{0, 1, 2};
  const std::vector<Rgba> three{kRed, kGreen, kBlue};
  // Three levels make two intervals, so density kMax asks for 2 x kMax + 1 levels and density kMax
  // / 2 + 1 for just over kMax; each must throw.
  EXPECT_ANY_THROW(densify_levels_with_density(levels, kMax, 0));
  EXPECT_ANY_THROW(densify_levels_with_density(levels, kMax / 2 + 1, 0));
  const LeveledColormapOptions huge_factor{1, kMax, kMax / 2 + 1, 1, kMax};
  // (2^63 + 1) x 2 + 1 would wrap round to 3 colours.
  EXPECT_ANY_THROW(
      LeveledColormap::from_palette_with_options(three, levels, ExtendMode::Neither, std::nullopt, huge_factor));
}

TEST(LeveledColormap, BlankFillPaintsNothing) {
  const LeveledColormap& blank = *BLANK_FILL_COLORMAP;
  EXPECT_EQ(blank.levels, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(blank.colorbar_levels, (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(blank.colors, std::vector<Rgba>(1, Rgba{0, 0, 0, 0}));
  EXPECT_EQ(blank.colorbar_colors, std::vector<Rgba>(1, Rgba{0, 0, 0, 0}));
  EXPECT_FALSE(blank.under_color.has_value());
  EXPECT_FALSE(blank.over_color.has_value());
  EXPECT_FALSE(blank.threshold.has_value());
  // The single interval's colour has alpha 0, so even 0 and 0.5 inside it get nothing. With no
  // under or over colour, the values outside get nothing too.
  for (double v : {-1.0, 0.0, 0.5, 1.0, 2.0}) EXPECT_FALSE(blank.color_for_value(v).has_value()) << v;

  // Built once: every thread sees the same value.
  const LeveledColormap* seen[4] = {};
  std::vector<std::thread> threads;
  // Four threads each record the address they see, and every address must match the one taken on
  // the main thread above.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &*BLANK_FILL_COLORMAP; });
  for (auto& t : threads) t.join();
  for (const LeveledColormap* p : seen) EXPECT_EQ(p, &blank);
  const LeveledColormap copy = *BLANK_FILL_COLORMAP;
  EXPECT_EQ(copy, blank);
}

}  // namespace
}  // namespace velmora_render
