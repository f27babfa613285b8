// The process-wide I/O pool: one outcome per item in item order, faults caught per item and
// never thrown again, at most kIoConcurrency items of a call at once, the same threads across
// calls, and calls made from inside a task.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "velmora_core/io_pool.hpp"

namespace io_pool = velmora_core::io_pool;

namespace {

TEST(IoPool, EveryItemRunsOnceAndEachResultStaysInItsSlot) {
  for (const std::size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 100u}) {
    std::vector<std::atomic<int>> runs(n);
    const auto results = io_pool::map(n, [&](std::size_t i) {
      runs[i].fetch_add(1);
      return i * i;
    });
    ASSERT_EQ(results.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << n << " items, item " << i;
      ASSERT_TRUE(results[i]);
      EXPECT_EQ(*results[i], i * i);
    }
  }
}

TEST(IoPool, AFaultBecomesThatItemsOutcomeAndOthersStillRun) {
  struct Case {
    std::size_t failing;
    bool standard;  // a std::exception, else a thrown int
    const char* what;
  };
  for (const Case& c : {Case{0, true, "first"}, Case{5, true, "middle"}, Case{19, false, "unknown exception"}}) {
    std::atomic<std::size_t> done{0};
    std::vector<std::optional<io_pool::Fault>> faults;
    EXPECT_NO_THROW(faults = io_pool::run(20, [&](std::size_t i) {
                      if (i == c.failing) {
                        if (c.standard) throw std::runtime_error(c.what);
                        throw 7;
                      }
                      done.fetch_add(1);
                    }));
    ASSERT_EQ(faults.size(), 20u);
    EXPECT_EQ(done.load(), 19u);
    for (std::size_t i = 0; i < 20; ++i) {
      if (i == c.failing) {
        ASSERT_TRUE(faults[i]);
        EXPECT_EQ(faults[i]->what, c.what);
        EXPECT_EQ(to_string(*faults[i]), std::string("worker panicked: ") + c.what);
      } else {
        EXPECT_FALSE(faults[i]) << i;
      }
    }
  }
}

TEST(IoPool, MapCarriesFaultsBesideResults) {
  const auto results = io_pool::map(4, [](std::size_t i) -> int {
    if (i % 2) throw std::runtime_error("odd");
    return static_cast<int>(i);
  });
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(*results[0], 0);
  EXPECT_EQ(results[1].error().what, "odd");
  EXPECT_EQ(*results[2], 2);
  EXPECT_EQ(results[3].error().what, "odd");
}

// Items overlap (each holds on for a moment) but never more than the limit at once.
TEST(IoPool, AtMostTheConcurrencyLimitOfOneCallAtOnce) {
  std::atomic<int> active{0};
  std::atomic<int> most{0};
  io_pool::run(64, [&](std::size_t) {
    const int now = active.fetch_add(1) + 1;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    active.fetch_sub(1);
  });
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(most.load(), static_cast<int>(io_pool::kIoConcurrency));
}

// The pool's threads are made once: many calls together use no more threads than the pool
// holds besides the callers.
TEST(IoPool, ThreadsLiveAcrossCalls) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  const auto caller = std::this_thread::get_id();
  for (int call = 0; call < 20; ++call) {
    io_pool::run(16, [&](std::size_t) {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    });
  }
  seen.erase(caller);
  EXPECT_LE(seen.size(), io_pool::kIoConcurrency);
}

// A task that makes a call of its own finishes even when every pool thread is busy with the
// outer call.
TEST(IoPool, CallsFromInsideATaskFinish) {
  std::atomic<std::size_t> inner{0};
  const auto faults =
      io_pool::run(16, [&](std::size_t) { io_pool::run(16, [&](std::size_t) { inner.fetch_add(1); }); });
  EXPECT_EQ(faults.size(), 16u);
  EXPECT_EQ(inner.load(), 256u);
}

}  // namespace
