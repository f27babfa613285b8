#pragma once
// Text of the HDF5 library's current error stack (call with the library lock held).

#include <string>

namespace hollin::detail {

// The descriptions on HDF5's error stack, outermost first and innermost last,
// joined by ": "; `fallback` when the stack is empty. Clears the stack.
std::string take_hdf5_error(const std::string& fallback);

}  // namespace hollin::detail
