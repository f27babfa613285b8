// Decode cache: file location, envelope round trip, the older forms (never served, left for the
// store to replace), and the quarantine reason of every corrupt form.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "velmora_core/cache_files.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_volumes/decode_cache.hpp"
#include "velmora_volumes/pressure.hpp"
#include "velmora_volumes/surface.hpp"

namespace fs = std::filesystem;
using namespace velmora_volumes;

namespace {

// Gives each test its own empty folder, named by process id and a per-process counter, and removes
// it with everything inside when the object is destroyed.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("velmora_volumes_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    // Clears anything left under the same name, for example by an earlier process that had the
    // same id.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// A 2 by 2 grid. The NaN in t2_k makes operator== fail on a round trip, so those tests compare
// encoded bytes instead. orog_missing is true so its byte is 1 at a known offset, and mlcape is
// the only native field set.
SurfaceFields small_surface() {
  SurfaceFields s;
  s.nx = 2;
  s.ny = 2;
  s.lat_deg = {40, 40, 39, 39};
  s.lon_deg = {-100, -99, -100, -99};
  s.projection = LambertConformalProjection{38.5, 38.5, -97.5};
  s.psfc_pa = {100000, 99000, 98000, 97000};
  s.orog_m = {0, 0, 0, 0};
  s.orog_missing = true;
  s.t2_k = {300, 301, 302, std::numeric_limits<double>::quiet_NaN()};
  s.q2_kgkg = {0.01, 0.011, 0.012, 0.013};
  s.u10_ms = {1, 2, 3, 4};
  s.v10_ms = {-1, -2, -3, -4};
  s.native_mlcape_jkg = std::vector<double>{10, 20, 30, 40};
  return s;
}

// Two levels over two points give four values per 3-D field. pressure_3d_pa is left unset, so its
// tag right after the levels list is 0, which one corrupt case changes.
PressureFields small_pressure() {
  PressureFields p;
  p.pressure_levels_hpa = {1000, 850};
  p.temperature_c_3d = {20, 21, 10, 11};
  p.qvapor_kgkg_3d = {0.01, 0.01, 0.005, 0.005};
  p.u_ms_3d = {1, 2, 3, 4};
  p.v_ms_3d = {4, 3, 2, 1};
  p.gh_m_3d = {100, 110, 1500, 1510};
  p.omega_pa_s_3d = std::vector<double>{0.1, 0.2, 0.3, 0.4};
  return p;
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  // Creates the parent folders first, so files can be written at nested paths.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names in the folder other than `except`.
std::vector<std::string> other_names(const fs::path& dir, const std::string& except) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != except) out.push_back(e.path().filename().string());
  return out;
}

// Builds an envelope field by field so a case can forge a wrong version, length or digest. Going
// by the layout test, the text and byte fields each carry an 8-byte length before their content.
std::vector<std::uint8_t> envelope(std::uint32_t version, std::uint64_t payload_len, const std::string& digest,
                                   const std::vector<std::uint8_t>& payload) {
  RecordWriter w(0);
  w.u32(version);
  w.u64(payload_len);
  w.text(digest);
  w.bytes(payload);
  return std::move(w).take();
}

