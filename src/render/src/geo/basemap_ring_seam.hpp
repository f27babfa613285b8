#pragma once
// Private to the basemap projection: segment densification counts and the cutting of polygon
// rings at a projection's seam.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/geo/basemap_projection.hpp"

namespace velmora_render::basemap_detail {

// n = max(1, ceil(max(|d_lon|, |d_lat|) / step_deg)), at most ceil(max_span_deg / step_deg);
// 1 for a NaN span.
std::size_t segment_steps(double d_lon, double d_lat, double step_deg, double max_span_deg) noexcept;

// wrap(lon1) - wrap(lon0), taken the short way round: in [-180, 180].
double short_way_difference(double lon0, double lon1) noexcept;

// The central meridian of a projection whose seam is the meridian opposite it (plate carree,
// Robinson, Albers, Lambert conformal, Mercator); nothing for polar stereographic, which has
// no seam.
std::optional<double> seam_central_meridian(const ProjectionProjector& projector) noexcept;

// A ring that stays on one side of the seam gives nothing: the caller projects it whole. A
// ring that crosses or touches the seam, or winds around a pole, gives its projected pieces,
// one per side (densified with step_deg).
std::optional<std::vector<std::vector<ProjectedPoint>>> split_ring_at_seam(const ProjectionProjector& projector,
                                                                           std::span<const LonLat> ring,
                                                                           double step_deg);

}  // namespace velmora_render::basemap_detail
