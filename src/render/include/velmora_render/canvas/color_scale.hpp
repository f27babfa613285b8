#pragma once
// A request's colour scale: a discrete scale given in full, or a weather preset that is
// expanded into its discrete scale only when something is drawn with it.

#include <utility>
#include <variant>

#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {

struct ColorScale {
  std::variant<DiscreteColorScale, WeatherPreset> value;  // Discrete is variant 0, Preset 1

  static ColorScale discrete(DiscreteColorScale scale) { return {std::move(scale)}; }
  static ColorScale preset(WeatherPreset preset) { return {preset}; }
  // The preset's scale (weather.hpp `scale`), or a copy of the discrete scale.
  DiscreteColorScale resolved_discrete() const;
  bool operator==(const ColorScale&) const = default;
};

}  // namespace velmora_render