std::string upper(std::string s) {
  // Uppercases ASCII letters only. The unsigned char cast keeps toupper defined for bytes above
  // 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The decoded file sits in a "decoded" folder inside the fetch request's artifact folder. Hour 6
// is passed there as the forecast component "f006".
TEST(DecodeCachePath, FollowsTheFetchRequestsArtifactFolder) {
  velmora_io::FetchRequest r;
  r.request.model = velmora_core::ModelId::Hrrr;
  r.request.cycle = *velmora_core::CycleSpec::make("20260615", 18);
  r.request.forecast_hour = 6;
  r.request.product = "sfc";
  const fs::path p = decode_cache_path("/cache", r, "surface");
  EXPECT_EQ(p.filename(), "surface.bin");
  EXPECT_EQ(p.parent_path().filename(), "decoded");
  EXPECT_EQ(p.parent_path().parent_path(), velmora_io::artifact_cache_dir_with_forecast_component("/cache", r, "f006"));
  r.variable_patterns = {"TMP:2 m above ground"};
  // Variable patterns change the artifact folder, so a filtered fetch never shares a decoded file
  // with an unfiltered one.
  EXPECT_NE(decode_cache_path("/cache", r, "surface"), p) << "patterns give a separate cache";
}

TEST(DecodeCachePath, PressureFileNamesTheOptionalFieldsSetting) {
  velmora_io::FetchRequest r;
  r.request.model = velmora_core::ModelId::Rap;
  r.request.product = "awp130pgrb";
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  const fs::path with = decode_cache_path("/cache", r, "pressure");
  ::setenv("VELMORA_PRESSURE_OPTIONAL_FIELDS", " OFF ", 1);
  const fs::path without = decode_cache_path("/cache", r, "pressure");
  ::unsetenv("VELMORA_PRESSURE_OPTIONAL_FIELDS");
  EXPECT_EQ(with.filename(), "pressure.bin");
  EXPECT_EQ(without.filename(), "pressure_core.bin");
  EXPECT_EQ(decode_cache_path("/cache", r, "surface").filename(), "surface.bin");
}

TEST(DecodeCache, SurfaceAndPressureRoundTrip) {
  TempDir dir;
  const fs::path sp = dir.path() / "a" / "b" / "surface.bin";
  // A load returns an error or an optional record. A missing folder is a plain miss (nullopt), not
  // an error, and value() would throw on an error.
  ASSERT_TRUE(load_cached_record<SurfaceFields>(sp).value() == std::nullopt) << "missing folder is a miss";
  const SurfaceFields s = small_surface();
  // The store creates the missing a/b folders itself.
  ASSERT_TRUE(store_cached_record(sp, s));
  auto back = load_cached_record<SurfaceFields>(sp);
  ASSERT_TRUE(back && *back);
  // NaN != NaN, so compare the encoded bytes.
  EXPECT_EQ(encode_record_bytes(**back), encode_record_bytes(s));

  const fs::path pp = dir.path() / "pressure.bin";
  const PressureFields p = small_pressure();
  ASSERT_TRUE(store_cached_record(pp, p));
  auto pb = load_cached_record<PressureFields>(pp);
  ASSERT_TRUE(pb && *pb);
  EXPECT_EQ(**pb, p);
  // encoded_size must predict the exact payload length without encoding.
  EXPECT_EQ(encoded_size(p), encode_record_bytes(p).size());
  EXPECT_EQ(encoded_size(s), encode_record_bytes(s).size());
}

TEST(DecodeCache, EnvelopeLayout) {
  const std::vector<std::uint8_t> payload = encode_record_bytes(small_pressure());
  const std::vector<std::uint8_t> env = encode_cache_envelope(payload);
  // The header is 28 bytes: a 4-byte version, an 8-byte payload length, an 8-byte digest length,
  // and after the 64 hex digest characters an 8-byte length before the payload. The payload
  // therefore starts at 20 + 64 + 8 = 92.
  ASSERT_EQ(env.size(), 28 + 64 + payload.size());
  EXPECT_EQ(env[0], 5);
  EXPECT_EQ(env[1] | env[2] | env[3], 0);
  std::uint64_t len = 0, digest_len = 0;
  // The length fields are read by memcpy into host integers, which matches the stored order on a
  // little-endian host.
  std::memcpy(&len, env.data() + 4, 8);
  std::memcpy(&digest_len, env.data() + 12, 8);
  EXPECT_EQ(len, payload.size());
  EXPECT_EQ(digest_len, 64u);
  // The digest is the lower-case hex SHA-256 of the payload bytes alone.
  EXPECT_EQ(std::string(env.begin() + 20, env.begin() + 84), velmora_io::sha256_hex(payload));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), env.begin() + 92));
}

struct CorruptCase {
  const char* name;
  // A factory, so each case builds fresh bytes inside its own loop pass.
  std::vector<std::uint8_t> (*bytes)();
  const char* reason;  // nullptr: accepted; kKept: a miss that leaves the file for the store to replace
};

// The reason of an older form that decodes: it says nothing of what it held when written, so it
// is never served, and it is no damage to move aside either.
constexpr const char* kKept = "kept";

// The pressure record's encoded bytes, shared by every case.
std::vector<std::uint8_t> payload_bytes() { return encode_record_bytes(small_pressure()); }
// Length and digest are correct, so the version number alone decides the outcome.
std::vector<std::uint8_t> good_digest_envelope(std::uint32_t version) {
  const auto p = payload_bytes();
  return envelope(version, p.size(), velmora_io::sha256_hex(p), p);
}

