/*
 * Builds a MapRasterSource from the grid values, the render options and the projected pixel list,
 * and uses it for two things: to ask whether the chosen raster method needs projected cell
 * windows, and to fill the map layer. Both entry points build the source in the same way. As a
 * result, choose_map_raster_method gives the same answer to the question and to the fill, and a
 * caller can prepare cell windows only when the fill will use them.
 */
#include "velmora_render/map/map_raster.hpp"

namespace velmora_render {

MapRasterSource map_raster_source(std::span<const double> values, std::size_t ny, std::size_t nx,
                                  const RenderOpts& opts, const ProjectedPixels& pixels) noexcept {
  MapRasterSource source;
  source.values = values;
  source.nx = nx;
  source.ny = ny;
  source.nearest_sampling = opts.nearest_raster_sampling;
  // Options that are absent leave their source fields empty. The spans point into storage owned by
  // opts and pixels, so the source must not outlive them.
  if (opts.rgba_pixels) source.rgba_pixels = std::span<const Rgba>(*opts.rgba_pixels);
  if (pixels) source.projected_pixels = std::span<const ProjectedPixel>(*pixels);
  if (opts.inverse_grid) {
    const overlay::InverseProjectedGrid& grid = *opts.inverse_grid;
    source.inverse_grid = InverseRasterLookup{grid.lats, grid.lons, grid.projector, grid.clip};
  }
  source.frame_extent = opts.frame_extent;
  if (opts.projected_grid) source.wrap_x = opts.projected_grid->wrap_x;
  return source;
}

namespace {

bool uses_cell_windows(MapRasterMethod method) noexcept {
  return method == MapRasterMethod::ScalarTriangles || method == MapRasterMethod::RgbaTriangles;
}

}  // namespace

bool map_raster_uses_cell_windows(std::span<const double> values, std::size_t ny, std::size_t nx,
                                  const RenderOpts& opts, const ProjectedPixels& pixels) noexcept {
  return uses_cell_windows(choose_map_raster_method(map_raster_source(values, ny, nx, opts, pixels)));
}

Canvas rasterize_map_layer(std::span<const double> values, std::size_t ny, std::size_t nx, const RenderOpts& opts,
                           const ProjectedPixels& pixels, std::uint32_t map_width, std::uint32_t map_height,
                           const ProjectedCellWindows* cell_windows) {
  MapRasterSource source = map_raster_source(values, ny, nx, opts, pixels);
  // Cell windows are attached only for the two triangle methods. Any other method ignores windows
  // the caller passes.
  if (uses_cell_windows(choose_map_raster_method(source))) source.cell_windows = cell_windows;
  return fill_map_raster(opts.colormap, source, map_width, map_height);
}

}  // namespace velmora_render
