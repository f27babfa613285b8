// The isolated parallel loop of numeric.hpp, kept here so that oneTBB's headers stay out of the
// widely included header.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "velmora_core/numeric.hpp"

namespace velmora_core::numeric {

void parallel_rows_erased(std::size_t count, std::size_t grain, const void* body,
                          void (*call)(const void* body, std::size_t begin, std::size_t end)) {
  if (count == 0) return;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, grain == 0 ? 1 : grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { call(body, r.begin(), r.end()); });
  });
}

}  // namespace velmora_core::numeric
