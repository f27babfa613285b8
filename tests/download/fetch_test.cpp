// Fetch orchestration on the loopback mirror: subset downloads by merged `.idx` ranges, source
// fallback and its message, whole-file routes, probes and available forecast hours.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "fetch_env.hpp"
#include "velmora_io/fetch.hpp"

using namespace velmora_io;
using velmora_core::SourceId;
namespace fs = std::filesystem;

namespace {

// Real GRIB2 file used as the published payload for every source in the fixture tests; its `.idx`
// sibling supplies the inventory whose offsets the expected byte slices below are cut at.
const fs::path kWave = fs::path(VELMORA_SHARED_DATA) / "grib2/nceplibs/gdaswave.t00z.wcoast.0p16.f000.grib2";

// Each test gets a fresh loopback mirror plus the payload bytes and inventory text, so request
// counts and log lines asserted by a test come only from that test.
class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_ = std::make_unique<velmora_test::ServiceMirror>();
    grib_ = velmora_test::read_file(kWave);
    idx_ = velmora_test::read_text(kWave.string() + ".idx");
  }
  // Resets the mirror explicitly, so it goes away at the end of each test rather than when the
  // fixture object is destroyed.
  void TearDown() override { svc_.reset(); }
  std::unique_ptr<velmora_test::ServiceMirror> svc_;
  std::vector<std::uint8_t> grib_;
  std::string idx_;
};

TEST_F(FetchTest, SubsetOnAwsMergesAdjacentMessagesIntoOneRange) {
  // "UGRD:surface" is listed twice; the test expects one merged range, so a repeated pattern must
  // not add a second span or duplicate bytes.
  const auto req =
      velmora_test::hrrr_request(6, {"UGRD:surface", "VGRD:surface", "UGRD:surface", "HTSGW"}, SourceId::Aws);
  // Published only under the AWS path, so no fallback to another source can satisfy the request.
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  // Stderr is captured and thrown away only to keep the run quiet; nothing below checks it.
  testing::internal::CaptureStderr();
  const auto r = fetch_bytes(req);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->resolved_source, SourceId::Aws);
  // UGRD (37897), VGRD (53794) and HTSGW (69064) follow each other: one span up to message 6.
  const auto idx = trevan_core::parse_idx(idx_);
  // idx[5] is the sixth inventory entry (zero-based), so the expected bytes run from the UGRD
  // offset up to, but not including, the start of that next message.
  const std::vector<std::uint8_t> expected(grib_.begin() + 37897,
                                           grib_.begin() + static_cast<long>(idx[5].byte_offset));
  EXPECT_EQ(r->bytes, expected);
  const auto path = svc_->grib_path(req, SourceId::Aws);
  // One GET of the file and one of its `.idx`: the three selected messages went out as a single
  // ranged request.
  EXPECT_EQ(svc_->count(path), 1u);
  EXPECT_EQ(svc_->count(path + ".idx"), 1u);
  bool ranged = false;
  // The Range header is inclusive, so its last byte is the next message's offset minus one.
  for (const auto& l : svc_->mirror().log_lines())
    if (l.find("\"range\":\"bytes=37897-" + std::to_string(idx[5].byte_offset - 1) + "\"") != std::string::npos)
      ranged = true;
  EXPECT_TRUE(ranged);
}

// The patterns are given as HTSGW first, but the expected bytes begin with the message at offset
// 0: pieces come back in file order, not pattern order, and the gap between them is not filled.
TEST_F(FetchTest, SeparatedMessagesStayApartInAscendingOrder) {
  const auto req = velmora_test::hrrr_request(6, {"HTSGW", "WIND:surface"}, SourceId::Google);
  svc_->publish(req, {SourceId::Google}, grib_, idx_);
  testing::internal::CaptureStderr();
  const auto r = fetch_bytes(req);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  // The first piece is the message at offset 0, ending just before 15254.
  std::vector<std::uint8_t> expected(grib_.begin(), grib_.begin() + 15254);
  const auto idx = trevan_core::parse_idx(idx_);
  expected.insert(expected.end(), grib_.begin() + 69064, grib_.begin() + static_cast<long>(idx[5].byte_offset));
  EXPECT_EQ(r->bytes, expected);
}

TEST_F(FetchTest, MissingIndexFallsBackToWholeFile) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Aws);
  svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  // grib_path starts with '/', so substr(1) makes it relative before joining it to the mirror
  // root; removing the `.idx` forces the whole-file route.
  fs::remove(svc_->mirror().root() / (svc_->grib_path(req, SourceId::Aws).substr(1) + ".idx"));
  const auto r = fetch_bytes(req);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->bytes, grib_);
}

