#pragma once
// The projected map of a product domain: the presentation projection (presentation_projection.hpp)
// and the frame chosen for a grid and a lon/lat box, built once per domain and output size
// through the renderer's build_projected_map_with_options, with the record that lets the
// renderer draw a rectilinear latitude/longitude field by inverse lookup.
//
// Frame source. A grid with a native projection other than latitude/longitude is framed on its
// whole native domain; every other grid on the requested box (the "bounds frame"). The operator
// may force either with VELMORA_PROJECTED_FRAME_SOURCE.
//
// The map keeps the projector it was built with (ProjectedMap::projector): whatever is placed
// on the map later (place labels, points of interest) is projected with it, also on maps of
// latitude/longitude grids that are presented in a Lambert or other cone.
//
// Environment, read at every call (nothing is cached):
//   VELMORA_PROJECTION_VARIANT              the presentation variant (presentation_projection.hpp)
//   VELMORA_PROJECTED_FRAME_SOURCE          "auto" / native words / anything else: bounds
//   VELMORA_PRESENTATION_PAD_FRACTION       pad of a bounds frame, clamped to 0..0.25
//   VELMORA_PROJECTED_FRAME_PAD_FRACTION    pad of a native frame, default 0.02, clamped to 0..0.25
//   VELMORA_INVERSE_RASTER_GEO_CLIP         geographic clip of inverse rasters, on unless set otherwise

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "velmora_core/field.hpp"
#include "velmora_presentation/presentation_projection.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_presentation {

// Which extent frames a projected map.
enum class ProjectedFrameSource : std::uint8_t {
  Native = 0,  // the grid's whole domain
  Bounds = 1,  // the requested box
};

// The frame source a text forces, after trimming and ASCII lower-casing: none (keep the
// default) for "" and "auto"; Native for "1", "on", "yes", "true", "native", "full-domain",
// "full_domain", "native-domain", "native_domain"; Bounds for any other text.
std::optional<ProjectedFrameSource> projected_frame_source_from_text(std::string_view text);

// VELMORA_PROJECTED_FRAME_SOURCE as above; unset or not valid Unicode keeps the default.
std::optional<ProjectedFrameSource> projected_frame_source_override();

// The frame source of a grid: Native for a projected native grid, else Bounds, unless the
// environment forces one.
ProjectedFrameSource projected_frame_source(const std::optional<velmora_core::GridProjection>& native);

// 2 for a near-global box; 1 when its latitude span is >= 45 or its longitude span >= 65;
// else 0 (the renderer's Global, Broad and Conus basemap scopes).
velmora_render::BasemapScope extent_class(const velmora_render::GeographicBounds& box) noexcept;

// The pad of a bounds frame: VELMORA_PRESENTATION_PAD_FRACTION (trimmed) clamped to 0..0.25
// (negative gives 0, infinities their nearer bound); unset, unparsable or NaN: 0.06 for a
// near-global box, 0.045 for a large one (extent class 1), else 0.025.
double presentation_pad_fraction(const velmora_render::GeographicBounds& extent_box);

// The pad of a native frame: VELMORA_PROJECTED_FRAME_PAD_FRACTION (trimmed) when finite and not
// negative, else 0.02; then clamped to 0..0.25.
double projected_frame_pad_fraction();

// VELMORA_INVERSE_RASTER_GEO_CLIP: on when unset (or not valid Unicode) or, trimmed and in any
// ASCII case, "1", "on", "yes" or "true"; any other value, the empty text included, is off.
bool inverse_raster_geo_clip_enabled();

// What build_projected_map_with_projection asks of the renderer.
struct ProjectedMapPlan {
  ProjectedFrameSource frame_source = ProjectedFrameSource::Bounds;
  // The presentation projection; absent only for a native frame of a grid without a projection
  // (the renderer then infers one).
  std::optional<PresentationProjection> projection;
  // The bounds frame, or the finite bounding box of the grid for a native frame (the caller's
  // box when no coordinate pair is finite).
  velmora_render::GeographicBounds extent_box;
  velmora_render::ProjectedMapOptions options;
  bool operator==(const ProjectedMapPlan&) const = default;
};

