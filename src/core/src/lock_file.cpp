#include "velmora_core/lock_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"

namespace fs = std::filesystem;

namespace velmora_core::files {
namespace {

// A lock dated further ahead of this machine's clock than this is stale: a future time is no age,
// so such a lock (a clock set back, a file copied from elsewhere) would otherwise be waited on
// until the time-out. The margin allows for the clocks of hosts that share a folder.
constexpr std::chrono::seconds kFutureMargin{5};
// A wait for a lock is said on standard error once it has lasted this long; a lock held for a
// moment by another thread or process is waited on without a word.
constexpr std::chrono::seconds kSayWaitAfter{1};

std::error_code errno_code(int error) { return std::error_code(error, std::generic_category()); }

// The lock's line, read without waiting: none when the path holds no regular file (a pipe there
// is never opened for a blocking read) or cannot be read.
std::optional<std::string> lock_text(const fs::path& path) {
  const auto bytes = velmora_io::read_cache_file(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The lock file's modification time; none when its status cannot be read.
std::optional<std::chrono::system_clock::time_point> lock_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// True when the process is known to be gone: it is not this one, the system lists its
// processes under /proc, and this one is not listed.
bool process_gone(std::uint32_t pid) {
  if (pid == static_cast<std::uint32_t>(::getpid())) return false;
  std::error_code ec;
  if (!fs::exists("/proc", ec)) return false;
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

long long whole_seconds_up(std::chrono::steady_clock::duration d) {
  const auto s = std::chrono::ceil<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<long long>(s);
}

// One line on standard error: the lock waited for, its holder, when it is taken over, and the
// longest the wait can last (`left` of the rules' give_up).
void say_wait(const fs::path& path, const LockRules& rules, std::chrono::steady_clock::duration left) {
  std::optional<std::uint32_t> pid;
  if (rules.holder_pid) {
    if (const auto text = lock_text(path)) pid = rules.holder_pid(*text);
  }
  std::string line = "  waiting for lock '" + path_for_message(path) + "'" +
                     (pid ? " held by process " + std::to_string(*pid) + ": it is taken over when that process ends or"
                          : std::string(", which names no process: it is taken over")) +
                     " once it is more than " + std::to_string(rules.stale_age.count()) + " s old";
  if (const auto written = lock_time(path)) {
    const auto until_stale = *written + rules.stale_age - std::chrono::system_clock::now();
    if (until_stale < left) line += " (in " + std::to_string(whole_seconds_up(until_stale)) + " s)";
  }
  line += "; the wait ends after at most " + std::to_string(whole_seconds_up(left)) + " s\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

LockFile::~LockFile() {
  if (path_.empty()) return;
  const auto text = lock_text(path_);
  if (text && *text == line_) ::unlink(path_.c_str());
}

bool is_stale_lock(const fs::path& path, const LockRules& rules) {
  if (rules.holder_pid) {
    if (const auto text = lock_text(path)) {
      if (const auto pid = rules.holder_pid(*text); pid && process_gone(*pid)) return true;
    }
  }
  const auto mtime = lock_time(path);
  if (!mtime) return false;
  const auto now = std::chrono::system_clock::now();
  // A lock dated in the future has no age to wait out: it is stale.
  if (*mtime > now + kFutureMargin) return true;
  return *mtime <= now && now - *mtime > rules.stale_age;
}

tl::expected<LockFile, LockFailure> acquire_lock(const fs::path& path,
                                                 const std::function<std::string(std::string_view token)>& line_of,
                                                 const LockRules& rules) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return tl::unexpected(LockFailure{LockFailure::Kind::Create, ec, path.parent_path()});
  }
  const auto start = std::chrono::steady_clock::now();
  bool said = false;
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      std::string line;
      try {
        line = line_of(random_token());
      } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
      }
      const auto written = write_all(fd, line);
      ::close(fd);
      if (!written) {
        ::unlink(path.c_str());  // a lock without its line is ours to remove
        const int err = written.error().error;
        return tl::unexpected(LockFailure{LockFailure::Kind::Write, errno_code(err != 0 ? err : EIO), path});
      }
      return LockFile(path, std::move(line));
    }
    if (errno != EEXIST) return tl::unexpected(LockFailure{LockFailure::Kind::Create, errno_code(errno), path});
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return tl::unexpected(LockFailure{LockFailure::Kind::NotRegular, {}, path});
    const bool stale = is_stale_lock(path, rules);
    // A stale lock that cannot be removed (a read-only or unwritable folder) would be met again on
    // every try: the lock cannot be made there.
    if (stale && ::unlink(path.c_str()) != 0 && errno != ENOENT)
      return tl::unexpected(LockFailure{LockFailure::Kind::Create, errno_code(errno), path});
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited > rules.give_up) return tl::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}, path});
    if (stale) continue;
    if (!said && waited >= kSayWaitAfter) {
      said = true;
      say_wait(path, rules, rules.give_up - waited);
    }
    // An interrupted call waits no longer: it gives up as if the wait had run out.
    if (!interrupt::sleep_for(rules.poll)) return tl::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}, path});
  }
}

}  // namespace velmora_core::files
