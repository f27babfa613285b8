// The colour-scale presets as tables, in enumeration order: the severe-weather and
// thermodynamic presets and the presets of the derived products. None carries a threshold.
//
// Lifted index and temperature advection take the diverging palette over -12..12 with its
// neutral colour on the interval that starts at 0, so zero reads neutral and weak values light.
//
// Levels are either "a to b step s" (a, then each value the previous plus s, so the usual
// accumulated rounding is part of the list; the count round((b - a) / s) + 1 makes the last
// value the one standing for b even where rounding leaves it just above or below b) or the
// concatenation of two level ranges (concat_ranges). The build checks every row's count.

#include <algorithm>
#include <array>

#include "canvas/level_range_walk.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

// a to b step s.
struct SteppedLevels {
  double start = 0.0;
  double stop = 0.0;
  double step = 1.0;
};

enum class LevelsKind : std::uint8_t { Stepped, Concat };

struct PresetLevels {
  LevelsKind kind = LevelsKind::Stepped;
  SteppedLevels stepped{};
  LevelRange first{};
  LevelRange second{};
};

template <class Id>
struct PresetRow {
  Id preset;
  PresetLevels levels;
  std::size_t level_count;  // checked against the level recipe
  WeatherPalette palette;
  bool reversed;  // palette colours taken last first
  ExtendMode extend;
  std::size_t first_colors = 0;  // only the palette's first colours (0: all of them)
};

constexpr PresetLevels stepped(double start, double stop, double step) {
  return {LevelsKind::Stepped, {start, stop, step}, {}, {}};
}
constexpr PresetLevels concat(LevelRange first, LevelRange second) { return {LevelsKind::Concat, {}, first, second}; }

using WP = WeatherPreset;
using DP = DerivedScalePreset;
using P = WeatherPalette;
using E = ExtendMode;

// Indexed by WeatherPreset.
constexpr std::array<PresetRow<WeatherPreset>, kWeatherPresetCount> kWeatherPresets = {{
    {WP::Cape, stepped(0, 8000, 100), 81, P::Cape, false, E::Max},
    {WP::ThreeCape, concat({0, 300, 5}, {300, 501, 20}), 71, P::ThreeCape, false, E::Max},
    // CIN: the cold half of the diverging palette, deep blue at -300 J/kg fading to the
    // neutral near-white at 0, so weak inhibition reads light and strong inhibition dark.
    {WP::Cin, stepped(-300, 0, 25), 13, P::Diverging, false, E::Min, 5},
    {WP::Lcl, stepped(0, 4000, 200), 21, P::Cape, false, E::Max},
    {WP::Lfc, stepped(0, 5000, 500), 11, P::Cape, false, E::Max},
    {WP::El, stepped(0, 15000, 1000), 16, P::Cape, false, E::Max},
    {WP::Srh, stepped(0, 1000, 10), 101, P::Srh, false, E::Max},
    {WP::Stp, concat({0, 10, 0.1}, {10, 20.1, 0.5}), 121, P::Stp, false, E::Max},
    {WP::Scp, stepped(0, 29.5, 0.5), 60, P::Cape, false, E::Max},
    {WP::Ehi, concat({0, 2, 0.1}, {2, 20.2, 0.2}), 111, P::Ehi, false, E::Max},
    {WP::EcapeCapeRatio, stepped(0, 1.1, 0.05), 23, P::EcapeRatio, false, E::Max},
    {WP::Uh, concat({0, 200, 5}, {200, 401, 10}), 61, P::Uh, false, E::Max},
    {WP::LapseRate, stepped(3.0, 10.0, 0.1), 71, P::LapseRate, false, E::Both},
}};

// Indexed by DerivedScalePreset.
constexpr std::array<PresetRow<DerivedScalePreset>, kDerivedScalePresetCount> kDerivedPresets = {{
    {DP::LiftedIndex, stepped(-12, 12, 2), 13, P::Diverging, true, E::Both},
    {DP::TemperatureAdvection, stepped(-12, 12, 2), 13, P::Diverging, false, E::Both},
    {DP::BulkShear, stepped(0, 60, 5), 13, P::Winds, false, E::Max},
    {DP::ApparentTemperature, stepped(-30, 45, 5), 16, P::Temperature, false, E::Both},
}};

// The values of a to b step s: round((b - a) / s) + 1, so the last one stands for b.
constexpr std::size_t stepped_count(const SteppedLevels& s) {
  const double steps = (s.stop - s.start) / s.step;
  return static_cast<std::size_t>(steps + 0.5) + 1;
}

constexpr std::size_t level_count(const PresetLevels& levels) {
  if (levels.kind == LevelsKind::Stepped) return stepped_count(levels.stepped);
  const detail::RangeSummary a = detail::summarise_level_range(levels.first);
  const detail::RangeSummary b = detail::summarise_level_range(levels.second);
  return a.count + b.count - (detail::concat_drops_joint(a, b) ? 1 : 0);
}

template <class Id, std::size_t N>
constexpr bool presets_consistent(const std::array<PresetRow<Id>, N>& rows) {
  for (std::size_t i = 0; i < N; ++i) {
    const PresetRow<Id>& row = rows[i];
    if (static_cast<std::size_t>(row.preset) != i) return false;
    if (level_count(row.levels) != row.level_count) return false;
    if (row.levels.kind == LevelsKind::Stepped && !(row.levels.stepped.step > 0.0)) return false;
  }
  return true;
}
static_assert(presets_consistent(kWeatherPresets), "weather presets: enumeration order and level counts");
static_assert(presets_consistent(kDerivedPresets), "derived presets: enumeration order and level counts");
static_assert(static_cast<std::size_t>(WP::LapseRate) + 1 == kWeatherPresetCount);
static_assert(static_cast<std::size_t>(DP::ApparentTemperature) + 1 == kDerivedScalePresetCount);

std::vector<double> build_levels(const PresetLevels& levels) {
  if (levels.kind == LevelsKind::Concat) return concat_ranges(levels.first, levels.second);
  std::vector<double> out;
  const std::size_t count = stepped_count(levels.stepped);
  out.reserve(count);
  double value = levels.stepped.start;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(value);
    value += levels.stepped.step;
  }
  return out;
}

template <class Id>
DiscreteColorScale build_scale(const PresetRow<Id>& row) {
  DiscreteColorScale scale;
  scale.levels = build_levels(row.levels);
  scale.colors = weather_palette(row.palette);
  if (row.first_colors > 0 && row.first_colors < scale.colors.size()) scale.colors.resize(row.first_colors);
  if (row.reversed) std::reverse(scale.colors.begin(), scale.colors.end());
  scale.extend = row.extend;
  return scale;
}

}  // namespace

DiscreteColorScale scale(WeatherPreset preset) {
  const auto index = static_cast<std::size_t>(preset);
  return index < kWeatherPresets.size() ? build_scale(kWeatherPresets[index]) : DiscreteColorScale{};
}

DiscreteColorScale scale(DerivedScalePreset preset) {
  const auto index = static_cast<std::size_t>(preset);
  return index < kDerivedPresets.size() ? build_scale(kDerivedPresets[index]) : DiscreteColorScale{};
}

}  // namespace velmora_render
