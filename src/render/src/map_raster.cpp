/*
 * Turns render options and projected pixels into a raster source and fills a map-sized canvas from
 * it. The source holds spans that point into the options and the pixel storage, so both must
 * outlive it. Per-cell pixel windows are looked up only for the two triangle methods.
 */
#include "velmora_render/map_raster.hpp"

namespace velmora_render {

MapRasterSource map_raster_source(std::span<const double> values, std::size_t ny, std::size_t nx,
                                  const RenderOpts& opts, const ProjectedPixels& pixels) noexcept {
  MapRasterSource source;
  source.values = values;
  source.nx = nx;
  source.ny = ny;
  source.nearest_sampling = opts.nearest_raster_sampling;
  // These spans view storage owned by opts and pixels; nothing is copied.
  if (opts.rgba_pixels) source.rgba_pixels = std::span<const Rgba>(*opts.rgba_pixels);
  if (pixels) source.projected_pixels = std::span<const ProjectedPixel>(*pixels);
  if (opts.inverse_grid) {
    const overlay::InverseProjectedGrid& grid = *opts.inverse_grid;
    source.inverse_grid = InverseRasterLookup{grid.lats, grid.lons, grid.projector, grid.clip};
  }
  source.frame_extent = opts.frame_extent;
  return source;
}

Canvas rasterize_map_layer(std::span<const double> values, std::size_t ny, std::size_t nx, const RenderOpts& opts,
                           const ProjectedPixels& pixels, std::uint32_t map_width, std::uint32_t map_height) {
  MapRasterSource source = map_raster_source(values, ny, nx, opts, pixels);
  const MapRasterMethod method = choose_map_raster_method(source);
  // Only triangle fills need cell windows, so the cached lookup is skipped for every other method.
  if (method == MapRasterMethod::ScalarTriangles || method == MapRasterMethod::RgbaTriangles)
    source.cell_windows = cached_projected_cell_windows(pixels, nx, ny, map_width, map_height);
  return fill_map_raster(opts.colormap, source, map_width, map_height);
}

}  // namespace velmora_render
