#pragma once
// The prepared render options: what the renderer (renderer.hpp) makes of a validated request
// and what the render pass (render_pass.hpp), the data layers (layers.hpp) and the chrome
// (chrome.hpp) read. The large arrays are borrowed from the calling thread's scratch store
// (RenderScratch) and handed back after the render, so a worker thread that renders many maps
// reuses their memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmora_render/color.hpp"
#include "velmora_render/colormap.hpp"
#include "velmora_render/geographic_bounds.hpp"
#include "velmora_render/layout.hpp"
#include "velmora_render/map_geometry.hpp"
#include "velmora_render/polygon.hpp"
#include "velmora_render/projection.hpp"
#include "velmora_render/request.hpp"
#include "velmora_render/style.hpp"

namespace velmora_render {

// A point in projected map coordinates.
using PointXY = std::pair<double, double>;

namespace overlay {

// The request's projected grid: x and y of every grid point with the grid's row and column
// counts. The coordinates are the request's own (read, never copied: the request outlives the
// render pass).
struct ProjectedGrid {
  std::span<const double> x;
  std::span<const double> y;
  std::size_t ny = 0;
  std::size_t nx = 0;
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

// ProjectedPolygon (rings of projected points, colour, role) is declared in polygon.hpp.

// Field for field the request's records.
using ProjectedPlaceLabelOverlay = ProjectedPlaceLabel;
using ProjectedPointMarker = ProjectedMarker;

// An isoline layer: values on the base grid (ny x nx), levels and the contour style, with the
// colour already replaced by the visual mode's rule.
struct ContourOverlay {
  std::vector<double> values;
  std::vector<double> levels;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  bool labels = false;
  bool show_extrema = false;
  ContourPattern pattern = ContourPattern::Solid;
  std::optional<std::size_t> major_every;
  std::optional<std::uint32_t> major_width;
};

// A wind-barb layer on the base grid.
struct BarbOverlay {
  std::vector<double> u;
  std::vector<double> v;
  // When u and v are both empty, the request's own values, read at the barb points only (the
  // request outlives the render pass; nothing is copied).
  std::span<const float> request_u;
  std::span<const float> request_v;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  double length_px = 0.0;
  std::size_t stride_x = 1;
  std::size_t stride_y = 1;
};

// A streamline layer on the base grid with its tracing parameters.
struct StreamlineOverlay {
  std::vector<double> u;
  std::vector<double> v;
  std::size_t ny = 0;
  std::size_t nx = 0;
  Rgba color;
  std::uint32_t width = 1;
  std::size_t stride_x = 1;
  std::size_t stride_y = 1;
  std::size_t steps = 0;
  double step_cells = 0.0;
  double min_speed = 0.0;
};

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

// The per-thread store of reusable buffers: two free lists (64-bit float arrays and point
// arrays). Buffers in the lists are empty and keep their capacity; taking a point array pops the
// last one, taking a float array for n values takes the smallest one that holds n (else the
// largest; the last of equals), or starts an empty one when the list is empty; giving back pushes
// a buffer with capacity at the end. The lists are never trimmed.
class RenderScratch {
 public:
  std::vector<double> fill_f64_constant(std::size_t count, double value);
  std::vector<double> fill_f64_from_f32(std::span<const float> values);
  std::vector<double> fill_f64_from_f64(std::span<const double> values);
  std::vector<PointXY> fill_point_buffer(std::span<const PointXY> points);

  void give_f64(std::vector<double>&& buffer);
  void give_points(std::vector<PointXY>&& buffer);

  // Gives back the data buffer and every scratch buffer of the options, in this order: data,
  // inverse-grid latitudes and longitudes, line points, the rings of the basemap and then the
  // overlay polygons, each contour's values and levels, each barb layer's u and v (when it has
  // its own), each streamline layer's u and v. Everything else of the options is dropped.
  void reclaim_render_opts(RenderOpts&& opts, std::vector<double>&& data);

  // The free lists, for inspection (capacities in list order).
  std::vector<std::size_t> f64_capacities() const;
  std::vector<std::size_t> point_capacities() const;

 private:
  std::vector<double> take_f64(std::size_t count);
  std::vector<PointXY> take_points();

  std::vector<std::vector<double>> f64_;
  std::vector<std::vector<PointXY>> points_;
};

// RENDER_SCRATCH: the calling thread's store, borrowed for the length of one render. Created
// empty on the thread's first render and dropped when the thread ends. A borrow while the
// store is already borrowed on this thread (a render started from inside a render) gets a
// fresh private store instead, so buffers are never shared.
class ScratchBorrow {
 public:
  ScratchBorrow();
  ~ScratchBorrow();
  ScratchBorrow(const ScratchBorrow&) = delete;
  ScratchBorrow& operator=(const ScratchBorrow&) = delete;
  RenderScratch& operator*() const noexcept { return *scratch_; }
  RenderScratch* operator->() const noexcept { return scratch_; }

 private:
  RenderScratch* scratch_ = nullptr;
  bool owns_thread_store_ = false;
  std::optional<RenderScratch> private_;
};

// The calling thread's store itself (for inspection in tests).
const RenderScratch& thread_render_scratch();

}  // namespace velmora_render
