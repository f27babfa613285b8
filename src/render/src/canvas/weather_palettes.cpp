// The twenty weather palettes as one table of recipes, in WeatherPalette order. A recipe is
// data: composite segment counts, runs of stops each spread over a count of colours, a fixed
// list of colours, or the dewpoint colours of whole-degree intervals. The table states every
// palette's length, and the build checks each recipe against it.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include "canvas/hex_text.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/colormaps.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

using Hex = std::string_view;

// ---- stop lists ---------------------------------------------------------------------------

// Wind speed, calm to violent: also the Winds palette and the bulk-shear preset.
constexpr std::array<Hex, 13> kWindStops = {"#ffffff", "#87cefa", "#6a5acd", "#e696dc", "#c85abe", "#a01496", "#c80028",
                                            "#dc283c", "#f05050", "#faf064", "#dcbe46", "#be8c28", "#a05a0a"};

// One stop every 10 F from -60 F (index 0) to 120 F (index 18); "#a0b8d6" stands at -30 F
// and again at 20 F.
constexpr std::array<Hex, 19> kTemperatureStops = {
    "#2b5d7e", "#75a8b0", "#aee3dc", "#a0b8d6", "#968bc5", "#8243b2", "#a343b3", "#f7f7ff", "#a0b8d6", "#0f5575",
    "#6d8c77", "#f8eea2", "#aa714d", "#5f0000", "#852c40", "#b28f85", "#e7e0da", "#959391", "#454844"};
// Together with kTemperatureSpanF this places a Fahrenheit value along the 19 stops: 180 F over 18
// gaps is 10 F per stop, so 25 F gives (25 + 60) / 180 * 18 = 8.5, which is band 8.
constexpr double kTemperatureFirstStopF = -60.0;
constexpr double kTemperatureSpanF = 180.0;

// The three relative-humidity runs give the dry stops 40 colours, the moist pair 50 and the
// saturated pair 10, which adds up to the Rh row's length of 100.
constexpr std::array<Hex, 5> kRhDry = {"#a5734d", "#382f28", "#6e6559", "#a59b8e", "#ddd1c3"};
constexpr std::array<Hex, 2> kRhMoist = {"#c8d7c0", "#004a2f"};
constexpr std::array<Hex, 2> kRhSaturated = {"#004123", "#28588c"};

// Twenty-one stops are spread over the 100 colours of RelVort, with white at index 8 between the
// greys and the colours.
constexpr std::array<Hex, 21> kRelVortStops = {"#323232", "#4d4d4d", "#707070", "#8A8A8A", "#a1a1a1", "#c0c0c0",
                                               "#d6d6d6", "#e5e5e5", "#ffffff", "#fdd244", "#fea000", "#f16702",
                                               "#da2422", "#ab029b", "#78008f", "#44008b", "#000160", "#244488",
                                               "#4f85b2", "#73cadb", "#91fffd"};

// The simulated-IR runs take 10, 60 and 60 colours, which adds up to the SimIr row's length of
// 130.
constexpr std::array<Hex, 2> kSimIrWarm = {"#7f017f", "#e36fbe"};
constexpr std::array<Hex, 7> kSimIrCold = {"#FFFFFF", "#000000", "#fd0100", "#fcff05", "#03fd03", "#010077", "#0ff6ef"};
constexpr std::array<Hex, 2> kSimIrClear = {"#ffffff", "#000000"};

// Seventeen stops are spread over 100 colours, with white at index 8 in the middle of the list.
constexpr std::array<Hex, 17> kGeopotAnomalyStops = {"#c9f2fc", "#e684f4", "#732164", "#7b2b8d", "#8a41d6", "#253fba",
                                                     "#7089cb", "#c0d5e8", "#ffffff", "#fbcfa1", "#fc984b", "#b83800",
                                                     "#a3241a", "#5e1425", "#42293e", "#557b75", "#ddd5cf"};

// The precipitation runs take 1, 9, 40, 50, 100, 200 and 1100 colours, which adds up to 1500, so
// the browns fill most of the palette.
constexpr std::array<Hex, 2> kPrecipTrace = {"#ffffff", "#ffffff"};
constexpr std::array<Hex, 4> kPrecipGreys = {"#dcdcdc", "#bebebe", "#9e9e9e", "#818181"};
constexpr std::array<Hex, 2> kPrecipGreens = {"#b8f0c1", "#156471"};
constexpr std::array<Hex, 2> kPrecipBlues = {"#164fba", "#d8edf5"};
constexpr std::array<Hex, 2> kPrecipPurples = {"#cfbddd", "#a134b1"};
constexpr std::array<Hex, 2> kPrecipReds = {"#a43c32", "#dd9c98"};
constexpr std::array<Hex, 3> kPrecipBrowns = {"#f6f0a3", "#7e4b26", "#542f17"};

