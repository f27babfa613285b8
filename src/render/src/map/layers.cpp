// The data layer stage: stage order, masks, raster blit and the clearing outside the data (see
// layers.hpp); the layers themselves live in raster_fill, linework, streamlines, barbs,
// contour_stage and place_labels.
#include "velmora_render/map/layers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "velmora_core/numeric.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/layers/barbs.hpp"
#include "velmora_render/layers/contour_stage.hpp"
#include "velmora_render/layers/halo.hpp"
#include "velmora_render/layers/linework.hpp"
#include "velmora_render/layers/place_labels.hpp"
#include "velmora_render/layers/streamlines.hpp"
#include "velmora_render/map/map_raster.hpp"
#include "velmora_render/map/render_pass.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

constexpr std::uint8_t kOpaque = 255;

// Rows of an image in parallel (numeric.hpp's isolated loop); every row is written by one task,
// so the result does not depend on the thread count.
template <class Row>
void for_each_row(std::uint32_t rows, const Row& row) {
  velmora_core::numeric::parallel_rows(rows, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) row(static_cast<std::uint32_t>(y));
  });
}

std::uint8_t alpha_at(const Canvas& image, std::uint32_t x, std::uint32_t y) noexcept {
  return image.rgba[image.offset(x, y) + 3];
}

// The coverage mask: alpha 255 where the raster has any alpha; none unless the raster has both
// covered and uncovered pixels.
std::optional<Canvas> coverage_mask(const Canvas& raster) {
  Canvas mask(raster.width, raster.height);
  bool covered = false;
  bool uncovered = false;
  for (std::size_t i = 3; i < raster.rgba.size(); i += 4) {
    if (raster.rgba[i] != 0) {
      mask.rgba[i] = kOpaque;
      covered = true;
    } else {
      uncovered = true;
    }
  }
  if (!covered || !uncovered) return std::nullopt;
  return mask;
}

// Whether the raster's coverage is where the map's data end. Under a domain frame it is (the
// grid's footprint inside the frame), and on a projection whose globe is not the map rectangle
// (a Robinson oval: the coverage traces the globe's edge). On a plate carree map without a
// domain frame (a whole-circle box) the globe is the map rectangle, or its globe window: pixels
// left uncovered there are only points a grid holds no value for (a regional grid, a bitmap),
// and the map keeps its border and its basemap over them, as a map of a global grid does.
bool coverage_outlines_data(const RenderOpts& opts) noexcept {
  return opts.domain_frame || !opts.inverse_grid || opts.inverse_grid->projector.kind() != ProjectionKind::PlateCarree;
}

// Adds to a coverage mask the map pixels that the overlay polygons paint: they are data drawn
// as areas (the ground under an isobaric surface, where the fill itself has no value), so the
// clearing outside the data must keep them.
void add_overlay_polygons_to_mask(Canvas& mask, const FrameExtent& extent,
                                  std::span<const overlay::ProjectedPolygon> polygons,
                                  const RenderPresentation& presentation) {
  if (polygons.empty() || mask.width == 0 || mask.height == 0) return;
  Canvas painted(mask.width, mask.height);
  const MapRect local = MapRect::from_origin_size(0, 0, mask.width, mask.height);
  overlay::draw_projected_polygons(painted, local, extent, polygons, presentation, ClipRect{});
  for (std::size_t i = 3; i < mask.rgba.size() && i < painted.rgba.size(); i += 4) {
    if (painted.rgba[i] != 0) mask.rgba[i] = kOpaque;
  }
}

Canvas bounds_mask(std::uint32_t width, std::uint32_t height, const std::array<std::uint32_t, 4>& b) {
  Canvas mask(width, height);
  if (width == 0 || height == 0) return mask;
  const std::uint32_t x1 = std::min(b[1], width - 1);
  const std::uint32_t y1 = std::min(b[3], height - 1);
  for (std::uint32_t y = b[2]; y <= y1; ++y)
    for (std::uint32_t x = b[0]; x <= x1; ++x) mask.rgba[mask.offset(x, y) + 3] = kOpaque;
  return mask;
}

