// The fetch cache and the cached fetch on the loopback mirror: folder layout, the metadata text,
// legacy records, quarantine codes with re-fetch, locks between processes, the raw whole-file
// cache and a run served with the server gone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "fetch_env.hpp"
#include "trevan_core/file_read.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_io/cached_fetch.hpp"
#include "velmora_io/fetch_cache.hpp"
#include "velmora_io/raw_fetch_cache.hpp"

using namespace velmora_io;
using velmora_core::ModelId;
using velmora_core::SourceId;
namespace fs = std::filesystem;

namespace {

const fs::path kWave = fs::path(VELMORA_SHARED_DATA) / "grib2/nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2";

// Returns one folder's file names, sorted, so a test can compare the folder with an exact list.
// The error-code overload of directory_iterator reports a missing or unreadable folder through ec
// instead of throwing, so such a folder gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// True when some name in dir starts with "<name>.corrupt-<code>-<this pid>-"; rfind from position
// 0 is a starts-with test. Because this process's pid is part of the prefix, a quarantine made by
// a forked child under its own pid does not match here.
bool has_quarantined(const fs::path& dir, const std::string& name, const std::string& code) {
  for (const auto& n : names_in(dir))
    if (n.rfind(name + ".corrupt-" + code + "-" + std::to_string(::getpid()) + "-", 0) == 0) return true;
  return false;
}

// Pins the folder layout: root, model, date, cycle hour with "z", forecast hour as "f" plus at
// least three digits, product, source ("auto" when none is pinned), an ensemble folder when a
// selector is given, the pattern key ("full" for no patterns), then the file name. Sanitising
// lowercases, turns each run of other characters into one underscore and trims them at both ends;
// "Tëst" gives "t_st", so the two-byte "ë" becomes one underscore. A component with nothing left
// becomes "default".
TEST(CacheLayout, SanitizeAndArtifactFolders) {
  EXPECT_EQ(sanitize_component("hrrr-ak"), "hrrr_ak");
  EXPECT_EQ(sanitize_component("ensprod/pgrb212/mean_3hrly"), "ensprod_pgrb212_mean_3hrly");
  EXPECT_EQ(sanitize_component("__A..b--"), "a_b");
  EXPECT_EQ(sanitize_component(":"), "default");
  EXPECT_EQ(sanitize_component("Tëst"), "t_st");
  auto req = velmora_test::hrrr_request(6, {"TMP:2 m above ground", "UGRD:10 m above ground"});
  EXPECT_EQ(fetch_cache_paths("velmora_outputs/cache", req).first,
            fs::path("velmora_outputs/cache/hrrr/20240601/12z/f006/sfc/auto/"
                     "tmp_2_m_above_ground_ugrd_10_m_above_ground/fetch.grib2"));
  FetchRequest ak{
      velmora_core::ModelRunRequest{ModelId::HrrrAk, *velmora_core::CycleSpec::make("20240601", 0), 1000, "prs"},
      SourceId::AifsInference,
      {},
      Earth2EnsembleSelector::member(7)};
  // Forecast hour 1000 keeps all four digits. Member 7 becomes "member007", in its own folder
  // between the source and the pattern key.
  EXPECT_EQ(fetch_cache_paths("c", ak).second,
            fs::path("c/hrrr_ak/20240601/00z/f1000/prs/aifs_inference/member007/full/fetch_meta.json"));
  // ":" sanitises to nothing, so the pattern key falls back to "default".
  ak.variable_patterns = {":"};
  EXPECT_EQ(fetch_cache_paths("c", ak).first.parent_path().filename(), "default");
  // Fourteen patterns joined run past 120 bytes. The key is then cut to 120 bytes and gets
  // "__<count>vars", so its length is 120 + 8 for "__14vars".
  std::vector<std::string> many;
  for (int i = 0; i < 14; ++i) many.push_back("VARIABLE" + std::to_string(i) + ":some level text here");
  const auto key = pattern_key(many);
  EXPECT_EQ(key.size(), 120u + 8u);
  EXPECT_EQ(key.substr(120), "__14vars");
  FetchRequest sref{velmora_core::ModelRunRequest{ModelId::Sref, *velmora_core::CycleSpec::make("20240601", 3), 9,
                                                  "ensprod/pgrb212/mean_3hrly"},
                    std::nullopt,
                    {},
                    std::nullopt};
  // From the bytes file, four parent steps reach the forecast-hour level: key, source, product,
  // then hour. For this product that level is named "all_forecast_hours" instead of "f009".
  EXPECT_EQ(fetch_cache_paths("c", sref).first.parent_path().parent_path().parent_path().parent_path().filename(),
            "all_forecast_hours");
}

TEST(CacheFiles, AtomicWriteQuarantineAndDigest) {
  const auto dir = velmora_test::temp_dir("files");
  // The missing parents "a/b" are created, and only the final file remains beside it.
  ASSERT_TRUE(atomic_write_bytes(dir / "a/b/fetch_meta.json", std::string_view("x")));
  EXPECT_EQ(names_in(dir / "a/b"), (std::vector<std::string>{"fetch_meta.json"}));
  fs::create_directories(dir / "folder");
  // The target is an existing folder, so the write fails with a cache error. The count of 2 ("a"
  // and "folder") shows that the temporary file was removed on failure.
  const auto bad = atomic_write_bytes(dir / "folder", std::string_view("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), IoErrorKind::Cache);
  EXPECT_EQ(names_in(dir).size(), 2u);  // no temporary left beside the folder
  velmora_test::write_text(dir / "fetch.grib2", "bytes");
  // One of the listed paths does not exist. The call must still move the other file aside under
  // the given code.
  quarantine_cache_paths({dir / "fetch.grib2", dir / "missing"}, "fetch_bytes_read_error");
  EXPECT_FALSE(fs::exists(dir / "fetch.grib2"));
  EXPECT_TRUE(has_quarantined(dir, "fetch.grib2", "fetch_bytes_read_error"));
  EXPECT_EQ(sha256_hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 55, 56 and 64 sit on SHA-256 padding edges. 55 bytes plus the 0x80 byte and the 8-byte length
  // fill one 64-byte block, 56 needs a second block, and 64 fills a block exactly. Python's
  // hashlib is the reference here; its print adds "\n", hence the appended newline.
  for (std::size_t n : {55, 56, 64}) {
    const std::string s(n, 'a');
    const auto peer = velmora_test::run_python(
        "import hashlib,sys; print(hashlib.sha256(b'a'*int(sys.argv[1])).hexdigest())", {std::to_string(n)});
    EXPECT_EQ(sha256_hex(std::string_view(s)) + "\n", peer);
  }
  fs::remove_all(dir);
}

// A file larger than the memory the process may take is an unreadable file, not an exception:
// the read failed for the moment (no memory), so the entry is a plain miss left in place, which
// the store after the download writes over.
TEST(WholeFileReads, FileLargerThanAvailableMemoryIsAFailureValue) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit cannot be combined with the sanitiser's shadow memory";
#else
  const auto root = velmora_test::temp_dir("huge");
  const auto req = velmora_test::hrrr_request(6);
  // Stores three bytes, then grows the file to 4 GiB (4 << 30). The record still holds the stored
  // length and digest.
  ASSERT_TRUE(store_cached_fetch(root, req, FetchResult{SourceId::Aws, "u", {1, 2, 3}}));
  const auto bytes = fetch_cache_paths(root, req).first;
  fs::resize_file(bytes, std::uintmax_t{4} << 30);  // sparse: takes no room on disk
  // The fork keeps the 1 GiB address-space limit (1 << 30) inside the child, so the test runner
  // keeps its memory. The child answers through its exit code: 0 only when the raw read and the
  // cached load both return a failure value instead of throwing or crashing.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    const bool read_failed = !trevan_core::read_file_bytes(bytes).has_value();
    const bool missed = !load_cached_fetch(root, req).has_value();
    ::_exit(read_failed && missed ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // After the child, the entry is untouched: both files are present, nothing was renamed aside,
  // and the size is unchanged.
  EXPECT_EQ(names_in(bytes.parent_path()), (std::vector<std::string>{"fetch.grib2", "fetch_meta.json"}));
  EXPECT_EQ(fs::file_size(bytes), std::uintmax_t{4} << 30);
  fs::remove_all(root);
#endif
}

// The expected text is an envelope with schema_version 2, payload keys in a fixed order, two-space
// indent and no trailing newline. The cycle values come from the request itself, so the check
// holds whatever date hrrr_request picks. The two std::nullopt fields write no key at all.
TEST(FetchMeta, WholeTextInKeyOrder) {
  auto req = velmora_test::hrrr_request(6, {"TMP:2 m above ground"});
  req.source_override = SourceId::Nomads;
  const CachedFetchMetadata meta{req.request,
                                 req.source_override,
                                 req.variable_patterns,
                                 std::nullopt,
                                 SourceId::Nomads,
                                 "u",
                                 req.request.product,
                                 3,
                                 "abc",
                                 std::nullopt};
  EXPECT_EQ(fetch_metadata_json(meta),
            "{\n  \"schema_version\": 2,\n  \"payload\": {\n    \"request\": {\n"
            "      \"model\": \"Hrrr\",\n      \"cycle\": {\n"
            "        \"date_yyyymmdd\": \"" +
                req.request.cycle.date_yyyymmdd() +
                "\",\n        \"hour_utc\": " + std::to_string(req.request.cycle.hour_utc()) +
                "\n      },\n      \"forecast_hour\": 6,\n      \"product\": \"" + req.request.product +
                "\"\n    },\n    \"source_override\": \"Nomads\",\n"
                "    \"variable_patterns\": [\n      \"TMP:2 m above ground\"\n    ],\n"
                "    \"resolved_source\": \"Nomads\",\n    \"resolved_url\": \"u\",\n"
                "    \"resolved_family\": \"" +
                req.request.product +
                "\",\n"
                "    \"bytes_len\": 3,\n    \"bytes_sha256\": \"abc\"\n  }\n}");
}

TEST(FetchMeta, TextEqualsPythonJsonDumpsOfTheSameObject) {
  const auto root = velmora_test::temp_dir("meta");
  // The second pattern holds non-ASCII letters, a quote, a backslash, a tab and the control bytes
  // 0x01 and 0x1f. Python's json.dumps with indent=2 and ensure_ascii=False keeps non-ASCII as
  // UTF-8, escapes control characters and leaves "/" as is. Since json.load keeps key order, equal
  // text also means equal layout and separators.
  auto req = velmora_test::hrrr_request(6, {"TMP:2 m above ground", "Ü\"\\\t\x01\x1f/é"});
  req.earth2_ensemble = Earth2EnsembleSelector::member(7);
  const FetchResult fetched{SourceId::Aws, "https://x/a\"b\\c", {1, 2, 3}};
  ASSERT_TRUE(store_cached_fetch(root, req, fetched));
  const auto meta = fetch_cache_paths(root, req).second;
  const auto text = velmora_test::read_text(meta);
  const auto peer = velmora_test::run_python(
      "import json,sys\n"
      "obj=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "sys.stdout.buffer.write(json.dumps(obj, indent=2, ensure_ascii=False).encode('utf-8'))\n",
      {meta.string()});
  EXPECT_EQ(text, peer);
  EXPECT_NE(text.find("\"earth2_ensemble\": {\n      \"member\": 7\n    }"), std::string::npos) << text;
  // No source override was set on this request, so the key is written with null instead of being
  // left out.
  EXPECT_NE(text.find("\"source_override\": null"), std::string::npos);
  EXPECT_NE(text.find("\"model\": \"Hrrr\""), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  // Without a selector the key is left out entirely.
  req.earth2_ensemble.reset();
  ASSERT_TRUE(store_cached_fetch(root, req, fetched));
  EXPECT_EQ(velmora_test::read_text(fetch_cache_paths(root, req).second).find("earth2_ensemble"), std::string::npos);
  // The record without a selector still matches the request without one, so the load hits with the
  // stored result.
  const auto hit = load_cached_fetch(root, req);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->from_cache);
  EXPECT_EQ(hit->result, fetched);
  fs::remove_all(root);
}

TEST(FetchMeta, LegacyAndEnvelopeForms) {
  const std::vector<std::uint8_t> bytes{9, 8, 7};
  const std::string request =
      R"({"model": "Hrrr", "cycle": {"date_yyyymmdd": "20240601", "hour_utc": 12}, "forecast_hour": 6, "product": "sfc"})";
  const std::string legacy =
      R"({"request": )" + request +
      R"(, "variable_patterns": [], "resolved_source": "Aws", "resolved_url": "u", "bytes_len": 3, "extra": [1, {"x": null}]})";
  // Legacy object form, without an envelope: the family comes from the second argument and the
  // unknown key "extra" is ignored.
  auto m = load_cached_fetch_metadata(legacy, "sfc");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->resolved_family, "sfc");
  EXPECT_EQ(m->bytes_sha256, "");  // written without a digest: none is made up from the bytes
  // An envelope with schema_version 1 around the legacy object is also read as legacy.
  EXPECT_TRUE(load_cached_fetch_metadata(R"({"schema_version": 1, "payload": )" + legacy + "}", "sfc"));
  // Array form of the legacy record.
  EXPECT_TRUE(load_cached_fetch_metadata("[" + request + R"(, null, [], "Aws", "u", 3])", "sfc"));
  // Broken forms.
  for (
      const std::string& bad :
      {legacy + " x",
       R"({"request": )" + request + R"(, "request": )" + request +
           R"(, "variable_patterns": [], "resolved_source": "Aws", "resolved_url": "u", "bytes_len": 3})",
       R"({"request": )" + request +
           R"(, "variable_patterns": [], "resolved_source": "aws", "resolved_url": "u", "bytes_len": 3})",
       std::string(
           R"({"request": {"model": "Hrrr", "cycle": {"date_yyyymmdd": "20241340", "hour_utc": 12}, "forecast_hour": 6, "product": "sfc"}, "variable_patterns": [], "resolved_source": "Aws", "resolved_url": "u", "bytes_len": 3})")})
    EXPECT_FALSE(load_cached_fetch_metadata(bad, "sfc")) << bad;
  // Ensemble selector forms.
  const std::string head =
      R"({"schema_version": 2, "payload": {"request": )" + request +
      R"(, "variable_patterns": [], "resolved_source": "Aws", "resolved_url": "u", "resolved_family": "sfc", "bytes_len": 3, "bytes_sha256": "x", "earth2_ensemble": )";
  // Pairs a selector's JSON text with whether it is expected to survive as a selector on the
  // loaded record.
  struct Sel {
    const char* json;
    bool ok;
  };
  // Accepted forms are the bare string "deterministic" and one-key objects naming member or
  // statistic, where a null value also stands for that variant. Refused forms are the bare string
  // "member", a member number too large, and two keys at once.
  for (const auto& s : std::vector<Sel>{{"\"deterministic\"", true},
                                        {R"({"member": 3})", true},
                                        {R"({"statistic": "p90"})", true},
                                        {R"({"deterministic": null})", true},
                                        {R"({"statistic": {"p90": null}})", true},
                                        {"\"member\"", false},
                                        {R"({"member": 70000})", false},
                                        {R"({"member": 1, "statistic": "mean"})", false}}) {
    const auto r = load_cached_fetch_metadata(head + s.json + "}}", "sfc");
    // A selector the current layout cannot read drops to the legacy readings, which skip it.
    ASSERT_TRUE(r) << s.json;
    EXPECT_EQ(r->earth2_ensemble.has_value(), s.ok) << s.json;
  }
}

// Entries that share a folder, the all-hours product and the layouts read as legacy.
TEST(FetchCacheEntries, SharedFoldersAllHoursAndLegacyReadings) {
  const auto root = velmora_test::temp_dir("entries");
  const FetchResult fetched{SourceId::Google, "https://mirror/file.grib2", {5, 6, 7, 8}};
  // Two spellings of one pattern share a folder; the second finds the first's record.
  const auto spaced = velmora_test::hrrr_request(6, {"TMP:2 m above ground"});
  const auto joined = velmora_test::hrrr_request(6, {"TMP_2_M_ABOVE_GROUND"});
  // Both spellings sanitise to "tmp_2_m_above_ground", so both requests map to one bytes path and
  // one record path.
  EXPECT_EQ(fetch_cache_paths(root, spaced), fetch_cache_paths(root, joined));
  ASSERT_TRUE(store_cached_fetch(root, spaced, fetched));
  const auto hit = load_cached_fetch(root, spaced);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->result, fetched);  // the stored source and URL, not a fresh resolution
  // The record stores the spaced pattern. Comparing it with the joined spelling finds a mismatch,
  // so the lookup misses and moves the record aside.
  EXPECT_FALSE(load_cached_fetch(root, joined));
  EXPECT_TRUE(has_quarantined(fetch_cache_paths(root, joined).first.parent_path(), "fetch_meta.json",
                              "fetch_metadata_mismatch"));
  // The same patterns in another order make another folder.
  EXPECT_NE(fetch_cache_paths(root, velmora_test::hrrr_request(6, {"A:x", "B:y"})),
            fetch_cache_paths(root, velmora_test::hrrr_request(6, {"B:y", "A:x"})));
  // A sanitised join of exactly 120 bytes is the key as it is.
  const std::string p120(120, 'a');
  EXPECT_EQ(pattern_key({p120}), p120);
  // 121 bytes pass the limit, so even a single pattern is cut and gets "__1vars".
  EXPECT_EQ(pattern_key({p120 + "b"}), p120 + "__1vars");
  // The all-hours product: one entry for every forecast hour, unless an ensemble is asked.
  FetchRequest sref{velmora_core::ModelRunRequest{ModelId::Sref, *velmora_core::CycleSpec::make("20240601", 3), 3,
                                                  "ensprod/pgrb212/mean_3hrly"},
                    std::nullopt,
                    {},
                    std::nullopt};
  // Stored at forecast hour 3 and looked up at hour 9: both map to the all_forecast_hours folder,
  // so the later hour hits and gets the same bytes.
  ASSERT_TRUE(store_cached_fetch(root, sref, fetched));
  auto later = sref;
  later.request.forecast_hour = 9;
  const auto all_hours = load_cached_fetch(root, later);
  ASSERT_TRUE(all_hours);
  EXPECT_EQ(all_hours->result.bytes, fetched.bytes);
  // With a selector, the hour folder is "f009" again. It sits one level higher, five steps up,
  // because the ensemble folder adds a level.
  later.earth2_ensemble = Earth2EnsembleSelector::deterministic();
  EXPECT_EQ(fetch_cache_paths(root, later)
                .first.parent_path()
                .parent_path()
                .parent_path()
                .parent_path()
                .parent_path()
                .filename(),
            "f009");
  // A full current payload in an envelope of version 1 is read as legacy: its selector is
  // dropped, so a request with a selector finds a mismatch.
  auto member = velmora_test::hrrr_request(7);
  member.earth2_ensemble = Earth2EnsembleSelector::member(3);
  ASSERT_TRUE(store_cached_fetch(root, member, fetched));
  const auto meta_path = fetch_cache_paths(root, member).second;
  auto text = velmora_test::read_text(meta_path);
  // 19 is the length of "\"schema_version\": 2", so only the version digit changes and the payload
  // stays as written.
  text.replace(text.find("\"schema_version\": 2"), 19, "\"schema_version\": 1");
  velmora_test::write_text(meta_path, text);
  EXPECT_FALSE(load_cached_fetch(root, member));
  EXPECT_TRUE(has_quarantined(meta_path.parent_path(), "fetch_meta.json", "fetch_metadata_mismatch"));
  // Version 2 without the digest is read as legacy: the family comes from the caller and the
  // digest stays empty. Such an entry is a miss left in place, until a store writes it over.
  const auto plain = velmora_test::hrrr_request(8);
  ASSERT_TRUE(store_cached_fetch(root, plain, fetched));
  const auto [plain_bytes, plain_meta] = fetch_cache_paths(root, plain);
  auto no_digest = velmora_test::read_text(plain_meta);
  // The digest is the last key written for a request without a selector. Cutting from the comma
  // before it and closing the payload and envelope removes only the digest.
  const auto at = no_digest.find(",\n    \"bytes_sha256\"");
  no_digest = no_digest.substr(0, at) + "\n  }\n}";
  const auto legacy = load_cached_fetch_metadata(no_digest, "asked");
  ASSERT_TRUE(legacy) << no_digest;
  EXPECT_EQ(legacy->resolved_family, "asked");
  EXPECT_EQ(legacy->bytes_sha256, "");
  velmora_test::write_text(plain_meta, no_digest);
  // Neither lookup mode serves an entry with an empty digest. The checks that follow show that
  // neither one rewrites the record or moves it aside.
  for (const auto lookup : {CacheLookup::Unlocked, CacheLookup::Locked})
    EXPECT_FALSE(load_cached_fetch(root, plain, lookup));
  EXPECT_EQ(velmora_test::read_text(plain_meta), no_digest);
  EXPECT_FALSE(has_quarantined(plain_meta.parent_path(), "fetch_meta.json", "fetch_metadata_mismatch"));
  // A fresh store replaces the record with one that carries the digest, and the load hits again.
  ASSERT_TRUE(store_cached_fetch(root, plain, fetched));
  EXPECT_NE(velmora_test::read_text(plain_meta).find("\"bytes_sha256\""), std::string::npos);
  EXPECT_TRUE(load_cached_fetch(root, plain));
  fs::remove_all(root);
}

// Each test gets a fresh loopback mirror, the sample file with its index text, and a new temporary
// cache root. TearDown destroys the mirror before it removes the root.
class CachedFetchTest : public ::testing::Test {
 protected:
  // The index is read from the sample's path with ".idx" appended; publish serves it beside the
  // file.
  void SetUp() override {
    svc_ = std::make_unique<velmora_test::ServiceMirror>();
    grib_ = velmora_test::read_file(kWave);
    idx_ = velmora_test::read_text(kWave.string() + ".idx");
    root_ = velmora_test::temp_dir("cache-root");
  }
  void TearDown() override {
    svc_.reset();
    fs::remove_all(root_);
  }
  std::unique_ptr<velmora_test::ServiceMirror> svc_;
  std::vector<std::uint8_t> grib_;
  std::string idx_;
  fs::path root_;
};

TEST_F(CachedFetchTest, SecondRunIsServedWithTheServerStopped) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  // Captures stderr to keep download notes out of the test log. The captured text is dropped.
  testing::internal::CaptureStderr();
  const auto first = fetch_bytes_with_cache(req, root_, true);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << to_string(first.error());
  EXPECT_FALSE(first->from_cache);
  // Stopping the mirror means the second call can succeed only from disk.
  svc_->mirror().stop();
  const auto second = fetch_bytes_with_cache(req, root_, true);
  ASSERT_TRUE(second) << to_string(second.error());
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(second->result, first->result);
  // The entry folder holds exactly the bytes and the record: no lock and no temporary file is left
  // behind.
  EXPECT_EQ(names_in(second->bytes_path.parent_path()), (std::vector<std::string>{"fetch.grib2", "fetch_meta.json"}));
}

TEST_F(CachedFetchTest, CacheOffTouchesNothing) {
  const auto req = velmora_test::hrrr_request(6, {}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  // With the cache off, no folder is made. bytes_path still names where the entry would be under
  // that root.
  const auto r = fetch_bytes_with_cache(req, root_ / "off", false);
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::exists(root_ / "off"));
  EXPECT_EQ(r->bytes_path, fetch_cache_paths(root_ / "off", req).first);
}

TEST_F(CachedFetchTest, TwoProcessesMakeOneDownloadAndLeaveNoLock) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface", "VGRD:surface"}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  const auto path = svc_->grib_path(req, SourceId::Aws);
  // The 800 ms delay on the file keeps the first child's download in flight while the second child
  // arrives. The second child must then wait on the lock and read what the first one stored.
  svc_->mirror().set_faults("{\"" + path + "\": [{\"delay_ms\": 800}]}");
  std::vector<pid_t> kids;
  for (int k = 0; k < 2; ++k) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Exit code 10 means served from cache, 20 means downloaded, 1 means failed. After sorting,
      // {10, 20} means one child of each kind.
      const auto r = fetch_bytes_with_cache(req, root_, true);
      ::_exit(r ? (r->from_cache ? 10 : 20) : 1);
    }
    kids.push_back(pid);
  }
  std::vector<int> codes;
  for (auto pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{10, 20}));
  // The mirror saw one request for the file and one for its index, so the waiting child never
  // downloaded.
  EXPECT_EQ(svc_->count(path), 1u);
  EXPECT_EQ(svc_->count(path + ".idx"), 1u);
  EXPECT_FALSE(fs::exists(fetch_cache_paths(root_, req).first.parent_path() / "fetch.grib2.lock"));
}