// ---- fixed lists (taken as they are) ----------------------------------------------------

constexpr std::array<Hex, 11> kEcapeRatio = {"#7f1d1d", "#b91c1c", "#dc2626", "#f97316", "#f59e0b", "#facc15",
                                             "#fde047", "#bef264", "#84cc16", "#22c55e", "#15803d"};

// The fifth colour, index 4, is the neutral middle; the CIN preset keeps only the first five
// colours, so it ends on this one.
constexpr std::array<Hex, 9> kDiverging = {"#0b3c5d", "#328cc1", "#74b3ce", "#d9ecf2", "#f7f7f7",
                                           "#f3d9ca", "#e39b7b", "#c75d43", "#8f2d1f"};

// Twenty-seven colours are used one for one, with no interpolation.
constexpr std::array<Hex, 27> kReflectivity = {
    "#ffffff", "#f2f6fc", "#d9e3f4", "#b0c6e6", "#8aa7da", "#648bcb", "#396dc1", "#1350b4", "#0d4f5d",
    "#43736f", "#77987b", "#a8bf8b", "#fdf273", "#f2d45a", "#eeb247", "#e1932d", "#d97517", "#cd5403",
    "#cd0002", "#a10206", "#75030b", "#9e37ab", "#83259d", "#601490", "#818181", "#b3b3b3", "#e8e8e8"};

// Black at 0 and 96 of 255 opacity: the only translucent palette.
constexpr std::array<Rgba, 2> kShadedOverlay = {Rgba{0, 0, 0, 0}, Rgba{0, 0, 0, 96}};

// ---- runs -----------------------------------------------------------------------------------

struct StopRun {
  // The stops that lerp_hex spreads over count colours; palette_table_consistent rejects an empty
  // list.
  std::span<const Hex> stops;
  // How many colours this run adds to the palette; a row's run counts must add up to its length.
  std::size_t count;
};

// The Winds palette always has 60 colours; winds_palette_segments uses the same stops at any
// count.
constexpr std::array<StopRun, 1> kWindsRuns = {{{kWindStops, 60}}};
// Nineteen stops over 180 colours comes to about ten colours per 10 F band.
constexpr std::array<StopRun, 1> kTemperatureRuns = {{{kTemperatureStops, 180}}};
// The runs are appended in this order, so the dry colours come first in the palette.
constexpr std::array<StopRun, 3> kRhRuns = {{{kRhDry, 40}, {kRhMoist, 50}, {kRhSaturated, 10}}};
constexpr std::array<StopRun, 1> kRelVortRuns = {{{kRelVortStops, 100}}};
constexpr std::array<StopRun, 3> kSimIrRuns = {{{kSimIrWarm, 10}, {kSimIrCold, 60}, {kSimIrClear, 60}}};
constexpr std::array<StopRun, 1> kGeopotAnomalyRuns = {{{kGeopotAnomalyStops, 100}}};
constexpr std::array<StopRun, 7> kPrecipRuns = {{{kPrecipTrace, 1},
                                                 {kPrecipGreys, 9},
                                                 {kPrecipGreens, 40},
                                                 {kPrecipBlues, 50},
                                                 {kPrecipPurples, 100},
                                                 {kPrecipReds, 200},
                                                 {kPrecipBrowns, 1100}}};

// ---- the palette table ------------------------------------------------------------------

enum class Recipe : std::uint8_t { Composite, Runs, Fixed, Literal, DewpointIntervals };

// Whole-degree dewpoint intervals: one colour at the middle of each interval from first_f.
struct DewpointIntervals {
  // Lower edge in Fahrenheit of the first whole-degree interval.
  double first_f = 0.0;
  // Number of intervals, and so of colours; recipe_length reports it as the palette length.
  std::size_t intervals = 0;
};

// The build reads only the member its recipe names, and the other spans stay empty.
struct PaletteRow {
  WeatherPalette palette;
  Recipe recipe;
  CompositeCounts composite{};
  std::span<const StopRun> runs{};
  std::span<const Hex> fixed{};
  std::span<const Rgba> literal{};
  DewpointIntervals dewpoint{};
  // The declared length is checked at compile time, and build reserves this much.
  std::size_t length = 0;  // colours the palette holds
};