// Per pixel the smaller alpha of the two masks over the overlap of their sizes.
Canvas combine_masks(const Canvas& a, const Canvas& b) {
  const std::uint32_t w = std::min(a.width, b.width);
  const std::uint32_t h = std::min(a.height, b.height);
  Canvas mask(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      mask.rgba[mask.offset(x, y) + 3] = std::min(alpha_at(a, x, y), alpha_at(b, x, y));
  return mask;
}

// The pixel clip of the drawn layers: the map rectangle (canvas pixels, inclusive), narrowed to
// the polygon clip rectangle when there is one (the inset rectangle of a clipping domain frame;
// the map rectangle otherwise). Empty (x0 > x1) for a map without pixels.
ClipRect layer_clip(const MapRect& map, const ClipRect& polygon_clip) noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  const auto to_i32 = [](std::int64_t v) { return velmora_core::numeric::saturating_narrow<std::int32_t>(v); };
  // The last column and row in 64 bits: x0 + width - 1, where the unsigned x1 may have wrapped.
  std::int64_t x0 = map.x0;
  std::int64_t y0 = map.y0;
  std::int64_t x1 = std::int64_t{map.x0} + map.width() - 1;
  std::int64_t y1 = std::int64_t{map.y0} + map.height() - 1;
  if (polygon_clip) {
    x0 = std::max<std::int64_t>(x0, polygon_clip->x0);
    y0 = std::max<std::int64_t>(y0, polygon_clip->y0);
    x1 = std::min<std::int64_t>(x1, polygon_clip->x1);
    y1 = std::min<std::int64_t>(y1, polygon_clip->y1);
  }
  // A rectangle starting beyond the signed 32-bit range lies off every canvas: keep it empty.
  if (x0 > kMax || y0 > kMax) return PixelRect<std::int32_t>{1, 0, 1, 0};
  return PixelRect<std::int32_t>{to_i32(x0), to_i32(x1), to_i32(y0), to_i32(y1)};
}

// Paints every map pixel outside the inset rectangle (canvas x map_x + x0 .. map_x + x1, rows
// alike, inclusive) with the colour, clipped to the canvas.
void clear_outside_inset(Canvas& canvas, const MapRect& map, const InsetRect& inset, Rgba color) noexcept {
  const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{map.x0} + map.width(), canvas.width);
  const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{map.y0} + map.height(), canvas.height);
  const std::uint64_t ix0 = std::uint64_t{map.x0} + inset.x0;
  const std::uint64_t ix1 = std::uint64_t{map.x0} + inset.x1;
  const std::uint64_t iy0 = std::uint64_t{map.y0} + inset.y0;
  const std::uint64_t iy1 = std::uint64_t{map.y0} + inset.y1;
  for (std::uint64_t y = map.y0; y < bottom; ++y) {
    const bool row_inside = y >= iy0 && y <= iy1;
    for (std::uint64_t x = map.x0; x < right; ++x) {
      if (row_inside && x >= ix0 && x <= ix1) continue;
      canvas.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), color);
    }
  }
}

}  // namespace

std::optional<Canvas> mask_within_grid(const LocalMask& mask, const std::vector<ProjectedPixel>& pixels) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double x0 = kInf;
  double x1 = -kInf;
  double y0 = kInf;
  double y1 = -kInf;
  for (const ProjectedPixel& p : pixels) {
    if (!p.valid || !std::isfinite(p.px) || !std::isfinite(p.py)) continue;
    x0 = std::min(x0, p.px);
    x1 = std::max(x1, p.px);
    y0 = std::min(y0, p.py);
    y1 = std::max(y1, p.py);
  }
  if (!(x0 <= x1 && y0 <= y1) || mask.width == 0 || mask.height == 0) return std::nullopt;
  const double w = mask.width - 1.0;
  const double h = mask.height - 1.0;
  if (x0 <= 0.0 && y0 <= 0.0 && x1 >= w && y1 >= h) return std::nullopt;
  const auto c0 = static_cast<std::uint32_t>(std::clamp(std::ceil(x0), 0.0, w));
  const auto c1 = static_cast<std::uint32_t>(std::clamp(std::floor(x1), 0.0, w));
  const auto r0 = static_cast<std::uint32_t>(std::clamp(std::ceil(y0), 0.0, h));
  const auto r1 = static_cast<std::uint32_t>(std::clamp(std::floor(y1), 0.0, h));
  Canvas out(mask.width, mask.height);
  for (std::uint32_t r = r0; r <= r1; ++r)
    for (std::uint32_t c = c0; c <= c1; ++c) out.rgba[out.offset(c, r) + 3] = alpha_at(mask, c, r);
  return out;
}

