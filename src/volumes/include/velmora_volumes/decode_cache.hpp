#pragma once
// The decode cache: one file per fetch request and kind, in the folder "decoded" of the
// request's fetch-cache folder. Each file is a versioned envelope
//   u32 schema_version (4) | u64 payload_len | text payload_sha256 | byte list payload
// around a record in the compact encoding of record_codec.hpp. Files that fail a check, and
// anything that is no regular file (a folder or a FIFO in its place, which is never waited on) or
// may not be read, are quarantined (renamed aside with a reason) and read as a miss. A read that
// fails for the moment (too many open files, no memory, an I/O error) is a plain miss. The older
// forms of earlier writers (a legacy u32 version 1 followed by the record, and a bare record)
// carry no digest, so damage in them cannot be told: they are never served. Such a file is a
// miss left in place, and the caller's fresh decode replaces it with an envelope.
//
// A fresh decode is used whether or not it could be kept: a store that fails (a folder that
// cannot be written, a full disk, damage that could not be moved aside) is noted on standard
// error with the file's path, once per file and process (store_cached_record_or_note).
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

// Version 3 since a file of another run or hour blocks its maps instead of being decoded: a
// record of version 3 was decoded for the run and hour its path names (the fetch request's
// folder: model, date, cycle, forecast hour). A sound envelope of version 2 cannot show that it
// was (an earlier version decoded whatever run or hour the file held): it is never served, a miss
// left in place that the store after the fresh decode writes over, as the older forms are.
// Version 4 since a volume that lacks an input (input_gaps.hpp) is not stored: a record of
// version 4 lacks nothing, while one of version 3 may be a pressure volume that left a level out
// without a word. It is never served either, a miss left in place like version 2.
// Version 5 since a point whose humidity the file holds no value for keeps its mixing ratio
// missing: a record of version 4 may hold the mixing ratio's floor (bone-dry air) there. Never
// served either, a miss left in place.
inline constexpr std::uint32_t kDecodeCacheSchemaVersion = 5;
inline constexpr std::uint32_t kDecodeCacheSchemaVersionWithFlooredMissingMoisture = 4;
inline constexpr std::uint32_t kDecodeCacheSchemaVersionWithoutLevelGaps = 3;
inline constexpr std::uint32_t kDecodeCacheSchemaVersionWithoutRunHour = 2;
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
inline constexpr std::string_view kReasonReadError = "read_error";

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
// Returns true on a hit (the decoder's last successful call holds the record), false on a miss:
// an absent file, a file of an older form (left in place), a file that could not be read for the
// moment (left in place), or a file now quarantined, what is no regular file or may not be read
// ("read_error") included. No file makes it fail.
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

// True when the bytes are exactly one record: bytes left over are damage like any other.
template <class T>
bool decode_record_bytes(std::span<const std::uint8_t> bytes, T& record) {
  RecordReader r(bytes);
  return decode_record(r, record) && r.remaining() == 0;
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

// Writes the standard-error note of a store that failed: the path, and that the fresh decode is
// used all the same. Only the first failure of each path in the process is noted.
void note_cache_store_failure(const std::filesystem::path& path, const velmora_io::IoError& error);

// The store after a fresh decode, which never fails the decode: true when the file was written,
// false after noting the failure (note_cache_store_failure).
template <class T>
bool store_cached_record_or_note(const std::filesystem::path& path, const T& record) {
  auto stored = store_cached_record(path, record);
  if (!stored) note_cache_store_failure(path, stored.error());
  return stored.has_value();
}

}  // namespace velmora_volumes
