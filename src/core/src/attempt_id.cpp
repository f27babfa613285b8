/*
 * Builds an attempt id by hashing the process id, the current time in nanoseconds and a
 * per-process counter with Fnv1a64 and formatting the hash value with hex16.
 */
#include "velmora_core/attempt_id.hpp"

#include <unistd.h>

#include <atomic>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/fnv.hpp"

namespace velmora_core {

std::string attempt_id_from(std::uint64_t process_id, std::uint64_t unix_nanos, std::uint64_t counter) {
  Fnv1a64 h;
  h.add_u64_le(process_id);
  h.add_u64_le(unix_nanos);
  h.add_u64_le(counter);
  return hex16(h.value());
}

std::string new_attempt_id() {
  // The shared atomic counter gives two calls in one process, even in the same nanosecond,
  // different hash inputs.
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t c = counter.fetch_add(1, std::memory_order_seq_cst);
  return attempt_id_from(static_cast<std::uint64_t>(::getpid()), velmora_io::unix_nanos_now(), c);
}

}  // namespace velmora_core
