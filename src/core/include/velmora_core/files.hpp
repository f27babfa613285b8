#pragma once
// Plain file I/O that reports failure as a value: whole-file reads and whole-buffer writes,
// folder creation whose failure names the folder, and paths as message text.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace velmora_core::files {

// The whole file; none for a folder, a missing or unreadable file, or one too large for memory.
std::optional<std::string> read_file_text(const std::filesystem::path& path);
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);
// The whole file, or the system's error of the failed open or read (ENOMEM when the file does
// not fit in memory; EISDIR for a folder).
tl::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes_or_error(const std::filesystem::path& path);

// Why write_all stopped: the system's error number, or 0 when a write took no byte.
struct WriteFault {
  int error = 0;
};
// Writes every byte to `fd`, again after interruptions and short writes.
tl::expected<void, WriteFault> write_all(int fd, std::span<const std::uint8_t> bytes) noexcept;
tl::expected<void, WriteFault> write_all(int fd, std::string_view text) noexcept;

// 32 lower-case hexadecimal digits from a per-thread generator seeded by the system.
std::string random_token();

// A path as it appears in a message: its bytes unchanged, except that a path longer than
// kMessagePathBytes shows its first kMessagePathBytes bytes (never half a UTF-8 sequence)
// followed by "... ({n} bytes)", so that a message about a huge path stays readable.
inline constexpr std::size_t kMessagePathBytes = 512;
std::string path_for_message(const std::filesystem::path& path);

// Creates `folder` with its missing parents (0777 before the process mask); an existing folder
// is success. Failure: "cannot create {what} '{folder}': {system text}", for example
// "cannot create out_dir 'maps': Not a directory" (`what` names the request member or role).
tl::expected<void, std::string> create_folder(const std::filesystem::path& folder, std::string_view what);

}  // namespace velmora_core::files
