// Run manifests: the final state from the artifact states, the artifact fetch keys, the fetch
// and content identities, the JSON file (byte-equal to Python's json.dumps(obj, indent=2,
// ensure_ascii=False) of the same object; omit-versus-null members) and the publication of the
// canonical file and the attempt copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "publication_support.hpp"
#include "velmora_core/cache_files.hpp"
#include "velmora_core/json.hpp"
#include "velmora_pipeline/manifest.hpp"
#include "velmora_pipeline/manifest_json.hpp"

namespace {

using namespace velmora_pipeline;
using namespace publication_test;
using AS = ArtifactPublicationState;
using RS = RunPublicationState;
namespace json = velmora_core::json;

// The relative path is the key plus ".png". The content identity, fetch keys and detail are left
// empty.
PublishedArtifactRecord artifact(std::string key, AS state) {
  PublishedArtifactRecord a;
  a.artifact_key = std::move(key);
  a.relative_path = a.artifact_key + ".png";
  a.state = state;
  return a;
}

// The manifest starts in Running with no finish time or detail. Its start stamps keep their
// default of 0, as the JSON test below shows.
RunPublicationManifest running_manifest(std::vector<PublishedArtifactRecord> artifacts) {
  RunPublicationManifest m;
  m.run_kind = "hour";
  m.run_label = "hrrr 20240101 06z f001";
  m.output_root = "/out";
  m.attempt_id = "5b2a969b42d238a4";
  m.state = RS::Running;
  m.artifacts = std::move(artifacts);
  return m;
}

// The table fixes the precedence. Any Failed artifact makes the run Failed even while others are
// still Running, and only the failed keys are listed, in artifact order. Otherwise an unfinished
// (Running or Planned) artifact keeps the run Running, with the old detail and no finish stamp.
// Blocked artifacts make the run Partial with a count. Cache hits and completes make it Complete
// and clear any old detail. An empty list counts as Complete.
TEST(RunManifest, FinalStateFromArtifactStates) {
  struct Case {
    const char* name;
    std::vector<PublishedArtifactRecord> artifacts;
    std::optional<std::string> old_detail;
    RS state;
    std::optional<std::string> detail;
    bool finished;
  };
  const Case cases[] = {
      {"no artifacts", {}, std::nullopt, RS::Complete, std::nullopt, true},
      {"failed ones named in order",
       {artifact("a", AS::Failed), artifact("b", AS::Blocked), artifact("c", AS::Failed), artifact("d", AS::Complete)},
       std::nullopt,
       RS::Failed,
       "failed artifact(s): a, c",
       true},
      {"blocked ones counted",
       {artifact("a", AS::Blocked), artifact("b", AS::Complete), artifact("c", AS::Blocked), artifact("d", AS::Blocked),
        artifact("e", AS::Complete)},
       std::nullopt,
       RS::Partial,
       "3 artifact(s) blocked",
       true},
      {"failure wins over unfinished",
       {artifact("a", AS::Running), artifact("b", AS::Failed)},
       std::nullopt,
       RS::Failed,
       "failed artifact(s): b",
       true},
      {"unfinished leaves it running",
       {artifact("a", AS::Running), artifact("b", AS::Complete)},
       "kept",
       RS::Running,
       "kept",
       false},
      {"planned leaves it running", {artifact("a", AS::Planned)}, std::nullopt, RS::Running, std::nullopt, false},
      {"cache hits and complete clear an old detail",
       {artifact("a", AS::CacheHit), artifact("b", AS::Complete)},
       "earlier failure",
       RS::Complete,
       std::nullopt,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunPublicationManifest m = running_manifest(c.artifacts);
    m.detail = c.old_detail;
    // Taking the time before the call lets the finish stamp be checked as not earlier than the
    // call.
    const auto before = unix_ms_now();
    m.finalize_from_artifact_states();
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.detail, c.detail);
    ASSERT_EQ(m.finished_unix_ms.has_value(), c.finished);
    if (c.finished) {
      EXPECT_GE(*m.finished_unix_ms, before);
      // finished_unix_ms is an unsigned 128-bit count. A lower bound of 1,600,000,000,000 rules
      // out zero and a value in seconds rather than milliseconds.
      EXPECT_GT(*m.finished_unix_ms, static_cast<unsigned __int128>(1'600'000'000'000ull));
    }
  }
}

// Keys match exactly and case-sensitively, so "B" finds nothing. Only the first artifact with the
// key has its list replaced, and any old list is overwritten rather than extended. The call
// returns false when no artifact matches.
TEST(RunManifest, ArtifactFetchKeysGoToTheFirstMatch) {
  RunPublicationManifest m =
      running_manifest({artifact("a", AS::Complete), artifact("b", AS::Complete), artifact("b", AS::Complete)});
  m.artifacts[1].input_fetch_keys = {"old"};
  EXPECT_FALSE(m.update_artifact_input_fetch_keys("c", {"x"}));
  EXPECT_FALSE(m.update_artifact_input_fetch_keys("B", {"x"}));
  EXPECT_TRUE(m.update_artifact_input_fetch_keys("b", {"k1", "k2"}));
  EXPECT_EQ(m.artifacts[0].input_fetch_keys, std::vector<std::string>{});
  EXPECT_EQ(m.artifacts[1].input_fetch_keys, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(m.artifacts[2].input_fetch_keys, std::vector<std::string>{});
}

// CycleSpec::make is dereferenced unchecked; every hour passed here is in 0..23, so it succeeds.
velmora_io::FetchRequest fetch_request(velmora_core::ModelId model, std::uint8_t hour, std::uint16_t forecast_hour,
                                       std::string product) {
  velmora_io::FetchRequest r;
  r.request.model = model;
  r.request.cycle = *velmora_core::CycleSpec::make("20240101", hour);
  r.request.forecast_hour = forecast_hour;
  r.request.product = std::move(product);
  return r;
}

// A key reads model:date:HHz:fNNN:family->product. The forecast hour is zero-padded to three
// digits and widens beyond that, so hour 1000 gives f1000. HrrrAk is written as hrrr-ak.
TEST(FetchIdentity, KeysAtHourOneAndOneThousand) {
  struct Case {
    velmora_core::ModelId model;
    std::uint8_t cycle;
    std::uint16_t forecast_hour;
    const char* family;
    const char* product;
    const char* key;
  };
  const Case cases[] = {
      {velmora_core::ModelId::Hrrr, 6, 1, "surface", "wrfsfc", "hrrr:20240101:06z:f001:surface->wrfsfc"},
      {velmora_core::ModelId::HrrrAk, 18, 1000, "pressure", "wrfprs", "hrrr-ak:20240101:18z:f1000:pressure->wrfprs"},
      {velmora_core::ModelId::Gfs, 0, 0, "pgrb2.0p25", "pgrb2.0p25", "gfs:20240101:00z:f000:pgrb2.0p25->pgrb2.0p25"},
  };
  for (const Case& c : cases) {
    const auto request = fetch_request(c.model, c.cycle, c.forecast_hour, c.product);
    EXPECT_EQ(fetch_key_text(request.request, c.family), c.key);
    velmora_io::CachedFetchResult cached;
    cached.result.bytes = {1, 2, 3};
    // The identity built from a cached result carries the same key that fetch_key_text gives.
    EXPECT_EQ(fetch_identity_from_cached_result_with_aliases(c.family, {}, request, cached).fetch_key, c.key);
  }
}

// When bytes are in memory, the length and digest come from them, and the file on disk is ignored
// (3, not 1234). With no bytes, a regular file gives its length and the path-backed marker instead
// of a digest. A missing path or a folder gives length 0 and the missing marker. Only an empty
// path with no bytes hashes the empty input.
TEST(FetchIdentity, AliasesAndBytes) {
  TempFolder tmp("fetch-identity");
  const fs::path bytes_file = tmp.path() / "fetch.grib2";
  write_file(bytes_file, std::string(1234, 'g'));
  const fs::path empty_file = tmp.path() / "empty.grib2";
  write_file(empty_file, "");
  auto request = fetch_request(velmora_core::ModelId::Hrrr, 6, 1, "wrfsfc");
  // The source override is recorded apart from the source the fetch actually resolved to.
  request.source_override = velmora_core::SourceId::Nomads;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    fs::path bytes_path;
    std::uint64_t bytes_len;
    std::string sha256;
  };
  const std::string empty_digest = velmora_io::sha256_hex(std::string_view());
  const Case cases[] = {
      {"bytes in memory", {'a', 'b', 'c'}, bytes_file, 3, velmora_io::sha256_hex("abc")},
      {"bytes on disk only", {}, bytes_file, 1234, std::string(kPathBackedNotHashed)},
      {"an empty file on disk", {}, empty_file, 0, std::string(kPathBackedNotHashed)},
      {"a vanished bytes file", {}, tmp.path() / "gone.grib2", 0, std::string(kMissingNotHashed)},
      {"a folder where the file was", {}, tmp.path(), 0, std::string(kMissingNotHashed)},
      {"really empty: no bytes and no file", {}, fs::path(), 0, empty_digest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora_io::CachedFetchResult cached;
    cached.result.bytes = c.bytes;
    cached.result.resolved_source = velmora_core::SourceId::Aws;
    cached.result.resolved_url = "https://example.invalid/hrrr.wrfsfcf01.grib2";
    cached.bytes_path = c.bytes_path;
    const PublishedFetchIdentity id =
        fetch_identity_from_cached_result_with_aliases("p", {"b", "p", "a", "b"}, request, cached);
    EXPECT_EQ(id.bytes_len, c.bytes_len);
    EXPECT_EQ(id.bytes_sha256, c.sha256);
    EXPECT_EQ(id.planned_family, "p");
    EXPECT_EQ(id.planned_family_aliases, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(id.request, request.request);
    EXPECT_EQ(id.source_override, std::optional(velmora_core::SourceId::Nomads));
    EXPECT_EQ(id.resolved_source, velmora_core::SourceId::Aws);
    EXPECT_EQ(id.resolved_url, cached.result.resolved_url);
    EXPECT_EQ(id.resolved_family, "wrfsfc");
  }
  // Aliases that all equal the family leave none, and the member is left out.
  velmora_io::CachedFetchResult cached;
  cached.result.bytes = {1};
  const auto plain = fetch_identity_from_cached_result_with_aliases(
      "p", {"p", "p"}, fetch_request(velmora_core::ModelId::Hrrr, 6, 1, "wrfsfc"), cached);
  EXPECT_TRUE(plain.planned_family_aliases.empty());
  // An empty alias list is left out of the JSON, while an absent source_override is written as
  // null.
  const std::string text = json::to_compact(plain);
  EXPECT_EQ(text.find("planned_family_aliases"), std::string::npos);
  EXPECT_NE(text.find(R"("source_override":null)"), std::string::npos);
}

// Serialising the struct keeps member declaration order. fetch_identity_json_value instead builds
// a generic value whose keys come out sorted alphabetically, including inside the nested request
// and cycle.
TEST(FetchIdentity, ManifestOrderAndReportOrder) {
  auto request = fetch_request(velmora_core::ModelId::HrrrAk, 6, 1, "wrfsfc");
  velmora_io::CachedFetchResult cached;
  cached.result.bytes = {'a', 'b', 'c'};
  cached.result.resolved_source = velmora_core::SourceId::Nomads;
  cached.result.resolved_url = "u";
  const auto id = fetch_identity_from_cached_result_with_aliases("surface", {"sfc"}, request, cached);
  const std::string sha = velmora_io::sha256_hex("abc");
  EXPECT_EQ(json::to_compact(id),
            R"({"fetch_key":"hrrr-ak:20240101:06z:f001:surface->wrfsfc","planned_family":"surface",)"
            R"("planned_family_aliases":["sfc"],"request":{"model":"HrrrAk","cycle":{"date_yyyymmdd":"20240101",)"
            R"("hour_utc":6},"forecast_hour":1,"product":"wrfsfc"},"source_override":null,"resolved_source":"Nomads",)"
            R"("resolved_url":"u","resolved_family":"wrfsfc","bytes_len":3,"bytes_sha256":")" +
                sha + R"("})");
  EXPECT_EQ(json::to_compact(fetch_identity_json_value(id)),
            R"({"bytes_len":3,"bytes_sha256":")" + sha +
                R"(","fetch_key":"hrrr-ak:20240101:06z:f001:surface->wrfsfc",)"
                R"("planned_family":"surface","planned_family_aliases":["sfc"],"request":{"cycle":{"date_yyyymmdd":)"
                R"("20240101","hour_utc":6},"forecast_hour":1,"model":"HrrrAk","product":"wrfsfc"},"resolved_family":)"
                R"("wrfsfc","resolved_source":"Nomads","resolved_url":"u","source_override":null})");
}

