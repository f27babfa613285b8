#pragma once
// Whole model files kept once per (source, URL) under "_raw_fetch", shared by every request that
// always receives the whole file (no patterns, or pinned to NOMADS).
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/fetch_cache.hpp"

namespace velmora_io {

bool raw_cache_in_scope(const FetchRequest& request);
std::pair<std::filesystem::path, std::filesystem::path> raw_fetch_cache_paths(const std::filesystem::path& root,
                                                                              velmora_core::SourceId source,
                                                                              std::string_view url);
std::optional<CachedFetchResult> load_cached_raw_fetch(const std::filesystem::path& root, velmora_core::SourceId source,
                                                       std::string_view url, CacheLookup lookup = CacheLookup::Locked);
tl::expected<CachedFetchResult, IoError> store_cached_raw_fetch(const std::filesystem::path& root,
                                                                const FetchRequest& request,
                                                                const FetchResult& fetched);
tl::expected<std::optional<CachedFetchResult>, IoError> load_cached_raw_full_fetch(
    const std::filesystem::path& root, const FetchRequest& request, CacheLookup lookup = CacheLookup::Locked);
tl::expected<std::optional<CachedFetchResult>, IoError> fetch_bytes_with_raw_full_cache(
    const FetchRequest& request, const std::filesystem::path& root);

}  // namespace velmora_io