// The reason shows the layer that rejected the file. decode_error means the outer form did not
// parse, payload_attestation_mismatch means the length or digest disagrees with the payload,
// schema_mismatch means an unknown version, and payload_decode_error means a sound envelope with a
// bad record inside.
const CorruptCase kCases[] = {
    {"empty file", [] { return std::vector<std::uint8_t>{}; }, "decode_error"},
    {"three bytes",
     [] {
       // Three bytes are too few for the 4-byte version word, so nothing parses.
       return std::vector<std::uint8_t>{2, 0, 0};
     },
     "decode_error"},
    {"upper-case digest",
     [] {
       // The digest is compared as exact text, so the right hash in upper-case hex still
       // mismatches.
       const auto p = payload_bytes();
       return envelope(kDecodeCacheSchemaVersion, p.size(), upper(velmora_io::sha256_hex(p)), p);
     },
     "payload_attestation_mismatch"},
    {"payload_len one more",
     [] {
       // A length that disagrees with the bytes present is an attestation mismatch, not a decode
       // error.
       const auto p = payload_bytes();
       return envelope(kDecodeCacheSchemaVersion, p.size() + 1, velmora_io::sha256_hex(p), p);
     },
     "payload_attestation_mismatch"},
    {"digest of other bytes",
     [] {
       auto p = payload_bytes();
       const auto d = velmora_io::sha256_hex(p);
       // The digest is taken before one bit of byte 20 is flipped, so it describes other bytes.
       p[20] ^= 1;
       return envelope(kDecodeCacheSchemaVersion, p.size(), d, p);
     },
     "payload_attestation_mismatch"},
    {"envelope version 1", [] { return good_digest_envelope(1); }, "schema_mismatch"},
    // Written by a version that decoded whatever run or hour the file held: sound, never served.
    {"envelope version 2", [] { return good_digest_envelope(kDecodeCacheSchemaVersionWithoutRunHour); }, kKept},
    {"envelope version 3", [] { return good_digest_envelope(kDecodeCacheSchemaVersionWithoutLevelGaps); }, kKept},
    {"envelope version 4", [] { return good_digest_envelope(kDecodeCacheSchemaVersionWithFlooredMissingMoisture); },
     kKept},
    {"envelope version 6", [] { return good_digest_envelope(6); }, "schema_mismatch"},
    {"optional tag 2 inside envelope",
     [] {
       auto p = payload_bytes();
       // pressure_3d_pa's tag follows the levels list (8 + 2 * 8 bytes).
       p[24] = 2;
       return envelope(kDecodeCacheSchemaVersion, p.size(), velmora_io::sha256_hex(p), p);
     },
     "payload_decode_error"},
    {"truncated payload inside envelope",
     [] {
       auto p = payload_bytes();
       // The digest is also recomputed after the cut, so the envelope attests to the short payload
       // and only the record decode fails.
       p.resize(p.size() - 3);
       return envelope(kDecodeCacheSchemaVersion, p.size(), velmora_io::sha256_hex(p), p);
     },
     "payload_decode_error"},
    {"legacy version 1",
     [] {
       // The legacy form is a 4-byte version word followed directly by the record, with no length
       // or digest.
       std::vector<std::uint8_t> b{1, 0, 0, 0};
       const auto p = payload_bytes();
       b.insert(b.end(), p.begin(), p.end());
       return b;
     },
     kKept},
    {"legacy version 3",
     [] {
       std::vector<std::uint8_t> b{3, 0, 0, 0};
       const auto p = payload_bytes();
       b.insert(b.end(), p.begin(), p.end());
       return b;
     },
     "schema_mismatch"},
    {"bare record", [] { return payload_bytes(); }, kKept},
    // An older form is the record and nothing more.
    {"bare record with trailing bytes",
     [] {
       // Older forms must end exactly where the record ends. Extra bytes make them undecodable,
       // unlike a bare record, which is kept.
       auto b = payload_bytes();
       b.insert(b.end(), {9, 9, 9});
       return b;
     },
     "decode_error"},
    {"legacy version 1 with trailing bytes",
     [] {
       std::vector<std::uint8_t> b{1, 0, 0, 0};
       const auto p = payload_bytes();
       b.insert(b.end(), p.begin(), p.end());
       b.push_back(0);
       return b;
     },
     "decode_error"},
    {"payload with trailing bytes inside envelope",
     [] {
       auto p = payload_bytes();
       p.insert(p.end(), {9, 9, 9});
       // Inside the envelope, bytes after the record are covered by the digest, so the record
       // decoder is what rejects them.
       return envelope(kDecodeCacheSchemaVersion, p.size(), velmora_io::sha256_hex(p), p);
     },
     "payload_decode_error"},
    {"envelope with trailing bytes",
     [] {
       // Bytes after the envelope's payload are ignored, and the file is served as sound.
       auto b = good_digest_envelope(kDecodeCacheSchemaVersion);
       b.insert(b.end(), {9, 9, 9});
       return b;
     },
     nullptr},
    {"garbage", [] { return std::vector<std::uint8_t>(40, 0xFF); }, "decode_error"},
};

