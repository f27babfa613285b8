#pragma once
// Level slices of isobaric volumes and the grid spacing of a surface grid, for the
// temperature-advection diagnostics.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace velmora_products::derived {

// One horizontal slice of a level-major volume at `target_hpa`: the first stored level within
// 0.25 hPa (strictly), else a log-pressure interpolation through the 3-D pressure volume when
// the isobaric set carries one (NaN where a column does not bracket the target), else nothing.
std::optional<std::vector<double>> pressure_level_slice_or_interp(const velmora_volumes::PressureFields& pressure,
                                                                  std::span<const double> volume,
                                                                  std::size_t points_per_level, double target_hpa);

// Spacing of a surface grid in metres: one dx per row (the mean haversine distance between
// neighbouring columns of that row; NaN for a row without a finite positive distance, such as
// a pole row) and one dy (the mean distance between neighbouring rows), negative when the
// latitude falls with the row index, so that d/dy is northward in either row order.
struct GridSpacing {
  std::vector<double> dx_row_m;  // ny values
  double dy_m = 0.0;
};

// Fails with the length mismatch for `grid_spacing` (expected 4, got nx*ny) for a grid under
// two points in either direction, (expected 2, got 0) when no row has a dx or no pair of rows
// a dy, and (expected nx*ny, got the length) for coordinate lists of the wrong length.
tl::expected<GridSpacing, velmora_calc::CalcError> estimate_grid_spacing_m(
    const velmora_volumes::SurfaceFields& surface);

// The great-circle distance on the 6371 km sphere (haversine form), in metres.
double haversine_distance_m(double lat1_deg, double lon1_deg, double lat2_deg, double lon2_deg) noexcept;

}  // namespace velmora_products::derived