// Holds the quarantine code a case expects and a function that damages an entry, given its bytes
// path and record path.
struct CorruptCase {
  const char* code;
  std::function<void(const fs::path& bytes, const fs::path& meta)> damage;
};

// Each round starts with a fetch that leaves a good entry, either a hit or a download. Then it
// damages the entry and checks that the next fetch moves the damaged file aside under the expected
// code and downloads exactly once more.
TEST_F(CachedFetchTest, EachCorruptEntryIsQuarantinedAndFetchedAgain) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  const std::vector<CorruptCase> cases = {
      {"incomplete_fetch_cache", [](const fs::path& b, const fs::path&) { fs::remove(b); }},
      {"fetch_bytes_read_error",
       [](const fs::path& b, const fs::path&) {
         fs::remove(b);
         fs::create_directory(b);
       }},
      {"fetch_metadata_read_error",
       [](const fs::path&, const fs::path& m) {
         fs::remove(m);
         fs::create_directory(m);
       }},
      {"fetch_metadata_decode_error",
       [](const fs::path&, const fs::path& m) { velmora_test::write_text(m, "{not json"); }},
      {"fetch_metadata_mismatch",
       [](const fs::path& b, const fs::path&) {
         auto v = velmora_test::read_file(b);
         // Flipping one byte keeps the length but changes the digest.
         v[10] ^= 0xFF;  // same length, another digest
         velmora_test::write_file(b, v);
       }},
      {"fetch_metadata_mismatch",
       [](const fs::path& b, const fs::path&) {
         auto v = velmora_test::read_file(b);
         // One extra byte changes the stored length.
         v.push_back(0);
         velmora_test::write_file(b, v);
       }},
  };
  testing::internal::CaptureStderr();
  for (const auto& c : cases) {
    auto first = fetch_bytes_with_cache(req, root_, true);
    ASSERT_TRUE(first) << c.code;
    const auto [b, m] = fetch_cache_paths(root_, req);
    c.damage(b, m);
    const auto before = svc_->count(svc_->grib_path(req, SourceId::Aws));
    auto again = fetch_bytes_with_cache(req, root_, true);
    ASSERT_TRUE(again) << c.code << ": " << to_string(again.error());
    EXPECT_FALSE(again->from_cache) << c.code;
    EXPECT_EQ(svc_->count(svc_->grib_path(req, SourceId::Aws)), before + 1) << c.code;
    // Only in the incomplete case is the record moved aside, because the bytes file is already
    // gone.
    const std::string damaged = std::string(c.code) == "incomplete_fetch_cache" ? "fetch_meta.json" : "fetch.grib2";
    EXPECT_TRUE(has_quarantined(b.parent_path(), damaged, c.code)) << c.code;
    // Removes this round's quarantined copies. Two rounds share the mismatch code, so without this
    // the second round's check could pass on the first round's file.
    for (const auto& n : names_in(b.parent_path()))
      if (n.find(".corrupt-") != std::string::npos) fs::remove_all(b.parent_path() / n);
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(CachedFetchTest, EachCorruptRawEntryIsQuarantinedAndFetchedAgain) {
  // A NOMADS request with no patterns goes to the raw whole-file cache, not to a pattern-keyed
  // entry.
  const auto req = velmora_test::hrrr_request(6, {}, SourceId::Nomads);
  svc_->publish(req, {SourceId::Nomads}, grib_, idx_);
  const auto path = svc_->grib_path(req, SourceId::Nomads);
  const std::vector<CorruptCase> cases = {
      {"incomplete_raw_fetch_cache", [](const fs::path& b, const fs::path&) { fs::remove(b); }},
      {"raw_fetch_bytes_read_error",
       [](const fs::path& b, const fs::path&) {
         fs::remove(b);
         fs::create_directory(b);
       }},
      {"raw_fetch_metadata_read_error",
       [](const fs::path&, const fs::path& m) {
         fs::remove(m);
         fs::create_directory(m);
       }},
      {"raw_fetch_metadata_decode_error",
       [](const fs::path&, const fs::path& m) { velmora_test::write_text(m, "[]"); }},
      {"raw_fetch_metadata_mismatch",
       [](const fs::path& b, const fs::path&) {
         auto v = velmora_test::read_file(b);
         v[3] ^= 1;
         velmora_test::write_file(b, v);
       }},
  };
  for (const auto& c : cases) {
    const auto first = fetch_bytes_with_cache(req, root_, true);
    ASSERT_TRUE(first) << c.code << ": " << to_string(first.error());
    const auto b = first->bytes_path;
    const auto m = first->metadata_path;
    // The raw entry's bytes sit three folders below "_raw_fetch".
    ASSERT_EQ(b.parent_path().parent_path().parent_path().filename(), "_raw_fetch") << c.code;
    c.damage(b, m);
    const auto before = svc_->count(path);
    const auto again = fetch_bytes_with_cache(req, root_, true);
    ASSERT_TRUE(again) << c.code;
    EXPECT_FALSE(again->from_cache) << c.code;
    // The re-fetched bytes must be the whole published file.
    EXPECT_EQ(again->result.bytes, grib_) << c.code;
    EXPECT_EQ(svc_->count(path), before + 1) << c.code;
    const std::string damaged = std::string(c.code) == "incomplete_raw_fetch_cache" ? "fetch_meta.json" : "fetch.grib2";
    EXPECT_TRUE(has_quarantined(b.parent_path(), damaged, c.code)) << c.code;
    for (const auto& n : names_in(b.parent_path()))
      if (n.find(".corrupt-") != std::string::npos) fs::remove_all(b.parent_path() / n);
  }
}

TEST_F(CachedFetchTest, UnlockedLookupCountsBytesWithoutRecordAsMiss) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  const auto [b, m] = fetch_cache_paths(root_, req);
  // Bytes with no record next to them, as a store still in progress would leave them.
  velmora_test::write_text(b, "partial store");
  EXPECT_FALSE(load_cached_fetch(root_, req, CacheLookup::Unlocked));
  EXPECT_TRUE(fs::exists(b));  // left alone for the store in progress
  // The locked lookup moves the bytes aside as incomplete, where the unlocked lookup left them.
  EXPECT_FALSE(load_cached_fetch(root_, req, CacheLookup::Locked));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(has_quarantined(b.parent_path(), "fetch.grib2", "incomplete_fetch_cache"));
}

