/*
 * Writes cache files by writing a hidden, uniquely named temporary file beside the target, syncing
 * it to disk and renaming it over the target. Reads open without blocking and accept only regular
 * files. Each read failure is sorted into Absent, NotAFile or Transient, which separates a miss
 * from a bad entry. Entries judged bad are renamed aside with a corrupt marker, or deleted when
 * the rename fails. The file also holds clock, OS error text, SHA-256 hex and error-to-text
 * helpers.
 */
#include "velmora_core/cache_files.hpp"
#include "velmora_core/atomic_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "velmora_core/files.hpp"
#include "velmora_core/text.hpp"

namespace fs = std::filesystem;

namespace velmora_io {
namespace {

// The file name when it is valid UTF-8, else "cache" (used to name temporary and quarantined files).
std::string final_name_or_cache(const fs::path& p) {
  std::string name = p.filename().string();
  if (name.empty() || !velmora_core::text::is_valid_utf8(name)) return "cache";
  return name;
}

// Wraps a raw errno value in the generic category, so the message and number come from the
// standard errno text.
IoError errno_error(int err) { return cache_error(std::error_code(err, std::generic_category())); }

// The errors of an open or read that say the path is no file a cache could ever read (a folder, a
// socket, a device without its driver, a link loop). A file this process may not read (EACCES,
// EPERM) is another user's entry in a shared cache: it is left alone, as a plain miss.
bool not_a_file_error(int err) {
  return err == EISDIR || err == ELOOP || err == ENXIO || err == ENODEV || err == EOPNOTSUPP;
}

// A missing file or a missing directory on the path is a plain miss. Errors that show the path can
// never be a readable file are NotAFile. Anything else, including permission errors, is Transient.
CacheReadFault read_fault(int err) {
  if (err == ENOENT || err == ENOTDIR) return CacheReadFault::Absent;
  return not_a_file_error(err) ? CacheReadFault::NotAFile : CacheReadFault::Transient;
}

}  // namespace

std::uint64_t unix_nanos_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  // A clock set before the epoch gives a negative count, which is clamped to 0 so the unsigned
  // cast does not wrap.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

IoError cache_error(const std::error_code& error) { return IoError::cache(os_error_text(error)); }

// For example, target "a/b.json" with pid 42, nanos 1000 and counter 3 gives
// "a/.b.json.tmp-42-1000-3". A bare file name is placed under ".", which keeps the temporary file
// in the same directory as the target.
fs::path temporary_write_path(const fs::path& target, std::uint64_t pid, std::uint64_t unix_nanos,
                              std::uint64_t counter) {
  const fs::path parent = target.parent_path();
  return (parent.empty() ? fs::path(".") : parent) /
         ("." + final_name_or_cache(target) + ".tmp-" + std::to_string(pid) + "-" + std::to_string(unix_nanos) + "-" +
          std::to_string(counter));
}

// Readers of target see either the old content or the complete new content. On any failure after
// the open, the temporary file is unlinked.
tl::expected<void, IoError> atomic_write_bytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
  const fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    // A directory that cannot be created fails the write before any temporary file exists.
    if (ec) return tl::unexpected(cache_error(ec));
  }
  // Shared by all threads. Only the uniqueness of each fetch_add result matters here, so relaxed
  // ordering is enough.
  static std::atomic<std::uint64_t> write_counter{0};
  const fs::path tmp = temporary_write_path(target, static_cast<std::uint64_t>(::getpid()), unix_nanos_now(),
                                            write_counter.fetch_add(1, std::memory_order_relaxed));
  // O_EXCL makes the open fail when the name already exists, so an existing file is never reused
  // or truncated. The 0666 mode is further limited by the process umask.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(errno_error(errno));
  auto fail = [&](int err) -> tl::expected<void, IoError> {
    ::unlink(tmp.c_str());
    // An error value of 0 means write_all stopped without an errno, which is reported as a short
    // write.
    return tl::unexpected(err == 0 ? IoError::cache("failed to write whole buffer") : errno_error(err));
  };
  if (const auto written = velmora_core::files::write_all(fd, bytes); !written) {
    ::close(fd);
    return fail(written.error().error);
  }
  // fsync is retried after a signal interrupt. Any other failure closes the descriptor and
  // abandons the write.
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  // A close interrupted by a signal counts as success, because the descriptor must not be closed a
  // second time.
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  // The rename is atomic because the temporary file lives in the target's own directory and so on
  // the same filesystem.
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

