#include "velmora_io/fetch_cache.hpp"

#include <functional>
#include <span>

#include "trevan_core/file_read.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/ensemble_json.hpp"
#include "velmora_core/ids_json.hpp"
#include "velmora_core/json.hpp"
#include "velmora_core/text.hpp"

namespace fs = std::filesystem;

namespace velmora_io {

using velmora_core::ModelId;
using velmora_core::ModelRunRequest;
using velmora_core::SourceId;
namespace json = velmora_core::json;

std::string sanitize_component(std::string_view text) {
    std::string out;
    bool last_us = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Advance over one scalar value (a malformed byte counts as one character).
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + n > text.size()) n = 1;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
            last_us = false;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
            last_us = false;
        } else if (!last_us) {
            out += '_';
            last_us = true;
        }
        i += n;
    }
    const auto b = out.find_first_not_of('_');
    if (b == std::string::npos) return "default";
    const auto e = out.find_last_not_of('_');
    return out.substr(b, e - b + 1);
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

// ---- writing -------------------------------------------------------------------------------

std::string fetch_metadata_json(const CachedFetchMetadata& m) {
    json::Writer w(json::Writer::Style::Pretty);
    w.begin_object();
    w.key("schema_version");
    w.unsigned_integer(kFetchMetaSchemaVersion);
    w.key("payload");
    w.begin_object();
    w.key("request");
    json::write_value(w, m.request);
    w.key("source_override");
    json::write_value(w, m.source_override);
    w.key("variable_patterns");
    json::write_value(w, m.variable_patterns);
    if (m.earth2_ensemble) {
        w.key("earth2_ensemble");
        json::write_value(w, *m.earth2_ensemble);
    }
    w.key("resolved_source");
    json::write_value(w, m.resolved_source);
    w.key("resolved_url");
    w.string(m.resolved_url);
    w.key("resolved_family");
    w.string(m.resolved_family);
    w.key("bytes_len");
    w.unsigned_integer(m.bytes_len);
    w.key("bytes_sha256");
    w.string(m.bytes_sha256);
    w.end_object();
    w.end_object();
    auto text = w.finish();
    return text ? *text : std::string();
}

// ---- reading -------------------------------------------------------------------------------

