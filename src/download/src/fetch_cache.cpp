#include "velmora_io/fetch_cache.hpp"

#include <functional>
#include <span>

#include "velmora_core/cache_files.hpp"
#include "velmora_core/ensemble_json.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/json_ids.hpp"
#include "velmora_core/path_component.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/fetch.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

using velmora_core::ModelId;
using velmora_core::ModelRunRequest;
using velmora_core::SourceId;
namespace json = velmora_core::json;

std::string sanitize_component(std::string_view text) {
  return velmora_core::path_component::make(text, velmora_core::path_component::kFetchCache);
}

std::string pattern_key(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return "full";
  std::string joined;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (i) joined += "__";
    joined += patterns[i];
  }
  std::string key = sanitize_component(joined);
  if (key.size() <= 120) return key;
  return key.substr(0, 120) + "__" + std::to_string(patterns.size()) + "vars";
}

bool is_all_hours_product(const FetchRequest& request) {
  const auto& p = request.request.product;
  return request.request.model == ModelId::Sref && !request.earth2_ensemble && p.rfind("ensprod/pgrb212/", 0) == 0 &&
         p.size() >= 6 && p.compare(p.size() - 6, 6, "_3hrly") == 0;
}

fs::path artifact_cache_dir_with_forecast_component(const fs::path& root, const FetchRequest& request,
                                                    std::string_view forecast_component) {
  // The cycle date comes from a CycleSpec, which only holds checked 8-digit dates.
  const auto& r = request.request;
  const std::string cycle = velmora_core::text::zero_pad(r.cycle.hour_utc(), 2) + "z";
  fs::path dir = root / sanitize_component(velmora_core::slug(r.model)) / r.cycle.date_yyyymmdd() / cycle /
                 std::string(forecast_component) / sanitize_component(r.product) /
                 (request.source_override ? sanitize_component(velmora_core::slug(*request.source_override))
                                          : std::string("auto"));
  if (request.earth2_ensemble) dir /= sanitize_component(request.earth2_ensemble->cache_slug());
  return dir / pattern_key(request.variable_patterns);
}

std::pair<fs::path, fs::path> fetch_cache_paths(const fs::path& root, const FetchRequest& request) {
  const std::string component = is_all_hours_product(request)
                                    ? std::string("all_forecast_hours")
                                    : "f" + velmora_core::text::zero_pad(request.request.forecast_hour, 3);
  const fs::path dir = artifact_cache_dir_with_forecast_component(root, request, component);
  return {dir / "fetch.grib2", dir / "fetch_meta.json"};
}

bool cached_fetch_request_matches(const ModelRunRequest& stored, const ModelRunRequest& asked,
                                  const FetchRequest& asked_fetch) {
  if (!is_all_hours_product(asked_fetch) && stored.forecast_hour != asked.forecast_hour) return false;
  if (stored.model != asked.model) return false;
  if (stored.cycle.hour_utc() != asked.cycle.hour_utc()) return false;
  if (stored.cycle.date_yyyymmdd() != asked.cycle.date_yyyymmdd()) return false;
  return stored.product == asked.product;
}

// ---- the record ---------------------------------------------------------------------------
//
// The file is an envelope {"schema_version": 2, "payload": {...}} around the current payload.
// Older files hold a legacy payload (no selector, family or digest), either in an envelope or
// bare; their family comes from the caller and their digest is left empty. Every form is also read as an array of
// its values in declared order.

