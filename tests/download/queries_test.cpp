// Latest-run discovery and the download-backed catalogue queries against a mirror publishing a
// chosen set of runs.
#include <gtest/gtest.h>

#include "fetch_env.hpp"
#include "velmora_io/catalogue_queries.hpp"
#include "velmora_io/latest_run.hpp"

using namespace velmora_io;
using velmora_core::ModelId;
using velmora_core::SourceId;

namespace {

// Each date is listed first and followed by at most one earlier day: the day before when it can be
// formed (across a leap February, 20240301 gives 20240229), and nothing more for the first day of
// year one or for a string that is not eight digits.
TEST(LatestRun, DateRollbackCandidates) {
  struct Case {
    const char* date;
    std::vector<std::string> expected;
  };
  for (const auto& c : std::vector<Case>{{"20240301", {"20240301", "20240229"}},
                                         {"20230301", {"20230301", "20230228"}},
                                         {"20240101", {"20240101", "20231231"}},
                                         {"00010101", {"00010101"}},
                                         {"2024-03-01", {"2024-03-01"}},
                                         {"20240230", {"20240230", "20240229"}},
                                         {"20241501", {"20241501", "20241430"}}})
    EXPECT_EQ(velmora_models::cycle_date_rollback_candidates(c.date), c.expected) << c.date;
}

// Each test gets a fresh ServiceMirror from SetUp, and TearDown destroys it, so no test sees what
// another published or logged.
class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override { svc_ = std::make_unique<velmora_test::ServiceMirror>(); }
  void TearDown() override { svc_.reset(); }
  // Publishes one HRRR file for the given date, cycle hour and forecast hour on each listed
  // source, holding the four bytes GRIB and a one-line index naming TMP at the surface, so probes
  // of either the file or its index succeed.
  void publish(const char* date, std::uint8_t hour, std::uint16_t fh, std::set<SourceId> sources) {
    svc_->publish(velmora_test::hrrr_request(fh, {}, std::nullopt, hour, date), sources, {'G', 'R', 'I', 'B'},
                  "1:0:d=x:TMP:surface:anl:\n");
  }
  // Owned by the fixture; its mirror's request log is what several tests inspect to see which
  // probes were sent.
  std::unique_ptr<velmora_test::ServiceMirror> svc_;
};

// NOMADS has cycle 3 and AWS has cycle 5 on the same day, so an open source choice must pick the
// newer cycle 5 from AWS, while pinning NOMADS must fall back to its cycle 3.
TEST_F(QueriesTest, LatestRunFindsNewestPublishedCycleAndSource) {
  publish("20240601", 3, 0, {SourceId::Nomads});
  publish("20240601", 5, 0, {SourceId::Aws});
  // The model name is matched loosely: upper case with a trailing space here, and lower case
  // below, name the same model.
  const auto r = latest_run_json("HRRR ", "20240601", std::nullopt, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(
      *r,
      "{\n  \"model\": \"Hrrr\",\n  \"cycle\": {\n    \"date_yyyymmdd\": \"20240601\",\n    \"hour_utc\": 5\n  },\n"
      "  \"source\": \"Aws\"\n}");
  const auto nomads = latest_run_json("hrrr", "20240601", "nomads", std::nullopt);
  ASSERT_TRUE(nomads) << nomads.error().message;
  EXPECT_NE(nomads->find("\"hour_utc\": 3"), std::string::npos);
  EXPECT_NE(nomads->find("\"Nomads\""), std::string::npos);
}

// Each source is probed its own way: NOMADS with a one-byte GET of the file, the others with a
// HEAD of the index when they have one, else of the file; the probe client follows redirects.
TEST_F(QueriesTest, LatestRunProbesEachSourceItsOwnWay) {
  // Only Azure's file is made reachable, through a rooted redirect to /moved.grib2, so the earlier
  // sources' probes of hour 23 fail and Azure is the first to answer.
  const auto req = velmora_test::hrrr_request(0, {}, std::nullopt, 23, "20240601");
  const auto azure = svc_->grib_path(req, SourceId::Azure);
  svc_->mirror().set_faults("{\"" + azure + "\": [{\"redirect\": \"rooted\", \"to\": \"/moved.grib2\"}]}");
  velmora_test::write_text(svc_->mirror().root() / "moved.grib2", "GRIB");
  const auto r = velmora_models::latest_available_run(ModelId::Hrrr, std::nullopt, "20240601");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cycle.hour_utc(), 23);
  EXPECT_EQ(r->source, SourceId::Azure);
  // Each log line becomes "method path range" so that the exact order of probes can be compared:
  // NOMADS, AWS, Google, then Azure and its redirect target.
  std::vector<std::string> seen;
  for (const auto& l : svc_->mirror().log_lines()) {
    // Returns the raw JSON value after "name": up to the next comma, quotes included; for "path"
    // the start skips the quote, the four letters, the quote and the colon, seven characters in
    // all, and an absent range reads as null.
    auto field = [&](const std::string& name) {
      const auto at = l.find("\"" + name + "\":");
      const auto start = at + name.size() + 3;
      return l.substr(start, l.find(',', start) - start);
    };
    seen.push_back(field("method") + " " + field("path") + " " + field("range"));
  }
  // Wraps a text in quotes so that the expected strings match the quoted values that field
  // returns.
  const auto q = [](const std::string& t) { return "\"" + t + "\""; };
  EXPECT_EQ(seen, (std::vector<std::string>{
                      q("GET") + " " + q(svc_->grib_path(req, SourceId::Nomads)) + " " + q("bytes=0-0"),
                      q("HEAD") + " " + q(svc_->grib_path(req, SourceId::Aws) + ".idx") + " null",
                      q("HEAD") + " " + q(svc_->grib_path(req, SourceId::Google) + ".idx") + " null",
                      q("HEAD") + " " + q(azure) + " null", q("HEAD") + " " + q("/moved.grib2") + " null"}));
}