namespace {

// Reads one record given as an object (keys exact, any order, unknown keys skipped, a key twice
// fails) or as an array of its values in declared order. `field(i)` reads the value of field i.
// Returns false on any failure, including a missing required field.
bool read_record(json::Reader& r, const std::vector<std::string_view>& names, const std::vector<bool>& required,
                 const std::function<bool(std::size_t)>& field) {
    std::vector<bool> seen(names.size(), false);
    const int c = r.peek();
    if (c == '{') {
        if (!r.begin_object()) return false;
        for (;;) {
            std::string key;
            bool has = false;
            if (!r.next_key(key, has)) return false;
            if (!has) break;
            if (!r.object_colon()) return false;
            std::size_t idx = names.size();
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == key) idx = i;
            if (idx == names.size()) {
                if (!r.skip_value()) return false;
                continue;
            }
            if (seen[idx]) return false;
            seen[idx] = true;
            if (!field(idx)) return false;
        }
        if (!r.end_object()) return false;
    } else if (c == '[') {
        if (!r.begin_array()) return false;
        for (std::size_t i = 0;; ++i) {
            bool has = false;
            if (!r.next_element(has)) return false;
            if (!has) break;
            if (i >= names.size()) return false;
            seen[i] = true;
            if (!field(i)) return false;
        }
        if (!r.end_array()) return false;
    } else {
        return false;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (required[i] && !seen[i]) return false;
    return r.ok();
}

bool read_u64(json::Reader& r, std::uint64_t& out, std::uint64_t max) { return r.read_unsigned(out, max, "u64"); }

bool read_source(json::Reader& r, SourceId& out) {
    std::string name;
    if (!r.read_string(name)) return false;
    const auto s = velmora_core::source_from_variant_name(name);
    if (!s) return false;
    out = *s;
    return true;
}

bool read_optional_source(json::Reader& r, std::optional<SourceId>& out) {
    bool was_null = false;
    if (!r.read_null_if_present(was_null)) return false;
    if (was_null) {
        out.reset();
        return true;
    }
    SourceId source{};
    if (!read_source(r, source)) return false;
    out = source;
    return true;
}

bool read_string_list(json::Reader& r, std::vector<std::string>& out) {
    if (r.peek() != '[') return false;
    if (!r.begin_array()) return false;
    for (;;) {
        bool has = false;
        if (!r.next_element(has)) return false;
        if (!has) break;
        std::string s;
        if (!r.read_string(s)) return false;
        out.push_back(std::move(s));
    }
    return r.end_array();
}

// The ModelRunRequest: the model by its variant name as a string; the cycle by the core codec,
// which goes through the checked constructor.
bool read_run_request(json::Reader& r, std::optional<ModelRunRequest>& out) {
    std::optional<ModelId> model;
    velmora_core::CycleSpec cycle;
    std::uint64_t forecast_hour = 0;
    std::string product;
    const bool ok = read_record(r, {"model", "cycle", "forecast_hour", "product"}, {true, true, true, true},
                                [&](std::size_t i) {
                                    switch (i) {
                                        case 0: {
                                            std::string name;
                                            if (!r.read_string(name)) return false;
                                            model = velmora_core::model_from_variant_name(name);
                                            return model.has_value();
                                        }
                                        case 1: return json::read_into(r, cycle);
                                        case 2: return r.read_unsigned(forecast_hour, 65535, "u16");
                                        default: return r.read_string(product);
                                    }
                                });
    if (!ok) return false;
    out = ModelRunRequest{*model, std::move(cycle), static_cast<std::uint16_t>(forecast_hour), std::move(product)};
    return true;
}

struct PartialMeta {
    std::optional<ModelRunRequest> request;
    std::optional<SourceId> source_override;
    std::vector<std::string> variable_patterns;
    std::optional<Earth2EnsembleSelector> earth2_ensemble;
    SourceId resolved_source = SourceId::Aws;
    std::string resolved_url;
    std::string resolved_family;
    std::uint64_t bytes_len = 0;
    std::string bytes_sha256;
};

bool read_current_payload(json::Reader& r, PartialMeta& m) {
    return read_record(
        r,
        {"request", "source_override", "variable_patterns", "earth2_ensemble", "resolved_source", "resolved_url",
         "resolved_family", "bytes_len", "bytes_sha256"},
        {true, false, true, false, true, true, true, true, true}, [&](std::size_t i) {
            switch (i) {
                case 0: return read_run_request(r, m.request);
                case 1: return read_optional_source(r, m.source_override);
                case 2: return read_string_list(r, m.variable_patterns);
                case 3: return read_cached_fetch_ensemble_selector(r, m.earth2_ensemble);
                case 4: return read_source(r, m.resolved_source);
                case 5: return r.read_string(m.resolved_url);
                case 6: return r.read_string(m.resolved_family);
                case 7: return read_u64(r, m.bytes_len, UINT64_MAX);
                default: return r.read_string(m.bytes_sha256);
            }
        });
}

bool read_legacy_payload(json::Reader& r, PartialMeta& m) {
    return read_record(r,
                       {"request", "source_override", "variable_patterns", "resolved_source", "resolved_url",
                        "bytes_len"},
                       {true, false, true, true, true, true}, [&](std::size_t i) {
                           switch (i) {
                               case 0: return read_run_request(r, m.request);
                               case 1: return read_optional_source(r, m.source_override);
                               case 2: return read_string_list(r, m.variable_patterns);
                               case 3: return read_source(r, m.resolved_source);
                               case 4: return r.read_string(m.resolved_url);
                               default: return read_u64(r, m.bytes_len, UINT64_MAX);
                           }
                       });
}

bool read_envelope(std::string_view content, std::uint64_t& version, PartialMeta& m,
                   bool (*payload)(json::Reader&, PartialMeta&)) {
    json::Reader r(content);
    const bool ok = read_record(r, {"schema_version", "payload"}, {true, true}, [&](std::size_t i) {
        return i == 0 ? r.read_unsigned(version, UINT32_MAX, "u32") : payload(r, m);
    });
    return ok && r.finish();
}

CachedFetchMetadata finish(PartialMeta&& m) {
    return CachedFetchMetadata{std::move(*m.request), m.source_override, std::move(m.variable_patterns),
                               m.earth2_ensemble, m.resolved_source, std::move(m.resolved_url),
                               std::move(m.resolved_family), m.bytes_len, std::move(m.bytes_sha256)};
}

CachedFetchMetadata legacy_upgrade(PartialMeta&& m, const std::vector<std::uint8_t>& bytes, std::string_view product) {
    m.earth2_ensemble.reset();
    m.resolved_family = std::string(product);
    m.bytes_sha256 = sha256_hex(std::span<const std::uint8_t>(bytes));
    return finish(std::move(m));
}

}  // namespace

