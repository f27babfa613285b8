/*
 * Reads whole files and writes whole buffers on POSIX descriptors, and adds small helpers for
 * error messages, folder creation and random tokens. read_all opens the path and hands the
 * descriptor to read_all_from. That function fills a buffer presized from fstat and appends any
 * bytes past that size. The public readers turn its errno result into an empty optional or a
 * std::error_code. write_all loops until every byte is written, and create_folder builds its error
 * text with path_for_message.
 */
#include "velmora_core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace velmora_core::files {
namespace {

template <class Buffer>
tl::expected<Buffer, int> read_all_from(int fd) {
  Buffer out;
  struct stat st {};
  std::size_t expected = 0;
  // A failed fstat or a reported size of zero leaves expected at 0, so every byte then arrives
  // through the tail buffer and is appended.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
  out.resize(expected);
  std::size_t used = 0;
  // A 64 KiB stack chunk that receives bytes past the announced size before they are appended.
  char tail[1 << 16];
  for (;;) {
    // Fill the announced size in place; anything beyond it (a growing file) is appended.
    const bool in_place = used < expected;
    const auto n = in_place ? ::read(fd, out.data() + used, expected - used) : ::read(fd, tail, sizeof tail);
    if (n < 0) {
      // A read interrupted by a signal is retried unchanged rather than reported.
      if (errno == EINTR) continue;
      return tl::unexpected(errno);
    }
    // Zero means end of file. A file shorter than announced stops here, and the final resize drops
    // the unfilled part.
    if (n == 0) break;
    if (in_place) {
      used += static_cast<std::size_t>(n);
    } else {
      // Keeps the size equal to the bytes filled, so the append lands right after them.
      out.resize(used);
      out.insert(out.end(), tail, tail + n);
      used += static_cast<std::size_t>(n);
      // Raising expected to used keeps in_place false, so every later read also goes through tail.
      expected = used;
    }
  }
  // Trims to what was actually read. For example, a file announced as 100 bytes that yields only
  // 60 returns 60 bytes.
  out.resize(used);
  return out;
}

// A file that cannot be read whole (also one larger than the memory we can get) is a failure
// value, never an exception: cache loads treat it as unreadable.
template <class Buffer>
tl::expected<Buffer, int> read_all(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(errno);
  // Starts as ENOMEM so that an exception from the buffer's allocation ends up as that code.
  tl::expected<Buffer, int> out = tl::unexpected(ENOMEM);
  try {
    out = read_all_from<Buffer>(fd);
  } catch (...) {
    out = tl::unexpected(ENOMEM);
  }
  ::close(fd);
  // The descriptor has been closed on both the success and the failure path before the result is
  // returned.
  return out;
}

template <class Buffer>
std::optional<Buffer> read_all_or_none(const std::filesystem::path& path) {
  auto out = read_all<Buffer>(path);
  // The errno is dropped here; these callers only learn that the read failed.
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
  return read_all_or_none<std::string>(path);
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  return read_all_or_none<std::vector<std::uint8_t>>(path);
}

tl::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes_or_error(const std::filesystem::path& path) {
  auto out = read_all<std::vector<std::uint8_t>>(path);
  // Wraps the errno in the generic category, so for example ENOENT compares equal to
  // std::errc::no_such_file_or_directory.
  if (!out) return tl::unexpected(std::error_code(out.error(), std::generic_category()));
  return std::move(*out);
}

tl::expected<void, WriteFault> write_all(int fd, std::span<const std::uint8_t> bytes) noexcept {
  while (!bytes.empty()) {
    // A short write returns fewer bytes than asked; the subspan below skips past them and the loop
    // writes the rest.
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(WriteFault{errno});
    }
    // A write that makes no progress would otherwise loop forever, so it is reported as a fault
    // with code 0.
    if (n == 0) return tl::unexpected(WriteFault{0});
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

tl::expected<void, WriteFault> write_all(int fd, std::string_view text) noexcept {
  // Views the characters as bytes without copying them.
  return write_all(fd, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string path_for_message(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Paths within the byte limit are returned whole.
  if (text.size() <= kMessagePathBytes) return text;
  std::size_t cut = kMessagePathBytes;
  // Back off over continuation bytes (10xxxxxx) to the start of the sequence they belong to.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // With a limit of 10 and a 300-byte path, the result is its first 10 bytes (fewer if a multibyte
  // character straddles the cut), followed by "... (300 bytes)".
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

tl::expected<void, std::string> create_folder(const std::filesystem::path& folder, std::string_view what) {
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing, and a folder that already
  // exists is not an error.
  std::filesystem::create_directories(folder, ec);
  if (!ec) return {};
  return tl::unexpected("cannot create " + std::string(what) + " '" + path_for_message(folder) + "': " + ec.message());
}

std::string random_token() {
  // Each thread seeds its own generator once, mixing four random_device draws with the process id.
  static thread_local std::mt19937_64 rng([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), static_cast<unsigned>(::getpid())};
    return std::mt19937_64(seq);
  }());
  // Room for 32 hex digits plus the terminator.
  char buf[33];
  // Two 64-bit draws, each zero-padded to 16 hex digits, so the token is always 32 lowercase hex
  // characters.
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(rng()),
                static_cast<unsigned long long>(rng()));
  return buf;
}

}  // namespace velmora_core::files
