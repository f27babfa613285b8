#pragma once
// Decoded values written in place: the decoders' sink for a caller's list.
#include <cstddef>
#include <span>
#include <vector>

namespace kelvor::detail {

// RowSink writes into a caller's list of exactly nx * ny values (doubles, or floats narrowed
// one by one), rows in storage order or in reverse order (the last stored row first). Refuses
// any other count.
//
// With `fill` set, the list is that vector, sized to `fill_count` values only once the
// decoder has read that the message holds exactly as many (nothing is allocated for a message
// that the decoder refuses or fails).
template <class T>
struct RowSink {
  std::span<T> out;
  std::size_t nx = 0;
  bool reverse = false;
  std::vector<T>* fill = nullptr;
  std::size_t fill_count = 0;
  T* next = nullptr;
  T* row_end = nullptr;
  std::size_t rows_left = 0;
  bool start(std::size_t total) {
    if (fill != nullptr) {
      if (total != fill_count) return false;
      fill->resize(total);
      out = std::span<T>(*fill);
    }
    if (total != out.size() || total == 0) return false;
    const std::size_t row = reverse ? nx : total;
    rows_left = total / row;
    next = out.data() + (rows_left - 1) * row;
    row_end = next + row;
    return true;
  }
  void put(double x) noexcept {
    *next++ = static_cast<T>(x);
    // Only a reversed layout has more than one row: step back to the start of the row above.
    if (next == row_end && --rows_left > 0) {
      next -= 2 * nx;
      row_end = next + nx;
    }
  }
};

}  // namespace kelvor::detail
