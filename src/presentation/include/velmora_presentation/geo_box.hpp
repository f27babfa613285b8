#pragma once
// Wrap-aware tests on longitude/latitude boxes. A box whose west edge lies east of its east edge
// (after bringing both into (-180, 180]) crosses the antimeridian and runs eastward from west
// through 180 to east; a box spanning at least 359 degrees is the whole circle. The point test
// is the renderer's GeographicBounds::contains; this adds what it lacks: box overlap, the
// longitude normalisation used by the country boxes and the eastward width.

#include "velmora_core/geo.hpp"
#include "velmora_render/geographic_bounds.hpp"

namespace velmora_presentation {

// n(x) below is velmora_core::wrap_longitude: the remainder of x / 360, into (-180, 180].

// The eastward width of a box, 0..360: from n(west) to n(east), across 180 when n(east) lies
// west of n(west). A box whose edges are 360 or more apart (west -180, east 180) is 360 wide.
// NaN for non-finite edges.
double eastward_width(const velmora_render::GeographicBounds& box) noexcept;

// True when the point lies in the box, borders included (GeographicBounds::contains).
bool box_contains(const velmora_render::GeographicBounds& box, double lat, double lon) noexcept;

// True when the two boxes touch or overlap: their latitude ranges meet and their longitude
// arcs (each running eastward from west to east, across 180 when it crosses) meet; a box that
// spans the globe (GeographicBounds::is_global) meets every longitude. Non-finite edges give
// false.
bool boxes_overlap(const velmora_render::GeographicBounds& a, const velmora_render::GeographicBounds& b) noexcept;

}  // namespace velmora_presentation
