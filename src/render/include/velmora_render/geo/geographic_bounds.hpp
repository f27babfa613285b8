#pragma once
// Geographic boxes: the box a projected map shows (GeographicBounds) and the renderer's clip
// box (GeographicClipBounds), what an inverse-projected raster keeps. The two differ only in
// how they decide that a box spans the globe.

namespace velmora_render {

// The geographic box a projected map shows, degrees. A box whose east edge, wrapped into
// (-180, 180], lies below its wrapped west edge crosses the 180th meridian.
// The one reading of a box's east-west extent, for every lane, frame and request. West at or west
// of east (as numbers) is the box from west to east: east - west wide, capped at 360 ([-180,180]
// and [0,360] are the whole circle, [170,190] runs across 180). West east of east is a box across
// the seam: it runs eastward from west through 180 (or 0) to east, east - west + 360 wide (taken
// modulo 360 when the edges lie more than a turn apart), never more than a turn: [179.5,-179.5]
// is one degree wide, as [179.5,180.5] is. NaN when an edge is not finite.
double box_longitude_width(double west, double east) noexcept;

// A box box_longitude_width gives at least this many degrees is the whole circle.
inline constexpr double kWholeCircleWidthDeg = 359.0;

// True when the box's width (box_longitude_width) is at least kWholeCircleWidthDeg.
bool box_is_whole_circle(double west, double east) noexcept;

// The meridian halfway along the box from west to east, in (-180, 180]: 0 for the whole circle
// (box_is_whole_circle); otherwise the midpoint of the wrapped edges, east taken a turn further
// when it wraps west of west (170 to -170 is centred on 180).
double box_center_longitude(double west, double east) noexcept;

struct GeographicBounds {
  double west = 0.0;
  double east = 0.0;
  double south = 0.0;
  double north = 0.0;

  // The box spans the globe: box_is_whole_circle(west, east).
  bool is_global() const noexcept;

  // The west-to-east width in degrees, 0..360: box_longitude_width(west, east).
  double wrapped_width() const noexcept;

  // False when the latitude or longitude is not finite or the latitude lies outside
  // [south, north]; true for every longitude of a global box; otherwise the wrapped longitude
  // lies within [wrap(west), wrap(east)], or outside (east of west or west of east) when the
  // box crosses the 180th meridian.
  bool contains(double latitude, double longitude) const noexcept;

  bool operator==(const GeographicBounds&) const = default;
};

// A box in degrees. West may lie east of east: the box then crosses the 180th meridian.
struct GeographicClipBounds {
  double west = -180.0;
  double east = 180.0;
  double south = -90.0;
  double north = 90.0;

  // False for a non-finite latitude or longitude and for a latitude outside [south, north];
  // true for any longitude when the box is the whole circle (box_is_whole_circle); otherwise the
  // longitude, west and east brought into (-180, 180] are compared, across 180 degrees when
  // west lies east of east.
  bool contains(double latitude, double longitude) const noexcept;

  bool operator==(const GeographicClipBounds&) const = default;
};

}  // namespace velmora_render
