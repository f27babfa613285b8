/*
 * Keeps downloaded bytes on disk under a name derived from a text key. The key's FNV-1a 64-bit
 * hash, in hex, names the file, and the hash's first two hex digits name its subfolder. get reads
 * an entry without waiting and treats any failed read as a miss. put creates the folder and
 * overwrites the file. Its failures go to standard error and never reach the caller.
 */
#include "trevan_core/disk_cache.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/fnv.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace trevan_core {

std::uint64_t fnv1a64(std::string_view bytes) noexcept { return velmora_core::fnv1a64(bytes); }

std::filesystem::path cache_path(const DiskCache& cache, std::string_view key) {
  const std::string hex = velmora_core::hex16(fnv1a64(key));
  // For example, a hash written as "ab12…" lands at root/ab/ab12….grib2, which spreads entries
  // over subfolders.
  return cache.root / hex.substr(0, 2) / (hex + ".grib2");
}

// Gives keys such as "url|ranges:0-99,200-299". List order counts, so the same ranges in another
// order are a separate entry.
std::string cache_key_ranges(std::string_view url, const std::vector<ByteRange>& ranges) {
  std::string key(url);
  key += "|ranges:";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i) key += ',';
    key += std::to_string(ranges[i].first) + "-" + std::to_string(ranges[i].last);
  }
  return key;
}

std::optional<Bytes> get(const DiskCache& cache, std::string_view key) {
  // Read without waiting (velmora_io::read_cache_file): what is no regular file is set aside, so
  // that the download is kept there again; a read that failed for the moment is a plain miss.
  const auto path = cache_path(cache, key);
  auto bytes = velmora_io::read_cache_file(path);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == velmora_io::CacheReadFault::NotAFile)
    velmora_io::quarantine_cache_paths({path}, "download_cache_read_error");
  return std::nullopt;
}

namespace {
// Backslash-escapes quotes and backslashes, so a path a"b prints as "a\"b".
std::string quoted(const std::filesystem::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

void put(const DiskCache& cache, std::string_view key, const Bytes& bytes) {
  const auto path = cache_path(cache, key);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    std::cerr << "calvane cache: failed to create dir " << quoted(path.parent_path()) << ": " << ec.message() << "\n";
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The write is attempted only if the file opened. The single check after it reports either an
  // open failure or a write failure.
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "calvane cache: failed to write " << quoted(path) << ": " << std::generic_category().message(errno)
              << "\n";
  }
}

}  // namespace trevan_core
