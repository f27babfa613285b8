#pragma once
// The process-wide lock around every netCDF-C and HDF5 call: the Debian builds of
// both libraries are not thread-safe. Recursive, so helpers may nest.

#include <mutex>

namespace hollin::detail {

std::recursive_mutex& library_mutex();

// Takes the lock; the first holder on each thread silences HDF5's automatic error
// printing for that thread.
class LibraryLock {
 public:
  LibraryLock();
  ~LibraryLock() = default;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace hollin::detail
