#include "velmora_presentation/geo_box.hpp"

#include <cmath>
#include <initializer_list>

namespace velmora_presentation {
namespace {

// The eastward arc of a box as [start, start + width] with start in (-180, 180].
struct Arc {
  double start;
  double width;
};

Arc arc_of(const velmora_render::GeographicBounds& box) noexcept {
  return {velmora_core::wrap_longitude(box.west), eastward_width(box)};
}

// True when `lon` (any value) lies on the arc, ends included.
bool arc_contains(const Arc& arc, double lon) noexcept {
  double offset = velmora_core::wrap_longitude(lon) - arc.start;
  if (offset < 0.0) offset += 360.0;
  return offset <= arc.width;
}

}  // namespace

double eastward_width(const velmora_render::GeographicBounds& box) noexcept { return box.wrapped_width(); }

bool box_contains(const velmora_render::GeographicBounds& box, double lat, double lon) noexcept {
  return box.contains(lat, lon);
}

bool boxes_overlap(const velmora_render::GeographicBounds& a, const velmora_render::GeographicBounds& b) noexcept {
  for (double edge : {a.west, a.east, a.south, a.north, b.west, b.east, b.south, b.north}) {
    if (!std::isfinite(edge)) return false;
  }
  if (a.north < b.south || b.north < a.south) return false;
  // A box of 359 degrees or more is the whole circle, as GeographicBounds::contains has it.
  if (a.is_global() || b.is_global()) return true;
  const Arc arc_a = arc_of(a);
  const Arc arc_b = arc_of(b);
  // Two arcs on a circle meet exactly when one contains the other's start.
  return arc_contains(arc_a, arc_b.start) || arc_contains(arc_b, arc_a.start);
}

}  // namespace velmora_presentation
