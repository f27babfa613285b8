#pragma once
// The decode cache: one file per fetch request and kind, in the folder "decoded" of the
// request's fetch-cache folder. Each file is a versioned envelope
//   u32 schema_version (2) | u64 payload_len | text payload_sha256 | byte list payload
// around a record in the compact encoding of record_codec.hpp. Files that fail a check are
// quarantined (renamed aside with a reason) and read as a miss. Older forms are accepted on
// read: a legacy u32 version 1 followed by the record, and a bare record.
//
// A record type takes part by declaring its fields once (record_codec.hpp), which gives it
// encoded_size, encode_record and decode_record.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/fetch.hpp"
#include "velmora_core/io_error.hpp"
#include "velmora_volumes/record_codec.hpp"

namespace velmora_volumes {

inline constexpr std::uint32_t kDecodeCacheSchemaVersion = 2;
inline constexpr std::uint32_t kLegacyDecodeCacheVersion = 1;
// The store limit: a volume whose estimated encoded size is above it is decoded on every use,
// never stored (which bounds the cache folder and the write time for very large grids).
inline constexpr std::uint64_t kDecodeCacheStoreLimitBytes = 536870912;  // 512 MiB

// The store rule: true when an estimate (estimated_surface_store_bytes,
// estimated_pressure_record_bytes) is at most the limit.
constexpr bool decode_cache_store_allowed(std::uint64_t estimated_bytes) noexcept {
  return estimated_bytes <= kDecodeCacheStoreLimitBytes;
}

// Quarantine reasons.
inline constexpr std::string_view kReasonSchemaMismatch = "schema_mismatch";
inline constexpr std::string_view kReasonAttestationMismatch = "payload_attestation_mismatch";
inline constexpr std::string_view kReasonPayloadDecodeError = "payload_decode_error";
inline constexpr std::string_view kReasonDecodeError = "decode_error";

// {cache root}/{artifact folder of the request for "fNNN"}/decoded/{kind}.bin. Creates nothing.
std::filesystem::path decode_cache_path(const std::filesystem::path& cache_root,
                                        const velmora_io::FetchRequest& request, std::string_view kind);

// Moves a rejected file aside as "{name}.corrupt-{reason}-{pid}-{nanos}" in its folder ("cache"
// stands for a name that is missing or not UTF-8); removes it when the rename fails. Never fails.
void quarantine_cache_file(const std::filesystem::path& path, std::string_view reason);

// The envelope of a payload (digest computed here).
std::vector<std::uint8_t> encode_cache_envelope(std::span<const std::uint8_t> payload);

// A record decoder over the payload bytes: true when the bytes decode as the record.
using PayloadDecoder = std::function<bool(std::span<const std::uint8_t>)>;

// Reads the file at `path` as described above, calling `decode` on the candidate record bytes.
// Returns true on a hit (the decoder's last successful call holds the record), false on a miss
// (absent file, or a file now quarantined), or the read error.
tl::expected<bool, velmora_io::IoError> load_cached_payload(const std::filesystem::path& path,
                                                            const PayloadDecoder& decode);

// Wraps the payload in the envelope and writes it atomically, creating missing folders.
tl::expected<void, velmora_io::IoError> store_cached_payload(const std::filesystem::path& path,
                                                             std::span<const std::uint8_t> payload);

template <class T>
std::vector<std::uint8_t> encode_record_bytes(const T& record) {
  RecordWriter w(encoded_size(record));
  encode_record(w, record);
  return std::move(w).take();
}

template <class T>
bool decode_record_bytes(std::span<const std::uint8_t> bytes, T& record) {
  RecordReader r(bytes);
  return decode_record(r, record);
}

// A record, a miss (nullopt), or the read error.
template <class T>
tl::expected<std::optional<T>, velmora_io::IoError> load_cached_record(const std::filesystem::path& path) {
  T record{};
  auto hit = load_cached_payload(path, [&record](std::span<const std::uint8_t> bytes) {
    T candidate{};
    if (!decode_record_bytes(bytes, candidate)) return false;
    record = std::move(candidate);
    return true;
  });
  if (!hit) return tl::make_unexpected(std::move(hit.error()));
  if (!*hit) return std::optional<T>{};
  return std::optional<T>{std::move(record)};
}

template <class T>
tl::expected<void, velmora_io::IoError> store_cached_record(const std::filesystem::path& path, const T& record) {
  const std::vector<std::uint8_t> payload = encode_record_bytes(record);
  return store_cached_payload(path, payload);
}

}  // namespace velmora_volumes
