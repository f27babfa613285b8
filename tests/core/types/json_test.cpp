// JSON forms: variant names on write, variant names only on read (slugs refused), cycles
// checked on read, and the archive ensemble selector's tagged forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmora_core/ensemble_json.hpp"
#include "velmora_core/ids_json.hpp"

namespace {

namespace json = velmora_core::json;
using velmora_core::CycleSpec;
using velmora_core::ModelId;
using velmora_core::ModelRunRequest;
using velmora_core::ResolvedUrl;
using velmora_core::SourceId;
using velmora_io::Earth2EnsembleSelector;
using velmora_io::Earth2EnsembleStat;

ModelRunRequest hrrr_request() {
  return ModelRunRequest{ModelId::Hrrr, CycleSpec::make("20240101", 12).value(), 6, "sfc"};
}

TEST(IdentifierJson, RunRequestUsesVariantNamesInDeclaredOrder) {
  EXPECT_EQ(json::to_pretty(hrrr_request()),
            "{\n"
            "  \"model\": \"Hrrr\",\n"
            "  \"cycle\": {\n"
            "    \"date_yyyymmdd\": \"20240101\",\n"
            "    \"hour_utc\": 12\n"
            "  },\n"
            "  \"forecast_hour\": 6,\n"
            "  \"product\": \"sfc\"\n"
            "}");
  ModelRunRequest wrf{ModelId::WrfGdex, CycleSpec::make("20240229", 0).value(), 0, "wrfout"};
  EXPECT_EQ(json::to_compact(wrf),
            "{\"model\":\"WrfGdex\",\"cycle\":{\"date_yyyymmdd\":\"20240229\",\"hour_utc\":0},"
            "\"forecast_hour\":0,\"product\":\"wrfout\"}");
}

TEST(IdentifierJson, RunRequestRoundTrips) {
  for (ModelId model : velmora_core::kAllModels) {
    ModelRunRequest request{model, CycleSpec::make("20231231", 23).value(), 65535, "prs"};
    auto back = json::read<ModelRunRequest>(json::to_pretty(request));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, request);
  }
}

struct ReadFailure {
  const char* text;
  const char* message;
};

class RunRequestReadFailures : public testing::TestWithParam<ReadFailure> {};

TEST_P(RunRequestReadFailures, Refused) {
  auto read = json::read<ModelRunRequest>(GetParam().text);
  ASSERT_FALSE(read.has_value()) << GetParam().text;
  EXPECT_EQ(read.error().to_string(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunRequestReadFailures,
    testing::Values(
        // A slug where the variant name belongs.
        ReadFailure{
            R"({"model": "hrrr", "cycle": {"date_yyyymmdd": "20240101", "hour_utc": 12}, "forecast_hour": 6, "product": "sfc"})",
            "unknown variant `hrrr`, expected one of `Hrrr`, `HrrrAk`, `Gfs`, `Gdas`, `Gefs`, `Aigfs`, "
            "`Aigefs`, `Hgefs`, `EcmwfOpenData`, `Aifs`, `Rap`, `Nam`, `Hiresw`, `Href`, `Sref`, `Rtma`, "
            "`Urma`, `Nbm`, `RrfsA`, `RrfsPublic`, `Refs`, `RrfsFireWx`, `WrfGdex` at line 1 column 16"},
        ReadFailure{
            R"({"model": "Wrf", "cycle": {"date_yyyymmdd": "20240101", "hour_utc": 12}, "forecast_hour": 6, "product": "sfc"})",
            "unknown variant `Wrf`, expected one of `Hrrr`, `HrrrAk`, `Gfs`, `Gdas`, `Gefs`, `Aigfs`, "
            "`Aigefs`, `Hgefs`, `EcmwfOpenData`, `Aifs`, `Rap`, `Nam`, `Hiresw`, `Href`, `Sref`, `Rtma`, "
            "`Urma`, `Nbm`, `RrfsA`, `RrfsPublic`, `Refs`, `RrfsFireWx`, `WrfGdex` at line 1 column 15"},
        // Cycles go through the checked constructor.
        ReadFailure{
            R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "20230229", "hour_utc": 0}, "forecast_hour": 6, "product": "sfc"})",
            "invalid cycle date '20230229', expected YYYYMMDD at line 1 column 70"},
        ReadFailure{
            R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "../../etc", "hour_utc": 0}, "forecast_hour": 6, "product": "sfc"})",
            "invalid cycle date '../../etc', expected YYYYMMDD at line 1 column 71"},
        ReadFailure{
            R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "20240101", "hour_utc": 24}, "forecast_hour": 6, "product": "sfc"})",
            "invalid cycle hour 24, expected 0..23 at line 1 column 71"},
        ReadFailure{
            R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "20240101", "hour_utc": 300}, "forecast_hour": 6, "product": "sfc"})",
            "cycle.hour_utc must be a whole number from 0 to 255, got 300"},
        ReadFailure{R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "20240101"}, "forecast_hour": 6, "product": "sfc"})",
                    "missing field `hour_utc` at line 1 column 55"},
        ReadFailure{R"({"model": "Gfs", "cycle": {"date_yyyymmdd": "20240101", "hour_utc": 0}, "product": "sfc"})",
                    "missing field `forecast_hour` at line 1 column 89"}));

