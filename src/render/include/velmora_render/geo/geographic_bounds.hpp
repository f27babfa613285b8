#pragma once
// Geographic boxes: the box a projected map shows (GeographicBounds) and the renderer's clip
// box (GeographicClipBounds), what an inverse-projected raster keeps. The two differ only in
// how they decide that a box spans the globe.

namespace velmora_render {

// The geographic box a projected map shows, degrees. A box whose east edge, wrapped into
// (-180, 180], lies below its wrapped west edge crosses the 180th meridian.
struct GeographicBounds {
  double west = 0.0;
  double east = 0.0;
  double south = 0.0;
  double north = 0.0;

  // The box spans the globe when |east - west| >= 359, or when the wrapped width (from wrapped
  // west eastwards to wrapped east) is at least 359.
  bool is_global() const noexcept;

  // The west-to-east width in degrees, 0..360, measured from wrap(west) eastwards to
  // wrap(east) (NaN for non-finite edges). A global box is not told apart here: callers test
  // is_global first.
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
  // true for any longitude when the box spans at least 359 degrees east-west; otherwise the
  // longitude, west and east brought into (-180, 180] are compared, across 180 degrees when
  // west lies east of east.
  bool contains(double latitude, double longitude) const noexcept;

  bool operator==(const GeographicClipBounds&) const = default;
};

}  // namespace velmora_render