tl::expected<void, IoError> atomic_write_bytes(const fs::path& target, std::string_view text) {
  return atomic_write_bytes(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

tl::expected<std::vector<std::uint8_t>, CacheReadFault> read_cache_file(const fs::path& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return tl::make_unexpected(read_fault(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    // The file was already opened, so Absent no longer applies here. Every fault other than
    // NotAFile becomes Transient.
    return tl::make_unexpected(read_fault(err) == CacheReadFault::NotAFile ? CacheReadFault::NotAFile
                                                                           : CacheReadFault::Transient);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(CacheReadFault::NotAFile);
  }
  std::vector<std::uint8_t> out;
  // An st_size too large to allocate throws, and that is reported as Transient instead of
  // escaping.
  try {
    out.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
  } catch (...) {
    ::close(fd);
    return tl::make_unexpected(CacheReadFault::Transient);
  }
  std::size_t used = 0;
  // For example, if stat reports 10 bytes and the file has grown to 15, the first read fills the
  // 10 bytes in place. The next read lands here with 5 bytes, which are appended, and a read of 0
  // then ends the loop.
  std::uint8_t tail[1 << 16];
  for (;;) {
    // The announced size is filled in place; anything beyond it (a growing file) is appended.
    const bool in_place = used < out.size();
    const ssize_t n = in_place ? ::read(fd, out.data() + used, out.size() - used) : ::read(fd, tail, sizeof tail);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return tl::make_unexpected(not_a_file_error(err) ? CacheReadFault::NotAFile : CacheReadFault::Transient);
    }
    if (n == 0) break;
    if (!in_place) {
      try {
        out.insert(out.end(), tail, tail + n);
      } catch (...) {
        ::close(fd);
        return tl::make_unexpected(CacheReadFault::Transient);
      }
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Trims the vector when the file shrank after fstat: a 10-byte stat with only 6 bytes read
  // returns 6 bytes.
  out.resize(used);
  return out;
}

// Each existing path is renamed to "<name>.corrupt-<reason>-<pid>-<nanos>" in its own directory. A
// path that stat cannot see is skipped, and one that cannot be renamed is unlinked. Directory
// creation errors are ignored.
void quarantine_cache_paths(const std::vector<fs::path>& paths, std::string_view reason) {
  for (const auto& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    const std::string name = final_name_or_cache(p);
    const fs::path parent = p.parent_path();
    const fs::path moved = parent / (name + ".corrupt-" + std::string(reason) + "-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(unix_nanos_now()));
    std::error_code ec;
    if (!parent.empty()) fs::create_directories(parent, ec);
    if (::rename(p.c_str(), moved.c_str()) != 0) ::unlink(p.c_str());
  }
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The digest is computed in one call over the whole span.
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  // Each digest byte becomes two lowercase hex digits, high nibble first, so 0xAB gives "ab". A
  // SHA-256 digest yields 64 characters.
  for (unsigned i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view text) {
  return sha256_hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace velmora_io

namespace velmora_io {

// The cause holds either a JSON error or an IoError, and whichever is present supplies the text.
std::string to_string(const AtomicJsonError& error) {
  if (const auto* json = std::get_if<velmora_core::json::Error>(&error.cause)) return json->to_string();
  return to_string(std::get<IoError>(error.cause));
}

}  // namespace velmora_io
