#pragma once
// Optional byte cache of the download client: one file per key, named by the key's FNV-1a hash.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trevan_core/idx.hpp"

namespace trevan_core {

using Bytes = std::vector<std::uint8_t>;

struct DiskCache {
  std::filesystem::path root;
};

std::uint64_t fnv1a64(std::string_view bytes) noexcept;
std::filesystem::path cache_path(const DiskCache& cache, std::string_view key);
std::string cache_key_ranges(std::string_view url, const std::vector<ByteRange>& ranges);
std::optional<Bytes> get(const DiskCache& cache, std::string_view key);
void put(const DiskCache& cache, std::string_view key, const Bytes& bytes);

}  // namespace trevan_core
