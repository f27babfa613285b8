#pragma once
// GLM flash markers: each flash becomes a plus-sign point marker of the map request, placed by
// the map's own projector and coloured by its age within a recency window (white for the
// newest, through yellow and orange, to dark red at the window's end); its size grows with the
// flash's area. The lightning map and the GLM overlay of the RGB composites draw these.
//
//   age       max(reference - flash time in whole milliseconds, 0) / 60000 minutes
//   fraction  f = min(age / max(window, 1 minute), 1)
//   colour    linear between the two stops of kGlmRecencyColors around f, each channel rounded
//   size      s = log10(max(area, 1)) - 6 (s = -6 without an area);
//             round(clamp(s / 3, 0, 1) x 8 + 4): 4 px at 1e6 m2 or less, 12 px at 1e9 m2 or more

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_core/utc_time.hpp"
#include "velmora_lightning/glm.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_lightning {

struct RecencyStop {
  double fraction = 0;  // of the age window
  velmora_render::Rgba color;
};

inline constexpr std::array<RecencyStop, 5> kGlmRecencyColors = {{
    {0.0, {255, 255, 255, 255}},
    {0.25, {255, 230, 128, 255}},
    {0.5, {255, 160, 48, 255}},
    {0.75, {255, 58, 31, 255}},
    {1.0, {163, 8, 21, 255}},
}};

inline constexpr std::uint32_t kGlmMarkerLineWidthPx = 2;
inline constexpr std::uint8_t kGlmMarkerShapePlus = 1;

// Minutes from the flash to the reference, never below 0 (whole milliseconds / 60000).
double flash_age_minutes(velmora_core::UtcTime reference, velmora_core::UtcTime flash_time) noexcept;

// The colour at an age fraction (read as at most 1): between the first stop at or above it and
// the stop before.
velmora_render::Rgba glm_recency_color(double fraction) noexcept;

// The marker's half-arm length in pixels, 4 to 12.
std::uint32_t glm_marker_size(std::optional<double> area_m2) noexcept;

// One marker per flash, oldest first (a stable sort by age, so the newest are drawn on top),
// projected with the map's projector. Never fails and drops nothing: callers keep only the
// flashes of their box beforehand (flashes_in_bounds).
std::vector<velmora_render::ProjectedMarker> lightning_point_overlays(
    std::span<const GlmFlash> flashes, velmora_core::UtcTime reference,
    const velmora_render::ProjectionProjector& projector, double max_age_min);

// The flashes inside the box as given (GeographicBounds::contains: finite position, south <=
// latitude <= north, the longitude on the box's arc, across 180 degrees when west lies east of
// east, every longitude for a box 359 degrees wide or more), in their order.
std::vector<GlmFlash> flashes_in_bounds(std::span<const GlmFlash> flashes, const velmora_render::GeographicBounds& box);

}  // namespace velmora_lightning
