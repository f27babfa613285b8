#pragma once
// The projected surface: the caller's latitude/longitude grid projected once with the WRF
// projector, the map frame fitted to it, and the geometry report built from it.
//
// The layout is the renderer's own: the map rectangle the render pass will draw in
// (velmora_render::render_map_rect: compute_layout under the plot style of VELMORA_PLOT_STYLE
// and the visual mode's presentation, the request builders' chrome scale derived from the
// canvas, the domain frame's cut above a colour bar below the map, the style's supersampling).
// The render of a projected map is laid out from the same SurfaceLayout, so the reported
// pixel bounds are where the frame is drawn, and the padded extent has exactly the aspect
// ratio of that rectangle. A map without any title text has no title band (the render gives
// it no title either).
//
//   valid extent    the box of the finite projected points (+inf/-inf when there is none)
//   padded extent   the valid extent grown symmetrically in x or in y to the frame's ratio
//                   (spans below 1e-12, or NaN, count as 1e-12)
//   corners         0 top_left = point 0, 1 bottom_right = last point, 2 bottom_left =
//                   (ny - 1) nx, 3 top_right = nx - 1 (the first row is "top")
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_projected/arrays.hpp"
#include "velmora_projected/error.hpp"
#include "velmora_projected/projection.hpp"
#include "velmora_projected/render_spec.hpp"
#include "velmora_projected/reports.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_projected {

struct Geometry {
  std::vector<double> x;  // every grid point, row-major; non-finite results kept
  std::vector<double> y;
  std::vector<ProjectedCorner> corners;  // four, by index
  ExtentBox valid_extent;
  ExtentBox padded_extent;
  bool operator==(const Geometry&) const = default;
};

// Where the map is drawn on the canvas, and the settings it was laid out from.
struct SurfaceLayout {
  std::uint32_t map_x = 0;  // the map rectangle, canvas pixels
  std::uint32_t map_y = 0;
  std::uint32_t map_width = 1;
  std::uint32_t map_height = 1;
  std::uint32_t width = kDefaultCanvasWidth;  // the canvas
  std::uint32_t height = kDefaultCanvasHeight;
  ProductVisualMode visual_mode = ProductVisualMode::FilledMeteorology;
  bool colorbar = true;
  bool has_title = false;
  bool domain_frame = true;
  velmora_render::ChromeScale chrome_scale = velmora_render::ChromeScale::automatic();

  // x_start = map_x, x_end = map_x + map_width (stopping at 2^32 - 1), likewise in y.
  PixelBounds pixel_bounds() const noexcept;
  // map_width / map_height: the ratio the padded extent is fitted to.
  double frame_ratio() const noexcept;
  bool operator==(const SurfaceLayout&) const = default;
};

struct PreparedSurface {
  Geometry geometry;
  Projector projector;
  SurfaceLayout layout;
};

// The layout a render of this surface has under the plot style (the environment's by default):
// canvas 1100 x 850 where absent, colour bar shown, filled_meteorology, domain frame drawn,
// title band only with a title text.
SurfaceLayout projected_surface_layout(const ProjectedSurfaceSpec& spec);
SurfaceLayout projected_surface_layout(const ProjectedSurfaceSpec& spec, velmora_render::StaticPlotStyle style);

// The longitudes a grid is projected with. On a latitude-longitude projection (x is the
// longitude) a grid is placed the same whatever longitude convention it is written in
// (-180..180, 0..360, or running on past 180): each finite value moved by whole turns to within
// 180 degrees of its left neighbour (a row's first value: of the row above's first), then the
// whole grid by whole turns into -180..180 when it fits there, else into 0..360 (a grid across
// the antimeridian), else so that the middle of its span lies in (-180, 180]. So a CONUS grid
// given as 235..295 is placed at -125..-65, and one from 160 E to 160 W at 160..200 however it
// is written. Other projections (periodic in longitude) take the values as given; so do
// non-finite values.
std::vector<double> placed_longitudes(const Projector& projector, std::span<const double> lon, std::size_t nx);

// Builds the projector (its error is the only failure), projects every point (the longitudes
// as placed_longitudes gives them; the corners report the caller's longitude), gathers the
// extents and corners, lays the map out and pads the extent to the frame. lat and lon hold one
// shape (extract_lat_lon_arrays).
tl::expected<PreparedSurface, ProjectedError> prepare_projected_surface(const ProjectedSurfaceSpec& spec,
                                                                        const Array2Data& lat,
                                                                        std::span<const double> lon);
// The same under a given plot style.
tl::expected<PreparedSurface, ProjectedError> prepare_projected_surface(const ProjectedSurfaceSpec& spec,
                                                                        const Array2Data& lat,
                                                                        std::span<const double> lon,
                                                                        velmora_render::StaticPlotStyle style);

// The frame outline of projected maps (the products' domain frame): inset 5, black, 3 wide,
// data clipped to it, colour bar and title read as inside it.
velmora_render::DomainFrame projected_domain_frame() noexcept;

// Puts the layout's settings into a render request so that the render is laid out exactly as
// reported: canvas size, visual mode, colour bar, the builders' chrome scale, supersampling 1,
// the domain frame (or none), and no title taken from the field's name (the title texts
// themselves are the caller's: has_title must agree with them).
void apply_surface_layout(velmora_render::MapRenderRequest& request, const SurfaceLayout& layout);

// The padded extent of a valid extent for a frame ratio (width / height).
ExtentBox pad_extent_to_ratio(const ExtentBox& valid, double ratio) noexcept;

// The geometry report members: kind, the projection description, grid shape, pixel bounds and
// layout from `layout`, both extents, the corners, and the projected domain (x, y, padded
// extent) only when asked for. Never fails.
ProjectedGeometryMetadata geometry_metadata(std::string_view kind, const ProjectedSurfaceSpec& spec,
                                            const Projector& projector, const Geometry& geometry,
                                            const SurfaceLayout& layout, GridShape grid_shape,
                                            bool include_projected_domain);

// prepare_projected_surface, then geometry_metadata with kind "projected_geometry" and the
// latitude array's shape.
tl::expected<ProjectedGeometryMetadata, ProjectedError> geometry_description(const ProjectedSurfaceSpec& spec,
                                                                             const Array2Data& lat,
                                                                             std::span<const double> lon,
                                                                             bool include_projected_domain);

}  // namespace velmora_projected
