#pragma once
// The storm slinky panel of the sounding image: storm-relative winds (height AGL m, u kt, v kt)
// as dots coloured by height, joined in order, on rings scaled to the fastest point.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sondrel/render/canvas.hpp"

namespace sondrel::render::panels {

// The panel in the rectangle (x, y, w, h); `angle` (degrees) is written at the top right when
// given.
void draw_storm_slinky(canvas::Canvas& canvas, std::span<const std::array<double, 3>> points,
                       std::optional<double> angle, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);

}  // namespace sondrel::render::panels