namespace {

// The current payload, in written order.
const json::RecordSpec<CachedFetchMetadata>& current_payload_spec() {
  using M = CachedFetchMetadata;
  static const json::RecordSpec<M> spec{"CachedFetchMetadata",
                                        {
                                            json::field("request", &M::request, {.required = true}),
                                            json::field("source_override", &M::source_override),
                                            json::field("variable_patterns", &M::variable_patterns, {.required = true}),
                                            json::field("earth2_ensemble", &M::earth2_ensemble, {.skip_if_none = true}),
                                            json::field("resolved_source", &M::resolved_source, {.required = true}),
                                            json::field("resolved_url", &M::resolved_url, {.required = true}),
                                            json::field("resolved_family", &M::resolved_family, {.required = true}),
                                            json::field("bytes_len", &M::bytes_len, {.required = true}),
                                            json::field("bytes_sha256", &M::bytes_sha256, {.required = true}),
                                            json::field("whole_file", &M::whole_file, {.skip_if_none = true}),
                                        }};
  return spec;
}

// The legacy payload (read only): the current fields without the selector, the family and
// the digest.
const json::RecordSpec<CachedFetchMetadata>& legacy_payload_spec() {
  static const json::RecordSpec<CachedFetchMetadata> spec = [] {
    const auto& current = current_payload_spec();
    json::RecordSpec<CachedFetchMetadata> out{current.name, {}};
    for (const auto& f : current.fields)
      if (f.name != "earth2_ensemble" && f.name != "resolved_family" && f.name != "bytes_sha256")
        out.fields.push_back(f);
    return out;
  }();
  return spec;
}

struct Envelope {
  std::uint32_t schema_version = 0;
  CachedFetchMetadata payload;
};

json::RecordSpec<Envelope> envelope_spec(const json::RecordSpec<CachedFetchMetadata>& payload) {
  return {
      "CachedFetchEnvelope",
      {
          json::field("schema_version", &Envelope::schema_version, {.required = true}),
          json::custom_field<Envelope>(
              "payload", [&payload](json::Reader& r, Envelope& e) { return json::read_record(r, e.payload, payload); },
              [&payload](json::Writer& w, const Envelope& e) { json::write_record(w, e.payload, payload); },
              {.required = true}),
      }};
}

const json::RecordSpec<Envelope>& current_envelope_spec() {
  static const json::RecordSpec<Envelope> spec = envelope_spec(current_payload_spec());
  return spec;
}

const json::RecordSpec<Envelope>& legacy_envelope_spec() {
  static const json::RecordSpec<Envelope> spec = envelope_spec(legacy_payload_spec());
  return spec;
}

// Reads the whole text as one record of `spec`; nullopt on any failure.
template <class R>
std::optional<R> read_whole(std::string_view content, const json::RecordSpec<R>& spec) {
  json::Reader r(content);
  R out{};
  if (!json::read_record(r, out, spec) || !r.finish()) return std::nullopt;
  return out;
}

// A legacy payload says nothing of the digest of its bytes: it is left empty, and such an entry
// is never served (load_cached_fetch_entry).
CachedFetchMetadata legacy_upgrade(CachedFetchMetadata&& m, std::string_view product) {
  m.earth2_ensemble.reset();
  m.resolved_family = std::string(product);
  m.bytes_sha256.clear();
  return std::move(m);
}

}  // namespace

std::string fetch_metadata_json(const CachedFetchMetadata& m) {
  json::Writer w(json::Writer::Style::Pretty);
  json::write_record(w, Envelope{kFetchMetaSchemaVersion, m}, current_envelope_spec());
  auto text = w.finish();
  return text ? *text : std::string();
}

std::optional<CachedFetchMetadata> load_cached_fetch_metadata(std::string_view content, std::string_view product) {
  if (auto current = read_whole(content, current_envelope_spec());
      current && current->schema_version == kFetchMetaSchemaVersion)
    return std::move(current->payload);
  if (auto legacy = read_whole(content, legacy_envelope_spec()))
    return legacy_upgrade(std::move(legacy->payload), product);
  if (auto bare = read_whole(content, legacy_payload_spec())) return legacy_upgrade(std::move(*bare), product);
  return std::nullopt;
}

