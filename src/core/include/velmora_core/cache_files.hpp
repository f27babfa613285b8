#pragma once
// Cache file utilities shared by every on-disk cache: atomic writes (temporary name in the
// target's folder, fsync, rename), quarantine of entries that failed validation (moved aside
// under a reason code, never read again), SHA-256 digests and OS-error conversion.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/io_error.hpp"

namespace velmora_io {

// Writes `bytes` to `target` so that readers see the old file or the complete new one: the one
// atomic write of the caches and of every published output (manifests, reports, decode-cache
// records). Creates missing parent folders, writes ".{name}.tmp-{pid}-{nanoseconds}" in the
// target's folder (created exclusively, "cache" standing for a name that is not UTF-8), syncs it
// and renames it over the target. An existing target is never deleted first: it is replaced by the
// rename alone, so a concurrent reader always finds a whole file, and a failed rename leaves the
// old target in place. Every failure is IoError::Cache with the system's text ("failed to write
// whole buffer" for a write that takes no byte); the target is then untouched and no temporary
// file remains.
tl::expected<void, IoError> atomic_write_bytes(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes);
tl::expected<void, IoError> atomic_write_bytes(const std::filesystem::path& target, std::string_view text);

// Renames each existing path to "{name}.corrupt-{reason}-{pid}-{nanos}" in its folder (deleting
// it when the rename fails). Never fails.
void quarantine_cache_paths(const std::vector<std::filesystem::path>& paths, std::string_view reason);

// Lower-case hexadecimal SHA-256 (64 characters).
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

// IoError::Cache carrying the error's description followed by its number.
IoError cache_error(const std::error_code& error);

// Nanoseconds since the Unix epoch (0 before it), as used in temporary and quarantine names.
std::uint64_t unix_nanos_now();

}  // namespace velmora_io
