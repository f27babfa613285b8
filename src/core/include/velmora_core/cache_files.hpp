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
// records). Creates missing parent folders, writes a temporary file in the target's folder
// (created exclusively; name below), syncs it and renames it over the target. An existing target
// is never deleted first: it is replaced by the rename alone, so a concurrent reader always finds a
// whole file, and a failed rename leaves the old target in place. Every failure is IoError::Cache
// with the system's text ("failed to write whole buffer" for a write that takes no byte); the
// target is then untouched and no temporary file remains.
//
// The temporary name is ".{name}.tmp-{pid}-{nanos}-{counter}" (temporary_write_path): the
// process id, the wall-clock nanoseconds and a process-wide counter, so that writers in other
// processes and concurrent writes of one target from several threads never share a name.
tl::expected<void, IoError> atomic_write_bytes(const std::filesystem::path& target,
                                               std::span<const std::uint8_t> bytes);
tl::expected<void, IoError> atomic_write_bytes(const std::filesystem::path& target, std::string_view text);

// The temporary file of a write of `target`: ".{name}.tmp-{pid}-{nanos}-{counter}" in the
// target's folder ("." for a bare file name), where name is the target's file name when it is
// valid UTF-8 and "cache" otherwise.
std::filesystem::path temporary_write_path(const std::filesystem::path& target, std::uint64_t pid,
                                           std::uint64_t unix_nanos, std::uint64_t counter);

// Why a cache file could not be read (read_cache_file): nothing is there; what is there is no
// regular file (a folder, a FIFO, a socket or a device in its place), which the caller sets aside
// like damage; or the read failed for the moment or for this process alone (too many open files,
// no memory, an I/O error, a file this process may not read: EACCES, EPERM), which is a plain
// miss that leaves the file as it is.
enum class CacheReadFault : std::uint8_t { Absent, NotAFile, Transient };

// The whole cache file at `path`: the one reader of every cache (fetch entries and their
// records, selected fields and their grids, decoded volumes and windowed payloads). It never
// waits: the open does not block (a FIFO without a writer, a socket or a device in place of the
// file is never waited on), and anything but a regular file is refused by the opened handle's
// own status before a byte is read.
tl::expected<std::vector<std::uint8_t>, CacheReadFault> read_cache_file(const std::filesystem::path& path);

// Renames each existing path to "{name}.corrupt-{reason}-{pid}-{nanos}" in its folder (deleting
// it when the rename fails). Never fails.
void quarantine_cache_paths(const std::vector<std::filesystem::path>& paths, std::string_view reason);

// Lower-case hexadecimal SHA-256 (64 characters).
std::string sha256_hex(std::span<const std::uint8_t> data);
std::string sha256_hex(std::string_view text);

// The system's text of an error with its number: "Not a directory (os error 20)".
std::string os_error_text(const std::error_code& error);
// IoError::Cache carrying that text.
IoError cache_error(const std::error_code& error);

// Nanoseconds since the Unix epoch (0 before it), as used in temporary and quarantine names.
std::uint64_t unix_nanos_now();

}  // namespace velmora_io