std::optional<std::array<std::uint32_t, 4>> automatic_data_bounds(const Canvas& raster,
                                                                  std::uint32_t frame_width) noexcept {
  std::uint32_t c_min = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t c_max = 0;
  std::uint32_t r_min = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t r_max = 0;
  bool any = false;
  if (raster.rgba.size() < std::size_t{raster.width} * raster.height * 4) return std::nullopt;
  for (std::uint32_t r = 0; r < raster.height; ++r) {
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      if (alpha_at(raster, c, r) < 128) continue;
      any = true;
      c_min = std::min(c_min, c);
      c_max = std::max(c_max, c);
      r_min = std::min(r_min, r);
      r_max = std::max(r_max, r);
    }
  }
  if (!any) return std::nullopt;
  const std::uint32_t p = velmora_core::numeric::saturating_add<std::uint32_t>(frame_width, 3);
  if (p > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  if (!(std::uint64_t{c_max} > std::uint64_t{c_min} + 2ull * p) ||
      !(std::uint64_t{r_max} > std::uint64_t{r_min} + 2ull * p))
    return std::nullopt;
  return std::array<std::uint32_t, 4>{c_min + p, c_max - p, r_min + p, r_max - p};
}

void blit_map_raster(Canvas& canvas, const MapRect& map, const Canvas& raster, const LocalMask* mask) noexcept {
  if (raster.rgba.size() < std::size_t{raster.width} * raster.height * 4) return;
  for_each_row(raster.height, [&](std::uint32_t r) {
    const std::uint64_t cy = std::uint64_t{map.y0} + r;
    if (cy >= canvas.height) return;
    for (std::uint32_t c = 0; c < raster.width; ++c) {
      const std::uint64_t cx = std::uint64_t{map.x0} + c;
      if (cx >= canvas.width) break;
      if (mask) {
        if (c >= mask->width || r >= mask->height || alpha_at(*mask, c, r) == 0) continue;
      }
      const std::size_t s = raster.offset(c, r);
      const std::uint8_t a = raster.rgba[s + 3];
      if (a == 0) continue;
      std::uint8_t* d =
          canvas.rgba.data() + canvas.offset(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
      if (a == kOpaque) {
        std::copy_n(raster.rgba.data() + s, 4, d);
        continue;
      }
      const double f = static_cast<double>(a) / 255.0;
      for (int k = 0; k < 3; ++k) {
        const double v =
            std::round(static_cast<double>(raster.rgba[s + k]) * f + static_cast<double>(d[k]) * (1.0 - f));
        d[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
      d[3] = kOpaque;
    }
  });
}

void clear_map_outside_local_mask(Canvas& canvas, const MapRect& map, const LocalMask& mask, Rgba color) noexcept {
  const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t{map.x0} + map.width(), canvas.width);
  const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{map.y0} + map.height(), canvas.height);
  if (right <= map.x0 || bottom <= map.y0) return;
  if (mask.rgba.size() < std::size_t{mask.width} * mask.height * 4) return;
  const std::uint64_t cols = std::min<std::uint64_t>(right - map.x0, mask.width);
  const std::uint64_t rows = std::min<std::uint64_t>(bottom - map.y0, mask.height);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      if (alpha_at(mask, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(r)) != 0) continue;
      canvas.set_pixel(static_cast<std::uint32_t>(map.x0 + c), static_cast<std::uint32_t>(map.y0 + r), color);
    }
  }
}

