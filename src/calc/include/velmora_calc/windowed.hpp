#pragma once
// Point-wise maximum, minimum and sum over the fields of a forecast-hour window. A missing value
// (NaN) never replaces a number in the maximum or the minimum, so a point missing in every field
// ends as -infinity (maximum) or +infinity (minimum); in the sum it stays missing.
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"

namespace velmora_calc::windowed {

tl::expected<Grid, CalcError> max_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields);
tl::expected<Grid, CalcError> sum_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields);
// Refusals as texts: "min window requires at least one input field", "window_field length
// mismatch: expected {nx * ny}, got {length}".
tl::expected<Grid, std::string> min_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields);

}  // namespace velmora_calc::windowed
