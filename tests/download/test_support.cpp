#include "test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace velmora_test {

fs::path temp_dir(const std::string& tag) {
  // Seeded once per process; the pid and a random suffix keep folders of parallel test processes,
  // and repeated calls with one tag, apart.
  static std::mt19937_64 rng(std::random_device{}());
  const fs::path p = fs::temp_directory_path() /
                     ("velmora-dl-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rng()));
  fs::create_directories(p);
  return p;
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int closed_port(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  a.sin_port = 0;
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  socklen_t len = sizeof a;
  // The socket is closed before any throw, so the descriptor is released on failure too.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);  // bound but never listening, then closed: connections are refused
  if (!ok) throw std::runtime_error("no free port on " + host);
  return ntohs(a.sin_port);
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  // Parent folders are created first, and trunc drops any earlier contents.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

namespace {
// The interpreter the module is built for (it has the test peers), else python3 from PATH.
std::string python() {
#ifdef VELMORA_PYTHON
  const std::string configured = VELMORA_PYTHON;
  if (!configured.empty()) return configured;
#endif
  return "python3";
}

// Wraps s in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}
}  // namespace

std::string run_python(const std::string& script, const std::vector<std::string>& args) {
  const fs::path dir = temp_dir("py");
  const fs::path file = dir / "script.py";
  write_text(file, script);
  // Every word is quoted, so paths and arguments with spaces or shell characters reach Python
  // unchanged.
  std::string cmd = shell_quote(python()) + " " + shell_quote(file.string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  fs::remove_all(dir);
  return out;
}

Mirror::Mirror(fs::path root, double lifetime_s) : root_(std::move(root)) {
  work_ = temp_dir("mirror");
  log_ = work_ / "requests.jsonl";
  faults_ = work_ / "faults.json";
  // The --faults path already holds a valid empty JSON object when the server starts.
  write_text(faults_, "{}");
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/tools/mirror_server.py";
  const std::string lifetime = std::to_string(lifetime_s);
  const std::string py = python();
  const pid_t pid = ::fork();
  // In the child, the pipe's write end becomes standard output so the first line reaches the
  // parent; _exit(127) runs only if execlp returns.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execlp(py.c_str(), py.c_str(), script.c_str(), "--root", root_.c_str(), "--host", "127.0.0.1", "--host",
             "127.0.0.2", "--faults", faults_.c_str(), "--log", log_.c_str(), "--lifetime", lifetime.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  // {"ports": {"127.0.0.1": P1, "127.0.0.2": P2}}
  for (int h = 0; h < 2; ++h) {
    const std::string key = h == 0 ? "\"127.0.0.1\": " : "\"127.0.0.2\": ";
    const auto at = line.find(key);
    if (at == std::string::npos) throw std::runtime_error("mirror did not start: " + line);
    ports_[h] = std::stoi(line.substr(at + key.size()));
  }
}

Mirror::~Mirror() {
  stop();
  std::error_code ec;
  // Uses the error_code overload so a failed removal cannot throw out of the destructor.
  fs::remove_all(work_, ec);
}

void Mirror::stop() {
  // pid_ becomes -1 afterwards, so a second stop, or the destructor after stop, does nothing;
  // waitpid reaps the child.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

std::string Mirror::base(int host) const {
  return std::string("http://127.0.0.") + (host == 0 ? "1" : "2") + ":" + std::to_string(ports_.at(host));
}

void Mirror::set_faults(const std::string& json) {
  // Writes beside faults.json, then renames over it, so a reader sees either the old file or the
  // new one whole.
  const fs::path tmp = faults_.string() + ".new";
  write_text(tmp, json);
  fs::rename(tmp, faults_);
}

std::vector<std::string> Mirror::log_lines() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  std::string line;
  // Blank lines are skipped, and a missing log gives an empty list.
  while (std::getline(in, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

// A temporary stream opened with trunc empties the log and closes it at the end of the statement.
void Mirror::clear_log() { std::ofstream(log_, std::ios::trunc); }

}  // namespace velmora_test