TEST(IdentifierJson, SourcesAndResolvedUrls) {
  ResolvedUrl with_index{SourceId::Aws, "https://h/a.grib2", "https://h/a.grib2.idx"};
  ResolvedUrl without_index{SourceId::Earth2Archive, "file:///x.nc", std::nullopt};
  EXPECT_EQ(json::to_compact(with_index),
            "{\"source\":\"Aws\",\"grib_url\":\"https://h/a.grib2\",\"idx_url\":\"https://h/a.grib2.idx\"}");
  EXPECT_EQ(json::to_compact(without_index),
            "{\"source\":\"Earth2Archive\",\"grib_url\":\"file:///x.nc\",\"idx_url\":null}");
  EXPECT_EQ(json::read<ResolvedUrl>(json::to_compact(without_index)).value(), without_index);
  EXPECT_EQ(json::read<ResolvedUrl>(json::to_pretty(with_index)).value(), with_index);
  auto slug = json::read<ResolvedUrl>(R"({"source": "earth2-archive", "grib_url": "x", "idx_url": null})");
  ASSERT_FALSE(slug.has_value());
  EXPECT_EQ(slug.error().message,
            "unknown variant `earth2-archive`, expected one of `Aws`, `Nomads`, `Google`, `Azure`, `Ecmwf`, `Ncei`, "
            "`Gdex`, `AifsInference`, `Earth2Archive`");
}

TEST(IdentifierJson, CycleReadAlone) {
  auto cycle = json::read<CycleSpec>(R"({"hour_utc": 6, "date_yyyymmdd": "20000229"})");
  ASSERT_TRUE(cycle.has_value());
  EXPECT_EQ(cycle->date_yyyymmdd(), "20000229");
  EXPECT_EQ(cycle->hour_utc(), 6);
  EXPECT_FALSE(json::read<CycleSpec>(R"({"date_yyyymmdd": "19000229", "hour_utc": 6})").has_value());
  EXPECT_FALSE(json::read<CycleSpec>(R"({"date_yyyymmdd": 20240101, "hour_utc": 6})").has_value());
}

struct SelectorRead {
  const char* text;
  std::optional<Earth2EnsembleSelector> expected;
};

TEST(EnsembleSelectorJson, AcceptedForms) {
  const SelectorRead cases[] = {
      {"null", std::nullopt},
      {"\"deterministic\"", Earth2EnsembleSelector::deterministic()},
      {"{\"deterministic\": null}", Earth2EnsembleSelector::deterministic()},
      {"{\"member\": 12}", Earth2EnsembleSelector::member(12)},
      {"{\"member\": 0}", Earth2EnsembleSelector::member(0)},
      {"{\"member\": 65535}", Earth2EnsembleSelector::member(65535)},
      {" { \"statistic\" : \"p50\" } ", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P50)},
      {"{\"statistic\": {\"p50\": null}}", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P50)},
      {"{\"statistic\": \"std\"}", Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Std)},
  };
  for (const auto& c : cases) {
    json::Reader reader(c.text);
    std::optional<Earth2EnsembleSelector> out = Earth2EnsembleSelector::member(999);
    ASSERT_TRUE(velmora_io::read_cached_fetch_ensemble_selector(reader, out) && reader.finish())
        << c.text << ": " << reader.error().to_string();
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

TEST(EnsembleSelectorJson, RejectedForms) {
  const char* rejected[] = {
      "\"Mean\"",
      "\"member\"",
      "\"statistic\"",
      "\"Deterministic\"",
      "{\"statistic\": \"Mean\"}",
      "{\"member\": -1}",
      "{\"member\": 70000}",
      "{\"member\": 1.5}",
      "{\"member\": \"3\"}",
      "{\"member\": 1, \"statistic\": \"mean\"}",
      "{}",
      "{\"members\": 3}",
      "{\"deterministic\": 0}",
      "{\"statistic\": null}",
      "{\"member\": null}",
      "3",
      "[]",
      "true",
  };
  for (const char* text : rejected) {
    json::Reader reader(text);
    std::optional<Earth2EnsembleSelector> out;
    bool ok = velmora_io::read_cached_fetch_ensemble_selector(reader, out) && reader.finish();
    EXPECT_FALSE(ok) << text;
  }
  json::Reader reader("{\"member\": 1, \"statistic\": \"mean\"}");
  std::optional<Earth2EnsembleSelector> out;
  EXPECT_FALSE(velmora_io::read_cached_fetch_ensemble_selector(reader, out));
  EXPECT_EQ(reader.error().to_string(), "trailing comma at line 1 column 13");
  json::Reader unknown("\"Mean\"");
  EXPECT_FALSE(velmora_io::read_cached_fetch_ensemble_selector(unknown, out));
  EXPECT_EQ(unknown.error().to_string(),
            "unknown variant `Mean`, expected one of `deterministic`, `member`, `statistic` at line 1 column 6");
}

TEST(EnsembleSelectorJson, WrittenForms) {
  EXPECT_EQ(json::to_compact(Earth2EnsembleSelector::deterministic()), "\"deterministic\"");
  EXPECT_EQ(json::to_compact(Earth2EnsembleSelector::member(7)), "{\"member\":7}");
  EXPECT_EQ(json::to_compact(Earth2EnsembleSelector::statistic(Earth2EnsembleStat::P90)), "{\"statistic\":\"p90\"}");
  EXPECT_EQ(json::to_compact(std::optional<Earth2EnsembleSelector>()), "null");
  for (auto selector : {Earth2EnsembleSelector::deterministic(), Earth2EnsembleSelector::member(65535),
                        Earth2EnsembleSelector::statistic(Earth2EnsembleStat::Min)}) {
    auto back = json::read<Earth2EnsembleSelector>(json::to_pretty(selector));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, selector);
  }
}

}  // namespace
