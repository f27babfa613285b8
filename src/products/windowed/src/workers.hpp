#pragma once
// The bounded worker scheme of the compute and render stages: one task per job on the
// process-wide TBB arena, at most `windowed_parallelism(jobs)` of them running at once, each job
// writing its own result slot. A job that throws becomes "windowed worker panicked: {text}".
// The results come back in job order; the first failing job in job order ends the stage (jobs
// after a failure that have not started are not started; those already running finish). An
// interrupt request (Ctrl-C) stops the stage the same way, with the error "interrupted".
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <tbb/task_group.h>
#include <tl/expected.hpp>

#include "velmora_core/interrupt.hpp"
#include "velmora_products/windowed/compute.hpp"
#include "velmora_products/windowed/error.hpp"

namespace velmora_products::windowed::detail {

// Job: (job index) -> tl::expected<Result, WindowedError>, callable from several threads at once.
template <class Result, class Job>
tl::expected<std::vector<Result>, WindowedError> run_bounded_jobs(std::size_t count, const Job& job) {
  std::vector<Result> results;
  if (count == 0) return results;
  const std::size_t threads = windowed_parallelism(count);
  std::vector<std::optional<tl::expected<Result, WindowedError>>> slots(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto worker = [&] {
    for (;;) {
      if (failed.load(std::memory_order_acquire) || velmora_core::interrupt::requested()) return;
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        slots[i].emplace(job(i));
      } catch (...) {
        slots[i].emplace(tl::unexpected(windowed_worker_panicked(std::current_exception())));
      }
      if (!*slots[i]) failed.store(true, std::memory_order_release);
    }
  };
  tbb::task_group group;
  for (std::size_t t = 0; t < threads; ++t) group.run(worker);
  group.wait();
  if (velmora_core::interrupt::requested())
    return tl::unexpected(WindowedError::other(std::string(velmora_core::interrupt::kInterruptedText)));
  results.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!slots[i]) break;  // never started: a failure before it ended the stage
    if (!*slots[i]) return tl::unexpected(std::move(slots[i]->error()));
    results.push_back(std::move(**slots[i]));
  }
  // A job left unstarted means an earlier or later failure; report the lowest-index one.
  for (std::size_t i = results.size(); i < count; ++i)
    if (slots[i] && !*slots[i]) return tl::unexpected(std::move(slots[i]->error()));
  return results;
}

}  // namespace velmora_products::windowed::detail
