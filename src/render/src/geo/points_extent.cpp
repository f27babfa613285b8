/*
 * Finds the longitude-latitude box around a set of points, skipping any non-finite pair.
 * Longitudes are gathered twice, as signed values and as eastward values in [0, 360). The narrower
 * of the two ranges is kept, so points on both sides of the antimeridian get a narrow box across
 * it and not a near-global one.
 */
#include "velmora_render/geo/points_extent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"

namespace velmora_render {
namespace {

// Lowest and highest of a run of values.
struct Range {
  // Starts inverted (low above high), so a range that was never added to is recognisable as empty.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double v) noexcept {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  double span() const noexcept { return high - low; }
};

template <class T>
std::optional<GeographicBounds> extent_of(std::span<const T> lat, std::span<const T> lon) {
  // Extra entries in the longer span are ignored.
  const std::size_t n = std::min(lat.size(), lon.size());
  Range lats, signed_lons, eastward_lons;
  for (std::size_t i = 0; i < n; ++i) {
    const double la = lat[i];
    const double lo = lon[i];
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    lats.add(la);
    const double wrapped = velmora_core::wrap_longitude(lo);  // (-180, 180]
    signed_lons.add(wrapped);
    eastward_lons.add(wrapped < 0.0 ? wrapped + 360.0 : wrapped);  // [0, 360)
  }
  // No finite pair was seen.
  if (lats.low > lats.high) return std::nullopt;
  // The shorter arc; on a tie (a grid around the globe, or one on one side of both 0 and 180)
  // the signed one.
  const Range& lons = eastward_lons.span() < signed_lons.span() ? eastward_lons : signed_lons;
  // For lons 170 and -170 the signed span is 340 and the eastward one is 20 (170..190), so the
  // eastward ends are the ones converted.
  return GeographicBounds{velmora_core::longitude_from_0_360(lons.low), velmora_core::longitude_from_0_360(lons.high),
                          lats.low, lats.high};
}

}  // namespace

std::optional<GeographicBounds> points_extent(std::span<const float> lat, std::span<const float> lon) {
  return extent_of<float>(lat, lon);
}

std::optional<GeographicBounds> points_extent(std::span<const double> lat, std::span<const double> lon) {
  return extent_of<double>(lat, lon);
}

// West, east, south and north, comma-separated with two decimals each.
std::string bounds_text(const GeographicBounds& box) {
  namespace text = velmora_core::text;
  return text::format_float_fixed(box.west, 2) + "," + text::format_float_fixed(box.east, 2) + "," +
         text::format_float_fixed(box.south, 2) + "," + text::format_float_fixed(box.north, 2);
}

}  // namespace velmora_render
