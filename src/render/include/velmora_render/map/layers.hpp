#pragma once
// The data layers of one render: everything inside the map rectangle that depends on the data,
// drawn between the static base (background and basemap polygons) and the chrome.
//
// Stages, in order (each timed as noted):
//   1. projected map: the overlay polygons (polygon.hpp), clipped to the polygon clip
//      rectangle (not timed);
//   2. the map raster (map_raster.hpp): an RGBA image of the map's size (rasterize);
//   3. the masks (below; not timed);
//   4. the raster composited onto the map inside the local mask (raster blit);
//   5. projected map: polylines, then point markers (linework.hpp; linework);
//   6. streamlines, then wind barbs (streamlines.hpp, barbs.hpp; barb); on a grid whose rows
//      run south (grid_rows_run_south) the streamlines are traced with v turned around;
//   7. contours, their labels, highs and lows (contour_stage.hpp; contour), inside the local mask
//      narrowed to the grid's rectangle (mask_within_grid) when there is no coverage mask;
//   8. projected map: place labels (place_labels.hpp; linework);
//   9. the map outside the data repainted with the background, and the mask outline (outside
//      clear); without a clipping frame the rows off the globe are repainted too.
//
// Masks (RGBA images of the map's size; alpha 0 = outside):
//   coverage: with an inverse-projected grid and no colour-map threshold, alpha 255 where the
//     raster has any alpha or an overlay polygon paints (the ground under an isobaric surface);
//     kept only when the raster has both covered and uncovered pixels; none on a plate carree
//     map without a domain frame, whose globe is the map rectangle (its uncovered pixels are
//     points without data, not the globe's edge);
//   bounds: alpha 255 inside the data bounds: the frame inset when the domain frame clips to it
//     (cut to the globe's rows by the render pass), else the globe window's pixels when the
//     frame reaches past the globe (globe_window_rect), else, with the presentation's data
//     frame visible and no threshold, the box of the raster pixels with alpha >= 128 shrunk by
//     the frame width + 3 (automatic_data_bounds);
//   combined: the smaller alpha of the two when both exist;
//   local: combined, else bounds, else coverage, else none. The line layers draw only inside it.
//
// The raster, the masks and the label store live for one call; nothing persists between renders
// and nothing process-wide is written, so any number of renders may run at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/grid_position.hpp"  // grid_rows_run_south
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/render_opts.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace velmora_render {

// What the layer stage reports: its stage durations (whole milliseconds), the data bounds
// (map-local x0, x1, y0, y1) when there are any, and whether a coverage mask was used.
struct LayerTiming {
  Millis rasterize_ms = 0;
  Millis raster_blit_ms = 0;
  Millis linework_ms = 0;
  Millis contour_ms = 0;
  Millis barb_ms = 0;
  Millis outside_frame_clear_ms = 0;
  std::optional<std::array<std::uint32_t, 4>> domain_clip_rect;
  bool projection_clip_mask_present = false;
};

// Draws the data layers onto the canvas. values: the base field (nx x ny, row-major); pixels:
// the projected pixel list (absent: grid positions map linearly onto the map rectangle);
// inset: the frame inset (map-local), given when the render has a domain frame whose inset fits
// the map; polygon_clip: the canvas rectangle the overlay polygons are clipped to; background:
// the canvas colour. Lines, markers, barbs, streamlines, contours with their labels, highs and
// lows, and place labels are cut pixel by pixel to the map rectangle (narrowed to an enabled
// polygon_clip), so no layer reaches the titles or the colour bar around the map. Never fails:
// non-finite values, size mismatches and positions off the map leave pixels undrawn.
LayerTiming draw_variable_layers(Canvas& canvas, std::span<const double> values, std::size_t ny, std::size_t nx,
                                 const RenderOpts& opts, const MapLayout& layout, const ProjectedPixels& pixels,
                                 const std::optional<InsetRect>& inset, const ClipRect& polygon_clip, Rgba background);

// The automatic data bounds (map-local x0, x1, y0, y1) of a map raster: the box c_min..c_max,
// r_min..r_max of the pixels with alpha >= 128, shrunk by p = frame_width + 3 (saturating) on
// every side; none without such pixels, when p exceeds the signed 32-bit range, or unless
// c_max > c_min + 2p and r_max > r_min + 2p.
std::optional<std::array<std::uint32_t, 4>> automatic_data_bounds(const Canvas& raster,
                                                                  std::uint32_t frame_width) noexcept;

// Composites the map raster onto the canvas at the map origin, only inside the mask when there
// is one: alpha 0 leaves the pixel, 255 replaces it, anything else blends r, g and b as
// round(raster f + canvas (1 - f)), f = alpha / 255, and leaves the pixel opaque. Pixels off the
// canvas are skipped.
void blit_map_raster(Canvas& canvas, const MapRect& map, const Canvas& raster, const LocalMask* mask) noexcept;

// The mask narrowed to the rectangle of the grid's valid points on the map (map-local, rounded
// inward), for a grid drawn in its own projection whose rectangle leaves part of the mask bare
// (the HRRR grid inside the CONUS frame): a contour value there would stand half over the
// empty canvas. None when the grid's points reach every edge of the mask or none is valid.
std::optional<Canvas> mask_within_grid(const LocalMask& mask, const std::vector<ProjectedPixel>& pixels);

// Sets every canvas pixel of the map rectangle (clipped to the canvas) whose map-local position
// lies within the mask and whose mask alpha is 0 to `color`; pixels beyond the mask's own size
// keep their value.
void clear_map_outside_local_mask(Canvas& canvas, const MapRect& map, const LocalMask& mask, Rgba color) noexcept;

}  // namespace velmora_render