std::optional<CachedFetchResult> load_cached_fetch_entry(
    const fs::path& bytes_path, const fs::path& meta_path, std::string_view kind, std::string_view product,
    CacheLookup lookup, const std::function<bool(const CachedFetchMetadata&)>& matches) {
  const std::string k(kind);
  auto quarantine = [&](const std::string& reason) -> std::optional<CachedFetchResult> {
    quarantine_cache_paths({bytes_path, meta_path}, reason);
    return std::nullopt;
  };
  std::error_code e1, e2;
  const bool has_bytes = fs::exists(bytes_path, e1);
  const bool has_meta = fs::exists(meta_path, e2);
  if (!has_bytes || !has_meta) {
    if (!has_bytes && !has_meta) return std::nullopt;
    // Bytes without a record may be a store between its two writes: only the lock holder
    // may judge that incomplete.
    if (lookup == CacheLookup::Unlocked && has_bytes) return std::nullopt;
    return quarantine("incomplete_" + k + "_cache");
  }
  // Neither file is waited on (read_cache_file): what is no regular file is set aside with the
  // entry; a read that failed for the moment (CacheReadFault::Transient) is a plain miss that
  // leaves the entry in place.
  auto bytes = read_cache_file(bytes_path);
  if (!bytes) {
    if (bytes.error() == CacheReadFault::Transient) return std::nullopt;
    return quarantine(k + "_bytes_read_error");
  }
  auto meta_bytes = read_cache_file(meta_path);
  if (!meta_bytes) {
    if (meta_bytes.error() == CacheReadFault::Transient) return std::nullopt;
    return quarantine(k + "_metadata_read_error");
  }
  const std::string_view content(reinterpret_cast<const char*>(meta_bytes->data()), meta_bytes->size());
  auto meta = load_cached_fetch_metadata(content, product);
  if (!meta) return quarantine(k + "_metadata_decode_error");
  if (meta->bytes_len != bytes->size() || !matches(*meta)) return quarantine(k + "_metadata_mismatch");
  // A record without the digest of its bytes (an older writer's) cannot tell damaged bytes from
  // sound ones: the entry is a miss left in place, which the store after the fetch writes over.
  if (meta->bytes_sha256.empty()) return std::nullopt;
  if (sha256_hex(std::span<const std::uint8_t>(*bytes)) != meta->bytes_sha256)
    return quarantine(k + "_metadata_mismatch");
  // The record keeps the flag only where the request and the source leave it open; an entry of
  // no patterns, or from a source that sends whole files, holds the whole file.
  const bool whole_file = meta->whole_file.value_or(false) || meta->variable_patterns.empty() ||
                          fetch_brings_whole_file(meta->resolved_source);
  return CachedFetchResult{FetchResult{meta->resolved_source, meta->resolved_url, std::move(*bytes), whole_file},
                           bytes_path, meta_path, true};
}

tl::expected<CachedFetchResult, IoError> store_cached_fetch_entry(const fs::path& bytes_path, const fs::path& meta_path,
                                                                  const FetchRequest& request,
                                                                  std::vector<std::string> variable_patterns,
                                                                  const FetchResult& fetched) {
  std::error_code ec;
  fs::create_directories(bytes_path.parent_path(), ec);
  if (ec) return tl::unexpected(cache_error(ec));
  if (auto w = atomic_write_bytes(bytes_path, std::span<const std::uint8_t>(fetched.bytes)); !w)
    return tl::unexpected(w.error());
  CachedFetchMetadata meta{request.request,
                           request.source_override,
                           std::move(variable_patterns),
                           request.earth2_ensemble,
                           fetched.resolved_source,
                           fetched.resolved_url,
                           request.request.product,
                           fetched.bytes.size(),
                           sha256_hex(std::span<const std::uint8_t>(fetched.bytes)),
                           std::nullopt};
  // Kept only where it tells more than the request and the source: patterns were asked of a
  // source that cuts subsets, and the whole file came.
  if (fetched.whole_file && !meta.variable_patterns.empty() && !fetch_brings_whole_file(fetched.resolved_source))
    meta.whole_file = true;
  // Bytes without their record would be an incomplete entry: they go with the failed record.
  if (auto w = atomic_write_bytes(meta_path, std::string_view(fetch_metadata_json(meta))); !w) {
    std::error_code removed;
    fs::remove(bytes_path, removed);
    return tl::unexpected(w.error());
  }
  return CachedFetchResult{fetched, bytes_path, meta_path, false};
}

std::optional<CachedFetchResult> load_cached_fetch(const fs::path& root, const FetchRequest& request,
                                                   CacheLookup lookup) {
  const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
  return load_cached_fetch_entry(
      bytes_path, meta_path, "fetch", request.request.product, lookup, [&](const CachedFetchMetadata& meta) {
        return cached_fetch_request_matches(meta.request, request.request, request) &&
               meta.source_override == request.source_override && meta.variable_patterns == request.variable_patterns &&
               meta.earth2_ensemble == request.earth2_ensemble && meta.resolved_family == request.request.product;
      });
}

tl::expected<CachedFetchResult, IoError> store_cached_fetch(const fs::path& root, const FetchRequest& request,
                                                            const FetchResult& result) {
  const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
  return store_cached_fetch_entry(bytes_path, meta_path, request, request.variable_patterns, result);
}

}  // namespace velmora_io
