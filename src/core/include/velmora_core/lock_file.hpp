#pragma once
// Lock files between processes: a file created exclusively beside what it guards, holding one
// line that names its holder and carries a random token. A lock whose holder is gone, that is
// older than its rules allow, or that is dated ahead of this machine's clock (by more than a few
// seconds), is stale and broken; a holder removes the file at release only
// while it still holds the holder's own line (a lock broken as stale and taken by another is not
// its to remove).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace velmora_core::files {

struct LockRules {
  std::chrono::milliseconds poll{50};        // wait between tries while a live holder keeps it
  std::chrono::milliseconds give_up{20000};  // no lock after waiting this long
  std::chrono::seconds stale_age{120};       // a lock file last written longer ago is stale
  // The holder's process id as the lock's text names it; none when it names none. A lock that
  // names another process that no longer exists is stale.
  std::optional<std::uint32_t> (*holder_pid)(std::string_view text) = nullptr;
};

// Why no lock was taken.
struct LockFailure {
  enum class Kind : std::uint8_t {
    Create,    // the folder or the file could not be made (other than "exists"), or a stale lock not removed
    Write,     // the line could not be written (the new file is removed again)
    TimedOut,  // a live holder kept it past the rules' give_up, or the wait was interrupted
    // Something that is not a regular file (a folder, a link, a pipe) sits at the lock's path:
    // it can neither be created exclusively nor broken as stale, so waiting could only end at
    // the time-out. Refused at the first try.
    NotRegular,
  };
  Kind kind = Kind::Create;
  std::error_code error;        // the system's error (Create, Write)
  std::filesystem::path where;  // the folder (Create) or the lock file that the failure concerns
};

// A held lock; released at the end of its life.
class LockFile {
 public:
  LockFile(std::filesystem::path path, std::string line) : path_(std::move(path)), line_(std::move(line)) {}
  LockFile(LockFile&& other) noexcept : path_(std::move(other.path_)), line_(std::move(other.line_)) {
    other.path_.clear();
  }
  LockFile& operator=(LockFile&&) = delete;
  ~LockFile();
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
  std::string line_;
};

// Takes the lock at `path` (creating missing folders); `line_of(token)` gives the text to write
// for a fresh random token. Breaks stale locks, waits for live ones as the rules say; a wait that
// lasts more than a second is said once on standard error: the lock's path, its holder, when it
// goes stale and the longest the wait can last.
tl::expected<LockFile, LockFailure> acquire_lock(const std::filesystem::path& path,
                                                 const std::function<std::string(std::string_view token)>& line_of,
                                                 const LockRules& rules);

// True when the lock file is stale under the rules.
bool is_stale_lock(const std::filesystem::path& path, const LockRules& rules);

}  // namespace velmora_core::files