TEST_F(CachedFetchTest, StaleLocksAreBrokenLiveOnesWaitedFor) {
  const auto req = velmora_test::hrrr_request(6, {}, SourceId::Aws);
  const auto lock_path = fetch_cache_paths(root_, req).first.parent_path() / "fetch.grib2.lock";
  // The test relies on no process with id 3999999 running; such a lock is judged stale.
  velmora_test::write_text(lock_path, "pid=3999999 model=hrrr\n");
  EXPECT_TRUE(is_stale_fetch_cache_lock(lock_path));
  // The parent of this process is alive, so a lock naming it is not stale.
  velmora_test::write_text(lock_path, "pid=" + std::to_string(::getppid()) + "\n");
  EXPECT_FALSE(is_stale_fetch_cache_lock(lock_path));
  // Without a pid, liveness cannot be judged, so the lock stays unless it is old. At 1801 seconds
  // old it is stale.
  velmora_test::write_text(lock_path, "no pid here\n");
  EXPECT_FALSE(is_stale_fetch_cache_lock(lock_path));
  fs::last_write_time(lock_path, fs::file_time_type::clock::now() - std::chrono::seconds(1801));
  EXPECT_TRUE(is_stale_fetch_cache_lock(lock_path));
  velmora_test::write_text(lock_path, "pid=3999999\n");
  auto lock = acquire_fetch_cache_lock(root_, req);  // a dead owner's lock is taken over at once
  ASSERT_TRUE(lock);
  const auto line = velmora_test::read_text(lock_path);
  // The new owner writes its own line: pid, model, date, cycle, forecast hour and a token.
  EXPECT_EQ(
      line.rfind("pid=" + std::to_string(::getpid()) + " model=hrrr date=20240601 cycle=12 forecast_hour=6 token=", 0),
      0u)
      << line;
}

