#include "velmora_core/io_pool.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora_core::io_pool {
namespace {

// One call's items. Shared with the pool threads, so that a thread that picks up the call
// after its last item was taken finds nothing left to do and lets go of it.
struct Batch {
  Batch(std::size_t count, const std::function<void(std::size_t)>& work) : n(count), task(&work), faults(count) {}
  const std::size_t n;
  const std::function<void(std::size_t)>* task;  // valid while an item is left
  std::atomic<std::size_t> next{0};
  // Slot i written only by the thread that ran item i. The exception itself is kept: its text
  // is made by the caller, since making text can fail for want of memory too.
  std::vector<std::exception_ptr> faults;
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t finished = 0;  // guarded by mutex
};

// Takes items of the batch until none is left.
void work_on(Batch& batch) noexcept {
  for (;;) {
    const std::size_t i = batch.next.fetch_add(1);
    if (i >= batch.n) return;
    try {
      (*batch.task)(i);
    } catch (...) {
      batch.faults[i] = std::current_exception();
    }
    std::lock_guard lock(batch.mutex);
    if (++batch.finished == batch.n) batch.all_done.notify_all();
  }
}

class Pool {
 public:
  Pool() {
    // Threads that cannot be made leave fewer helpers; callers still finish their own items.
    try {
      for (std::size_t k = 0; k < kIoConcurrency; ++k) threads_.emplace_back([this] { serve(); });
    } catch (...) {
    }
  }

  // Asks up to `helpers` pool threads to join the batch.
  void offer(const std::shared_ptr<Batch>& batch, std::size_t helpers) noexcept {
    try {
      std::lock_guard lock(mutex_);
      for (std::size_t k = 0; k < helpers; ++k) queue_.push_back(batch);
    } catch (...) {
      // No room for the offer: the calling thread does the work alone.
    }
    work_ready_.notify_all();
  }

 private:
  void serve() {
    for (;;) {
      std::shared_ptr<Batch> batch;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return !queue_.empty(); });
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      work_on(*batch);
    }
  }

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<std::shared_ptr<Batch>> queue_;
  std::vector<std::jthread> threads_;
};

Pool& pool() {
  // Made on first use and never destroyed: its threads outlive every caller.
  static Pool* const instance = new Pool();
  return *instance;
}

}  // namespace

std::string to_string(const Fault& fault) { return "worker panicked: " + fault.what; }

std::vector<std::optional<Fault>> run(std::size_t n, const std::function<void(std::size_t)>& task) {
  if (n == 0) return {};
  auto batch = std::make_shared<Batch>(n, task);
  if (n > 1) pool().offer(batch, std::min(n, kIoConcurrency) - 1);
  work_on(*batch);
  {
    std::unique_lock lock(batch->mutex);
    batch->all_done.wait(lock, [&] { return batch->finished == batch->n; });
  }
  std::vector<std::optional<Fault>> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!batch->faults[i]) continue;
    try {
      std::rethrow_exception(batch->faults[i]);
    } catch (const std::exception& e) {
      out[i] = Fault{e.what()};
    } catch (...) {
      out[i] = Fault{"unknown exception"};
    }
  }
  return out;
}

}  // namespace velmora_core::io_pool
