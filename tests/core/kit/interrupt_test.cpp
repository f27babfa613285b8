// The interrupt request: set from another thread (as a signal handler sets it), it ends the
// waits that look at it within their poll interval, and a lock wait gives up as timed out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "velmora_core/interrupt.hpp"
#include "velmora_core/lock_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace interrupt = velmora_core::interrupt;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Requests an interrupt after `delay` from another thread; clears it when the test is done.
class LateRequest {
 public:
  explicit LateRequest(milliseconds delay)
      : thread_([delay] {
          std::this_thread::sleep_for(delay);
          interrupt::request();
        }) {}
  ~LateRequest() {
    thread_.join();
    interrupt::clear();
  }

 private:
  std::thread thread_;
};

TEST(Interrupt, RequestAndClear) {
  interrupt::clear();
  EXPECT_FALSE(interrupt::requested());
  interrupt::request();
  EXPECT_TRUE(interrupt::requested());
  interrupt::request();  // twice is once
  EXPECT_TRUE(interrupt::requested());
  interrupt::clear();
  EXPECT_FALSE(interrupt::requested());
}

TEST(Interrupt, SleepRunsItsCourseOrEndsWithinThePollInterval) {
  interrupt::clear();
  auto start = Clock::now();
  EXPECT_TRUE(interrupt::sleep_for(milliseconds(120)));
  EXPECT_GE(Clock::now() - start, milliseconds(120));
  EXPECT_TRUE(interrupt::sleep_for(milliseconds(0)));
  {
    const LateRequest late(milliseconds(100));
    start = Clock::now();
    EXPECT_FALSE(interrupt::sleep_for(std::chrono::minutes(10)));
    EXPECT_LT(Clock::now() - start, milliseconds(100) + interrupt::kPollInterval + milliseconds(400));
  }
  interrupt::request();
  EXPECT_FALSE(interrupt::sleep_for(milliseconds(1)));  // already requested: no wait at all
  interrupt::clear();
}

TEST(Interrupt, LockWaitGivesUpAsTimedOut) {
  const fs::path dir = fs::temp_directory_path() / ("velmora-interrupt-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const auto line_of = [](std::string_view token) { return std::to_string(::getpid()) + " " + std::string(token); };
  // A live holder (this process) that keeps the lock far longer than the test runs.
  const velmora_core::files::LockRules rules{milliseconds(20), milliseconds(600000), std::chrono::seconds(600),
                                             nullptr};
  auto held = velmora_core::files::acquire_lock(dir / "x.lock", line_of, rules);
  ASSERT_TRUE(held);
  {
    const LateRequest late(milliseconds(100));
    const auto start = Clock::now();
    auto second = velmora_core::files::acquire_lock(dir / "x.lock", line_of, rules);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, velmora_core::files::LockFailure::Kind::TimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
  fs::remove_all(dir);
}

}  // namespace