// For every corrupt form, the load still succeeds and returns a miss. Each case gets a fresh
// folder so leftovers cannot mix.
TEST(DecodeCache, CorruptFilesAreQuarantinedWithTheirReason) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path p = dir.path() / "pressure.bin";
    write_file(p, c.bytes());
    auto r = load_cached_record<PressureFields>(p);
    ASSERT_TRUE(r);
    // An accepted file is served and left in place.
    if (!c.reason) {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ(**r, small_pressure());
      EXPECT_TRUE(fs::exists(p));
      continue;
    }
    // This compares addresses, so only cases that use kKept itself take this branch, not a
    // separate "kept" literal.
    if (c.reason == kKept) {
      EXPECT_FALSE(r->has_value());
      // A kept file is neither renamed nor copied: the folder still holds only the original name.
      EXPECT_EQ(other_names(dir.path(), ""), std::vector<std::string>{"pressure.bin"});
      // The caller's fresh decode replaces it with the envelope, which is then served.
      ASSERT_TRUE(store_cached_record(p, small_pressure()));
      EXPECT_EQ(load_cached_record<PressureFields>(p).value(), small_pressure());
      EXPECT_EQ(other_names(dir.path(), ""), std::vector<std::string>{"pressure.bin"});
      continue;
    }
    // A quarantined file is renamed inside the same folder to name.corrupt-reason-pid-suffix, so
    // it is the folder's only entry.
    EXPECT_FALSE(r->has_value());
    EXPECT_FALSE(fs::exists(p));
    const auto names = other_names(dir.path(), "");
    ASSERT_EQ(names.size(), 1u);
    const std::string prefix = std::string("pressure.bin.corrupt-") + c.reason + "-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
    // Something must follow the pid, so two quarantines by one process can get different names.
    EXPECT_GT(names[0].size(), prefix.size());
    // The caller then decodes afresh and stores under the old name.
    ASSERT_TRUE(store_cached_record(p, small_pressure()));
    EXPECT_TRUE(load_cached_record<PressureFields>(p).value().has_value());
  }
}

TEST(DecodeCache, BooleanByteTwoIsAPayloadDecodeError) {
  TempDir dir;
  const fs::path p = dir.path() / "surface.bin";
  auto payload = encode_record_bytes(small_surface());
  // orog_missing follows lat, lon (8 + 32 each), nx, ny, the projection (1 + 4 + 24), psfc and orog.
  const std::size_t at = 40 + 40 + 16 + 29 + 40 + 40;
  ASSERT_EQ(payload[at], 1);
  payload[at] = 2;
  write_file(p, envelope(kDecodeCacheSchemaVersion, payload.size(), velmora_io::sha256_hex(payload), payload));
  // A boolean byte other than 0 or 1 is a miss with quarantine, not a thrown error.
  EXPECT_FALSE(load_cached_record<SurfaceFields>(p).value().has_value());
  const auto names = other_names(dir.path(), "");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0].find(".corrupt-payload_decode_error-"), std::string::npos);
}

// Surface payloads that break one rule of the record encoding inside a sound envelope.
struct SurfacePayloadCase {
  const char* name;
  std::size_t at;  // byte offset in the payload of small_surface()
  std::uint8_t value;
};

TEST(DecodeCache, SurfacePayloadFaultsArePayloadDecodeErrors) {
  // lat and lon (8 + 32 each), nx and ny, then the projection's option tag and index.
  constexpr std::size_t kProjectionTag = 40 + 40 + 16;
  // Indexes 5 and 255 lie past the five projection variants (0 to 4). A zero offset marks the case
  // whose offset is worked out from the payload's end.
  const SurfacePayloadCase cases[] = {
      {"projection option tag 2", kProjectionTag, 2},
      {"projection variant index 5", kProjectionTag + 1, 5},
      {"projection variant index 255", kProjectionTag + 1, 255},
      {"orog_missing byte 2", kProjectionTag + 29 + 40 + 40, 2},
      {"native option tag 2", 0, 2},  // offset filled below: the first native's tag
  };
  const auto good = encode_record_bytes(small_surface());
  // Taken by copy so the zero offset can be filled in.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    // From the end, there are three absent tags of one byte each, and mlcape's tag, count and four
    // values (1 + 8 + 32). Going back 44 bytes lands on sbcape's tag.
    if (c.at == 0) c.at = good.size() - (3 + 1 + 8 + 4 * 8);  // sbcape absent, mlcape present, two absent
    TempDir dir;
    const fs::path p = dir.path() / "surface.bin";
    auto payload = good;
    // Guards the hand-counted offsets: if the layout shifts, the byte there is unlikely to be a 0
    // or 1.
    ASSERT_LE(payload[c.at], 1) << "the byte mutated is a tag or boolean";
    payload[c.at] = c.value;
    write_file(p, envelope(kDecodeCacheSchemaVersion, payload.size(), velmora_io::sha256_hex(payload), payload));
    EXPECT_FALSE(load_cached_record<SurfaceFields>(p).value().has_value());
    const auto names = other_names(dir.path(), "");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find(".corrupt-payload_decode_error-"), std::string::npos) << names[0];
  }
}

