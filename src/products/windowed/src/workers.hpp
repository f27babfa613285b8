#pragma once
// The bounded worker scheme of the compute and render stages: the lanes' bounded job runner
// (velmora_products/common/jobs.hpp) on `windowed_parallelism(jobs)` workers, each job writing
// its own result slot. A job that throws becomes "windowed worker panicked: {text}". The
// results come back in job order; the first failing job in job order ends the stage (jobs after
// a failure that have not started are not started; those already running finish). An
// interrupt request (Ctrl-C) stops the stage the same way, with the error "interrupted".
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/interrupt.hpp"
#include "velmora_products/common/jobs.hpp"
#include "velmora_products/windowed/compute.hpp"
#include "velmora_products/windowed/error.hpp"

namespace velmora_products::windowed::detail {

// Job: (job index) -> tl::expected<Result, WindowedError>, callable from several threads at once.
template <class Result, class Job>
tl::expected<std::vector<Result>, WindowedError> run_bounded_jobs(std::size_t count, const Job& job) {
  return common::run_bounded_jobs<Result, WindowedError>(
      count, windowed_parallelism(count), job,
      [](std::size_t, const std::exception_ptr& fault) { return windowed_worker_panicked(fault); },
      [] { return WindowedError::worker(std::string(velmora_core::interrupt::kInterruptedText)); });
}

}  // namespace velmora_products::windowed::detail
