#pragma once
// The composite palette: seven fixed two-colour segments (white to grey, slate blue, sand
// to orange, red to plum, violet, rose, brick), each spread over a caller-chosen number of
// colours. Most severe-weather palettes are composites with different counts.

#include <array>
#include <cstddef>
#include <vector>

#include "velmora_render/canvas/color.hpp"

namespace velmora_render {

inline constexpr std::size_t kCompositeSegmentCount = 7;

// Colours per segment, in segment order; 0 leaves a segment out, 1 takes its first stop.
using CompositeCounts = std::array<std::size_t, kCompositeSegmentCount>;

// The segments in order, each interpolated into its count of colours and appended.
std::vector<Rgba> build_composite(const CompositeCounts& counts);

}  // namespace velmora_render