// The length and SHA-256 cover the whole file, for an empty file, a short one and one larger than
// 64 KiB.
TEST(ContentIdentity, WholeFileLengthAndDigest) {
  TempFolder tmp("content-identity");
  const std::string inputs[] = {"", "abc", std::string(70000, '\x7f')};
  for (const std::string& input : inputs) {
    write_file(tmp.path() / "out.png", input);
    const auto id = artifact_identity_from_path(tmp.path() / "out.png");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->bytes_len, input.size());
    EXPECT_EQ(id->sha256, velmora_io::sha256_hex(input));
  }
  const auto missing = artifact_identity_from_path(tmp.path() / "missing.png");
  ASSERT_FALSE(missing);
  // The error keeps the operating system's message and its error number, 2 here.
  EXPECT_NE(to_string(missing.error()).find("No such file or directory (os error 2)"), std::string::npos)
      << to_string(missing.error());
  // Members are written as bytes_len, then sha256.
  EXPECT_EQ(json::to_compact(ArtifactContentIdentity{3, "x"}), R"({"bytes_len":3,"sha256":"x"})");
}

// A manifest with every member filled, texts that need escaping and non-ASCII letters.
RunPublicationManifest full_manifest() {
  // run_label mixes a double quote, a backslash, a tab, a control byte and non-ASCII letters. The
  // JSON writer therefore has to escape some characters and pass the letters through unescaped, as
  // ensure_ascii=False does.
  RunPublicationManifest m = running_manifest({artifact("a", AS::Complete), artifact("b", AS::Blocked)});
  m.run_label = "Zürich \"north\" \\ tab\t\x01 日本";
  m.attempt_started_unix_ms = 1'704'067'200'123ull;
  // The run start and attempt start are set equal, as for a first attempt.
  m.started_unix_ms = m.attempt_started_unix_ms;
  m.model = "hrrr";
  m.date_yyyymmdd = "20240101";
  m.cycle_utc = 6;
  m.forecast_hour = 1;
  m.source = "nomads";
  m.domain_slug = "conus";
  BuildProvenance p;
  p.velmora = {"velmora", "/src/velmora", "abc", "refs/heads/main", true};
  p.siblings = {{"kelvor", "/src/velmora/vendor/kelvor", std::nullopt, std::nullopt, std::nullopt}};
  // The digest of empty input is used only as a well-formed SHA-256 value.
  p.lockfile_sha256 = velmora_io::sha256_hex("");
  p.toolchain = {"release", "x86_64-linux", "g++ (Debian 12.2.0-14) 12.2.0\nCopyright"};
  m.build_provenance = p;
  velmora_io::CachedFetchResult cached;
  cached.result.bytes = {1, 2};
  cached.result.resolved_url = "https://example.invalid/x";
  // The fetch has the family "surface" with aliases "sfc" and "native", so the alias member is
  // written.
  m.input_fetches.push_back(fetch_identity_from_cached_result_with_aliases(
      "surface", {"sfc", "native"}, fetch_request(velmora_core::ModelId::Hrrr, 6, 1, "wrfsfc"), cached));
  m.artifacts[0].content_identity = ArtifactContentIdentity{10, velmora_io::sha256_hex("0123456789")};
  // The first artifact's input key is the recorded fetch's key, linking the artifact to its input.
  m.artifacts[0].input_fetch_keys = {m.input_fetches[0].fetch_key};
  m.artifacts[1].detail = "blocked: no route";
  return m;
}

