#pragma once
// Running an outside command as a bounded child process: no shell, the program found through the
// executable search path, standard input from /dev/null, standard output captured, standard error
// discarded, and a time limit after which the child (with its process group) is killed.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora_core::process {

struct ChildRun {
  enum class End {
    Exited,     // ended by itself; exit_status holds its status
    Signalled,  // ended by a signal it received from elsewhere
    TimedOut,   // still running at the time limit: killed, its output discarded
  };
  End end = End::Exited;
  int exit_status = 0;
  std::string standard_output;  // at most the first max_output bytes
};

struct ChildLimits {
  std::chrono::milliseconds time_limit{5000};
  std::size_t max_output = std::size_t{1} << 20;  // later output is read and dropped
};

// Runs argv[0] with the arguments argv[1..]. None when argv is empty or the program cannot be
// started (not found, not executable, no resources). Waits at most `time_limit` for the child
// to end; past it the child's process group is killed with SIGKILL and reaped.
std::optional<ChildRun> run_captured(const std::vector<std::string>& argv, const ChildLimits& limits = {});

}  // namespace velmora_core::process