// On NOMADS the subset patterns are ignored: the whole file is fetched, the `.idx` is never
// requested, and every logged request shows host 127.0.0.2.
TEST_F(FetchTest, NomadsIgnoresPatternsAndSendsOneWholeRequest) {
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface"}, SourceId::Nomads);
  svc_->publish(req, {SourceId::Nomads}, grib_, idx_);
  const auto r = fetch_bytes(req);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->bytes, grib_);
  const auto path = svc_->grib_path(req, SourceId::Nomads);
  EXPECT_EQ(svc_->count(path), 1u);
  EXPECT_EQ(svc_->count(path + ".idx"), 0u);
  for (const auto& l : svc_->mirror().log_lines()) EXPECT_NE(l.find("\"host\":\"127.0.0.2\""), std::string::npos);
}

TEST_F(FetchTest, FallsBackInCatalogueOrderFirstSuccessWins) {
  const auto req = velmora_test::hrrr_request(6);
  // Published for Google and Azure only; the fetch must skip the unpublished candidates listed
  // earlier, take Google, and never ask Azure.
  svc_->publish(req, {SourceId::Google, SourceId::Azure}, grib_, idx_);
  const auto r = fetch_bytes(req);
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->resolved_source, SourceId::Google);
  // The resolved URL is built from mirror base 0 plus the Google path.
  EXPECT_EQ(r->resolved_url, svc_->mirror().base(0) + svc_->grib_path(req, SourceId::Google));
  EXPECT_EQ(svc_->count(svc_->grib_path(req, SourceId::Azure)), 0u);
}

// Nothing is published, so every candidate fails; the message names each one with its error, in
// the order nomads, aws, google, azure.
TEST_F(FetchTest, AllSourcesFailedMessageListsEachInOrder) {
  const auto req = velmora_test::hrrr_request(6);
  const auto r = fetch_bytes(req);
  ASSERT_FALSE(r);
  const std::string text = to_string(r.error());
  const std::string head = "download client error: all sources failed for hrrr f006: nomads: HTTP error: ";
  // rfind(head, 0) == 0 is the starts-with check: the text must open with the model, forecast hour
  // and the first source's error.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  const auto aws = text.find(" | aws: HTTP error: ");
  const auto google = text.find(" | google: HTTP error: ");
  const auto azure = text.find(" | azure: HTTP error: ");
  EXPECT_NE(aws, std::string::npos);
  EXPECT_LT(aws, google);
  EXPECT_LT(google, azure);
}

// An override naming a source that does not serve the model leaves no candidate; the error says so
// and lists the sources that do.
TEST_F(FetchTest, OverrideNotListedLeavesNoCandidatesAndSaysWhy) {
  const auto req = velmora_test::hrrr_request(6, {}, SourceId::Ecmwf);
  const auto r = fetch_bytes(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(to_string(r.error()),
            "download client error: all sources failed for hrrr f006: ecmwf: hrrr is not served by ecmwf: give "
            "--source nomads, aws, google or azure");
}

TEST_F(FetchTest, ProbeSourcesReportsEveryCandidate) {
  const auto req = velmora_test::hrrr_request(6);
  // Only NOMADS and Azure are published; the probe still reports all four candidates in catalogue
  // order, available or not.
  svc_->publish(req, {SourceId::Nomads, SourceId::Azure}, grib_, idx_);
  const auto r = probe_sources(req);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[0].source, SourceId::Nomads);
  EXPECT_TRUE((*r)[0].available);
  EXPECT_FALSE((*r)[1].available);
  EXPECT_FALSE((*r)[2].available);
  EXPECT_TRUE((*r)[3].available);
  // Azure is reported available without an index URL.
  EXPECT_FALSE((*r)[3].idx_url.has_value());
  // The NOMADS probe is a one-byte GET; the others are HEADs of the index (or the file).
  const auto nomads = svc_->grib_path(req, SourceId::Nomads);
  EXPECT_EQ(svc_->count(nomads), 1u);
  // The HEAD counts separate probe requests from GETs: AWS was probed through its `.idx`, Azure
  // through the GRIB file itself.
  EXPECT_EQ(svc_->count(svc_->grib_path(req, SourceId::Aws) + ".idx", "HEAD"), 1u);
  EXPECT_EQ(svc_->count(svc_->grib_path(req, SourceId::Azure), "HEAD"), 1u);
}

