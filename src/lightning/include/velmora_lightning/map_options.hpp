#pragma once
// The framing every satellite and lightning map shares: a Lambert conformal cone with standard
// parallels 30 and 60 on the caller's central meridian, the reference latitude in the middle of
// the box, the box itself (south and north in ascending order) as the frame, 2 % padding, the
// regional basemap in its filled style; and the standard domain frame of these maps. Lives here,
// below the satellite library, so that the lightning map and the satellite maps frame alike.

#include <cstdint>
#include <string>

#include "velmora_core/utc_time.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"

namespace velmora_lightning {

inline constexpr double kSatelliteMapParallel1 = 30.0;
inline constexpr double kSatelliteMapParallel2 = 60.0;
inline constexpr double kSatelliteMapPadFraction = 0.02;

// Options for a box west, east, south, north (degrees), a central meridian and the frame's
// width-to-height ratio. South and north are put in order with fmin / fmax (a NaN one gives way
// to the other); the reference latitude is (south + north) / 2 as given.
velmora_render::ProjectedMapOptions satellite_map_options(double west, double east, double south, double north,
                                                          double central_longitude, double frame_aspect);

// The width of the eastward arc from west to east in degrees, 0 to 360
// (velmora_render::box_longitude_width: 360 for -180 to 180, 1 for 179.5 to -179.5).
double eastward_span(double west, double east) noexcept;

// The centre of the eastward arc from west to east, in (-180, 180]; 0 for an arc of 359 degrees
// or more and for the globe.
double box_center_longitude(double west, double east) noexcept;

// The renderer's standard domain frame: inset 5 px, black, 3 px wide, clipping to the inset,
// colour bar and title inside.
velmora_render::DomainFrame satellite_domain_frame();

// A UTC time written with a strftime-like pattern of %Y, %m, %d, %H, %M, %S (anything else is
// copied), e.g. "%Y-%m-%d %H:%MZ" gives 2025-06-01 18:01Z.
std::string format_utc(velmora_core::UtcTime time, const char* pattern);

}  // namespace velmora_lightning
