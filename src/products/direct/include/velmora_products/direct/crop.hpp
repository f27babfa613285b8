#pragma once
// The window of a direct domain crop: a plain grid window, or a window on a grid whose
// longitudes wrap the globe, which runs from x_start to the end of each row and on from
// column 0 to x_end - 1 (a domain across the longitude seam).

#include <cstddef>
#include <span>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_products/direct/error.hpp"
#include "velmora_volumes/crop.hpp"

namespace velmora_products::direct {

// Columns x_start..nx-1 then 0..x_end-1 of rows y_start..y_end-1 (end bounds exclusive).
struct WrappedLongitudeWindow {
  std::size_t x_start = 0;
  std::size_t x_end = 0;
  std::size_t y_start = 0;
  std::size_t y_end = 0;
  friend bool operator==(const WrappedLongitudeWindow&, const WrappedLongitudeWindow&) = default;
};

using DirectCropWindow = std::variant<velmora_volumes::GridCropWindow, WrappedLongitudeWindow>;

// The window's values in row-major order from a row-major grid of nx columns. A plain window is
// the grid crop of velmora_volumes::crop_values_f32. A wrapped window gives (nx - x_start) +
// x_end columns and y_end - y_start rows (nothing when y_start >= y_end); it is refused, never
// read past the list, when x_start or x_end is above nx (InvalidGridShape with nx and the rows the
// list holds) or the list holds fewer than nx * y_end values (InvalidFieldDataLength). x_start
// equal to nx is valid: only the first x_end columns are taken.
tl::expected<std::vector<float>, DirectError> crop_values_f32_for_direct(std::span<const float> values, std::size_t nx,
                                                                         const DirectCropWindow& window);

}  // namespace velmora_products::direct
