// Bounded child processes: no shell, output captured, exit status kept, programs that cannot be
// started give none, and a child still running at the time limit is killed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "velmora_core/child_process.hpp"

namespace process = velmora_core::process;
using End = process::ChildRun::End;

namespace {

struct RunCase {
  std::vector<std::string> argv;
  End end;
  int exit_status;
  const char* output;
};

TEST(ChildProcess, OutputAndExitStatus) {
  const RunCase cases[] = {
      {{"printf", "%s|%s", "a b", "$HOME"}, End::Exited, 0, "a b|$HOME"},  // no shell expands it
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, End::Exited, 3, "out\n"},
      {{"cat"}, End::Exited, 0, ""},  // standard input is /dev/null
      {{"true"}, End::Exited, 0, ""},
      {{"sh", "-c", "kill -TERM $$"}, End::Signalled, 0, ""},
  };
  for (const RunCase& c : cases) {
    const auto run = process::run_captured(c.argv);
    ASSERT_TRUE(run) << c.argv[0];
    EXPECT_EQ(run->end, c.end) << c.argv.back();
    if (c.end == End::Exited) {
      EXPECT_EQ(run->exit_status, c.exit_status) << c.argv.back();
    }
    EXPECT_EQ(run->standard_output, c.output) << c.argv.back();
  }
}

TEST(ChildProcess, ProgramsThatCannotStartGiveNone) {
  EXPECT_FALSE(process::run_captured({}));
  EXPECT_FALSE(process::run_captured({"velmora-no-such-program-anywhere"}));
  EXPECT_FALSE(process::run_captured({"/nonexistent/folder/program"}));
}

TEST(ChildProcess, AChildPastTheTimeLimitIsKilled) {
  // The child and what it started: the shell's sleeping child holds the output pipe open too.
  const auto run = process::run_captured({"sh", "-c", "echo early; sleep 30 & sleep 30; wait"},
                                         {.time_limit = std::chrono::milliseconds(300)});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->end, End::TimedOut);
  EXPECT_EQ(run->standard_output, "");
  // A child that closes its output and keeps running is overdue as well.
  const auto quiet =
      process::run_captured({"sh", "-c", "exec >&-; sleep 30"}, {.time_limit = std::chrono::milliseconds(300)});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->end, End::TimedOut);
}

TEST(ChildProcess, OutputBeyondTheCapIsReadAndDropped) {
  const auto run = process::run_captured({"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x"}, {.max_output = 1000});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->end, End::Exited);
  EXPECT_EQ(run->exit_status, 0);
  EXPECT_EQ(run->standard_output, std::string(1000, 'x'));
}

}  // namespace