using P = WeatherPalette;
using R = Recipe;

// Six segments of 10 and one of 40 add up to 100; ThreeCape, Srh and Stp share these counts.
constexpr CompositeCounts kThreeCapeCounts = {10, 10, 10, 10, 10, 10, 40};

// Row i must describe palette i, because weather_palette indexes this array by the enumerator
// value; palette_table_consistent enforces the order at compile time.
constexpr std::array<PaletteRow, kWeatherPaletteCount> kPalettes = {{
    {.palette = P::Cape, .recipe = R::Composite, .composite = {10, 10, 10, 10, 10, 10, 20}, .length = 80},
    {.palette = P::ThreeCape, .recipe = R::Composite, .composite = kThreeCapeCounts, .length = 100},
    {.palette = P::Ehi, .recipe = R::Composite, .composite = {10, 10, 20, 20, 20, 40, 40}, .length = 160},
    {.palette = P::Srh, .recipe = R::Composite, .composite = kThreeCapeCounts, .length = 100},
    {.palette = P::Stp, .recipe = R::Composite, .composite = kThreeCapeCounts, .length = 100},
    // forty greys first, then four short colour segments
    {.palette = P::LapseRate, .recipe = R::Composite, .composite = {40, 10, 10, 10, 10, 0, 0}, .length = 80},
    {.palette = P::Uh, .recipe = R::Composite, .composite = {10, 10, 10, 10, 20, 20, 0}, .length = 80},
    {.palette = P::EcapeRatio, .recipe = R::Fixed, .fixed = kEcapeRatio, .length = 11},
    {.palette = P::MlMetric, .recipe = R::Composite, .composite = {10, 10, 10, 10, 10, 10, 10}, .length = 70},
    {.palette = P::Reflectivity, .recipe = R::Fixed, .fixed = kReflectivity, .length = 27},
    {.palette = P::Winds, .recipe = R::Runs, .runs = kWindsRuns, .length = 60},
    {.palette = P::Temperature, .recipe = R::Runs, .runs = kTemperatureRuns, .length = 180},
    // -40 F to 90 F in whole degrees: 131 levels, 130 intervals
    {.palette = P::Dewpoint, .recipe = R::DewpointIntervals, .dewpoint = {-40.0, 130}, .length = 130},
    {.palette = P::Rh, .recipe = R::Runs, .runs = kRhRuns, .length = 100},
    {.palette = P::RelVort, .recipe = R::Runs, .runs = kRelVortRuns, .length = 100},
    {.palette = P::Diverging, .recipe = R::Fixed, .fixed = kDiverging, .length = 9},
    {.palette = P::SimIr, .recipe = R::Runs, .runs = kSimIrRuns, .length = 130},
    {.palette = P::GeopotAnomaly, .recipe = R::Runs, .runs = kGeopotAnomalyRuns, .length = 100},
    {.palette = P::Precip, .recipe = R::Runs, .runs = kPrecipRuns, .length = 1500},
    {.palette = P::ShadedOverlay, .recipe = R::Literal, .literal = kShadedOverlay, .length = 2},
}};

// Gives the colour count a recipe yields without building it: for example, Cape's segments give 10
// * 6 + 20 = 80.
constexpr std::size_t recipe_length(const PaletteRow& row) {
  std::size_t n = 0;
  switch (row.recipe) {
    case R::Composite:
      for (std::size_t c : row.composite) n += c;
      return n;
    case R::Runs:
      for (const StopRun& run : row.runs) n += run.count;
      return n;
    case R::Fixed: return row.fixed.size();
    case R::Literal: return row.literal.size();
    case R::DewpointIntervals: return row.dewpoint.intervals;
  }
  // This is reached only if the recipe holds a value outside the enumeration.
  return 0;
}

// Runs only at compile time through the static_assert below; a misordered row, a wrong length, or
// a run with no stops stops the build.
constexpr bool palette_table_consistent() {
  for (std::size_t i = 0; i < kPalettes.size(); ++i) {
    const PaletteRow& row = kPalettes[i];
    if (static_cast<std::size_t>(row.palette) != i) return false;
    if (recipe_length(row) != row.length) return false;
    if (!detail::all_hex_colours(row.fixed)) return false;
    for (const StopRun& run : row.runs) {
      if (run.stops.empty() || !detail::all_hex_colours(run.stops)) return false;
    }
  }
  return true;
}
static_assert(palette_table_consistent(),
              "palette table must follow WeatherPalette order, with lengths matching recipes and #rrggbb texts");
