#pragma once
// The bounded job runner of the product lanes' compute and render stages and of the hour's
// domains. Jobs are indexed 0..count-1; each writes its own result slot, so the results come
// back in job order whatever the number of workers.
//
// - Fewer than 2 workers: the jobs run in order on the calling thread.
// - Otherwise `workers` workers each take the next job index from one shared counter. Where they
//   run is the options' executor:
//   - ArenaTasks: tasks on the calling thread's TBB arena (one tbb::task_group). Each job runs in
//     an isolated arena region: while it waits inside the renderer's or the computation's own
//     parallel loops, its thread runs only those loops' tasks, never another job (whose work
//     would then nest on the same stack and the same thread-local state).
//   - DedicatedThreads: one std::jthread per worker, for jobs that block for long (an hour's
//     domain starts its lane threads and joins them). As arena tasks such jobs would hold TBB
//     worker threads idle and so take them from every parallel loop the other jobs wait in. On
//     its own thread each job's loops run in that thread's own implicit arena, so no job's
//     tasks reach another job's thread and the jobs need no isolation.
// - A job's error, or a fault that escapes it, is a failure. The options' after_failure says what
//   the other workers do: StopStarting (jobs not yet started are not started, those already
//   running finish) or FinishTheRest (every job still runs). In either case a worker whose job
//   threw takes no further job.
// - The failure of the lowest job index is the stage's result; a fault is made into an error by
//   `panicked` (with the job's index) once every worker has ended. With faults AheadOfAll the
//   fault of the lowest job index comes ahead of interrupts and errors (`panicked` may rethrow
//   it: a fault then ends the stage abnormally however the other jobs ended).
// - An interrupt request (Ctrl-C) seen before a job starts stops the stage (jobs not yet started
//   are not started) and gives `interrupted()`, ahead of any job's failure (but behind a fault
//   when faults come AheadOfAll).
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tl/expected.hpp>

#include "velmora_core/interrupt.hpp"

namespace velmora_products::common {

enum class JobExecutor { ArenaTasks, DedicatedThreads };
enum class AfterFailure { StopStarting, FinishTheRest };
enum class FaultOrder { InJobOrder, AheadOfAll };

struct JobRunOptions {
  JobExecutor executor = JobExecutor::ArenaTasks;
  AfterFailure after_failure = AfterFailure::StopStarting;
  FaultOrder faults = FaultOrder::InJobOrder;
};

// Job: (job index) -> tl::expected<Result, Error>, callable from several threads at once.
// Panicked: (job index, std::exception_ptr) -> Error. Interrupted: () -> Error.
template <class Result, class Error, class Job, class Panicked, class Interrupted>
tl::expected<std::vector<Result>, Error> run_bounded_jobs(std::size_t count, std::size_t workers, const Job& job,
                                                          const Panicked& panicked, const Interrupted& interrupted,
                                                          const JobRunOptions& options = {}) {
  if (count == 0) return std::vector<Result>{};  // nothing to run: no interrupt or failure to report
  struct Slot {
    std::optional<tl::expected<Result, Error>> outcome;
    std::exception_ptr fault;
    bool failed() const noexcept { return fault != nullptr || (outcome && !*outcome); }
  };
  std::vector<Slot> slots(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  const bool isolated = options.executor == JobExecutor::ArenaTasks;
  const bool stop_on_failure = options.after_failure == AfterFailure::StopStarting;
  // One worker's loop; it never throws (a job's fault stays in the job's slot).
  const auto work = [&]() noexcept {
    for (;;) {
      if (stop_on_failure && failed.load(std::memory_order_acquire)) return;
      if (velmora_core::interrupt::requested()) {
        stopped.store(true, std::memory_order_release);
        return;
      }
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        if (isolated)
          slots[i].outcome.emplace(tbb::this_task_arena::isolate([&] { return job(i); }));
        else
          slots[i].outcome.emplace(job(i));
      } catch (...) {
        slots[i].fault = std::current_exception();
      }
      if (slots[i].failed()) failed.store(true, std::memory_order_release);
      if (slots[i].fault) return;
    }
  };
  const std::size_t started = workers < count ? workers : count;
  if (started < 2) {
    work();
  } else if (options.executor == JobExecutor::DedicatedThreads) {
    std::vector<std::jthread> threads;
    threads.reserve(started);
    for (std::size_t w = 0; w < started; ++w) threads.emplace_back(work);
  } else {
    tbb::task_group group;
    for (std::size_t w = 0; w < started; ++w) group.run(work);
    group.wait();
  }
  if (options.faults == FaultOrder::AheadOfAll) {
    for (std::size_t i = 0; i < count; ++i)
      if (slots[i].fault) return tl::unexpected(panicked(i, slots[i].fault));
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
