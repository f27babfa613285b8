#pragma once
// Whole model files kept once per (source, URL) under "_raw_fetch", shared by every request that
// receives the whole file: one without patterns, one pinned to NOMADS, and one left to any source
// when a source that sends whole files delivers it (so that a request without a source and one
// pinned to that source share the download).
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_io/fetch_cache.hpp"

namespace velmora_io {

// No ensemble selection, and no patterns, the NOMADS override or no override. A request in scope
// is served from the raw entry of any of its candidates; fetch_bytes_with_raw_full_cache then
// downloads its candidates in order, a whole file into the raw cache and a subset (a source that
// cuts subsets, patterns asked) into the request's own entry, under the request's lock.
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