TEST_F(CachedFetchTest, DownloadErrorUnderLockRemovesTheLock) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  // Nothing was published, so the download fails. The lock is removed anyway, and no bytes file is
  // written.
  const auto r = fetch_bytes_with_cache(req, root_, true);
  ASSERT_FALSE(r);
  EXPECT_FALSE(fs::exists(fetch_cache_paths(root_, req).first.parent_path() / "fetch.grib2.lock"));
  EXPECT_FALSE(fs::exists(fetch_cache_paths(root_, req).first));
}

// Entries of one file kept under other pattern keys serve a request whose needed messages they
// hold: one entry as it is, several joined (each message once) and kept as the entry of their
// joined patterns. An entry of another source, a needed pattern no entry holds or an entry that
// fails to load sends the request to the server.
TEST_F(CachedFetchTest, EntriesUnderOtherPatternKeysServeWhatTheyHold) {
  const auto aws = [](std::vector<std::string> patterns, SourceId source = SourceId::Aws) {
    return velmora_test::hrrr_request(6, std::move(patterns), source);
  };
  // The whole file is published for all three sources, so any pattern set can be cut from it.
  svc_->publish(aws({}), {SourceId::Aws, SourceId::Google, SourceId::Azure}, grib_, idx_);
  const auto message = [&](std::size_t first, std::size_t end) {
    return std::vector<std::uint8_t>(grib_.begin() + static_cast<long>(first), grib_.begin() + static_cast<long>(end));
  };
  // Byte slices of the sample file between the given offsets. holds checks that a slice appears
  // contiguously inside a result.
  const auto ugrd = message(37897, 53794), vgrd = message(53794, 69064), htsgw = message(69064, 79482);
  const auto holds = [](const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& m) {
    return std::search(bytes.begin(), bytes.end(), m.begin(), m.end()) != bytes.end();
  };
  testing::internal::CaptureStderr();
  // Stores two AWS entries, one for {"UGRD:surface"} and one for {"VGRD:surface", "HTSGW"}, plus a
  // Google entry for WIND.
  for (const auto& patterns : std::vector<std::vector<std::string>>{{"UGRD:surface"}, {"VGRD:surface", "HTSGW"}})
    ASSERT_TRUE(fetch_bytes_with_cache(aws(patterns), root_, true));
  ASSERT_TRUE(fetch_bytes_with_cache(aws({"WIND:surface"}, SourceId::Google), root_, true));
  testing::internal::GetCapturedStderr();

  // The render's request asks for more than it reads; what it reads is held by the two entries.
  const auto bundle = aws({"WIND:surface", "UGRD:surface", "VGRD:surface", "HTSGW"});
  const std::vector<std::string> needed{"UGRD:surface", "VGRD:surface", "HTSGW"};
  svc_->mirror().clear_log();
  // The fourth argument lists the patterns the caller will read. WIND:surface is asked for but not
  // needed, so the two AWS entries can serve the request without the server.
  const auto joined = fetch_bytes_with_cache(bundle, root_, true, needed);
  ASSERT_TRUE(joined) << to_string(joined.error());
  EXPECT_TRUE(joined->from_cache);
  // The joined size equals the sum of the three slices, so each message appears once.
  EXPECT_EQ(joined->result.bytes.size(), ugrd.size() + vgrd.size() + htsgw.size());
  for (const auto* m : {&ugrd, &vgrd, &htsgw}) EXPECT_TRUE(holds(joined->result.bytes, *m));
  EXPECT_EQ(joined->result.resolved_source, SourceId::Aws);
  const auto kept = aws({"VGRD:surface", "HTSGW", "UGRD:surface"});
  // The joined result is stored under the key of the patterns in the order VGRD, HTSGW, UGRD, not
  // under the bundle's own key.
  EXPECT_EQ(joined->bytes_path, fetch_cache_paths(root_, kept).first);
  ASSERT_TRUE(load_cached_fetch(root_, kept));
  EXPECT_FALSE(fs::exists(fetch_cache_paths(root_, bundle).first)) << "the bundle's own entry is not claimed";
  // Next time the kept entry alone serves it.
  const auto again = fetch_bytes_with_cache(bundle, root_, true, needed);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes_path, joined->bytes_path);
  // An empty log means the second call made no request to the mirror.
  EXPECT_EQ(svc_->mirror().log_lines(), std::vector<std::string>{});

  // WIND:surface is held only by the google entry: the aws request goes to the server.
  testing::internal::CaptureStderr();
  const auto wind = fetch_bytes_with_cache(bundle, root_, true, {"WIND:surface", "UGRD:surface"});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(wind);
  EXPECT_FALSE(wind->from_cache);
  // The index was fetched once, which shows this call went to the server.
  EXPECT_EQ(svc_->count(svc_->grib_path(bundle, SourceId::Aws) + ".idx"), 1u);

  // An azure entry holds the whole file whatever its patterns.
  svc_->mirror().clear_log();
  // The Azure download is counted as one fetch of the whole file, so its entry holds every message
  // whatever its patterns.
  ASSERT_TRUE(fetch_bytes_with_cache(aws({"UGRD:surface"}, SourceId::Azure), root_, true));
  EXPECT_EQ(svc_->count(svc_->grib_path(bundle, SourceId::Azure)), 1u);
  const auto whole = fetch_bytes_with_cache(aws({"HTSGW"}, SourceId::Azure), root_, true);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->from_cache);
  EXPECT_TRUE(whole->result.whole_file) << "a cache hit of a whole file says so";
  EXPECT_EQ(whole->result.bytes, grib_);
  // The count is still 1, so the HTSGW request was served without a second download.
  EXPECT_EQ(svc_->count(svc_->grib_path(bundle, SourceId::Azure)), 1u);

  // A held entry that fails to load: quarantined by its load, and the request is downloaded.
  const auto ugrd_entry = fetch_cache_paths(root_, aws({"UGRD:surface"})).first;
  auto corrupt = velmora_test::read_file(ugrd_entry);
  // Flipping a byte breaks the digest check of the UGRD entry that would otherwise serve the
  // request.
  corrupt[100] ^= 0xff;
  velmora_test::write_file(ugrd_entry, corrupt);
  svc_->mirror().clear_log();
  testing::internal::CaptureStderr();
  // PERPW is asked for but only UGRD:surface is needed. The only candidate fails its load, so the
  // request is downloaded.
  const auto refetched = fetch_bytes_with_cache(aws({"UGRD:surface", "PERPW"}), root_, true, {"UGRD:surface"});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refetched);
  EXPECT_FALSE(refetched->from_cache);
  EXPECT_TRUE(has_quarantined(ugrd_entry.parent_path(), "fetch.grib2", "fetch_metadata_mismatch"));
}

