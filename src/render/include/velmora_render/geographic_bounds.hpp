#pragma once
// The renderer's geographic clip box: what an inverse-projected raster and the basemap keep.

namespace velmora_render {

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
