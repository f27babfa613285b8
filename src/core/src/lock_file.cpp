#include "velmora_core/lock_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "velmora_core/files.hpp"
#include "velmora_core/interrupt.hpp"

namespace fs = std::filesystem;

namespace velmora_core::files {
namespace {

std::error_code errno_code(int error) { return std::error_code(error, std::generic_category()); }

// True when the process is known to be gone: it is not this one, the system lists its
// processes under /proc, and this one is not listed.
bool process_gone(std::uint32_t pid) {
  if (pid == static_cast<std::uint32_t>(::getpid())) return false;
  std::error_code ec;
  if (!fs::exists("/proc", ec)) return false;
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

}  // namespace

LockFile::~LockFile() {
  if (path_.empty()) return;
  const auto text = read_file_text(path_);
  if (text && *text == line_) ::unlink(path_.c_str());
}

bool is_stale_lock(const fs::path& path, const LockRules& rules) {
  if (rules.holder_pid) {
    if (const auto text = read_file_text(path)) {
      if (const auto pid = rules.holder_pid(*text); pid && process_gone(*pid)) return true;
    }
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const auto now = std::chrono::system_clock::now();
  const auto mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  // A time in the future is no age.
  return mtime <= now && now - mtime > rules.stale_age;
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
    if (std::chrono::steady_clock::now() - start > rules.give_up)
      return tl::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}, path});
    if (stale) continue;
    // An interrupted call waits no longer: it gives up as if the wait had run out.
    if (!interrupt::sleep_for(rules.poll)) return tl::unexpected(LockFailure{LockFailure::Kind::TimedOut, {}, path});
  }
}

}  // namespace velmora_core::files
