#include "velmora_volumes/decode_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "messages.hpp"
#include "velmora_core/bounded_memo.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/text.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_volumes/pressure.hpp"

namespace velmora_volumes {

namespace fs = std::filesystem;

fs::path decode_cache_path(const fs::path& cache_root, const velmora_io::FetchRequest& request, std::string_view kind) {
  const std::string component = "f" + velmora_core::text::zero_pad(request.request.forecast_hour, 3);
  fs::path dir = velmora_io::artifact_cache_dir_with_forecast_component(cache_root, request, component);
  // The pressure volume's file also names whether the optional volumes were decoded.
  std::string name = kind == "pressure" ? pressure_cache_kind() : std::string(kind);
  name += ".bin";
  return dir / "decoded" / name;
}

void quarantine_cache_file(const fs::path& path, std::string_view reason) {
  velmora_io::quarantine_cache_paths({path}, reason);
}

std::vector<std::uint8_t> encode_cache_envelope(std::span<const std::uint8_t> payload) {
  const std::string digest = velmora_io::sha256_hex(payload);
  RecordWriter w(4 + 8 + 8 + digest.size() + 8 + payload.size());
  w.u32(kDecodeCacheSchemaVersion);
  w.u64(payload.size());
  w.text(digest);
  w.bytes(payload);
  return std::move(w).take();
}

namespace {

struct EnvelopeView {
  std::uint32_t schema_version = 0;
  std::uint64_t payload_len = 0;
  std::string_view digest;
  std::span<const std::uint8_t> payload;
};

std::optional<EnvelopeView> decode_envelope(std::span<const std::uint8_t> bytes) {
  RecordReader r(bytes);
  EnvelopeView e;
  if (!r.u32(e.schema_version) || !r.u64(e.payload_len) || !r.text(e.digest) || !r.bytes(e.payload))
    return std::nullopt;
  return e;
}

}  // namespace

tl::expected<bool, velmora_io::IoError> load_cached_payload(const fs::path& path, const PayloadDecoder& decode) {
  // What is no regular file (a folder, a FIFO, a socket in its place) is moved aside like any
  // other damage; where it cannot be moved, the miss stands all the same and the store after the
  // decode says why it failed. A read that fails for the moment, or a file this process may not
  // read (another user's in a shared cache), is a plain miss left in place: the file may be sound,
  // and the store after the decode replaces it where it can.
  auto read = velmora_io::read_cache_file(path);
  if (!read) {
    if (read.error() == velmora_io::CacheReadFault::NotAFile) quarantine_cache_file(path, kReasonReadError);
    return false;
  }
  const std::span<const std::uint8_t> bytes(*read);

  // The older forms (a bare record; a legacy file: u32 version, then the record) say nothing of
  // what they held when written, so a sound one is never served: it is a miss left in place, which
  // the store after the decode writes over. Only what is plainly not such a file is moved aside.
  // The bare form is tried first: a bare record's leading count with the bytes after it may also
  // read as a legacy file of another version. Either form is the record and nothing more: bytes
  // left over make it damage, set aside like any other.
  enum class Older { Sound, OtherVersion, None };
  const auto older_form = [&]() {
    if (decode(bytes)) return Older::Sound;
    if (bytes.size() >= 4) {
      std::uint32_t version = 0;
      RecordReader(bytes).u32(version);
      if (decode(bytes.subspan(4))) return version == kLegacyDecodeCacheVersion ? Older::Sound : Older::OtherVersion;
    }
    return Older::None;
  };

  if (auto env = decode_envelope(bytes)) {
    // A bare record may begin like an envelope by chance; a sound one is still no damage.
    const auto set_aside = [&](std::string_view reason) {
      if (older_form() != Older::Sound) quarantine_cache_file(path, reason);
      return false;
    };
    const bool earlier = env->schema_version == kDecodeCacheSchemaVersionWithoutRunHour ||
                         env->schema_version == kDecodeCacheSchemaVersionWithoutLevelGaps ||
                         env->schema_version == kDecodeCacheSchemaVersionWithFlooredMissingMoisture;
    if (env->schema_version != kDecodeCacheSchemaVersion && !earlier) return set_aside(kReasonSchemaMismatch);
    if (env->payload.size() != env->payload_len || velmora_io::sha256_hex(env->payload) != env->digest)
      return set_aside(kReasonAttestationMismatch);
    if (!decode(env->payload)) {
      quarantine_cache_file(path, kReasonPayloadDecodeError);
      return false;
    }
    // Sound, but decoded by an earlier version that did not check the run and hour, may have left
    // a level out without a word, or floored a missing humidity: a miss left in place, written
    // over by the store after the fresh decode.
    return !earlier;
  }

  switch (older_form()) {
    case Older::Sound: break;
    case Older::OtherVersion: quarantine_cache_file(path, kReasonSchemaMismatch); break;
    case Older::None: quarantine_cache_file(path, kReasonDecodeError); break;
  }
  return false;
}

void note_cache_store_failure(const fs::path& path, const velmora_io::IoError& error) {
  // Once per file and process: a cache folder that cannot be written fails every hour's store.
  // A warm process meets new files with every hour, so the files noted are bounded (the oldest
  // forgotten first: such a file is only noted again).
  static std::mutex mutex;
  static velmora_core::BoundedMemo<bool> noted{velmora_core::kNotedCacheStores};
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!noted.put(path.string(), true)) return;
  }
  const std::string line = velmora_core::messages::format_message<detail::VolumeMessage::DecodeCacheStoreFailed>(
      path.string(), velmora_io::to_string(error));
  std::fprintf(stderr, "%s\n", line.c_str());
}

tl::expected<void, velmora_io::IoError> store_cached_payload(const fs::path& path,
                                                             std::span<const std::uint8_t> payload) {
  const std::vector<std::uint8_t> envelope = encode_cache_envelope(payload);
  return velmora_io::atomic_write_bytes(path, std::span<const std::uint8_t>(envelope));
}

}  // namespace velmora_volumes
