/*
 * Builds value lists from level ranges with the shared walk, and joins two ranges into one list.
 */
#include <vector>

#include "canvas/level_range_walk.hpp"
#include "velmora_render/canvas/weather.hpp"

namespace velmora_render {
namespace {

std::vector<double> range_values(const LevelRange& range) {
  std::vector<double> out;
  detail::walk_level_range(range, [&out](double v) { out.push_back(v); });
  return out;
}

detail::RangeSummary summary_of(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {values.size(), values.front(), values.back()};
}

}  // namespace

std::vector<double> concat_ranges(const LevelRange& first, const LevelRange& second) {
  std::vector<double> out = range_values(first);
  const std::vector<double> tail = range_values(second);
  const bool drop = detail::concat_drops_joint(summary_of(out), summary_of(tail));
  // Example: 0..10 step 5 walks 0, 5 and 5..15 step 5 walks 5, 10, so the equal joint is dropped
  // once and the result is 0, 5, 10. If either side is empty, nothing is dropped.
  out.insert(out.end(), tail.begin() + (drop ? 1 : 0), tail.end());
  return out;
}

}  // namespace velmora_render
