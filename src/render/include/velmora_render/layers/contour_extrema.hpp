#pragma once
// Highs and lows of a contour overlay: the pronounced maxima and minima of the field, marked
// with a bold "H" or "L" above the value.
//
// The search, on grids of at least 20 x 20 points:
//   1. smoothing: three passes of an 11 x 11 mean of the finite values over the interior
//      points (rows and columns 5 to n - 6); a point whose window holds no finite value, and
//      every point outside the interior, keeps its value;
//   2. window radius R = clamp(floor(ny / 10), 10, 30) and border B = max(floor(ny / 15), 8);
//   3. a point of rows and columns [B, n - B) with a finite smoothed value c is a maximum when
//      no finite smoothed value of the (2R + 1)^2 window around it (clipped to the grid) is
//      greater than c, and a minimum when none is smaller (a flat window gives both);
//   4. maxima are kept when their raw value is above the high percentile of the finite raw
//      values, minima when below the low one (sorted values at n / 5 and 0.9 n, see
//      extrema_percentiles);
//   5. at most 2 or 3 of each, far enough apart, ranked by smoothed value
//      (select_extrema_labels).
// Step 3 is the window scan done as separable running maxima and minima (a row pass with a
// monotonic queue, then a column pass over the row results by the van Herk / Gil-Werman
// blocks): the same points at O(1) per point instead of O(R^2); max and min are exact, so both
// forms find the same points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/color.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/layers/contour_labels.hpp"
#include "velmora_render/layers/grid_position.hpp"
#include "velmora_render/layers/overlays.hpp"

namespace velmora_render {

// Grids smaller than this in either direction get no highs and lows.
inline constexpr std::size_t kExtremaMinGridPoints = 20;

inline constexpr Rgba kHighMarkerColor{24, 84, 168, 255};
inline constexpr Rgba kLowMarkerColor{176, 46, 42, 255};

// One high or low: the raw field value (printed), the smoothed value (ranking) and its canvas
// position.
struct ExtremumCandidate {
  double value = 0.0;
  double score = 0.0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ExtremumCandidate&) const = default;
};

struct ExtremaWindow {
  std::size_t radius = 10;
  std::size_t border = 8;
  bool operator==(const ExtremaWindow&) const = default;
};
// R and B of step 2 (they depend on the row count only).
ExtremaWindow extrema_window(std::size_t ny) noexcept;

// Step 1: the smoothed copy of an nx x ny field (values holds at least nx x ny entries).
std::vector<double> smooth_for_extrema(std::span<const double> values, std::size_t nx, std::size_t ny);

// The running maximum and minimum of the finite values of field in the window of `radius`
// around every point (clipped to the grid); -inf and +inf where the window holds none.
struct WindowMaxMin {
  std::vector<double> max;
  std::vector<double> min;
};
WindowMaxMin window_max_min(std::span<const double> field, std::size_t nx, std::size_t ny, std::size_t radius);

// A grid point found by step 3.
struct GridExtremum {
  std::size_t row = 0;
  std::size_t col = 0;
  bool operator==(const GridExtremum&) const = default;
};
struct GridExtrema {
  std::vector<GridExtremum> maxima;  // scan order: rows, then columns
  std::vector<GridExtremum> minima;
};
// Step 3 over the smoothed field with the window of extrema_window(ny).
GridExtrema find_window_extrema(std::span<const double> smoothed, std::size_t nx, std::size_t ny);

// Step 4's thresholds over the finite values (sorted ascending, n of them): low = value at
// index floor(n / 5), high = value at floor(floor(90 n / 4) / 25); none without finite values.
struct ExtremaPercentiles {
  double low = 0.0;
  double high = 0.0;
};
std::optional<ExtremaPercentiles> extrema_percentiles(std::span<const double> values);

// Chooses the highs (highs = true: by descending score) or lows (ascending score) to mark,
// in ranking order: a stable sort by score, then a walk that accepts a candidate whose squared
// distance (integer pixel differences) to every accepted one is at least D^2, with
// D = clamp(0.24 min(W, H), 170, 280), until 3 are accepted when round(W H / 450000) >= 3,
// else 2.
std::vector<ExtremumCandidate> select_extrema_labels(std::vector<ExtremumCandidate> candidates, bool highs,
                                                     std::uint32_t map_width, std::uint32_t map_height);

// One marker centred on canvas (x, y): the letter in the bold face at scale step
// min(s + 1, 4) above the value (format_tick) in the regular face at min(s, 3), s = scale (0
// counts as 1), s pixels apart, the block centred vertically on y; each text over a white halo
// (255, 255, 255, 230) of the 24 offsets within 2 pixels.
// Pixels outside the clip rectangle, if any, are left (a marker near the map edge is cut there).
// Gives the canvas box the marker covers: letter and value with their halos.
LabelBox draw_extrema_marker(Canvas& canvas, std::uint32_t scale, std::string_view letter, std::int32_t x,
                             std::int32_t y, Rgba color, double value, const ClipRect& clip = {});

// The highs and lows of one overlay with show_extrema on, found, placed (pixel list or linear
// placement, then the local mask when there is one), selected and drawn: highs in
// kHighMarkerColor, then lows in kLowMarkerColor, at the layout's text scale, cut to the clip
// rectangle. Gives the markers' boxes (draw_extrema_marker), in drawing order.
std::vector<LabelBox> draw_contour_extrema(Canvas& canvas, const MapLayout& layout,
                                           const overlay::ContourOverlay& overlay,
                                           const std::vector<ProjectedPixel>* pixels, const LocalMask* mask,
                                           const ClipRect& clip = {});

}  // namespace velmora_render