// The last enumerator plus one must equal the count, which together with the array size ties the
// table to the whole enumeration.
static_assert(static_cast<std::size_t>(P::ShadedOverlay) + 1 == kWeatherPaletteCount);
static_assert(detail::all_hex_colours(kWindStops) && detail::all_hex_colours(kTemperatureStops));

// Appends one run's colours after those already built, so runs follow one another in table order.
void append(std::vector<Rgba>& out, const std::vector<Rgba>& run) { out.insert(out.end(), run.begin(), run.end()); }

// Composite rows return build_composite's vector directly, so the reservation is used only by the
// other recipes.
std::vector<Rgba> build(const PaletteRow& row) {
  std::vector<Rgba> out;
  out.reserve(row.length);
  switch (row.recipe) {
    case R::Composite: return build_composite(row.composite);
    case R::Runs:
      for (const StopRun& run : row.runs) append(out, lerp_hex(run.stops, run.count));
      break;
    case R::Fixed:
      for (Hex h : row.fixed) out.push_back(Rgba::from_hex(h));
      break;
    case R::Literal: out.assign(row.literal.begin(), row.literal.end()); break;
    // Example: with first_f -40, i = 0 gives a = -40 and a colour at -39.5, and the last of 130
    // intervals, i = 129, gives a = 89 and a colour at 89.5.
    case R::DewpointIntervals:
      for (std::size_t i = 0; i < row.dewpoint.intervals; ++i) {
        // Whole-degree levels: the midpoint of (a, a + 1) is exact.
        const double a = row.dewpoint.first_f + static_cast<double>(i);
        out.push_back(dewpoint_threshold_color_f((a + (a + 1.0)) / 2.0));
      }
      break;
  }
  return out;
}

// Stop index of a crop end: the 10 F band it falls in, 0 for negative values and NaN, at most
// the last stop.
std::size_t temperature_stop_index(double value_f) {
  // With the 19 stops this gives 0 at -60 F and 18 at 120 F, and 25 F gives 8.5.
  const double position =
      (value_f - kTemperatureFirstStopF) / kTemperatureSpanF * static_cast<double>(kTemperatureStops.size() - 1);
  // The floor picks the band containing the value, so 8.5 becomes stop 8.
  const auto index = velmora_core::numeric::saturating_cast<std::size_t>(std::floor(position));
  // Values above 120 F clamp to the last stop, for example 130 F gives 19, which becomes 18.
  return std::min(index, kTemperatureStops.size() - 1);
}

}  // namespace

// Each call builds a fresh vector; an enumerator value beyond the table gives an empty palette.
std::vector<Rgba> weather_palette(WeatherPalette palette) {
  const auto index = static_cast<std::size_t>(palette);
  if (index >= kPalettes.size()) return {};
  return build(kPalettes[index]);
}

// The levels and the full palette are stored as given; nothing matches the colour count to the
// number of level intervals here.
DiscreteColorScale palette_scale(std::span<const double> levels, WeatherPalette palette, ExtendMode extend,
                                 std::optional<double> threshold) {
  DiscreteColorScale scale;
  scale.threshold = threshold;
  scale.levels.assign(levels.begin(), levels.end());
  scale.colors = weather_palette(palette);
  scale.extend = extend;
  return scale;
}

// Unlike the Winds palette, which is fixed at 60 colours, this spreads the same 13 stops over any
// n.
std::vector<Rgba> winds_palette_segments(std::size_t n) { return lerp_hex(kWindStops, n); }

// With no crop, all 19 stops are spread over n colours.
std::vector<Rgba> temperature_palette_cropped_f(std::optional<TemperatureCropF> crop, std::size_t n) {
  if (!crop) return lerp_hex(kTemperatureStops, n);
  std::size_t lo = temperature_stop_index(crop->low_f);
  std::size_t hi = temperature_stop_index(crop->high_f);
  // A crop given high-first still yields the stops in ascending order.
  if (lo > hi) std::swap(lo, hi);
  // Keeps stops lo through hi inclusive: a crop of 0 F to 80 F gives indices 6 and 14, so nine
  // stops are spread over n; equal indices leave one stop.
  return lerp_hex(std::span<const Hex>(kTemperatureStops).subspan(lo, hi - lo + 1), n);
}

}  // namespace velmora_render