// Three shapes are compared: an empty manifest, a filled one, and a finalised one whose state,
// detail and finish time have changed.
TEST(RunManifestJson, ByteEqualToPythonsPrettyForm) {
  TempFolder tmp("manifest-python");
  RunPublicationManifest empty = running_manifest({});
  RunPublicationManifest full = full_manifest();
  RunPublicationManifest finalised = full_manifest();
  finalised.finalize_from_artifact_states();
  for (const RunPublicationManifest* m : {&empty, &full, &finalised}) {
    const fs::path file = tmp.path() / "m.json";
    ASSERT_TRUE(write_run_manifest(file, *m));
    const std::string ours = read_file(file);
    // The file ends without a trailing newline, as json.dumps output does.
    EXPECT_NE(ours.back(), '\n');
    EXPECT_EQ(python_pretty(file), std::optional<std::string>(ours));
  }
}

// Optional scalars such as finished_unix_ms and the artifact detail are written as null. Optional
// groups such as input_fetches and build_provenance are left out entirely. The output is indented
// two spaces, schema_version comes first, and states are written in lowercase.
TEST(RunManifestJson, OmitVersusNull) {
  const RunPublicationManifest m = running_manifest({artifact("a", AS::Planned)});
  EXPECT_EQ(*run_manifest_json(m),
            "{\n"
            "  \"schema_version\": 4,\n"
            "  \"run_kind\": \"hour\",\n"
            "  \"run_label\": \"hrrr 20240101 06z f001\",\n"
            "  \"output_root\": \"/out\",\n"
            "  \"attempt_id\": \"5b2a969b42d238a4\",\n"
            "  \"attempt_started_unix_ms\": 0,\n"
            "  \"state\": \"running\",\n"
            "  \"started_unix_ms\": 0,\n"
            "  \"finished_unix_ms\": null,\n"
            "  \"detail\": null,\n"
            "  \"artifacts\": [\n"
            "    {\n"
            "      \"artifact_key\": \"a\",\n"
            "      \"relative_path\": \"a.png\",\n"
            "      \"state\": \"planned\",\n"
            "      \"detail\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  // An empty artifact list is still written, as [], unlike input_fetches and build_provenance.
  const std::string empty = json::to_compact(running_manifest({}));
  EXPECT_NE(empty.find("\"artifacts\":[]"), std::string::npos);
  EXPECT_EQ(empty.find("input_fetches"), std::string::npos);
  EXPECT_EQ(empty.find("build_provenance"), std::string::npos);
  const std::string text = json::to_compact(full_manifest());
  for (const char* member :
       {"\"build_provenance\":", "\"model\":\"hrrr\"", "\"cycle_utc\":6", "\"domain_slug\":\"conus\"",
        "\"input_fetches\":[", "\"content_identity\":{\"bytes_len\":10,",
        "\"input_fetch_keys\":[\"hrrr:20240101:06z:f001:surface->wrfsfc\"]", "\"detail\":\"blocked: no route\""})
    EXPECT_NE(text.find(member), std::string::npos) << member;
  // All four states of the record's enums are written by name.
  RunPublicationManifest states = running_manifest({artifact("a", AS::CacheHit)});
  // Partial is written as "partial" and CacheHit as "cache_hit", in snake case.
  states.state = RS::Partial;
  const std::string states_text = json::to_compact(states);
  EXPECT_NE(states_text.find("\"state\":\"partial\""), std::string::npos);
  EXPECT_NE(states_text.find("\"state\":\"cache_hit\""), std::string::npos);
}

// The manifest is serialised before any file is created, so a record that cannot be written leaves
// the folder empty. A finish stamp one past the largest 64-bit value fits the 128-bit field but is
// refused as a JSON number.
TEST(RunManifestJson, WriterFailuresComeBeforeAnyFile) {
  TempFolder tmp("manifest-fail");
  RunPublicationManifest bad_path = running_manifest({artifact("a", AS::Complete)});
  bad_path.artifacts[0].relative_path = "bad\xff.png";
  RunPublicationManifest too_late = running_manifest({});
  too_late.finished_unix_ms = static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1;
  struct Case {
    const RunPublicationManifest* manifest;
    const char* text;
  };
  const Case cases[] = {{&bad_path, "path contains invalid UTF-8 characters"}, {&too_late, "number out of range"}};
  for (const Case& c : cases) {
    const auto res =
        publish_run_manifest_with_attempt(tmp.path() / "p_run_manifest.json", tmp.path(), "p", *c.manifest);
    ASSERT_FALSE(res);
    EXPECT_EQ(to_string(res.error()), c.text);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

// The root folder "out/run" does not exist beforehand, and publishing creates it. The attempt copy
// sits next to the canonical file as "<prefix>_run_manifest.<attempt_id>.json". Both files are
// byte-equal to run_manifest_json.
TEST(RunManifestPublish, CanonicalFileAndAttemptCopyAreIdentical) {
  TempFolder tmp("manifest-publish");
  const fs::path root = tmp.path() / "out" / "run";
  RunPublicationManifest m = full_manifest();
  m.attempt_id = "00000000000000aa";
  const auto paths = publish_run_manifest_with_attempt(root / "P_run_manifest.json", root, "P", m);
  ASSERT_TRUE(paths) << to_string(paths.error());
  EXPECT_EQ(paths->canonical, root / "P_run_manifest.json");
  EXPECT_EQ(paths->attempt, root / "P_run_manifest.00000000000000aa.json");
  const std::string canonical = read_file(paths->canonical);
  EXPECT_EQ(canonical, read_file(paths->attempt));
  EXPECT_EQ(canonical, *run_manifest_json(m));
  // A later attempt replaces the canonical file and adds its own copy.
  m.attempt_id = "00000000000000bb";
  m.run_label = "second";
  ASSERT_TRUE(publish_run_manifest_with_attempt(root / "P_run_manifest.json", root, "P", m));
  EXPECT_EQ(read_file(root / "P_run_manifest.json"), read_file(root / "P_run_manifest.00000000000000bb.json"));
  EXPECT_EQ(read_file(root / "P_run_manifest.00000000000000aa.json"), canonical);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"P_run_manifest.00000000000000aa.json",
                                             "P_run_manifest.00000000000000bb.json", "P_run_manifest.json"}));
}

