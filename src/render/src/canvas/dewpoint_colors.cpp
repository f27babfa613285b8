// Dewpoint colours: browns for dry air, greens through the 50s and 60s F, blues from 70 F,
// purples for the extreme values. Inside each band the colour runs linearly from the band's
// low colour to its high colour.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "canvas/hex_text.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

// One half-open Fahrenheit interval [low_f, high_f) with the colours at its two ends; a band's
// at_high is only approached, since high_f itself belongs to the next band.
struct DewpointBand {
  double low_f;   // inclusive
  double high_f;  // exclusive
  std::string_view at_low;
  std::string_view at_high;
};

constexpr std::array<DewpointBand, 10> kBands = {{
    {-80.0, 0.0, "#6d6758", "#8a846f"},  // arid
    {0.0, 20.0, "#8f8976", "#aaa58f"},   // very dry
    {20.0, 30.0, "#a9a38e", "#bfb89e"},
    {30.0, 40.0, "#c8c0a6", "#e2dcc0"},
    {40.0, 50.0, "#e6e7d0", "#b8e0b6"},  // turning moist
    {50.0, 60.0, "#8bd38a", "#15951d"},
    {60.0, 70.0, "#008f1e", "#005625"},  // humid
    {70.0, 80.0, "#2a6e69", "#17284d"},  // tropical
    {80.0, 90.0, "#35256f", "#76547c"},
    {90.0, 120.0, "#8f6586", "#b88f9a"},  // extreme
}};

constexpr bool bands_contiguous_and_well_formed() {
  for (std::size_t i = 0; i < kBands.size(); ++i) {
    if (!(kBands[i].low_f < kBands[i].high_f)) return false;
    if (i > 0 && kBands[i].low_f != kBands[i - 1].high_f) return false;
    if (!detail::is_hex_colour(kBands[i].at_low) || !detail::is_hex_colour(kBands[i].at_high)) return false;
  }
  return true;
}
static_assert(bands_contiguous_and_well_formed(), "dewpoint bands must tile -80..120 F in order");

std::uint8_t mix_channel(std::uint8_t from, std::uint8_t to, double t) {
  const double v = static_cast<double>(from) + (static_cast<double>(to) - static_cast<double>(from)) * t;
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

Rgba dewpoint_threshold_color_f(double dewpoint_f) {
  // NaN gets opaque black before the range checks, since no comparison with it holds.
  if (std::isnan(dewpoint_f)) return {0, 0, 0, 255};
  // Values below -80 F or at and above 120 F take the colour at that end of the table, without
  // blending.
  if (dewpoint_f < kBands.front().low_f) return Rgba::from_hex(kBands.front().at_low);
  if (dewpoint_f >= kBands.back().high_f) return Rgba::from_hex(kBands.back().at_high);
  const auto band =
      std::find_if(kBands.begin(), kBands.end(), [dewpoint_f](const DewpointBand& b) { return dewpoint_f < b.high_f; });
  const Rgba lo = Rgba::from_hex(band->at_low);
  const Rgba hi = Rgba::from_hex(band->at_high);
  // The width is floored at double epsilon to keep the division finite, and t runs from 0 to 1
  // across the band; for example 55 F in the 50..60 band gives t=0.5, halfway between its two
  // colours.
  const double width = std::max(band->high_f - band->low_f, 2.220446049250313e-16);
  const double t = std::clamp((dewpoint_f - band->low_f) / width, 0.0, 1.0);
  return {mix_channel(lo.r, hi.r, t), mix_channel(lo.g, hi.g, t), mix_channel(lo.b, hi.b, t), 255};
}

std::vector<Rgba> dewpoint_palette_celsius_for_levels(std::span<const double> levels_c) {
  std::vector<Rgba> out;
  if (levels_c.size() < 2) return out;
  out.reserve(levels_c.size() - 1);
  for (std::size_t i = 0; i + 1 < levels_c.size(); ++i) {
    // Each colour is for the midpoint of two neighbouring Celsius levels, converted to Fahrenheit,
    // so n levels give n-1 colours; levels 10 and 20 C give 15 C, which is 59 F.
    const double mid_c = (levels_c[i] + levels_c[i + 1]) / 2.0;
    out.push_back(dewpoint_threshold_color_f(mid_c * 9.0 / 5.0 + 32.0));
  }
  return out;
}

}  // namespace velmora_render
