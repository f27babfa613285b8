#pragma once
// The fetch cache: one artifact folder per fetch request holding "fetch.grib2" (the bytes) and
// "fetch_meta.json" (a versioned record of the request, the source that delivered and the
// bytes' length and SHA-256). Loads validate the entry and quarantine anything inconsistent.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"

namespace velmora_io {

struct CachedFetchMetadata {
  velmora_core::ModelRunRequest request;
  std::optional<velmora_core::SourceId> source_override;
  std::vector<std::string> variable_patterns;
  std::optional<Earth2EnsembleSelector> earth2_ensemble;
  velmora_core::SourceId resolved_source = velmora_core::SourceId::Aws;
  std::string resolved_url;
  std::string resolved_family;
  std::uint64_t bytes_len = 0;
  std::string bytes_sha256;
  // True when the bytes are the whole file although patterns asked for a subset (no usable
  // ".idx" inventory); absent otherwise, and in records written before it was kept.
  std::optional<bool> whole_file;
};

struct CachedFetchResult {
  FetchResult result;
  std::filesystem::path bytes_path;
  std::filesystem::path metadata_path;
  bool from_cache = false;
};

// How a look-up treats a bytes file that has no record yet. Without the entry's lock a store may
// be between its two writes, so such an entry is a plain miss; under the lock it is quarantined.
enum class CacheLookup { Unlocked, Locked };

inline constexpr std::uint32_t kFetchMetaSchemaVersion = 2;

std::string sanitize_component(std::string_view text);
std::string pattern_key(const std::vector<std::string>& patterns);
bool is_all_hours_product(const FetchRequest& request);
std::filesystem::path artifact_cache_dir_with_forecast_component(const std::filesystem::path& root,
                                                                 const FetchRequest& request,
                                                                 std::string_view forecast_component);
std::pair<std::filesystem::path, std::filesystem::path> fetch_cache_paths(const std::filesystem::path& root,
                                                                          const FetchRequest& request);
bool cached_fetch_request_matches(const velmora_core::ModelRunRequest& stored,
                                  const velmora_core::ModelRunRequest& asked, const FetchRequest& asked_fetch);

// The pretty JSON text of the versioned record (no final newline).
std::string fetch_metadata_json(const CachedFetchMetadata& metadata);
// The record in `content`, current or legacy. A legacy record takes `product` as its family and
// has an empty digest (bytes_sha256), since it was written without one.
std::optional<CachedFetchMetadata> load_cached_fetch_metadata(std::string_view content, std::string_view product);

// Loads the entry whose files are `bytes_path` and `meta_path` (`product` as for
// load_cached_fetch_metadata). No files at all is a miss; so is a bytes file without its record
// on an unlocked look-up (a store between its two writes), and an entry whose record has no
// digest of its bytes (left in place for the store after the fetch to write over). Any other incomplete, unreadable or
// undecodable entry is quarantined with the reason "incomplete_{kind}_cache",
// "{kind}_bytes_read_error", "{kind}_metadata_read_error" or "{kind}_metadata_decode_error";
// an entry whose record does not match its bytes (length, digest) or fails `matches` with
// "{kind}_metadata_mismatch". A quarantined entry is a miss.
std::optional<CachedFetchResult> load_cached_fetch_entry(
    const std::filesystem::path& bytes_path, const std::filesystem::path& meta_path, std::string_view kind,
    std::string_view product, CacheLookup lookup, const std::function<bool(const CachedFetchMetadata&)>& matches);
// Stores `fetched` for `request` as an entry: the folder is created, then the bytes and the record
// (with `variable_patterns`) are each written atomically, the bytes first.
tl::expected<CachedFetchResult, IoError> store_cached_fetch_entry(const std::filesystem::path& bytes_path,
                                                                  const std::filesystem::path& meta_path,
                                                                  const FetchRequest& request,
                                                                  std::vector<std::string> variable_patterns,
                                                                  const FetchResult& fetched);

std::optional<CachedFetchResult> load_cached_fetch(const std::filesystem::path& root, const FetchRequest& request,
                                                   CacheLookup lookup = CacheLookup::Locked);
tl::expected<CachedFetchResult, IoError> store_cached_fetch(const std::filesystem::path& root,
                                                            const FetchRequest& request, const FetchResult& result);

}  // namespace velmora_io