// Nothing is published for 20240601, so the search must roll back a day; cycle 22 exists only at
// forecast hour 0, so asking for hour 7 must skip it and settle on cycle 20.
TEST_F(QueriesTest, LatestRunRollsBackToThePreviousDayAndHonoursTheForecastHour) {
  publish("20240531", 22, 0, {SourceId::Aws});
  publish("20240531", 20, 7, {SourceId::Aws});
  const auto r = velmora_models::latest_available_run(ModelId::Hrrr, SourceId::Aws, "20240601");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cycle.date_yyyymmdd(), "20240531");
  EXPECT_EQ(r->cycle.hour_utc(), 22);
  const auto f7 = velmora_models::latest_available_run_at_forecast_hour(ModelId::Hrrr, SourceId::Aws, "20240601", 7);
  ASSERT_TRUE(f7);
  EXPECT_EQ(f7->cycle.hour_utc(), 20);
}

// Every case here fails before any probe, which the empty mirror log after the gfs and ecmwf calls
// confirms; unknown names are Value errors, while a source that cannot serve the model is a
// Runtime error.
TEST_F(QueriesTest, LatestRunFailuresNeedNoNetwork) {
  const auto gfs = latest_run_json("gfs", "20240601", std::nullopt, std::uint16_t{121});
  ASSERT_FALSE(gfs);
  EXPECT_EQ(gfs.error(), (QueryError{QueryError::Kind::Runtime,
                                     "no working source found for model 'gfs' while probing latest availability"}));
  const auto ecmwf = latest_run_json("ecmwf-open-data", "20240601", "aws", std::nullopt);
  ASSERT_FALSE(ecmwf);
  EXPECT_EQ(svc_->mirror().log_lines().size(), 0u);
  const auto bad = latest_run_json("banana", "20240601", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (QueryError{QueryError::Kind::Value, "unknown model 'banana'"}));
  const auto bad_source = latest_run_json("hrrr", "20240601", "ftp", std::nullopt);
  ASSERT_FALSE(bad_source);
  EXPECT_EQ(bad_source.error().kind, QueryError::Kind::Value);
}

// Cycle 4 has sfc on AWS and NOMADS but prs only on AWS, so AWS is the only source holding every
// product; the repeated "sfc" must not change that.
TEST_F(QueriesTest, ProductsMustAllComeFromOneSource) {
  publish("20240601", 4, 0, {SourceId::Aws, SourceId::Nomads});
  auto prs = velmora_test::hrrr_request(0, {}, std::nullopt, 4, "20240601");
  prs.request.product = "prs";
  svc_->publish(prs, {SourceId::Aws}, {'G'}, "1:0:d=x:TMP:surface:anl:\n");
  const auto r = velmora_models::latest_available_run_for_products_at_forecast_hour(
      ModelId::Hrrr, std::nullopt, "20240601", {"sfc", "prs", "sfc"}, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, SourceId::Aws);
}

