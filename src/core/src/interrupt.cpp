/*
 * Holds a process-wide stop flag. request sets it, clear resets it and requested reads it.
 * sleep_for waits in short slices so that a request can end the wait early.
 */
#include "velmora_core/interrupt.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace velmora_core::interrupt {
namespace {

// A lock-free flag: a signal handler may store to it.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool requested() noexcept { return g_requested.load(std::memory_order_acquire); }

void request() noexcept { g_requested.store(true, std::memory_order_release); }

void clear() noexcept { g_requested.store(false, std::memory_order_release); }

bool sleep_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  for (;;) {
    if (requested()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // Sleeps for the shorter of the time left and kPollInterval, so a request is noticed within
    // about one interval. The loop returns false on a request and true once the full duration has
    // passed.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kPollInterval));
  }
}

}  // namespace velmora_core::interrupt
