#pragma once
// Point-wise maximum and sum over the fields of a forecast-hour window.
#include <vector>

#include <tl/expected.hpp>

#include "velmora_calc/error.hpp"
#include "velmora_calc/inputs.hpp"

namespace velmora_calc::windowed {

tl::expected<Grid, CalcError> max_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields);
tl::expected<Grid, CalcError> sum_window_fields(std::size_t nx, std::size_t ny, const std::vector<Slice>& fields);

}  // namespace velmora_calc::windowed
