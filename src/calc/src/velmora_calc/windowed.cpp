/*
 * Reduces a list of equally sized fields cell by cell to their maximum, sum or minimum. Each
 * function refuses an empty list and checks a field's length only when it reaches that field, so a
 * bad later field returns an error and the partial result is dropped. Max and sum report a
 * CalcError, while min reports plain text built by window_text.
 */
#include "velmora_calc/windowed.hpp"

#include <cmath>
#include <limits>

#include "messages.hpp"

namespace velmora_calc::windowed {

tl::expected<Grid, CalcError> max_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields) {
  if (fields.empty()) return tl::make_unexpected(CalcError::empty_window_inputs("max"));
  const std::size_t n = nx * ny;
  // Starting at minus infinity lets the first field's values win. A NaN value never compares
  // greater, so it is never taken: values 3, NaN and 5 give 5, and a cell NaN in every field stays
  // minus infinity.
  Grid out(n, -std::numeric_limits<double>::infinity());
  for (const Slice& f : fields) {
    if (f.size() != n) return tl::make_unexpected(CalcError::length_mismatch("window_field", n, f.size()));
    for (std::size_t c = 0; c < n; ++c) {
      if (std::isnan(out[c]) || f[c] > out[c]) out[c] = f[c];
    }
  }
  return out;
}

tl::expected<Grid, CalcError> sum_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields) {
  if (fields.empty()) return tl::make_unexpected(CalcError::empty_window_inputs("sum"));
  const std::size_t n = nx * ny;
  // No NaN filtering here: a NaN in any field makes that cell's sum NaN.
  Grid out(n, 0.0);
  for (const Slice& f : fields) {
    if (f.size() != n) return tl::make_unexpected(CalcError::length_mismatch("window_field", n, f.size()));
    for (std::size_t c = 0; c < n; ++c) out[c] += f[c];
  }
  return out;
}

tl::expected<Grid, std::string> min_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields) {
  if (fields.empty()) return tl::make_unexpected(window_text<WindowMessage::MinEmpty>());
  const std::size_t n = nx * ny;
  // A NaN value never compares less, so it is skipped, and a cell NaN in every field stays plus
  // infinity.
  Grid out(n, std::numeric_limits<double>::infinity());
  for (const Slice& f : fields) {
    if (f.size() != n) return tl::make_unexpected(window_text<WindowMessage::MinLengthMismatch>(n, f.size()));
    for (std::size_t c = 0; c < n; ++c) {
      if (f[c] < out[c]) out[c] = f[c];
    }
  }
  return out;
}

}  // namespace velmora_calc::windowed
