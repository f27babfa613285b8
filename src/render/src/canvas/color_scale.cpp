/*
 * Returns the held DiscreteColorScale as it is, or expands a held WeatherPreset through scale()
 * first.
 */
#include "velmora_render/canvas/color_scale.hpp"

namespace velmora_render {

DiscreteColorScale ColorScale::resolved_discrete() const {
  if (const auto* preset = std::get_if<WeatherPreset>(&value)) return scale(*preset);
  return std::get<DiscreteColorScale>(value);
}

}  // namespace velmora_render
