#pragma once
// The presentation projection of a map: which projection a lon/lat box (a named domain, a
// route's box or a caller's bounds) is drawn in, given the grid's own projection and the
// operator's VELMORA_PROJECTION_VARIANT, and how a plain geographic frame is widened to the map
// frame's aspect ratio.
//
// The choice, first rule that applies:
//   1. a near-global box (latitude span >= 100 and longitude span >= 300): plate carree centred
//      on the box's centre longitude (0 for a full circle);
//   2. a grid with a native projection other than latitude/longitude: that projection;
//   3. the variant: 0 the regional choice below; 1 fixed US Albers (29.5/45.5, -96, origin 23);
//      2 plate carree auto-centred; 3 Mercator centred on the box (the polar choice near the
//      poles); 4 fixed Lambert for CONUS (33/45, -96) and North American boxes (25/60, -100);
//      5 plate carree centred on the box.
// The regional choice: polar stereographic (true scale +-71) for boxes wholly poleward of 55;
// plate carree auto-centred for large boxes (latitude span >= 50 or longitude span >= 90) that
// are no CONUS candidate, unless the box lies in one hemisphere and is so wide that a 4:3
// geographic frame would heighten its latitude span more than one and a half times (longitude
// span / (4/3) > 1.5 x latitude span: Russia, Canada); otherwise a Lambert cone whose parallels
// sit inside the box by a sixth of its latitude span (2 to 12 degrees), unless the box's frame
// in that cone (its outline's bounding rectangle padded by 6 % and fitted to any aspect ratio
// from 4:3 to 5:4) would hold the cone's pole: the cone maps the globe onto a sector round
// that pole, so the frame would show a wedge that is no part of the globe, and the box is
// drawn polar stereographic (true scale +-71) on its centre longitude instead (Russia, Canada).
//
// Longitude arithmetic (all in degrees): wrap(x) brings x into (-180, 180] (wrap_longitude of
// velmora_core/geo.hpp); the longitude span of a box is velmora_render::box_longitude_width (a
// box from 10 to 9 spans 359, one from 179.5 to -179.5 spans 1); the centre longitude is 0 for the
// whole circle (a span of 359 or more), else the wrapped midpoint of the eastward arc.
//
// Everything here is a pure function of its arguments; projection_presentation_variant reads
// the environment at every call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora_core/field.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projection.hpp"

namespace velmora_presentation {

// The operator's presentation choice (VELMORA_PROJECTION_VARIANT).
enum class PresentationVariant : std::uint8_t {
  Automatic = 0,     // unset or any other text: the regional choice
  FixedAlbers = 1,   // "aea", "albers", "albersequalarea"
  Crop = 2,          // "crop", "geographic", "rectangular", "platecarree"
  Mercator = 3,      // "mercator", "webmap", "webmercator"
  FixedLambert = 4,  // "lambert"
  Atlas = 5,         // "atlas", "robinson"
};
inline constexpr std::size_t kPresentationVariantCount = 6;

// The variant a text names: trimmed of white space, ASCII lower-cased and stripped of every '-'
// and '_' before comparison ("Albers-Equal-Area" and "plate_carree" match); any other text is
// Automatic.
PresentationVariant presentation_variant_from_text(std::string_view text);

// VELMORA_PROJECTION_VARIANT, read at every call; unset or not valid Unicode gives Automatic.
PresentationVariant projection_presentation_variant();

// A presentation projection: the renderer's projection, and for plate carree where it is
// centred. A plate carree projection without a central longitude is auto-centred (the
// renderer centres it on the framed box, or on the grid's mean longitude when the whole grid
// is framed); with one it is centred there.
struct PresentationProjection {
  velmora_render::ProjectionSpec spec{velmora_render::ProjectionSpec::PlateCarree{}};
  std::optional<double> central_longitude;

  static PresentationProjection geographic_auto() { return {}; }
  static PresentationProjection geographic_centred(double central_longitude) {
    return {velmora_render::ProjectionSpec{velmora_render::ProjectionSpec::PlateCarree{}}, central_longitude};
  }
  static PresentationProjection of(velmora_render::ProjectionSpec spec) { return {std::move(spec), std::nullopt}; }

  bool is_geographic_auto() const noexcept {
    return spec.kind() == velmora_render::ProjectionKind::PlateCarree && !central_longitude;
  }
  bool operator==(const PresentationProjection&) const = default;
};

// Spans and classes of a box, with the longitude arithmetic above.
double box_lat_span(const velmora_render::GeographicBounds& box) noexcept;
double box_lon_span(const velmora_render::GeographicBounds& box) noexcept;
double box_center_longitude(const velmora_render::GeographicBounds& box) noexcept;
// Latitude span >= 100 and longitude span >= 300.
bool is_near_global_box(const velmora_render::GeographicBounds& box) noexcept;
// wrap(west) <= wrap(east) <= -35, north <= 88, south >= -5, 80 <= lon span <= 155, lat span >= 45.
bool is_north_american_box(const velmora_render::GeographicBounds& box) noexcept;
// wrap(west) <= wrap(east), wrap(west) >= -132, wrap(east) <= -60, south >= 20, north <= 56,
// 5 <= lat span <= 38, 8 <= lon span <= 75. (CONUS, -127 to -66 by 23 to 51.5, passes.)
bool is_conus_lambert_candidate(const velmora_render::GeographicBounds& box) noexcept;

// The native projection of a grid as the renderer's projection: Lambert, polar stereographic
// and Mercator with their parameters, Other as the unsupported template, latitude/longitude
// as plate carree auto-centred.
PresentationProjection carried_native_projection(const velmora_core::GridProjection& native);

// True when a native projection is given and is not latitude/longitude.
bool has_projected_native(const std::optional<velmora_core::GridProjection>& native) noexcept;

// Whether the frame of a box drawn in the Lambert cone with standard parallels p1 and p2 (the
// box's outline padded by 6 % and fitted to any aspect ratio from 4:3 to 5:4) holds the pole the
// cone opens from: the cone maps the globe onto a sector round that pole, so such a frame shows,
// beyond the pole, a wedge that is no part of the globe.
bool cone_frame_holds_pole(const velmora_render::GeographicBounds& box, double p1, double p2) noexcept;

// The automatic choice (variant 0).
PresentationProjection regional_presentation_projection(const velmora_render::GeographicBounds& box);

// The presentation projection of a box (rules 1 to 3 above).
PresentationProjection presentation_projection_for_bounds(const std::optional<velmora_core::GridProjection>& native,
                                                          const velmora_render::GeographicBounds& box,
                                                          PresentationVariant variant);

// The Lambert latitude of origin that accompanies every projection chosen for a box: none for
// a grid with a projected native projection; 39 for a CONUS candidate; 45 for a North American
// box; none otherwise.
std::optional<double> reference_latitude_for_projection_variant(
    const std::optional<velmora_core::GridProjection>& native, const velmora_render::GeographicBounds& box);

// The box a plate carree auto-centred map frames: widened (wider frame) or heightened (taller
// frame) to the aspect ratio about the box's centre, latitudes kept within +-89.5. Every other
// projection, a missing one and a near-global box leave the box unchanged.
velmora_render::GeographicBounds presentation_frame_bounds_for_projection(
    const velmora_render::GeographicBounds& box, const std::optional<PresentationProjection>& projection,
    double aspect);

}  // namespace velmora_presentation
