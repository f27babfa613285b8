#pragma once
// The rasterize step of a render's data layers: the map raster (raster_fill.hpp) made from what
// the prepared render options carry.

#include <cstddef>
#include <cstdint>
#include <span>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/layers/raster_fill.hpp"
#include "velmora_render/map/render_opts.hpp"

namespace velmora_render {

// The raster source of one render: the base values (ny rows of nx), the options' nearest-sampling
// switch, RGBA grid, inverse grid and frame extent (present on a projected map), and the
// projected pixel list when the pass made one. Borrows from its arguments, which must outlive it.
MapRasterSource map_raster_source(std::span<const double> values, std::size_t ny, std::size_t nx,
                                  const RenderOpts& opts, const ProjectedPixels& pixels) noexcept;

// Whether the map raster of these inputs is drawn by triangles of projected cells, the methods
// that visit the cell windows of the pixel list.
bool map_raster_uses_cell_windows(std::span<const double> values, std::size_t ny, std::size_t nx,
                                  const RenderOpts& opts, const ProjectedPixels& pixels) noexcept;

// The map raster of one render: fill_map_raster with the options' colour map over the map
// rectangle's size. cell_windows: the cell windows of the pixel list on this map rectangle, as
// the render pass keeps them for its thread (none: the triangles find their pixels without them,
// the same pixels). Never fails.
Canvas rasterize_map_layer(std::span<const double> values, std::size_t ny, std::size_t nx, const RenderOpts& opts,
                           const ProjectedPixels& pixels, std::uint32_t map_width, std::uint32_t map_height,
                           const ProjectedCellWindows* cell_windows = nullptr);

}  // namespace velmora_render