std::optional<CachedFetchMetadata> load_cached_fetch_metadata(std::string_view content,
                                                              const std::vector<std::uint8_t>& bytes,
                                                              std::string_view product) {
    {
        PartialMeta m;
        std::uint64_t version = 0;
        if (read_envelope(content, version, m, &read_current_payload)) {
            if (version == kFetchMetaSchemaVersion) return finish(std::move(m));
        }
    }
    {
        PartialMeta m;
        std::uint64_t version = 0;
        if (read_envelope(content, version, m, &read_legacy_payload)) return legacy_upgrade(std::move(m), bytes, product);
    }
    {
        PartialMeta m;
        json::Reader r(content);
        if (read_legacy_payload(r, m) && r.finish()) return legacy_upgrade(std::move(m), bytes, product);
    }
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
    auto bytes = trevan_core::read_file_bytes(bytes_path);
    if (!bytes) return quarantine(k + "_bytes_read_error");
    auto meta_bytes = trevan_core::read_file_bytes(meta_path);
    if (!meta_bytes) return quarantine(k + "_metadata_read_error");
    const std::string_view content(reinterpret_cast<const char*>(meta_bytes->data()), meta_bytes->size());
    auto meta = load_cached_fetch_metadata(content, *bytes, product);
    if (!meta) return quarantine(k + "_metadata_decode_error");
    if (meta->bytes_len != bytes->size() || !matches(*meta) ||
        sha256_hex(std::span<const std::uint8_t>(*bytes)) != meta->bytes_sha256)
        return quarantine(k + "_metadata_mismatch");
    return CachedFetchResult{FetchResult{meta->resolved_source, meta->resolved_url, std::move(*bytes)}, bytes_path,
                             meta_path, true};
}

tl::expected<CachedFetchResult, IoError> store_cached_fetch_entry(const fs::path& bytes_path,
                                                                  const fs::path& meta_path,
                                                                  const FetchRequest& request,
                                                                  std::vector<std::string> variable_patterns,
                                                                  const FetchResult& fetched) {
    std::error_code ec;
    fs::create_directories(bytes_path.parent_path(), ec);
    if (ec) return tl::unexpected(cache_error(ec));
    if (auto w = atomic_write_bytes(bytes_path, std::span<const std::uint8_t>(fetched.bytes)); !w)
        return tl::unexpected(w.error());
    const CachedFetchMetadata meta{request.request,        request.source_override, std::move(variable_patterns),
                                   request.earth2_ensemble, fetched.resolved_source, fetched.resolved_url,
                                   request.request.product, fetched.bytes.size(),
                                   sha256_hex(std::span<const std::uint8_t>(fetched.bytes))};
    if (auto w = atomic_write_bytes(meta_path, std::string_view(fetch_metadata_json(meta))); !w)
        return tl::unexpected(w.error());
    return CachedFetchResult{fetched, bytes_path, meta_path, false};
}

std::optional<CachedFetchResult> load_cached_fetch(const fs::path& root, const FetchRequest& request,
                                                   CacheLookup lookup) {
    const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
    return load_cached_fetch_entry(bytes_path, meta_path, "fetch", request.request.product, lookup,
                                   [&](const CachedFetchMetadata& meta) {
                                       return cached_fetch_request_matches(meta.request, request.request, request) &&
                                              meta.source_override == request.source_override &&
                                              meta.variable_patterns == request.variable_patterns &&
                                              meta.earth2_ensemble == request.earth2_ensemble &&
                                              meta.resolved_family == request.request.product;
                                   });
}

tl::expected<CachedFetchResult, IoError> store_cached_fetch(const fs::path& root, const FetchRequest& request,
                                                            const FetchResult& result) {
    const auto [bytes_path, meta_path] = fetch_cache_paths(root, request);
    return store_cached_fetch_entry(bytes_path, meta_path, request, request.variable_patterns, result);
}

}  // namespace velmora_io