// The canonical path's parent is a regular file, so that write fails. The attempt copy's folder
// can be written to, so the missing copy shows that the copy is written only after the canonical
// file succeeds.
TEST(RunManifestPublish, AFailedCanonicalWriteLeavesNoAttemptCopy) {
  TempFolder tmp("manifest-publish-fail");
  write_file(tmp.path() / "blocker", "a file where a folder should be");
  const RunPublicationManifest m = running_manifest({});
  const auto res =
      publish_run_manifest_with_attempt(tmp.path() / "blocker" / "P_run_manifest.json", tmp.path(), "P", m);
  ASSERT_FALSE(res);
  EXPECT_FALSE(fs::exists(tmp.path() / ("P_run_manifest." + m.attempt_id + ".json")));
}

// finalize_and_publish_run_manifest names both files from the given slug inside the given root and
// finalises the state from the artifacts. An existing build provenance is kept unchanged; it is
// captured only when absent.
TEST(RunManifestPublish, FinaliseCapturesProvenanceOnlyWhenAbsent) {
  TempFolder tmp("manifest-finalise");
  RunPublicationManifest kept = full_manifest();
  const BuildProvenance original = *kept.build_provenance;
  const auto paths = finalize_and_publish_run_manifest(kept, tmp.path(), "conus");
  ASSERT_TRUE(paths) << to_string(paths.error());
  EXPECT_EQ(paths->canonical, tmp.path() / "conus_run_manifest.json");
  EXPECT_EQ(paths->attempt, tmp.path() / ("conus_run_manifest." + kept.attempt_id + ".json"));
  EXPECT_EQ(kept.build_provenance, std::optional(original));
  EXPECT_EQ(kept.state, RS::Partial);
  EXPECT_EQ(kept.detail, std::optional<std::string>("1 artifact(s) blocked"));
  EXPECT_EQ(read_file(paths->canonical), read_file(paths->attempt));

  RunPublicationManifest fresh = running_manifest({artifact("a", AS::Complete)});
  ASSERT_TRUE(finalize_and_publish_run_manifest(fresh, tmp.path(), "fresh"));
  ASSERT_TRUE(fresh.build_provenance);
  EXPECT_EQ(fresh.build_provenance->velmora.name, "velmora");
  EXPECT_EQ(fresh.build_provenance->toolchain, build_toolchain_provenance());
  EXPECT_EQ(fresh.state, RS::Complete);
  EXPECT_EQ(fresh.detail, std::nullopt);
  EXPECT_TRUE(fresh.finished_unix_ms);
  // The file reads back as the same record.
  const auto back = json::read<RunPublicationManifest>(read_file(tmp.path() / "fresh_run_manifest.json"));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, fresh);
}

}  // namespace