TEST_F(CachedFetchTest, NomadsRequestsWithDifferentPatternsShareOneRawDownload) {
  const auto a = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Nomads);
  const auto b = velmora_test::hrrr_request(6, {"HTSGW"}, SourceId::Nomads);
  svc_->publish(a, {SourceId::Nomads}, grib_, idx_);
  const auto ra = fetch_bytes_with_cache(a, root_, true);
  ASSERT_TRUE(ra) << to_string(ra.error());
  EXPECT_FALSE(ra->from_cache);
  // A different pattern set from the same source is served from the raw whole file with no second
  // download.
  const auto rb = fetch_bytes_with_cache(b, root_, true);
  ASSERT_TRUE(rb);
  EXPECT_TRUE(rb->from_cache);
  EXPECT_EQ(rb->result.bytes, grib_);
  EXPECT_EQ(svc_->count(svc_->grib_path(a, SourceId::Nomads)), 1u);
  const auto url = svc_->mirror().base(1) + svc_->grib_path(a, SourceId::Nomads);
  EXPECT_EQ(ra->bytes_path, raw_fetch_cache_paths(root_, SourceId::Nomads, url).first);
  // The raw folder is named by the first 16 hex digits of the URL's SHA-256 digest.
  EXPECT_EQ(ra->bytes_path.parent_path().filename().string(), sha256_hex(url).substr(0, 16));
  // A copied folder whose record names another URL is refused.
  const auto other = raw_fetch_cache_paths(root_, SourceId::Nomads, url + "x").first.parent_path();
  fs::create_directories(other.parent_path());
  fs::copy(ra->bytes_path.parent_path(), other);
  EXPECT_FALSE(load_cached_raw_fetch(root_, SourceId::Nomads, url + "x"));
  EXPECT_TRUE(has_quarantined(other, "fetch.grib2", "raw_fetch_metadata_mismatch"));
  // Out of scope: patterns pinned to a source that cuts subsets.
  EXPECT_FALSE(raw_cache_in_scope(velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws)));
}