// The plan for a grid (latitudes and longitudes in grid order, the frame's aspect ratio width /
// height, the requested box): frame source, projection, reference latitude, frame bounds
// (latitudes ordered), pad, basemap scope by the extent class, margins 0.5 (polygons) and 0.1
// (lines), the Filled basemap.
ProjectedMapPlan plan_projected_map(std::span<const float> latitudes, std::span<const float> longitudes,
                                    const std::optional<velmora_core::GridProjection>& native, double aspect,
                                    const velmora_render::GeographicBounds& bounds);

// The domain's projected map: the plan, the renderer's build_projected_map_with_options (its
// error passed back unchanged), then the inverse-raster record of the plan's extent box.
tl::expected<velmora_render::ProjectedMap, velmora_render::ProjectedMapError> build_projected_map_with_projection(
    std::span<const float> latitudes, std::span<const float> longitudes,
    const std::optional<velmora_core::GridProjection>& native, double aspect,
    const velmora_render::GeographicBounds& bounds);

// True for a row-major latitude/longitude mesh: both lists of one length n >= 9; nx = the first
// index whose latitude differs from the first by more than 1e-4 (not 1); ny = n / nx >= 2 with
// no remainder; rows 0, ny/2, ny-1 and columns 0, nx/2, nx-1 sampled, each latitude within
// 0.001 of its row's first and each longitude within 0.001 (folded across 360) of its column's
// first-row value.
bool rectilinear_latlon_mesh_for_inverse(std::span<const float> latitudes, std::span<const float> longitudes);

// True for a latitude/longitude grid whose points do not lie on parallels and meridians, as a
// rotated grid's (GRIB2 template 3.1) do not (its native projection record is of the
// latitude/longitude kind all the same): at least 9 points, and neither do its rows keep their
// latitude and its columns their longitude, nor (a transposed mesh) its rows their longitude and
// its columns their latitude. Each is read as rectilinear_latlon_mesh_for_inverse reads the
// first, but at the finite ones of the 9 sampled points, with a row length found where the
// coordinate first moves by more than 1e-5 degrees; a mesh whose latitudes (or longitudes) never
// move (one row, one column) is on the graticule. Such a grid is placed by its points' positions,
// as a projected grid is.
bool latlon_mesh_off_graticule(std::span<const float> latitudes, std::span<const float> longitudes);

// The record with which the renderer draws a latitude/longitude grid by inverse lookup: for a
// grid without a native projection that passes the mesh test, or with a latitude/longitude
// native projection whose mesh is not off the graticule (latlon_mesh_off_graticule); none for
// any other grid and when the presentation projection of the box is polar stereographic or
// unsupported. Reference latitude as for the box; central longitude
// for plate carree (the box's centre when auto-centred, the projection's own centre
// otherwise); geographic clip of the box (latitudes ordered) for an auto-centred plate carree
// when inverse_raster_geo_clip_enabled.
std::optional<velmora_render::InverseRasterProjection> inverse_raster_projection_for_latlon_mesh(
    const std::optional<velmora_core::GridProjection>& native, const velmora_render::GeographicBounds& bounds,
    std::span<const float> latitudes, std::span<const float> longitudes);

// True when a latitude/longitude field's longitudes close the circle (with or without a
// repeated last column; never for a mesh off the graticule): spacing s = |lon[1] - lon[0]| folded into [-180, 180]; nx
// s or (nx - 1) s within max(1.5 s, 1e-6) of 360.
bool direct_field_has_periodic_geographic_axis(const velmora_core::SelectedField2D& field);

// The width-to-height ratio of the map rectangle a product map of a width x height canvas in the
// visual mode is drawn in, laid out as every product lane's render request lays it out: colour
// bar, title and domain frame on, the static chrome scale (static_knobs.hpp). The direct,
// derived and windowed lanes all fit their projected maps to it, so every map of one domain and
// size draws its data in the same pixel rectangle whichever lane made it.
double product_map_frame_aspect(velmora_render::ProductVisualMode mode, std::uint32_t width, std::uint32_t height);

// The box a direct product frames: the presentation projection of the box for the field's
// native projection and the operator's variant, and the geographic frame fitted to the aspect
// ratio of the map frame of a width x height canvas in the visual mode
// (product_map_frame_aspect).
velmora_render::GeographicBounds render_bounds_for_direct_field(const velmora_render::GeographicBounds& bounds,
                                                                const velmora_core::SelectedField2D& field,
                                                                velmora_render::ProductVisualMode mode,
                                                                std::uint32_t width, std::uint32_t height);

}  // namespace velmora_presentation