TEST_F(FetchTest, NomadsProbeCountsAWholeAnswerWithoutReadingIt) {
  const auto req = velmora_test::hrrr_request(6, {}, SourceId::Nomads);
  svc_->publish(req, {SourceId::Nomads}, grib_, idx_);
  // The fault makes the mirror answer the probe's ranged GET with the whole file; the probe must
  // still count that answer as available.
  svc_->mirror().set_faults("{\"" + svc_->grib_path(req, SourceId::Nomads) + "\": [{\"ignore_range\": true}]}");
  const auto r = probe_sources(req);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE((*r)[0].available);
}

// The NOMADS probe of probe_sources is the download engine's ranged GET: a file that answers 503
// twice and then 206 is available; one that answers 503 four times (all the retries) is not. A
// NOMADS server that refuses the connection is asked once. The two 503 cases wait out their
// back-off side by side.
TEST_F(FetchTest, NomadsProbeRetriesAsTheDownloadEngineDoes) {
  // Two distinct forecast hours give two distinct paths, so each can carry its own fault.
  const auto recovers = velmora_test::hrrr_request(1, {}, SourceId::Nomads);
  const auto stays_down = velmora_test::hrrr_request(2, {}, SourceId::Nomads);
  svc_->publish(recovers, {SourceId::Nomads}, grib_, idx_);
  svc_->publish(stays_down, {SourceId::Nomads}, grib_, idx_);
  const std::string recovers_path = svc_->grib_path(recovers, SourceId::Nomads);
  const std::string down_path = svc_->grib_path(stays_down, SourceId::Nomads);
  // The first path fails twice with 503 and then serves; the second has no "times" and fails on
  // every request.
  svc_->mirror().set_faults("{\"" + recovers_path + "\": [{\"status\": 503, \"times\": 2}], \"" + down_path +
                            "\": [{\"status\": 503}]}");
  testing::internal::CaptureStderr();
  // Both probes run on their own threads, so their retry back-offs overlap instead of adding up.
  auto first = std::async(std::launch::async, [&] { return probe_sources(recovers); });
  auto second = std::async(std::launch::async, [&] { return probe_sources(stays_down); });
  const auto available = first.get();
  const auto unavailable = second.get();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(available && unavailable);
  ASSERT_EQ(available->size(), 1u);
  EXPECT_TRUE((*available)[0].available);
  // Two 503 answers plus the successful third try.
  EXPECT_EQ(svc_->count(recovers_path), 3u);
  ASSERT_EQ(unavailable->size(), 1u);
  EXPECT_FALSE((*unavailable)[0].available);
  // One first try plus three retries, all 503; the last retry line on stderr names the URL, the 2
  // s wait and the status.
  EXPECT_EQ(svc_->count(down_path), 4u);
  const std::string down_url = svc_->mirror().base(1) + down_path;
  EXPECT_NE(err.find("  Retry 3/3 for " + down_url + " after 2s (status code 503)\n"), std::string::npos) << err;

  // Nothing listens on this port: the connection is refused.
  const int port = velmora_test::closed_port("127.0.0.2");
  ::setenv("VELMORA_NOMADS_BASE_URL", ("http://127.0.0.2:" + std::to_string(port) + "/nomads").c_str(), 1);
  // Removes the NOMADS request log so that the line count below covers only the probe against the
  // closed port.
  fs::remove(svc_->work() / "nomads.jsonl");
  const auto start = std::chrono::steady_clock::now();
  const auto refused = probe_sources(recovers);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->size(), 1u);
  EXPECT_FALSE((*refused)[0].available);
  const std::string log = velmora_test::read_text(svc_->work() / "nomads.jsonl");
  // A single logged line means the refused connection was tried once, recorded as a get_range
  // error.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("\"kind\":\"get_range\",\"status\":\"error:"), std::string::npos) << log;
  // Finishing under 400 ms shows that no retry back-off was waited after the refused connection.
  EXPECT_LT(waited, std::chrono::milliseconds(400));  // no back-off
}

