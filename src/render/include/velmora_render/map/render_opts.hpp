#pragma once
// The prepared render options: what the renderer (renderer.hpp) makes of a validated request
// and what the render pass (render_pass.hpp), the data layers (layers.hpp) and the chrome
// (chrome.hpp) read. The large arrays are borrowed from the calling thread's scratch store
// (render_scratch.hpp) and handed back after the render, so a worker thread that renders many
// maps reuses their memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/colormap.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/layers/overlays.hpp"
#include "velmora_render/map/layout.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_render {

namespace overlay {

// The request's projected grid: x and y of every grid point with the grid's row and column
// counts. The coordinates are the request's own (read, never copied: the request outlives the
// render pass).
struct ProjectedGrid {
  std::span<const double> x;
  std::span<const double> y;
  std::size_t ny = 0;
  std::size_t nx = 0;
  // The x extent of one turn round the globe on a map whose x wraps (a plate carree's 360), or 0.
  // A cell whose corners lie more than half of it apart in x runs across the map's wrap meridian
  // (a rotated grid round the pole, a grid across 180 degrees on a whole-circle frame): the map
  // raster leaves it out rather than fill it across the whole map. Its neighbours are drawn.
  double wrap_x = 0.0;
};

// The base grid's coordinates as 64-bit floats with the projector of the request's
// inverse-raster settings and their clip box: the data is drawn by looking up each map
// pixel's geographic position.
struct InverseProjectedGrid {
  std::vector<double> lats;
  std::vector<double> lons;
  ProjectionProjector projector{ProjectionProjector::PlateCarree{}};
  std::optional<GeographicClipBounds> clip;
};

// ProjectedPolygon (rings of projected points, colour, role) is declared in polygon.hpp; the
// contour, barb and streamline layers in overlays.hpp.

}  // namespace overlay

// Everything one render pass draws; fields in the order the pass reads them.
struct RenderOpts {
  LeveledColormap colormap;
  std::optional<std::string> title;  // the request's title, else the field's name when not empty
  std::optional<std::string> subtitle_left;
  std::optional<std::string> subtitle_center;
  std::optional<std::string> subtitle_right;
  std::optional<overlay::ProjectedGrid> projected_grid;  // present with a projected domain
  std::optional<overlay::InverseProjectedGrid> inverse_grid;
  std::optional<std::vector<Rgba>> rgba_pixels;
  std::vector<overlay::ProjectedPolygon> basemap_polygons;  // drawn into the static base
  std::vector<overlay::ProjectedPolygon> overlay_polygons;  // drawn first by the data layers
  std::vector<overlay::ProjectedPlaceLabelOverlay> place_labels;
  std::vector<overlay::ProjectedPointMarker> markers;
  std::vector<overlay::ProjectedPolyline> polylines;
  std::vector<overlay::ContourOverlay> contours;
  std::vector<overlay::BarbOverlay> barbs;
  std::vector<overlay::StreamlineOverlay> streamlines;
  std::optional<double> tick_step;
  std::optional<FrameExtent> frame_extent;  // the projected domain's extent
  // The part of the frame on the globe when the frame reaches past it (frame_globe_window of
  // projected_map.hpp): data, basemap and the domain frame stop there, the rest of the map
  // rectangle stays canvas.
  std::optional<FrameExtent> globe_window;
  RenderPresentation presentation;
  std::optional<DomainFrame> domain_frame;
  ChromeScale chrome_scale = ChromeScale::automatic();
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rgba background{255, 255, 255, 255};
  std::uint32_t supersample_factor = 1;
  // Canvas pixels per output pixel: the supersample factor in the high-resolution pass, else 1
  // (for sizes fixed in output pixels, such as the smallest place-label halo).
  std::uint32_t pixel_scale = 1;
  bool show_colorbar = false;
  bool colorbar_smooth = false;
  bool colorbar_boxes = false;  // one equal box per bar interval, every level labelled
  std::string colorbar_units;   // the unit the bar names (colorbar_unit_label), empty: none
  bool sharpen = false;
  bool nearest_raster_sampling = false;
};

}  // namespace velmora_render
