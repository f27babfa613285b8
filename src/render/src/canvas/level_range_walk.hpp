#pragma once
// The one loop behind every level range: used at run time to build the lists and at compile
// time to check the preset tables' level counts.

#include <cstddef>
#include <limits>

#include "velmora_render/canvas/weather.hpp"

namespace velmora_render::detail {

// Calls visit(value) for each value of the range, in order. Each value is the previous one
// plus the step, so the usual accumulated rounding is part of the result. A range that could
// not end (a step that is zero, negative, NaN or infinite, an infinite or NaN end, or a step
// lost to rounding against the value) stops instead of looping.
template <class Visit>
constexpr void walk_level_range(const LevelRange& range, Visit&& visit) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double step = range.step;
  auto finite = [inf](double v) { return v == v && v != inf && v != -inf; };
  if (!(step > 0.0) || !finite(step) || !finite(range.start) || !finite(range.stop)) return;
  const double bound = range.stop - 1e-9 * step;
  double value = range.start;
  while (value < bound) {
    visit(value);
    const double next = value + step;
    if (!(next > value)) return;
    value = next;
  }
}

struct RangeSummary {
  std::size_t count = 0;
  double first = 0.0;
  double last = 0.0;
};

constexpr RangeSummary summarise_level_range(const LevelRange& range) {
  RangeSummary s;
  walk_level_range(range, [&s](double v) {
    if (s.count == 0) s.first = v;
    s.last = v;
    ++s.count;
  });
  return s;
}

// Whether concat_ranges drops the second range's first value.
constexpr bool concat_drops_joint(const RangeSummary& a, const RangeSummary& b) {
  if (a.count == 0 || b.count == 0) return false;
  const double gap = b.first - a.last;
  return (gap < 0.0 ? -gap : gap) <= 1e-9;
}

}  // namespace velmora_render::detail
