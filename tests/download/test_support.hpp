#pragma once
// Helpers of the download tests: temporary folders, files, a Python peer and the loopback mirror.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora_test {

std::filesystem::path temp_dir(const std::string& tag);
std::vector<std::uint8_t> read_file(const std::filesystem::path& p);
std::string read_text(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& p, const std::string& text);
// A TCP port of the loopback address `host` that nothing listens on (it was free a moment ago), so
// that a connection to it is refused.
int closed_port(const std::string& host);
// Runs python3 with the script and arguments; returns its standard output.
std::string run_python(const std::string& script, const std::vector<std::string>& args);

// The loopback mirror server of tools/, serving `root` on 127.0.0.1 and 127.0.0.2.
class Mirror {
 public:
  explicit Mirror(std::filesystem::path root, double lifetime_s = 120);
  ~Mirror();
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;
  // "http://127.0.0.1:P" (host index 0) or "http://127.0.0.2:P" (1).
  std::string base(int host = 0) const;
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& log_path() const { return log_; }
  const std::filesystem::path& faults_path() const { return faults_; }
  void set_faults(const std::string& json);
  // Request log records (one JSON text per line).
  std::vector<std::string> log_lines() const;
  void clear_log();
  void stop();

 private:
  std::filesystem::path root_, work_, log_, faults_;
  int pid_ = -1;
  std::map<int, int> ports_;
};

}  // namespace velmora_test
