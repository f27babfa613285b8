#pragma once
// The bounded job runner of the product lanes' compute and render stages. Jobs are indexed
// 0..count-1; each writes its own result slot, so the results come back in job order whatever
// the number of workers.
//
// - Fewer than 2 workers: the jobs run in order on the calling thread.
// - Otherwise `workers` tasks on the process-wide TBB arena (one tbb::task_group) each take the
//   next job index from one shared counter.
// - Each job runs in an isolated arena region: while it waits inside the renderer's or the
//   computation's own parallel loops, its thread runs only those loops' tasks, never another
//   job (whose work would then nest on the same stack and the same thread-local state).
// - A job's error or a fault that escapes it (made into the lane's panic text by `panicked`,
//   with the job's index, once every worker has ended) stops the stage: jobs not yet started are not started, those
//   already running finish. The failure of the lowest job index is the stage's result.
// - An interrupt request (Ctrl-C) seen before a job starts stops the stage the same way and
//   gives `interrupted()`, ahead of any job failure.
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tl/expected.hpp>

#include "velmora_core/interrupt.hpp"

namespace velmora_products::common {

// Job: (job index) -> tl::expected<Result, Error>, callable from several threads at once.
// Panicked: (job index, std::exception_ptr) -> Error. Interrupted: () -> Error.
template <class Result, class Error, class Job, class Panicked, class Interrupted>
tl::expected<std::vector<Result>, Error> run_bounded_jobs(std::size_t count, std::size_t workers, const Job& job,
                                                          const Panicked& panicked, const Interrupted& interrupted) {
  struct Slot {
    std::optional<tl::expected<Result, Error>> outcome;
    std::exception_ptr fault;
    bool failed() const noexcept { return fault != nullptr || (outcome && !*outcome); }
  };
  std::vector<Slot> slots(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  // One worker's loop; it never throws (a job's fault stays in the job's slot).
  const auto work = [&]() noexcept {
    for (;;) {
      if (failed.load(std::memory_order_acquire)) return;
      if (velmora_core::interrupt::requested()) {
        stopped.store(true, std::memory_order_release);
        return;
      }
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        slots[i].outcome.emplace(tbb::this_task_arena::isolate([&] { return job(i); }));
      } catch (...) {
        slots[i].fault = std::current_exception();
      }
      if (slots[i].failed()) failed.store(true, std::memory_order_release);
    }
  };
  if (workers < 2 || count < 2) {
    work();
  } else {
    tbb::task_group group;
    for (std::size_t w = 0; w < workers && w < count; ++w) group.run(work);
    group.wait();
  }
  if (stopped.load(std::memory_order_acquire)) return tl::unexpected(interrupted());
  std::vector<Result> results;
  results.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slots[i];
    if (slot.fault) return tl::unexpected(panicked(i, slot.fault));
    if (!slot.outcome) continue;  // never started: a failure before or after it ended the stage
    if (!*slot.outcome) return tl::unexpected(std::move(slot.outcome->error()));
    results.push_back(std::move(**slot.outcome));
  }
  return results;
}

}  // namespace velmora_products::common