// A request left to any source and one pinned to the source that delivered share one download,
// in either order: NOMADS sends the whole file, kept once in the raw cache and reported whole.
TEST_F(CachedFetchTest, ARequestWithoutSourceSharesTheWholeFileOfItsSource) {
  const auto any = velmora_test::hrrr_request(6, {"UGRD:surface"});
  const auto pinned = velmora_test::hrrr_request(6, {}, SourceId::Nomads);
  const auto nomads = svc_->grib_path(pinned, SourceId::Nomads);
  svc_->publish(any, {SourceId::Nomads, SourceId::Aws}, grib_, idx_);
  // Runs both orders, the any-source request first and then the pinned one, and the reverse. The
  // root and the mirror log are cleared between rounds, so each round starts with a download.
  for (const bool any_first : {true, false}) {
    const auto first = fetch_bytes_with_cache(any_first ? any : pinned, root_, true);
    ASSERT_TRUE(first) << to_string(first.error());
    EXPECT_FALSE(first->from_cache);
    EXPECT_TRUE(first->result.whole_file);
    EXPECT_EQ(first->result.resolved_source, SourceId::Nomads);
    const auto second = fetch_bytes_with_cache(any_first ? pinned : any, root_, true);
    ASSERT_TRUE(second) << to_string(second.error());
    EXPECT_TRUE(second->from_cache) << any_first;
    EXPECT_TRUE(second->result.whole_file) << "a cache hit of a whole file says so";
    EXPECT_EQ(second->result.bytes, grib_);
    EXPECT_EQ(second->bytes_path, first->bytes_path);
    EXPECT_EQ(svc_->count(nomads), 1u) << any_first;
    fs::remove_all(root_);
    svc_->mirror().clear_log();
  }
  // With NOMADS failing, the request falls to the object store: the subset is its own entry.
  fs::remove(svc_->mirror().root() / nomads.substr(1));
  testing::internal::CaptureStderr();
  const auto subset = fetch_bytes_with_cache(any, root_, true);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(subset) << to_string(subset.error());
  EXPECT_EQ(subset->result.resolved_source, SourceId::Aws);
  EXPECT_FALSE(subset->result.whole_file);
  // The subset from AWS is kept under the request's own pattern key, not in the raw cache.
  EXPECT_EQ(subset->bytes_path, fetch_cache_paths(root_, any).first);
  const auto hit = fetch_bytes_with_cache(any, root_, true);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->from_cache);
  EXPECT_FALSE(hit->result.whole_file);
  EXPECT_EQ(hit->result.bytes, subset->result.bytes);
}

}  // namespace

