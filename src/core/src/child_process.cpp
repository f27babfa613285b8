#include "velmora_core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace velmora_core::process {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Owns the spawn attributes and file actions for the duration of one spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actions_ok = false;
  bool attr_ok = false;
  SpawnSetup() {
    actions_ok = posix_spawn_file_actions_init(&actions) == 0;
    attr_ok = posix_spawnattr_init(&attr) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Kills the child's process group (and the child itself, should it have left the group) and
// reaps the child.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<ChildRun> run_captured(const std::vector<std::string>& argv, const ChildLimits& limits) {
  if (argv.empty()) return std::nullopt;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;

  pid_t pid = -1;
  int spawn_error = 0;
  {
    SpawnSetup setup;
    if (!setup.actions_ok || !setup.attr_ok) {
      ::close(fds[0]);
      ::close(fds[1]);
      return std::nullopt;
    }
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own process group (so a time-out kills what it started too), default signal handling
    // and an empty signal mask whatever the host process (a Python interpreter ignores SIGPIPE).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    spawn_error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  }
  ::close(fds[1]);
  if (spawn_error != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }

  const auto deadline = Clock::now() + limits.time_limit;
  ChildRun run;
  bool timed_out = false;
  char buffer[8192];
  for (;;) {
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      timed_out = true;  // cannot watch the child any longer: treat it as overdue
      break;
    }
    if (ready == 0) continue;
    const auto n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;  // every writer closed its end
    const std::size_t room = limits.max_output - std::min(limits.max_output, run.standard_output.size());
    run.standard_output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(fds[0]);

  // The output has ended; the child normally exits at once, but it may not.
  int status = 0;
  while (!timed_out) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno == ECHILD) return std::nullopt;  // reaped elsewhere: its status is lost
    if (done < 0 && errno != EINTR) {
      timed_out = true;
      break;
    }
    if (remaining_ms(deadline) == 0) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timed_out) {
    kill_and_reap(pid);
    run.end = ChildRun::End::TimedOut;
    run.standard_output.clear();
    return run;
  }
  if (WIFEXITED(status)) {
    run.end = ChildRun::End::Exited;
    run.exit_status = WEXITSTATUS(status);
  } else {
    run.end = ChildRun::End::Signalled;
  }
  return run;
}

}  // namespace velmora_core::process
