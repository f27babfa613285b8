#pragma once
// The grid window a map's frame shows. A map is framed on a domain box and then fitted to the
// canvas aspect ratio, so on a domain shaped unlike the canvas the frame shows more than the
// box. A crop of the grid to the box (plus a margin of cells) would then stop inside the frame
// and leave blank bands at its edges. These helpers find the grid points whose projected
// position lies inside a frame and grow a crop window to hold them; the direct, derived and
// windowed lanes share them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velmora_core/grid.hpp"
#include "velmora_presentation/periodic_seam.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projection.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::common {

// The smallest and largest column and row of the grid points marked inside.
struct InsideCells {
  std::size_t min_x = SIZE_MAX, max_x = 0, min_y = SIZE_MAX, max_y = 0;
  bool any = false;

  // Marks the point at flat index i of a grid of nx columns.
  void add(std::size_t i, std::size_t nx) noexcept;

  // The marked cells grown by `pad_cells` on every side (sums saturate) and clipped to the
  // nx x ny grid. Meaningful only when a point was marked.
  velmora_volumes::GridCropWindow padded(std::uint64_t pad_cells, std::size_t nx, std::size_t ny) const noexcept;
};

// The window of the grid points whose projected position lies inside the frame (x and y: the
// projected coordinates of every point of an nx x ny grid, grid order; non-finite points are
// outside), padded like InsideCells::padded, or none when no point is inside.
std::optional<velmora_volumes::GridCropWindow> frame_crop_window(std::span<const double> x, std::span<const double> y,
                                                                 std::size_t nx, std::size_t ny,
                                                                 const velmora_render::FrameExtent& frame,
                                                                 std::uint64_t pad_cells);

// Every point of the grid projected with a map's projector, grid order (the projector is read
// only; the points are projected in parallel).
struct ProjectedGridPoints {
  std::vector<double> x;
  std::vector<double> y;
};
ProjectedGridPoints project_grid_points(const velmora_core::LatLonGrid& grid,
                                        const velmora_render::ProjectionProjector& projector);

// The smallest window holding `window` and frame_crop_window of the points (the grid's points
// projected with the map's projector); `window` itself when no point is inside the frame.
velmora_volumes::GridCropWindow window_reaching_frame(const velmora_volumes::GridCropWindow& window,
                                                      const ProjectedGridPoints& points, std::size_t nx, std::size_t ny,
                                                      const velmora_render::FrameExtent& frame,
                                                      std::uint64_t pad_cells);

// On a plate carree frame wider than the turn its grid closes (the grid's projected x, made
// continuous across the meridian opposite the centre, spanning 360 degrees or more), the columns
// a grid cut round the globe, repeating every `period` columns, needs a turn west and east of
// its rows (velmora_presentation::turn_copied_rows) so that its cells reach the frame's edges:
// enough to pass each edge the frame reaches beyond the grid's x, at most a turn. None for
// another projection, for a grid that does not close the turn, or a frame within its x.
velmora_presentation::TurnCopies turn_copies_reaching_frame(velmora_render::ProjectionKind kind,
                                                            std::span<const double> xs,
                                                            const velmora_render::FrameExtent& frame,
                                                            std::size_t period);

// On a plate carree frame wider than the turn its grid closes (the grid's projected x, made
// continuous across the meridian opposite the centre, spanning 360 degrees or more), the
// request's overlay polygons from index `first` on (a contour fill's bands, the ground under an
// isobaric level) are copied a turn east and west where a copy reaches into the frame, so that
// they reach the frame's edges as the raster, which samples round the globe, does. Nothing for
// another projection, nor for a grid that does not close the turn.
void copy_overlay_polygons_round_the_turn(velmora_render::MapRenderRequest& request, std::size_t first = 0);

}  // namespace velmora_products::common