namespace {

TEST(CachedArchive, ArchiveRequestReturnsItsPathAndTakesNoLock) {
  const auto archive = velmora_test::temp_dir("arch");
  const auto cache = velmora_test::temp_dir("arch-cache");
  ::setenv("VELMORA_EARTH2_ARCHIVE", archive.c_str(), 1);
  FetchRequest req{
      velmora_core::ModelRunRequest{ModelId::Aifs, *velmora_core::CycleSpec::make("20240601", 6), 6, "oper"},
      SourceId::Earth2Archive,
      {},
      std::nullopt};
  const auto missing = fetch_bytes_with_cache(req, cache, true);
  ASSERT_FALSE(missing);
  // With the file absent, the error text starts with the archive prefix and "archive file is
  // missing".
  EXPECT_EQ(to_string(missing.error()).rfind("earth2 archive error: archive file is missing: ", 0), 0u);
  velmora_test::write_text(archive / "aifs/20240601T06Z/lead006.nc", "x");
  const auto r = fetch_bytes_with_cache(req, cache, true);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->bytes_path, archive / "aifs/20240601T06Z/lead006.nc");
  EXPECT_FALSE(r->from_cache);
  EXPECT_EQ(r->result.resolved_url, "file://" + (archive / "aifs/20240601T06Z/lead006.nc").string());
  EXPECT_TRUE(names_in(cache).empty());  // nothing written, no lock
  ::unsetenv("VELMORA_EARTH2_ARCHIVE");
  fs::remove_all(archive);
  fs::remove_all(cache);
}

