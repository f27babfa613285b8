#pragma once
// The process-wide lock that serialises every netCDF-C and HDF5 call (the Debian
// netCDF-C build is not thread-safe). hollin takes it itself; code that must call
// either library directly holds it for the duration of those calls.

#include <mutex>

namespace hollin {

// Takes the lock (recursive: hollin calls may be made while holding it).
std::unique_lock<std::recursive_mutex> lock_library();

}  // namespace hollin