TEST(DecodeCache, EveryProjectionVariantRoundTrips) {
  const GridProjection variants[] = {LatLonProjection{}, LambertConformalProjection{38.5, 38.5, -97.5},
                                     PolarStereographicProjection{60, -135, true}, MercatorProjection{0, 180},
                                     UnsupportedProjection{90}};
  TempDir dir;
  for (const auto& v : variants) {
    SurfaceFields s = small_surface();
    // Replaces the NaN so that operator== can compare the round trip directly.
    s.t2_k[3] = 303;
    s.projection = v;
    // A separate file per variant index, so each store starts from an empty name.
    const fs::path p = dir.path() / ("surface" + std::to_string(v.index()) + ".bin");
    ASSERT_TRUE(store_cached_record(p, s));
    // The file is the 28-byte header, 64 digest characters and the payload.
    EXPECT_EQ(fs::file_size(p), 28 + 64 + encoded_size(s));
    auto back = load_cached_record<SurfaceFields>(p);
    ASSERT_TRUE(back && *back);
    EXPECT_EQ(**back, s) << v.index();
  }
  SurfaceFields none = small_surface();
  none.t2_k[3] = 303;
  // An absent projection also round-trips.
  none.projection.reset();
  ASSERT_TRUE(store_cached_record(dir.path() / "none.bin", none));
  EXPECT_EQ(load_cached_record<SurfaceFields>(dir.path() / "none.bin").value(), none);
}

TEST(DecodeCache, QuarantineOfANonUtf8NameUsesCache) {
  TempDir dir;
  // Bytes 0xff and 0xfe are not valid UTF-8, so the quarantined name starts from "cache" instead
  // of the file name.
  const fs::path p = dir.path() / std::string("bad\xff\xfe.bin");
  write_file(p, {1, 2, 3});
  quarantine_cache_file(p, "decode_error");
  EXPECT_FALSE(fs::exists(p));
  const auto names = other_names(dir.path(), "");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("cache.corrupt-decode_error-" + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
  // Quarantining a path that does not exist is a no-op that creates no entry.
  quarantine_cache_file(dir.path() / "absent.bin", "decode_error");  // nothing happens
  EXPECT_EQ(other_names(dir.path(), "").size(), 1u);
}

TEST(DecodeCache, AFolderInPlaceOfTheFileIsSetAsideAsAReadError) {
  TempDir dir;
  const fs::path p = dir.path() / "surface.bin";
  write_file(p / "inside", {1, 2, 3});  // a folder where the file should be: metadata reads, the read fails
  auto r = load_cached_record<SurfaceFields>(p);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_FALSE(fs::exists(p));
  const auto names = other_names(dir.path(), "");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("surface.bin.corrupt-read_error-" + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
  // The folder is renamed, not emptied, and its contents go with it.
  EXPECT_TRUE(fs::exists(dir.path() / names[0] / "inside")) << "the folder is moved whole";
  ASSERT_TRUE(store_cached_record(p, small_surface()));
  EXPECT_TRUE(load_cached_record<SurfaceFields>(p).value().has_value());
}

TEST(DecodeCache, AFifoInPlaceOfTheFileIsSetAsideWithoutWaiting) {
  TempDir dir;
  const fs::path p = dir.path() / "surface.bin";
  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);  // no writer ever opens it: a blocking open would wait for ever
  auto r = load_cached_record<SurfaceFields>(p);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  // symlink_status checks the entry itself, without opening the FIFO.
  EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
  const auto names = other_names(dir.path(), "");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("surface.bin.corrupt-read_error-" + std::to_string(::getpid()) + "-", 0), 0u) << names[0];
  // The renamed entry is still a FIFO, so the load never opened it for reading.
  EXPECT_TRUE(fs::is_fifo(dir.path() / names[0]));
  ASSERT_TRUE(store_cached_record(p, small_surface()));
  EXPECT_TRUE(load_cached_record<SurfaceFields>(p).value().has_value());
}

