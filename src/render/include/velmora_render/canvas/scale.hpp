#pragma once
// Value types shared by the palettes, the colour maps, the presentation and the request model:
// how a colour scale extends past its levels, and the scale itself. (The visual mode a product
// renders in belongs to the plot styles, style.hpp.)

#include <cstdint>
#include <optional>
#include <vector>

#include "velmora_contour/extend_mode.hpp"
#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

// Which ends of a colour scale take the first/last colour beyond its levels; the same type
// opens the end bins of a filled contour.
using ExtendMode = velmora_contour::ExtendMode;

// Levels (ascending) with one colour per interval between consecutive levels.
struct DiscreteColorScale {
  std::optional<double> threshold;
  std::vector<double> levels;
  std::vector<Rgba> colors;
  ExtendMode extend = ExtendMode::Neither;
  bool operator==(const DiscreteColorScale&) const = default;
};

}  // namespace velmora_render
