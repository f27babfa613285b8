#pragma once
// The two panels the overlay lays over the right-hand strip of the skew-T (x 1176 to 1679):
//
//   location panel  y 44 - 603     a small latitude/longitude map around the sounding with the
//                                  basemap lines, a graticule, the sampling box of a box-mean
//                                  column and a marker; drawn only when the position is known
//   summary panel   y 604 - 1163   energy, levels, shear and the column's source
//
// Map pixel of a point of the locator extent: X(lon) = 1188 + 480 (lon - lon_min) / lon span
// and Y(lat) = 110 + 466 (lat_max - lat) / lat span (spans at least 1e-9), rounded half away
// from zero and saturated to 32-bit integers (NaN gives 0).
#include <cstdint>
#include <optional>
#include <string>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_sounding/native_table.hpp"

namespace velmora_sounding::native_table {

// What the panels read of the column's metadata and the profile's station record.
struct PanelInputs {
  double station_latitude = kNaN;  // degrees, the profile's station record
  double station_longitude = kNaN;
  std::optional<double> latitude_deg;  // the metadata's, preferred when finite
  std::optional<double> longitude_deg;
  std::optional<std::string> sample_method;
  std::optional<double> box_radius_lat_deg;
  std::optional<double> box_radius_lon_deg;
};

// Degrees.
struct LocatorExtent {
  double lon_min = 0.0;
  double lon_max = 0.0;
  double lat_min = 0.0;
  double lat_max = 0.0;
};

struct Pixel {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Pixel&) const = default;
};

// The extent around (lat, lon) for sampling-box half sizes rlat and rlon (0 for none): at least
// 0.55 degrees or 3.2 box half sizes, else 1.25 degrees of latitude (and as much ground in
// longitude), widened to the map frame's 480/466 aspect, clamped to 0.35-12 degrees of
// longitude and 0.35-8 of latitude, latitudes cut at +-89.
LocatorExtent locator_extent(double lat, double lon, double rlat, double rlon) noexcept;
Pixel map_pixel(const LocatorExtent& extent, double lat, double lon) noexcept;

// Cohen-Sutherland clipping of the segment a-b (lon, lat) to the extent; false when nothing of
// it is inside (or a clipped end is not finite).
bool clip_segment(const LocatorExtent& extent, double& lon_a, double& lat_a, double& lon_b, double& lat_b) noexcept;

// The sounding marker: a red disc, a near-white ring and cross hair and "POI". Nothing when the
// point is not finite or lies outside the extent.
void draw_locator_marker(velmora_render::Canvas& canvas, const LocatorExtent& extent, double lat, double lon);

// One-pixel near-white lines between the two ends inclusive, either order, cut to the canvas.
void hline(velmora_render::Canvas& canvas, std::int64_t x0, std::int64_t x1, std::int64_t y) noexcept;
void vline(velmora_render::Canvas& canvas, std::int64_t x, std::int64_t y0, std::int64_t y1) noexcept;

// The location panel (skipped when neither the metadata nor the station gives a finite
// position) and the summary panel (always).
void draw_location_panel(velmora_render::Canvas& canvas, const PanelInputs& inputs);
void draw_summary_panel(velmora_render::Canvas& canvas, const TableData& table, const PanelInputs& inputs);

}  // namespace velmora_sounding::native_table
