#pragma once
// Plain file I/O that reports failure as a value: whole-file reads and whole-buffer writes.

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

}  // namespace velmora_core::files
