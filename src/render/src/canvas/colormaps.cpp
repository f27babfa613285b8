#include "velmora_render/canvas/colormaps.hpp"

#include <string_view>

#include "canvas/hex_text.hpp"

namespace velmora_render {
namespace {

// One segment: the two stops its colours are spread between.
struct CompositeSegment {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<CompositeSegment, kCompositeSegmentCount> kSegments = {{
    {"#ffffff", "#696969"},  // 1: white to dim grey
    {"#37536a", "#a7c8ce"},  // 2: slate blue to pale blue
    {"#e9dd96", "#e16f02"},  // 3: sand to orange
    {"#dc4110", "#8b0950"},  // 4: red to plum
    {"#73088a", "#da99e7"},  // 5: violet to lilac
    {"#e9bec3", "#b2445a"},  // 6: rose to raspberry
    {"#893d48", "#bc9195"},  // 7: brick to dusty pink
}};

constexpr bool segments_well_formed() {
  for (const auto& s : kSegments) {
    if (!detail::is_hex_colour(s.from) || !detail::is_hex_colour(s.to)) return false;
  }
  return true;
}
static_assert(segments_well_formed(), "composite segments must be #rrggbb texts");

}  // namespace

std::vector<Rgba> build_composite(const CompositeCounts& counts) {
  std::vector<Rgba> out;
  for (std::size_t i = 0; i < kSegments.size(); ++i) {
    if (counts[i] == 0) continue;
    const std::array<std::string_view, 2> stops{kSegments[i].from, kSegments[i].to};
    const std::vector<Rgba> run = lerp_hex(stops, counts[i]);
    out.insert(out.end(), run.begin(), run.end());
  }
  return out;
}

}  // namespace velmora_render
