// The bounded job runner: results in job order for any worker count on either executor, the
// failure of the lowest failing job, the lane's panic text for a job that throws (in order and in
// parallel alike), no job started after a failure on one worker, an interrupt request, and the
// options: finishing the rest after a failure (a worker whose job threw takes no further job) and
// faults ahead of everything else.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velmora_core/interrupt.hpp"
#include "velmora_products/common/jobs.hpp"

namespace {

namespace vc = velmora_products::common;
using Result = tl::expected<std::vector<int>, std::string>;

std::string panicked(std::size_t index, const std::exception_ptr& fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return "panicked at " + std::to_string(index) + ": " + e.what();
  } catch (...) {
    return "panicked";
  }
}
std::string interrupted() { return "interrupted"; }

// Jobs that give i * i, fail at the indices of `fail` and throw at those of `raise`; `started`
// counts the jobs that ran.
Result run(std::size_t count, std::size_t workers, const std::set<std::size_t>& fail = {},
           const std::set<std::size_t>& raise = {}, const vc::JobRunOptions& options = {},
           std::atomic<std::size_t>* started = nullptr) {
  const auto job = [&](std::size_t i) -> tl::expected<int, std::string> {
    if (started != nullptr) started->fetch_add(1);
    if (raise.contains(i)) throw std::runtime_error("job " + std::to_string(i) + " threw");
    if (fail.contains(i)) return tl::unexpected("job " + std::to_string(i) + " failed");
    return static_cast<int>(i * i);
  };
  return vc::run_bounded_jobs<int, std::string>(count, workers, job, panicked, interrupted, options);
}

const std::size_t kWorkerCounts[] = {0, 1, 2, 3, 8};
const vc::JobExecutor kExecutors[] = {vc::JobExecutor::ArenaTasks, vc::JobExecutor::DedicatedThreads};

TEST(BoundedJobs, ResultsComeBackInJobOrderForAnyWorkerCount) {
  for (const vc::JobExecutor executor : kExecutors) {
    for (const std::size_t workers : kWorkerCounts) {
      const vc::JobRunOptions options{.executor = executor};
      const Result out = run(50, workers, {}, {}, options);
      ASSERT_TRUE(out) << workers;
      ASSERT_EQ(out->size(), 50u);
      for (std::size_t i = 0; i < out->size(); ++i) EXPECT_EQ((*out)[i], static_cast<int>(i * i)) << workers;
      EXPECT_TRUE(run(0, workers, {}, {}, options).value().empty());
    }
  }
}

TEST(BoundedJobs, FailuresAndFaultsGiveTheLowestFailingJobsText) {
  struct Case {
    std::set<std::size_t> fail;
    std::set<std::size_t> raise;
    const char* expected;
  };
  const Case cases[] = {
      {{3}, {}, "job 3 failed"},
      {{}, {4}, "panicked at 4: job 4 threw"},
      // In order the first failure stops the stage before the later one starts; in parallel the
      // lower index wins whichever finished first.
      {{0, 9}, {}, "job 0 failed"},
      {{7}, {0}, "panicked at 0: job 0 threw"},
  };
  for (const Case& c : cases) {
    for (const vc::JobExecutor executor : kExecutors) {
      for (const std::size_t workers : kWorkerCounts) {
        const Result out = run(10, workers, c.fail, c.raise, {.executor = executor});
        ASSERT_FALSE(out) << c.expected << " on " << workers;
        EXPECT_EQ(out.error(), c.expected) << workers;
      }
    }
  }
}

