// The lanes' bounded job runner: results in job order for any worker count, the failure of the
// lowest failing job, the lane's panic text for a job that throws (in order and in parallel
// alike), no job started after a failure on one worker, and an interrupt request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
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

// Jobs that give i * i, fail at the indices of `fail` and throw at those of `raise`.
Result run(std::size_t count, std::size_t workers, const std::set<std::size_t>& fail = {},
           const std::set<std::size_t>& raise = {}) {
  const auto job = [&](std::size_t i) -> tl::expected<int, std::string> {
    if (raise.contains(i)) throw std::runtime_error("job " + std::to_string(i) + " threw");
    if (fail.contains(i)) return tl::unexpected("job " + std::to_string(i) + " failed");
    return static_cast<int>(i * i);
  };
  return vc::run_bounded_jobs<int, std::string>(count, workers, job, panicked, interrupted);
}

const std::size_t kWorkerCounts[] = {0, 1, 2, 3, 8};

TEST(BoundedJobs, ResultsComeBackInJobOrderForAnyWorkerCount) {
  for (const std::size_t workers : kWorkerCounts) {
    const Result out = run(50, workers);
    ASSERT_TRUE(out) << workers;
    ASSERT_EQ(out->size(), 50u);
    for (std::size_t i = 0; i < out->size(); ++i) EXPECT_EQ((*out)[i], static_cast<int>(i * i)) << workers;
    EXPECT_TRUE(run(0, workers).value().empty());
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
    for (const std::size_t workers : kWorkerCounts) {
      const Result out = run(10, workers, c.fail, c.raise);
      ASSERT_FALSE(out) << c.expected << " on " << workers;
      EXPECT_EQ(out.error(), c.expected) << workers;
    }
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

}  // namespace