LayerTiming draw_variable_layers(Canvas& canvas, std::span<const double> values, std::size_t ny, std::size_t nx,
                                 const RenderOpts& opts, const MapLayout& layout, const ProjectedPixels& pixels,
                                 const std::optional<InsetRect>& inset, const ClipRect& polygon_clip, Rgba background) {
  LayerTiming t;
  const MapRect map = layout.map_rect();
  const bool projected = opts.projected_grid.has_value() && opts.frame_extent.has_value();
  const std::vector<ProjectedPixel>* pixel_list = pixels ? pixels.get() : nullptr;
  const bool threshold = opts.colormap.threshold.has_value();
  // Stages 5 to 8 draw through this clip. Their lines and markers may start or end a little
  // outside the map (linework keeps points up to a tenth of the map beyond it so that lines
  // reach the edge; strokes, barbs, halos and text have width), and nothing later repaints the
  // titles and colour bar around the map, so every pixel outside the clip is left alone while
  // the pixels inside are drawn exactly as without it.
  const ClipRect clip = layer_clip(map, polygon_clip);

  // 1. Overlay polygons.
  if (projected) {
    overlay::draw_projected_polygons(canvas, map, *opts.frame_extent, opts.overlay_polygons, opts.presentation,
                                     polygon_clip);
  }

  // 2. Map raster.
  auto stage = Clock::now();
  // What the pass keeps for this thread is looked up here, once, and handed down: the layers
  // never reach into the pass's per-thread caches themselves.
  const ProjectedCellWindows* cell_windows =
      map_raster_uses_cell_windows(values, ny, nx, opts, pixels)
          ? cached_projected_cell_windows(pixels, nx, ny, map.width(), map.height())
          : nullptr;
  const Canvas raster = rasterize_map_layer(values, ny, nx, opts, pixels, map.width(), map.height(), cell_windows);
  t.rasterize_ms = elapsed_ms(stage);

  // 3. Masks.
  std::optional<Canvas> coverage;
  if (opts.inverse_grid && !threshold && coverage_outlines_data(opts)) coverage = coverage_mask(raster);
  if (coverage && projected)
    add_overlay_polygons_to_mask(*coverage, *opts.frame_extent, opts.overlay_polygons, opts.presentation);
  std::optional<std::array<std::uint32_t, 4>> bounds;
  // A frame reaching past the globe shows data on the globe's rows alone (the render pass has
  // already cut a clipping inset to them).
  const std::optional<InsetRect> window = globe_window_rect(opts, map.width(), map.height());
  if (opts.domain_frame && opts.domain_frame->clip_to_inset && inset) {
    bounds = std::array<std::uint32_t, 4>{inset->x0, inset->x1, inset->y0, inset->y1};
  } else if (window) {
    bounds = std::array<std::uint32_t, 4>{window->x0, window->x1, window->y0, window->y1};
  } else if (opts.presentation.data_frame && opts.presentation.data_frame->visible && !threshold && map.height() > 0) {
    bounds = automatic_data_bounds(raster, opts.presentation.data_frame->width);
  }
  std::optional<Canvas> bounded;
  if (bounds) bounded = bounds_mask(map.width(), map.height(), *bounds);
  std::optional<Canvas> combined;
  if (bounded && coverage) combined = combine_masks(*bounded, *coverage);
  const LocalMask* mask = combined ? &*combined : bounded ? &*bounded : coverage ? &*coverage : nullptr;

  // 4. Raster blit.
  stage = Clock::now();
  blit_map_raster(canvas, map, raster, mask);
  t.raster_blit_ms = elapsed_ms(stage);

  // Dark fills under the overlays: lines and barbs over them get light halos (halo.hpp).
  const std::optional<DarkFill> dark = DarkFill::of(raster, map.x0, map.y0);
  const DarkFill* dark_fill = dark ? &*dark : nullptr;

  // 5. Polylines and point markers.
  if (projected) {
    stage = Clock::now();
    draw_projected_polylines(canvas, layout, opts.presentation, *opts.frame_extent, opts.polylines, mask, clip,
                             dark_fill);
    t.linework_ms += elapsed_ms(stage);
    stage = Clock::now();
    draw_projected_point_markers(canvas, layout, *opts.frame_extent, opts.markers, mask, clip);
    t.linework_ms += elapsed_ms(stage);
  }

  // 6. Streamlines, then barbs. The tracer steps columns along u and rows along v as if column
  // 0 were the western one and row 0 the southern one; on a grid whose rows run south
  // (northernmost row first, the order of every decoded field; a rotated grid's own north, which
  // the turn of its cells on the map tells) v is turned around for it, so lines follow the wind
  // and not its mirror image. An east and north wind on a
  // latitude/longitude grid is put along its arrays as they run: u turned around where the
  // columns run west, v where the rows run south, and the two swapped for arrays given
  // transposed.
  stage = Clock::now();
  if (!opts.streamlines.empty()) {
    std::vector<overlay::StreamlineOverlay> flipped;
    for (std::size_t k = 0; k < opts.streamlines.size(); ++k) {
      const overlay::StreamlineOverlay& s = opts.streamlines[k];
      const std::optional<LatLonGridAxes> compass =
          s.frame == WindFrame::EastNorth ? lat_lon_grid_axes(s.lats, s.lons, s.nx, s.ny) : std::nullopt;
      if (compass) {
        if (!compass->transposed && !compass->runs_west && !compass->runs_south) continue;
        if (flipped.empty()) flipped = opts.streamlines;
        overlay::StreamlineOverlay& f = flipped[k];
        if (compass->runs_west)
          for (double& u : f.u) u = -u;
        if (compass->runs_south)
          for (double& v : f.v) v = -v;
        if (compass->transposed) std::swap(f.u, f.v);
        continue;
      }
      if (!grid_rows_run_south(pixel_list, s.lats, s.nx, s.ny)) continue;
      if (flipped.empty()) flipped = opts.streamlines;
      for (double& v : flipped[k].v) v = -v;
    }
    const std::span<const overlay::StreamlineOverlay> lines =
        flipped.empty() ? std::span<const overlay::StreamlineOverlay>(opts.streamlines) : flipped;
    draw_streamlines(canvas, layout, lines, pixel_list, mask, clip);
  }
  draw_wind_barbs(canvas, layout, opts.barbs, pixel_list, mask, clip, dark_fill);
  t.barb_ms = elapsed_ms(stage);

  // 7. Contours, labels, highs and lows: on a grid drawn in its own projection, only over the
  // grid's rectangle (an inverse grid's coverage already marks where its data end).
  stage = Clock::now();
  std::optional<Canvas> within_grid;
  if (mask != nullptr && !coverage && pixel_list != nullptr && !opts.contours.empty())
    within_grid = mask_within_grid(*mask, *pixel_list);
  const LocalMask* contour_mask = within_grid ? &*within_grid : mask;
  // The cells are binned here, with the valid rows the pass keeps for this thread, and handed to
  // both passes (with halos, both visit the same cells).
  std::vector<ContourCellBins> contour_bins;
  contour_bins.reserve(opts.contours.size());
  for (const overlay::ContourOverlay& o : opts.contours) {
    contour_bins.push_back(o.nx < 2 || o.ny < 2
                               ? ContourCellBins{}
                               : bin_contour_cells(o, pixel_list, cached_projected_valid_rows(pixel_list, o.nx, o.ny)));
  }
  if (dark_fill != nullptr)
    draw_contour_halos(canvas, layout, opts.contours, pixel_list, contour_mask, clip, *dark_fill, contour_bins);
  const std::vector<LabelBox> value_labels =
      draw_contour_overlays(canvas, layout, opts.contours, pixel_list, contour_mask, clip, contour_bins);
  t.contour_ms = elapsed_ms(stage);

  // 8. Place labels.
  if (projected) {
    stage = Clock::now();
    draw_projected_place_labels(canvas, layout, *opts.frame_extent, opts.place_labels, mask, bounds, clip, value_labels,
                                opts.pixel_scale);
    t.linework_ms += elapsed_ms(stage);
  }

  // 9. Outside the data.
  stage = Clock::now();
  const auto clear_around = [&](const LocalMask& m) {
    clear_map_outside_local_mask(canvas, map, m, background);
    if (opts.presentation.outline)
      overlay::draw_local_mask_outline(
          canvas, static_cast<std::int32_t>(std::min<std::uint32_t>(map.x0, std::numeric_limits<std::int32_t>::max())),
          static_cast<std::int32_t>(std::min<std::uint32_t>(map.y0, std::numeric_limits<std::int32_t>::max())), m,
          opts.presentation.outline_color);
  };
  if (combined) {
    clear_around(*combined);
  } else if (!opts.domain_frame || !inset) {
    if (coverage) {
      clear_around(*coverage);
    } else if (window) {
      clear_outside_inset(canvas, map, *window, background);
    }
  } else if (opts.domain_frame->clip_to_inset) {
    clear_outside_inset(canvas, map, *inset, background);
  }
  t.outside_frame_clear_ms = elapsed_ms(stage);

  t.domain_clip_rect = bounds;
  t.projection_clip_mask_present = coverage.has_value();
  return t;
}

}  // namespace velmora_render