// The arguments are model, date, cycle hour, forecast hour, product, source and variable patterns;
// giving one source yields a one-element array.
TEST_F(QueriesTest, ProbeSourcesJsonListsEveryCandidate) {
  publish("20240601", 12, 6, {SourceId::Aws});
  const auto r = probe_sources_json("hrrr", "20240601", 12, 6, std::nullopt, "aws", std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  // The forecast hour appears as two digits in the file name, so hour 6 becomes f06.
  const std::string base = svc_->mirror().base(0) + "/aws/hrrr.20240601/conus/hrrr.t12z.wrfsfcf06.grib2";
  EXPECT_EQ(*r, "[\n  {\n    \"source\": \"Aws\",\n    \"available\": true,\n    \"grib_url\": \"" + base +
                    "\",\n    \"idx_url\": \"" + base + ".idx\"\n  }\n]");
  const auto all =
      probe_sources_json("hrrr", "20240601", 12, 6, "sfc", std::nullopt, std::vector<std::string>{"TMP:surface"});
  ASSERT_TRUE(all);
  // Without a source every candidate is listed, including ones that are not available; a source
  // without an index reports idx_url as null.
  EXPECT_NE(all->find("\"source\": \"Azure\",\n    \"available\": false"), std::string::npos) << *all;
  EXPECT_NE(all->find("\"idx_url\": null"), std::string::npos);
  // June has thirty days, so 20240631 is refused even though it has the YYYYMMDD shape.
  const auto bad_date = probe_sources_json("hrrr", "20240631", 12, 6, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(bad_date.error(),
            (QueryError{QueryError::Kind::Value, "invalid cycle date '20240631', expected YYYYMMDD"}));
  const auto bad_hour = probe_sources_json("hrrr", "20240601", 12, 1000, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(bad_hour);
  EXPECT_EQ(bad_hour.error(), (QueryError{QueryError::Kind::Value, "invalid forecast hour 1000"}));
  // A model without a NOMADS source probed on NOMADS: no candidate, no request.
  svc_->mirror().clear_log();
  const auto none = probe_sources_json("ecmwf-open-data", "20240601", 0, 0, std::nullopt, "nomads", std::nullopt);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, "[]");
  EXPECT_TRUE(svc_->mirror().log_lines().empty());
  // The model is read before the date, the source before the date too.
  EXPECT_EQ(probe_sources_json("banana", "bad", 12, 6, std::nullopt, std::nullopt, std::nullopt).error(),
            (QueryError{QueryError::Kind::Value, "unknown model 'banana'"}));
  // The bad date is never reached because the unknown source is reported first.
  EXPECT_EQ(probe_sources_json("hrrr", "bad", 12, 6, std::nullopt, "ftp", std::nullopt).error(),
            (QueryError{QueryError::Kind::Value, "unknown source 'ftp'"}));
  // The aifs bound is its last forecast hour.
  EXPECT_EQ(probe_sources_json("aifs", "20240601", 0, 43849, std::nullopt, std::nullopt, std::nullopt).error(),
            (QueryError{QueryError::Kind::Value, "invalid forecast hour 43849"}));
}

// Hour 1 is never published, so the result lists exactly 0, 2 and 3 in ascending order.
TEST_F(QueriesTest, AvailableForecastHoursJson) {
  for (std::uint16_t fh : {0, 2, 3}) publish("20240601", 12, fh, {SourceId::Aws});
  const auto r = available_forecast_hours_json("hrrr", "20240601", 12, std::nullopt, "aws");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "[\n  0,\n  2,\n  3\n]");
  // A date of the wrong shape gives an empty list here rather than the Value error that
  // probe_sources_json returns.
  const auto none = available_forecast_hours_json("hrrr", "2024", 12, std::nullopt, "aws");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "[]");
  // Without a source hrrr lists NOMADS, so the hours are walked one by one through pacing.
  const auto serial = available_forecast_hours_json("hrrr", "20240601", 12, "sfc", std::nullopt);
  ASSERT_TRUE(serial);
  EXPECT_EQ(*serial, "[\n  0,\n  2,\n  3\n]");
}

// A product the model does not have is refused as the other queries refuse it, before any probe.
TEST_F(QueriesTest, AvailableForecastHoursRefuseAProductTheModelDoesNotHave) {
  // The log is cleared after publishing, so any request made by the refused queries would show up.
  publish("20240601", 12, 0, {SourceId::Aws});
  svc_->mirror().clear_log();
  struct Case {
    const char* model;
    const char* product;
    const char* source;
    const char* message;
  };
  for (const Case& c : {
           Case{"hrrr", "garbage", "aws",
                "unsupported product 'garbage' for model 'hrrr'; its products: sfc, prs, nat, subh"},
           Case{"hrrr", "", nullptr, "unsupported product '' for model 'hrrr'; its products: sfc, prs, nat, subh"},
           Case{"gfs", "banana", "aws",
                "unsupported product 'banana' for model 'gfs'; its products: pgrb2.0p25, pgrb2.0p50, pgrb2.1p00, "
                "pgrb2b.0p25, sflux"},
       }) {
    const auto refused =
        available_forecast_hours_json(c.model, "20240601", 12, c.product,
                                      c.source == nullptr ? std::nullopt : std::optional<std::string_view>(c.source));
    ASSERT_FALSE(refused) << c.product;
    EXPECT_EQ(refused.error(), (QueryError{QueryError::Kind::Value, c.message}));
  }
  // No probe was sent for any refused query, so product checks run before the network is used.
  EXPECT_TRUE(svc_->mirror().log_lines().empty());
  // A file of the model is still walked.
  const auto prs = available_forecast_hours_json("hrrr", "20240601", 12, "prs", "aws");
  ASSERT_TRUE(prs) << prs.error().message;
}

}  // namespace
