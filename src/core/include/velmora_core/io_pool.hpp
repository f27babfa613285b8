#pragma once
// The process-wide I/O pool: threads for work that blocks on the network or the disk (ranged
// downloads, availability probes), never the compute pool. The threads are made on first use
// and kept for the life of the process (nothing runs at exit).
//
// A call gives its items to the calling thread and to at most kIoConcurrency - 1 pool threads,
// and gives back one outcome per item, in item order: a task's exception is caught on the
// thread that ran it and becomes that item's fault; it is never thrown again. The calling
// thread works on its own items too, so a call finishes even when every pool thread is busy
// (or when a task makes a call of its own).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace velmora_core::io_pool {

// Items of one call in flight at once, the calling thread included.
inline constexpr std::size_t kIoConcurrency = 8;

// The exception one item's task ended with.
struct Fault {
  std::string what;  // the exception's text; "unknown exception" for a non-standard one
  bool operator==(const Fault&) const = default;
};
// "worker panicked: {what}".
std::string to_string(const Fault& fault);

// Runs task(i) for every i in [0, n); slot i is empty when task(i) returned, else its fault.
std::vector<std::optional<Fault>> run(std::size_t n, const std::function<void(std::size_t)>& task);

// Runs task(i) for every i in [0, n) and gives each result, or the fault of its task, in slot i.
template <class Task>
auto map(std::size_t n, Task&& task) -> std::vector<tl::expected<decltype(task(std::size_t{})), Fault>> {
  using R = decltype(task(std::size_t{}));
  std::vector<std::optional<R>> values(n);
  auto faults = run(n, [&](std::size_t i) { values[i].emplace(task(i)); });
  std::vector<tl::expected<R, Fault>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (faults[i]) {
      out.emplace_back(tl::unexpected(std::move(*faults[i])));
    } else {
      out.emplace_back(std::move(*values[i]));
    }
  }
  return out;
}

}  // namespace velmora_core::io_pool
