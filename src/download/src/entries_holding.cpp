// A request served from the entries of its file kept under other pattern keys.
//
// Every pattern list of one file gets its own entry folder, so a file prepared product by product
// and then rendered with its bundle's longer list would be downloaded twice. The patterns of one
// file select the same messages whoever asks, so an entry stored for a list holds every message
// of each of its patterns; an entry whose download brought the whole file holds them all. That is
// what is judged here, from the records alone, before anything is read whole.
#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>

#include "velmora_core/cache_files.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

namespace {

// One entry beside the request's own folder, as its record describes it.
struct StoredEntry {
  FetchRequest request;  // the asked request with this entry's patterns
  bool whole_file = false;
  std::string resolved_url;
  std::uint64_t bytes_len = 0;

  bool holds(const std::string& pattern) const {
    return whole_file || std::find(request.variable_patterns.begin(), request.variable_patterns.end(), pattern) !=
                             request.variable_patterns.end();
  }
};

// The entries of the request's file, source override and ensemble selection under every pattern
// key, in folder-name order. A folder whose record is unreadable, has no digest of its bytes,
// describes another request, or lies where its own patterns would not put it is passed over
// (loading it is its own request's business).
std::vector<StoredEntry> entries_beside(const fs::path& root, const FetchRequest& request) {
  const fs::path parent = fetch_cache_paths(root, request).first.parent_path().parent_path();
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  std::vector<StoredEntry> out;
  for (const fs::path& folder : folders) {
    const auto text = read_cache_file(folder / "fetch_meta.json");
    if (!text) continue;
    const std::string_view content(reinterpret_cast<const char*>(text->data()), text->size());
    const auto meta = load_cached_fetch_metadata(content, request.request.product);
    if (!meta || meta->bytes_sha256.empty() || meta->source_override != request.source_override ||
        meta->earth2_ensemble != request.earth2_ensemble || meta->resolved_family != request.request.product ||
        !cached_fetch_request_matches(meta->request, request.request, request))
      continue;
    StoredEntry entry{request, false, meta->resolved_url, meta->bytes_len};
    entry.request.variable_patterns = meta->variable_patterns;
    if (fetch_cache_paths(root, entry.request).first.parent_path() != folder) continue;
    entry.whole_file = meta->variable_patterns.empty() || fetch_brings_whole_file(meta->resolved_source);
    out.push_back(std::move(entry));
  }
  return out;
}

// The entries to read: the smallest one that holds every needed message, else the fewest of one
// URL that together do (each step takes the entry holding most of what is still missing). Empty
// when they do not.
std::vector<const StoredEntry*> choose_entries(const std::vector<StoredEntry>& entries,
                                               const std::vector<std::string>& needed) {
  const StoredEntry* single = nullptr;
  for (const StoredEntry& e : entries) {
    const bool all = needed.empty()
                         ? e.whole_file
                         : std::all_of(needed.begin(), needed.end(), [&](const std::string& p) { return e.holds(p); });
    if (all && (!single || e.bytes_len < single->bytes_len)) single = &e;
  }
  if (single) return {single};
  if (needed.empty()) return {};
  std::vector<std::string> urls;
  for (const StoredEntry& e : entries)
    if (std::find(urls.begin(), urls.end(), e.resolved_url) == urls.end()) urls.push_back(e.resolved_url);
  for (const std::string& url : urls) {
    std::vector<std::string> missing = needed;
    std::vector<const StoredEntry*> chosen;
    while (!missing.empty()) {
      const StoredEntry* best = nullptr;
      std::size_t best_count = 0;
      for (const StoredEntry& e : entries) {
        if (e.resolved_url != url) continue;
        const auto count = static_cast<std::size_t>(
            std::count_if(missing.begin(), missing.end(), [&](const auto& p) { return e.holds(p); }));
        if (count > best_count || (count == best_count && count > 0 && e.bytes_len < best->bytes_len)) {
          best = &e;
          best_count = count;
        }
      }
      if (!best) break;
      chosen.push_back(best);
      std::erase_if(missing, [&](const std::string& p) { return best->holds(p); });
    }
    if (missing.empty()) return chosen;
  }
  return {};
}

// The GRIB2 messages of `bytes` in order: each begins with "GRIB", has edition 2 in its eighth
// byte, its total length in the next eight bytes (big-endian) and ends with "7777". None when the
// bytes are not such a sequence.
std::optional<std::vector<std::span<const std::uint8_t>>> grib2_messages(std::span<const std::uint8_t> bytes) {
  std::vector<std::span<const std::uint8_t>> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto rest = bytes.subspan(pos);
    if (rest.size() < 16 || rest[0] != 'G' || rest[1] != 'R' || rest[2] != 'I' || rest[3] != 'B' || rest[7] != 2)
      return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 8; i < 16; ++i) length = (length << 8) | rest[i];
    if (length < 20 || length > rest.size()) return std::nullopt;
    const auto message = rest.first(static_cast<std::size_t>(length));
    if (!looks_like_grib(message)) return std::nullopt;
    out.push_back(message);
    pos += static_cast<std::size_t>(length);
  }
  return out;
}

// The messages of every part, each distinct message once, in the parts' order.
std::optional<std::vector<std::uint8_t>> join_messages(const std::vector<CachedFetchResult>& parts) {
  std::vector<std::uint8_t> out;
  std::unordered_set<std::string_view> seen;
  for (const CachedFetchResult& part : parts) {
    const auto messages = grib2_messages(part.result.bytes);
    if (!messages) return std::nullopt;
    for (const auto message : *messages) {
      const std::string_view key(reinterpret_cast<const char*>(message.data()), message.size());
      if (seen.insert(key).second) out.insert(out.end(), message.begin(), message.end());
    }
  }
  return out;
}

}  // namespace

std::optional<CachedFetchResult> load_from_entries_holding(const fs::path& root, const FetchRequest& request,
                                                           const std::vector<std::string>& needed) {
  if (is_archive_source(request.source_override)) return std::nullopt;
  const std::vector<StoredEntry> entries = entries_beside(root, request);
  const std::vector<const StoredEntry*> chosen = choose_entries(entries, needed);
  if (chosen.empty()) return std::nullopt;
  std::vector<CachedFetchResult> parts;
  for (const StoredEntry* e : chosen) {
    auto loaded = load_cached_fetch(root, e->request, CacheLookup::Unlocked);
    if (!loaded) return std::nullopt;
    parts.push_back(std::move(*loaded));
  }
  if (parts.size() == 1) return std::move(parts.front());

  // Several entries: their messages joined are kept as the entry of all their patterns, so that
  // the next such request reads one entry.
  FetchRequest joined = request;
  joined.variable_patterns.clear();
  for (const StoredEntry* e : chosen)
    for (const std::string& p : e->request.variable_patterns)
      if (std::find(joined.variable_patterns.begin(), joined.variable_patterns.end(), p) ==
          joined.variable_patterns.end())
        joined.variable_patterns.push_back(p);
  auto bytes = join_messages(parts);
  if (!bytes) return std::nullopt;
  auto lock = acquire_fetch_cache_lock(root, joined);
  if (!lock) return std::nullopt;
  if (auto hit = load_cached_fetch(root, joined, CacheLookup::Locked)) return hit;
  auto stored = store_cached_fetch(
      root, joined,
      FetchResult{parts.front().result.resolved_source, parts.front().result.resolved_url, std::move(*bytes)});
  if (!stored) return std::nullopt;
  stored->from_cache = true;  // nothing was downloaded
  return std::move(*stored);
}

}  // namespace velmora_io
