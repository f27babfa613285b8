#pragma once
// Helpers of the publication tests: temporary folders, files, the git command line with a fixed
// identity and no user configuration, and Python's json module as the reference writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "velmora_core/child_process.hpp"
#include "velmora_core/files.hpp"

namespace publication_test {

namespace fs = std::filesystem;

// A fresh folder under the test temporary folder, removed at the end of the test.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name)
      : path_(fs::path(::testing::TempDir()) / ("velmora-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
  return velmora_core::files::read_file_text(path).value_or("<unreadable>");
}

// The git command line as a user would run it, without their configuration: GIT_CONFIG_GLOBAL
// is /dev/null, system configuration is off, and author and committer are fixed.
inline void prepare_git_environment() {
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_AUTHOR_NAME", "Velmora Test", 1);
  ::setenv("GIT_AUTHOR_EMAIL", "test@velmora.invalid", 1);
  ::setenv("GIT_COMMITTER_NAME", "Velmora Test", 1);
  ::setenv("GIT_COMMITTER_EMAIL", "test@velmora.invalid", 1);
}

// Runs git in `repo`; the trimmed standard output, or none when git fails.
inline std::optional<std::string> git(const fs::path& repo, std::vector<std::string> args) {
  std::vector<std::string> argv{"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = velmora_core::process::run_captured(argv, {.time_limit = std::chrono::seconds(60)});
  if (!run || run->end != velmora_core::process::ChildRun::End::Exited || run->exit_status != 0) return std::nullopt;
  std::string out = run->standard_output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Runs a Python program with the arguments; its standard output, or none when it fails.
inline std::optional<std::string> python(const std::string& program, std::vector<std::string> args) {
  std::vector<std::string> argv{"python3", "-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = velmora_core::process::run_captured(argv, {.time_limit = std::chrono::seconds(60)});
  if (!run || run->end != velmora_core::process::ChildRun::End::Exited || run->exit_status != 0) return std::nullopt;
  return run->standard_output;
}

// Python's pretty form of the JSON in `file`: json.dumps(json.load(f), indent=2, ensure_ascii=False).
inline std::optional<std::string> python_pretty(const fs::path& file) {
  return python(
      "import json,sys\n"
      "with open(sys.argv[1], encoding='utf-8') as f: obj = json.load(f)\n"
      "sys.stdout.write(json.dumps(obj, indent=2, ensure_ascii=False))\n",
      {file.string()});
}

// "sorted" when every object of the JSON in `file` lists its keys in ascending order (checked with
// object_pairs_hook, which sees the members in text order), else the first unsorted key list.
inline std::optional<std::string> python_key_order(const fs::path& file) {
  return python(
      "import json,sys\n"
      "bad = []\n"
      "def hook(pairs):\n"
      "    keys = [k for k, _ in pairs]\n"
      "    if keys != sorted(keys, key=lambda k: k.encode('utf-8')) and not bad: bad.append(keys)\n"
      "    return dict(pairs)\n"
      "with open(sys.argv[1], encoding='utf-8') as f: json.load(f, object_pairs_hook=hook)\n"
      "sys.stdout.write('sorted' if not bad else repr(bad[0]))\n",
      {file.string()});
}

}  // namespace publication_test