// The options that say how a stage goes on after a failure and where a fault stands; each case
// gives the same outcome however the workers interleave.
TEST(BoundedJobs, OptionsTable) {
  using vc::AfterFailure;
  using vc::FaultOrder;
  struct Case {
    AfterFailure after_failure;
    FaultOrder faults;
    std::size_t workers;
    std::set<std::size_t> fail;
    std::set<std::size_t> raise;
    std::optional<std::size_t> started;  // jobs that ran, where the case fixes it
    const char* expected;
  };
  const Case cases[] = {
      // In order too the rest still runs after an error, but a fault ends the only worker.
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 1, {2}, {}, 10, "job 2 failed"},
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 1, {}, {2}, 3, "panicked at 2: job 2 threw"},
      // On parallel workers every job still runs after errors.
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 2, {0, 1}, {}, 10, "job 0 failed"},
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 8, {3, 9}, {}, 10, "job 3 failed"},
      // A worker whose job threw takes no further job: two faults end two workers, a third
      // worker runs the rest.
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 2, {}, {0, 1}, 2, "panicked at 0: job 0 threw"},
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 3, {}, {0, 1}, 10, "panicked at 0: job 0 threw"},
      // Faults ahead of all: a later fault wins over an earlier error.
      {AfterFailure::FinishTheRest, FaultOrder::InJobOrder, 3, {0}, {5}, 10, "job 0 failed"},
      {AfterFailure::FinishTheRest, FaultOrder::AheadOfAll, 3, {0}, {5}, 10, "panicked at 5: job 5 threw"},
      {AfterFailure::FinishTheRest, FaultOrder::AheadOfAll, 3, {0}, {7, 5}, 10, "panicked at 5: job 5 threw"},
      {AfterFailure::StopStarting, FaultOrder::AheadOfAll, 1, {0}, {5}, 1, "job 0 failed"},
  };
  for (const vc::JobExecutor executor : kExecutors) {
    for (const Case& c : cases) {
      std::atomic<std::size_t> started{0};
      const vc::JobRunOptions options{executor, c.after_failure, c.faults};
      const Result out = run(10, c.workers, c.fail, c.raise, options, &started);
      ASSERT_FALSE(out) << c.expected;
      EXPECT_EQ(out.error(), c.expected);
      if (c.started) {
        EXPECT_EQ(started.load(), *c.started) << c.expected;
      }
    }
  }
}

// A fault raised again by `panicked` leaves the runner as the job's own exception, after every
// worker ended, ahead of an interrupt seen meanwhile; with faults in job order the interrupt wins.
TEST(BoundedJobs, FaultsAheadOfAllComeBeforeAnInterrupt) {
  // Job 0 asks for the interrupt and throws; the other jobs end only once it was asked for, so
  // the other worker sees the request before it could take another job.
  const auto job = [](std::size_t i) -> tl::expected<int, std::string> {
    if (i == 0) {
      velmora_core::interrupt::request();
      throw std::logic_error("broken job");
    }
    while (!velmora_core::interrupt::requested()) std::this_thread::yield();
    return 0;
  };
  const auto rethrow = [](std::size_t, const std::exception_ptr& fault) -> std::string {
    std::rethrow_exception(fault);
  };
  for (const vc::JobExecutor executor : kExecutors) {
    vc::JobRunOptions options{executor, vc::AfterFailure::FinishTheRest, vc::FaultOrder::AheadOfAll};
    EXPECT_THROW((void)(vc::run_bounded_jobs<int, std::string>(10, 2, job, rethrow, interrupted, options)),
                 std::logic_error);
    velmora_core::interrupt::clear();
    options.faults = vc::FaultOrder::InJobOrder;
    const Result out = vc::run_bounded_jobs<int, std::string>(10, 2, job, rethrow, interrupted, options);
    velmora_core::interrupt::clear();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "interrupted");
  }
}

TEST(BoundedJobs, NoJobStartsAfterAFailureInOrder) {
  std::atomic<std::size_t> started{0};
  const auto job = [&](std::size_t i) -> tl::expected<int, std::string> {
    started.fetch_add(1);
    if (i == 2) return tl::unexpected(std::string("stop"));
    return 0;
  };
  const Result out = vc::run_bounded_jobs<int, std::string>(10, 1, job, panicked, interrupted);
  EXPECT_EQ(out.error(), "stop");
  EXPECT_EQ(started.load(), 3u);
}

TEST(BoundedJobs, AnInterruptRequestStopsTheStage) {
  for (const std::size_t workers : kWorkerCounts) {
    std::atomic<std::size_t> started{0};
    const auto job = [&](std::size_t i) -> tl::expected<int, std::string> {
      started.fetch_add(1);
      if (i == 1) velmora_core::interrupt::request();
      return 0;
    };
    const Result out = vc::run_bounded_jobs<int, std::string>(100, workers, job, panicked, interrupted);
    velmora_core::interrupt::clear();
    ASSERT_FALSE(out) << workers;
    EXPECT_EQ(out.error(), "interrupted");
    EXPECT_LT(started.load(), 100u);
  }
}

// A stage with no jobs has nothing to stop: it gives its empty result even with Ctrl-C pending.
TEST(BoundedJobs, AnEmptyStageIsNotInterrupted) {
  const auto job = [](std::size_t) -> tl::expected<int, std::string> { return 0; };
  velmora_core::interrupt::request();
  for (const std::size_t workers : kWorkerCounts) {
    const Result out = vc::run_bounded_jobs<int, std::string>(0, workers, job, panicked, interrupted);
    ASSERT_TRUE(out) << workers << ": " << out.error();
    EXPECT_TRUE(out->empty());
  }
  velmora_core::interrupt::clear();
}

}  // namespace
