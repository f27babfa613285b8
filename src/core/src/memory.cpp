/*
 * Reports the machine's physical memory as sysconf's page count times its page size, multiplied
 * through numeric::saturating_mul. Half of it is offered as a limit, with no limit at all when the
 * size is unknown.
 */
#include "velmora_core/memory.hpp"

#include <unistd.h>

#include <limits>

#include "velmora_core/numeric.hpp"

namespace velmora_core::memory {

std::optional<std::uint64_t> physical_memory_bytes() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, so any non-positive answer means unknown.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  const auto p = static_cast<std::uint64_t>(pages);
  const auto s = static_cast<std::uint64_t>(page_size);
  return numeric::saturating_mul(p, s);
}

std::uint64_t half_physical_memory_bytes() noexcept {
  const auto bytes = physical_memory_bytes();
  // An unknown size yields the largest value, so no limit applies.
  return bytes ? *bytes / 2 : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace velmora_core::memory
