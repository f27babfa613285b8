#include "library_lock.hpp"

#include "hollin/lock.hpp"

#include <hdf5.h>

namespace hollin::detail {

std::recursive_mutex& library_mutex() {
  static std::recursive_mutex* mutex = new std::recursive_mutex();  // never destroyed
  return *mutex;
}

LibraryLock::LibraryLock() : lock_(library_mutex()) {
  // HDF5 keeps its error-printing setting per thread when built thread-safe, so
  // every thread silences it once.
  thread_local bool silenced = false;
  if (!silenced) {
    H5open();
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    silenced = true;
  }
}

}  // namespace hollin::detail

namespace hollin {

std::unique_lock<std::recursive_mutex> lock_library() {
  detail::LibraryLock silence;  // also silences HDF5 error printing on this thread
  return std::unique_lock<std::recursive_mutex>(detail::library_mutex());
}

}  // namespace hollin
