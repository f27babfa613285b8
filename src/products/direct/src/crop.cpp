/*
 * Cuts a rectangular window out of a row-major float field of width nx. Plain windows go to the
 * volume library's crop. A WrappedLongitudeWindow crosses the grid's last column back to its
 * first, so each output row holds the columns from x_start to the end, followed by columns 0 up to
 * x_end.
 */
#include "velmora_products/direct/crop.hpp"

#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace velmora_products::direct {
namespace {

tl::expected<std::vector<float>, DirectError> crop_wrapped(std::span<const float> values, std::size_t nx,
                                                           const WrappedLongitudeWindow& w) {
  const std::size_t rows_held = nx == 0 ? 0 : values.size() / nx;
  // Either edge past nx is a shape error. An x_start equal to nx is allowed and leaves only the
  // wrapped part.
  if (w.x_start > nx || w.x_end > nx) {
    return tl::make_unexpected(DirectError::core(velmora_core::VelmoraError::invalid_grid_shape(nx, rows_held)));
  }
  // An empty or reversed row range yields an empty field, not an error.
  if (w.y_start >= w.y_end) return std::vector<float>{};
  // nx * y_end values are needed; compared by division so no product can overflow.
  if (nx != 0 && w.y_end > rows_held) {
    std::size_t needed = 0;
    // On overflow the reported need saturates to the largest size_t.
    if (__builtin_mul_overflow(nx, w.y_end, &needed)) needed = std::numeric_limits<std::size_t>::max();
    return tl::make_unexpected(
        DirectError::core(velmora_core::VelmoraError::invalid_field_data_length(needed, values.size())));
  }
  const std::size_t tail = nx - w.x_start;
  // Example: nx = 10, x_start = 8 and x_end = 3 give tail 2 and width 5, so each row holds columns
  // 8, 9, 0, 1, 2.
  const std::size_t width = tail + w.x_end;
  const std::size_t height = w.y_end - w.y_start;
  std::vector<float> out(width * height);
  // Rows are split into chunks of 64 across threads. Each task writes only its own rows of out, so
  // no locking is needed.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 64), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t j = r.begin(); j != r.end(); ++j) {
      const std::size_t row = (w.y_start + j) * nx;
      float* dst = out.data() + j * width;
      for (std::size_t i = 0; i < tail; ++i) dst[i] = values[row + w.x_start + i];
      for (std::size_t i = 0; i < w.x_end; ++i) dst[tail + i] = values[row + i];
    }
  });
  return out;
}

}  // namespace

tl::expected<std::vector<float>, DirectError> crop_values_f32_for_direct(std::span<const float> values, std::size_t nx,
                                                                         const DirectCropWindow& window) {
  if (const auto* plain = std::get_if<velmora_volumes::GridCropWindow>(&window)) {
    return velmora_volumes::crop_values_f32(values, nx, *plain);
  }
  return crop_wrapped(values, nx, std::get<WrappedLongitudeWindow>(window));
}

}  // namespace velmora_products::direct