// A folder, a pipe or a dangling link where a lock file belongs (the request's entry lock, or
// the raw lock of a whole file from NOMADS) is a lock that cannot be made, as on a read-only
// cache: the file is downloaded and used from memory, with a note naming the lock, and what is
// there is left alone.
TEST_F(CachedFetchTest, ALockPathThatHoldsNoFileIsALockNotMade) {
  const auto aws = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  const auto nomads = velmora_test::hrrr_request(6, {}, SourceId::Nomads);
  svc_->publish(aws, {SourceId::Aws, SourceId::Nomads}, grib_, idx_);
  const auto url = svc_->mirror().base(1) + svc_->grib_path(nomads, SourceId::Nomads);
  struct Form {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  // Three things that are not a regular file, each put where the lock file belongs.
  const Form forms[] = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); }},
  };
  for (const auto& form : forms) {
    for (const bool raw : {false, true}) {
      const auto root = root_ / (std::string(form.name) + (raw ? "-raw" : "-entry"));
      const auto& req = raw ? nomads : aws;
      // The raw case locks the NOMADS whole-file entry under the URL's folder; the entry case
      // locks the pattern-keyed folder.
      const auto entry = raw ? raw_fetch_cache_paths(root, SourceId::Nomads, url).first.parent_path()
                             : fetch_cache_paths(root, req).first.parent_path();
      fs::create_directories(entry);
      const auto lock = entry / "fetch.grib2.lock";
      form.make(lock);
      // symlink_status does not follow links, so a dangling link is recorded as a link. It is
      // checked again afterwards to show it was left alone.
      const auto kind = fs::symlink_status(lock).type();
      testing::internal::CaptureStderr();
      const auto start = std::chrono::steady_clock::now();
      const auto fetched = fetch_bytes_with_cache(req, root, true);
      const auto took = std::chrono::steady_clock::now() - start;
      const std::string notes = testing::internal::GetCapturedStderr();
      ASSERT_TRUE(fetched) << form.name << raw << ": " << to_string(fetched.error());
      EXPECT_FALSE(fetched->from_cache) << form.name << raw;
      if (raw) {
        EXPECT_EQ(fetched->result.bytes, grib_) << form.name;
      }
      EXPECT_FALSE(fetched->result.bytes.empty()) << form.name << raw;
      // 30 seconds is far below any lock wait, so a pass shows the fetch did not wait on the lock.
      EXPECT_LT(took, std::chrono::seconds(30)) << form.name << raw;
      EXPECT_NE(notes.find("  fetch cache could not keep " + entry.string() +
                           "; the downloaded file is used: cache error: cache lock '" + lock.string() +
                           "' is not a regular file; remove it or use another cache_dir\n"),
                std::string::npos)
          << form.name << raw << ": " << notes;
      EXPECT_EQ(fs::symlink_status(lock).type(), kind) << form.name << raw;
      // No bytes file is written beside the unusable lock.
      EXPECT_FALSE(fs::exists(entry / "fetch.grib2")) << form.name << raw;
    }
  }
}

// A cache entry this user may not read (another user's, in a shared cache folder) is a miss left
// in place, never set aside as no file. Root reads whatever the modes say, so as root the look-up
// runs in a child that has become the unprivileged user 65534.
TEST_F(CachedFetchTest, AnEntryThisUserMayNotReadIsAMissLeftInPlace) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(fetch_bytes_with_cache(req, root_, true));
  testing::internal::GetCapturedStderr();
  // The first fetch has stored the entry; only its two files are made unreadable below.
  const auto [bytes, meta] = fetch_cache_paths(root_, req);
  // A folder shared by every user: the look-up could set the entry aside if it would.
  for (fs::path p = bytes.parent_path();; p = p.parent_path()) {
    fs::permissions(p, fs::perms::all);
    if (p == root_) break;
  }
  // Each file in turn is made unreadable while the other stays readable, and its content is saved
  // to check it later.
  for (const auto& unreadable : {bytes, meta}) {
    const auto kept = velmora_test::read_file(unreadable);
    fs::permissions(unreadable, fs::perms::none);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Exit code 77 means the child runs as root and cannot drop to user 65534, so the permission
      // check would be moot.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
      const auto read = read_cache_file(unreadable);
      // A denied read must come back as a Transient fault, not as some other fault.
      if (read || read.error() != CacheReadFault::Transient) ::_exit(1);
      ::_exit(load_cached_fetch(root_, req, CacheLookup::Locked) ? 2 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Restores read access so the content check and the final load can run.
    fs::permissions(unreadable,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(WIFEXITED(status)) << unreadable;
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "running as root, and no child could become user 65534";
    // Exit code 0 means the locked lookup missed without serving anything.
    EXPECT_EQ(WEXITSTATUS(status), 0) << unreadable << ": 1 = not a plain miss, 2 = served";
    EXPECT_EQ(velmora_test::read_file(unreadable), kept) << unreadable;
    for (const auto& n : names_in(bytes.parent_path())) EXPECT_EQ(n.find(".corrupt-"), std::string::npos) << n;
  }
  // With both files readable again, the same entry is served.
  EXPECT_TRUE(load_cached_fetch(root_, req));
}

}  // namespace

namespace {

TEST(FetchLock, ReleaseLeavesALockThatIsNoLongerOurs) {
  const auto root = velmora_test::temp_dir("lock-own");
  const auto req = velmora_test::hrrr_request(6);
  const auto lock_path = fetch_cache_paths(root, req).first.parent_path() / "fetch.grib2.lock";
  {
    // At the end of the scope, the lock is released. The line is overwritten with the same pid but
    // another token, so the release must leave the file in place.
    auto lock = acquire_fetch_cache_lock(root, req);
    ASSERT_TRUE(lock);
    velmora_test::write_text(lock_path, "pid=" + std::to_string(::getpid()) + " token=someoneelse\n");
  }
  EXPECT_TRUE(fs::exists(lock_path));
  fs::remove(lock_path);
  {
    // An untouched lock still carries this holder's token, so its release removes the file.
    auto lock = acquire_fetch_cache_lock(root, req);
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(fs::exists(lock_path));
  fs::remove_all(root);
}

// A folder where the lock file belongs (or a lock folder that cannot be made) fails the lock at
// once with a cache error naming the path; nothing waits for the 45-minute time-out. (The cached
// fetch then goes on without the cache: ALockPathThatHoldsNoFileIsALockNotMade.)
TEST(FetchLock, ALockPathThatIsNoFileOrAFolderThatCannotBeMadeFailsAtOnce) {
  const auto root = velmora_test::temp_dir("lock-folder");
  const auto req = velmora_test::hrrr_request(6);
  const auto entry = fetch_cache_paths(root, req).first.parent_path();
  // A folder sits where the lock file belongs.
  fs::create_directories(entry / "fetch.grib2.lock");
  const auto start = std::chrono::steady_clock::now();
  const auto held = acquire_fetch_cache_lock(root, req);
  ASSERT_FALSE(held);
  EXPECT_EQ(to_string(held.error()), "cache error: cache lock '" + (entry / "fetch.grib2.lock").string() +
                                         "' is not a regular file; remove it or use another cache_dir");
  // Five seconds bounds the call, so a pass shows it failed without waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  fs::remove_all(root);
  // The root is now a plain file, so the entry folders below it cannot be made. The error text
  // carries the system's message and errno 20.
  velmora_test::write_text(root, "a file where the cache root belongs");
  const auto blocked = acquire_fetch_cache_lock(root, req);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(to_string(blocked.error()),
            "cache error: cannot create '" + entry.string() + "': Not a directory (os error 20)");
  fs::remove(root);
}

}  // namespace
