/*
 * Turns GLM lightning flashes into projected map markers. Each flash's age before a reference time
 * picks a color along the kGlmRecencyColors stops, and its optional area picks a marker radius.
 * Markers come out oldest first, so the newest flashes are last. flashes_in_bounds separately
 * keeps the flashes that lie inside a geographic box.
 */
#include "velmora_lightning/markers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "velmora_core/numeric.hpp"

namespace velmora_lightning {

double flash_age_minutes(velmora_core::UtcTime reference, velmora_core::UtcTime flash_time) noexcept {
  // Nanoseconds are truncated to whole milliseconds before dividing by 60000, so 90 s gives 1.5
  // minutes. A flash later than the reference clamps to age 0.
  const std::int64_t ms = reference.nanos_since(flash_time) / 1'000'000;
  return static_cast<double>(std::max<std::int64_t>(ms, 0)) / 60000.0;
}

velmora_render::Rgba glm_recency_color(double fraction) noexcept {
  const double f = std::min(fraction, 1.0);
  // The loop stops at the first stop from index 1 whose fraction is at or above f, or at the last
  // stop. lo is the stop before it, and t is f's position between the two.
  std::size_t i = 1;
  while (i + 1 < kGlmRecencyColors.size() && !(kGlmRecencyColors[i].fraction >= f)) ++i;
  const RecencyStop& lo = kGlmRecencyColors[i - 1];
  const RecencyStop& hi = kGlmRecencyColors[i];
  const double span = hi.fraction - lo.fraction;
  // A near-zero span, such as duplicate stop fractions, takes lo's color instead of dividing by
  // it.
  const double t = std::fabs(span) < 1e-9 ? 0.0 : std::clamp((f - lo.fraction) / span, 0.0, 1.0);
  const auto channel = [t](std::uint8_t a, std::uint8_t b) {
    const double v = std::round(a + (static_cast<double>(b) - a) * t);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  return {channel(lo.color.r, hi.color.r), channel(lo.color.g, hi.color.g), channel(lo.color.b, hi.color.b),
          channel(lo.color.a, hi.color.a)};
}

std::uint32_t glm_marker_size(std::optional<double> area_m2) noexcept {
  // A missing area, or an area of 1e6 m² or less, gives 4 px. 10^7.5 m² gives 1.5/3*8+4 = 8 px,
  // and 1e9 m² or more caps at 12 px.
  const double s = area_m2 ? std::log10(std::max(*area_m2, 1.0)) - 6.0 : -6.0;
  return velmora_core::numeric::saturating_round<std::uint32_t>(std::clamp(s / 3.0, 0.0, 1.0) * 8.0 + 4.0);
}

std::vector<velmora_render::ProjectedMarker> lightning_point_overlays(
    std::span<const GlmFlash> flashes, velmora_core::UtcTime reference,
    const velmora_render::ProjectionProjector& projector, double max_age_min) {
  std::vector<double> ages(flashes.size());
  for (std::size_t i = 0; i < flashes.size(); ++i) ages[i] = flash_age_minutes(reference, flashes[i].time_utc);
  std::vector<std::size_t> order(flashes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorting by descending age puts the oldest first; stable_sort keeps the input order for equal
  // ages.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ages[a] > ages[b]; });

  // A window below one minute is raised to 1, so the division below never uses zero or a negative.
  const double window = std::max(max_age_min, 1.0);
  std::vector<velmora_render::ProjectedMarker> markers;
  markers.reserve(flashes.size());
  for (std::size_t i : order) {
    const GlmFlash& flash = flashes[i];
    const velmora_render::ProjectedXY xy = projector.project(flash.lat, flash.lon);
    velmora_render::ProjectedMarker marker;
    marker.x = xy.x;
    marker.y = xy.y;
    marker.color = glm_recency_color(std::min(ages[i] / window, 1.0));
    marker.radius_px = glm_marker_size(flash.area_m2);
    marker.width_px = kGlmMarkerLineWidthPx;
    marker.shape = kGlmMarkerShapePlus;
    markers.push_back(marker);
  }
  return markers;
}

std::vector<GlmFlash> flashes_in_bounds(std::span<const GlmFlash> flashes,
                                        const velmora_render::GeographicBounds& box) {
  std::vector<GlmFlash> out;
  for (const GlmFlash& flash : flashes) {
    if (box.contains(flash.lat, flash.lon)) out.push_back(flash);
  }
  return out;
}

}  // namespace velmora_lightning
