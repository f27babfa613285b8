#pragma once
// The isoline stage of the layer drawing: every contour overlay of a render, level by level and
// cell by cell (contour_cells.hpp), then the value labels of all overlays (contour_labels.hpp),
// then the highs and lows of the overlays that ask for them (contour_extrema.hpp).
//
// Cells are binned by level first: when the levels are finite and nondecreasing and the field
// has fewer than 2^32 values, each cell goes to the levels between the minimum and maximum of
// its finite corner values (cells with fewer than two finite corners, or, on a projected grid,
// with a corner that has no pixel, go nowhere), found by binary search; otherwise every cell
// is visited for every level. Either way a level's cells are visited in increasing index.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/contour_labels.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// The cells each level can cross (cell index = row x nx + column of the lower-left corner),
// level by level in increasing index; empty when the overlay cannot be binned.
struct ContourCellBins {
  bool binned = false;
  std::vector<std::uint32_t> cells;  // the lists of all levels, one after another
  std::vector<std::size_t> offsets;  // level k's list is cells[offsets[k] .. offsets[k + 1])
};
// valid_rows: optional, per grid row 1 when every position of the row is valid (the row's
// positions are then not read).
ContourCellBins bin_contour_cells(const overlay::ContourOverlay& overlay, const std::vector<ProjectedPixel>* pixels,
                                  const std::vector<std::uint8_t>* valid_rows = nullptr);

// Draws the overlays onto the canvas; mask: the local mask, when the render has one; clip: the
// canvas rectangle that lines, labels and highs and lows are cut to (disabled: the whole canvas).
// Gives the canvas boxes the value labels took (each grown by its spacing) and those of the
// highs and lows (letter and value with their halos), so that text drawn later (place labels)
// can keep clear of them. bins: the overlays' cell bins when the caller already made them (one
// per overlay, from bin_contour_cells with the same pixels); otherwise they are made here.
std::vector<LabelBox> draw_contour_overlays(Canvas& canvas, const MapLayout& layout,
                                            std::span<const overlay::ContourOverlay> overlays,
                                            const std::vector<ProjectedPixel>* pixels, const LocalMask* mask,
                                            const ClipRect& clip = {}, std::span<const ContourCellBins> bins = {});

}  // namespace velmora_render
