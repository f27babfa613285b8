#pragma once
// The command program behind `cli_main`: commands and aliases, the help scan, the usage and
// version texts, and the run of each command. Everything it prints goes straight to the
// process's descriptors 1 and 2 (not through Python's sys.stdout), each write holding whole
// lines, so nothing is left in a buffer when it returns.

#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmora_python::cli {

// The package version that --version, the usage text and the capability document print.
inline constexpr std::string_view kPackageVersion = "0.5.11";

// Runs the command of `argv` (element 0, the program name, is ignored; element 1 is the command
// word). Returns the exit code (0) after printing the command's output, or the failure message.
tl::expected<int, std::string> run_agent_cli(std::span<const std::string> argv);

// The exit status of a command stopped by an interrupt request (Ctrl-C): 128 + SIGINT, as a
// shell reports a program ended by that signal.
inline constexpr int kInterruptedExitCode = 130;

// The exit code of an outcome of run_agent_cli: a failure is written to standard error as
// "velmora: {message}" and gives 2. Under an interrupt request, whatever the outcome,
// "velmora: interrupted" is written to standard error on a line of its own (after a line end,
// since the signal may have cut a line short) and the code is kInterruptedExitCode.
int finish_agent_cli(const tl::expected<int, std::string>& outcome);

}  // namespace velmora_python::cli