TEST_F(FetchTest, AvailableForecastHoursListsPublishedHours) {
  // Four published hours with gaps between them; the listing must return exactly these, in
  // ascending order.
  for (std::uint16_t fh : {0, 1, 5, 18}) {
    const auto req = velmora_test::hrrr_request(fh);
    svc_->publish(req, {SourceId::Aws}, grib_, idx_);
  }
  const auto r = available_forecast_hours(velmora_core::ModelId::Hrrr, "20240601", 12, "sfc", SourceId::Aws);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<std::uint16_t>{0, 1, 5, 18}));
  // A seven-digit date gives an empty list rather than an error.
  const auto bad = available_forecast_hours(velmora_core::ModelId::Hrrr, "2024061", 12, "sfc", SourceId::Aws);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->empty());
}

}  // namespace

namespace {

// Archive sources are never downloaded: probes, availability and the cached fetch go by path.
TEST(ArchiveSources, ResolvedProbedAndFetchedByPath) {
  // The archive root comes from VELMORA_EARTH2_ARCHIVE; the variable is unset and the directory
  // removed at the end of the test.
  const auto root = velmora_test::temp_dir("archive");
  ::setenv("VELMORA_EARTH2_ARCHIVE", root.c_str(), 1);
  // An AIFS run of 20240601 06Z, lead 6, stream "oper", forced to the archive source, with no
  // patterns and the last field empty.
  FetchRequest req{velmora_core::ModelRunRequest{velmora_core::ModelId::Aifs,
                                                 *velmora_core::CycleSpec::make("20240601", 6), 6, "oper"},
                   SourceId::Earth2Archive,
                   {},
                   std::nullopt};
  // The layout the probe and fetch expect: model, then the run as date T hour Z, then the lead
  // hour padded to three digits.
  const auto path = root / "aifs/20240601T06Z/lead006.nc";
  auto probe = probe_sources(req);
  ASSERT_TRUE(probe) << to_string(probe.error());
  ASSERT_EQ(probe->size(), 1u);
  EXPECT_FALSE((*probe)[0].available);
  EXPECT_EQ((*probe)[0].grib_url, "file://" + path.string());
  auto client = trevan_core::default_client();
  EXPECT_FALSE(*fetch_request_is_available(client, req));
  // The file's content is never read: once it exists the probe and availability check succeed and
  // the fetch returns no bytes.
  velmora_test::write_text(path, "not read here");
  probe = probe_sources(req);
  EXPECT_TRUE((*probe)[0].available);
  EXPECT_TRUE(*fetch_request_is_available(client, req));
  const auto fetched = fetch_bytes(req);
  ASSERT_TRUE(fetched) << to_string(fetched.error());
  EXPECT_TRUE(fetched->bytes.empty());
  EXPECT_EQ(fetched->resolved_source, SourceId::Earth2Archive);
  // Available hours of an archive run: aifs keeps hours beyond 999 up to its last one.
  velmora_test::write_text(root / "aifs/20240601T06Z/lead000.nc", "x");
  velmora_test::write_text(root / "aifs/20240601T06Z/lead1002.nc", "x");
  velmora_test::write_text(root / "aifs/20240601T06Z/lead43848.nc", "x");
  const auto hours =
      available_forecast_hours(velmora_core::ModelId::Aifs, "20240601", 6, "oper", SourceId::Earth2Archive);
  ASSERT_TRUE(hours);
  EXPECT_EQ(*hours, (std::vector<std::uint16_t>{0, 6, 1002, 43848}));
  ::unsetenv("VELMORA_EARTH2_ARCHIVE");
  fs::remove_all(root);
}

}  // namespace

namespace {

// A mirror that ignores Range on the subset route: its whole answer is the result, fetched once.
TEST(SubsetRoute, IgnoredRangeGivesTheWholeFileOnce) {
  // Built without the fixture, so this mirror lives only for this test.
  velmora_test::ServiceMirror svc;
  const auto grib = velmora_test::read_file(kWave);
  const auto req = velmora_test::hrrr_request(6, {"UGRD:surface", "HTSGW", "WIND:surface"}, SourceId::Aws);
  svc.publish(req, {SourceId::Aws}, grib, velmora_test::read_text(kWave.string() + ".idx"));
  const auto path = svc.grib_path(req, SourceId::Aws);
  // The mirror ignores Range on the GRIB path and sends the whole file to each ranged GET.
  svc.mirror().set_faults("{\"" + path + "\": [{\"ignore_range\": true}]}");
  testing::internal::CaptureStderr();
  const auto r = fetch_bytes(req);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << to_string(r.error());
  EXPECT_EQ(r->bytes, grib);
  // The patterns select separate pieces, yet one request was made: the whole answer is used as the
  // result instead of asking again for each range.
  EXPECT_EQ(svc.count(path), 1u);
}

}  // namespace