TEST(DecodeCache, AReadThatFailsForTheMomentIsAMissThatLeavesTheFile) {
  TempDir dir;
  const fs::path p = dir.path() / "surface.bin";
  const auto sound = encode_cache_envelope(encode_record_bytes(small_surface()));
  write_file(p, sound);
  // Every descriptor of the process in use: the open fails with "too many open files".
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // The soft limit is lowered to at most 256 so the dup loop runs out of descriptors quickly.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  // Duplicates descriptor 0 until dup fails, leaving none free for the load's open.
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) held.push_back(fd);
  // errno is saved at once, before the load and the close calls can change it.
  const int err = errno;
  auto r = load_cached_record<SurfaceFields>(p);
  // Descriptors and the limit are restored before any ASSERT, so a failed check cannot leave the
  // process unable to open files.
  for (int fd : held) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(err, EMFILE);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  // Running out of descriptors is a passing condition, not damage. The file is neither moved nor
  // changed, and it loads once descriptors are free again.
  EXPECT_EQ(other_names(dir.path(), ""), std::vector<std::string>{"surface.bin"});
  EXPECT_EQ(read_bytes(p), sound);
  EXPECT_TRUE(load_cached_record<SurfaceFields>(p).value().has_value());
}

TEST(DecodeCache, AStoreThatFailsIsNotedWithThePath) {
  TempDir dir;
  // A plain file named "blocker" stands where a folder is needed, so creating the folders under it
  // fails.
  write_file(dir.path() / "blocker", {1});
  const fs::path p = dir.path() / "blocker" / "x" / "surface.bin";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(store_cached_record_or_note(p, small_surface()));
  const std::string note = ::testing::internal::GetCapturedStderr();
  // The note is one line that starts with two spaces and the path, and it ends with the cache
  // error's text.
  EXPECT_EQ(note.rfind("  decode cache could not keep " + p.string() + "; the fresh decode is used: cache error: ", 0),
            0u)
      << note;
  EXPECT_EQ(note.back(), '\n');
  EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1);
  // Every later failure of the same file (the next hour, the next family) goes unsaid; another
  // file's first failure is noted.
  const fs::path other = dir.path() / "blocker" / "y" / "pressure.bin";
  ::testing::internal::CaptureStderr();
  // p has been noted already, so its repeats print nothing. other prints once, on its first
  // failure only.
  EXPECT_FALSE(store_cached_record_or_note(p, small_surface()));
  EXPECT_FALSE(store_cached_record_or_note(p, small_surface()));
  EXPECT_FALSE(store_cached_record_or_note(other, small_pressure()));
  EXPECT_FALSE(store_cached_record_or_note(other, small_pressure()));
  const std::string later = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(later.rfind("  decode cache could not keep " + other.string() + "; ", 0), 0u) << later;
  EXPECT_EQ(std::count(later.begin(), later.end(), '\n'), 1) << later;
  ::testing::internal::CaptureStderr();
  // A store that succeeds writes nothing to stderr.
  EXPECT_TRUE(store_cached_record_or_note(dir.path() / "surface.bin", small_surface()));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DecodeCache, StoreFailureIsReturned) {
  TempDir dir;
  write_file(dir.path() / "blocker", {1});
  auto r = store_cached_record(dir.path() / "blocker" / "x" / "surface.bin", small_surface());
  ASSERT_FALSE(r);
  // The failure is returned as a Cache-kind I/O error rather than printed.
  EXPECT_EQ(r.error().kind(), velmora_io::IoErrorKind::Cache);
}

TEST(RecordCodec, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("abc"));
  // Valid 2-, 3- and 4-byte sequences.
  EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // truncated
}

TEST(RecordCodec, ListCountLargerThanInputFailsWithoutAllocating) {
  RecordWriter w(0);
  // A count of 2^60 with no elements after it: the reader must reject a count larger than the
  // bytes left before it reserves any storage.
  w.u64(std::uint64_t{1} << 60);
  auto bytes = std::move(w).take();
  RecordReader r(bytes);
  std::vector<double> v;
  EXPECT_FALSE(r.f64_list(v));
}
