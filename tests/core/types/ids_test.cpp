// Model and source names, cycle checks and the core error texts they produce.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "velmora_core/ids.hpp"

namespace {

using velmora_core::CycleSpec;
using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_core::VelmoraErrorKind;

// One alias to try and the model it must parse to. The texts keep their surrounding whitespace and
// mixed case, so the trimming and case folding are checked too.
struct NameCase {
  const char* text;
  ModelId expected;
};

// Runs ParsesToModel once for each NameCase listed in the Aliases instantiation below.
class ModelAliasTest : public testing::TestWithParam<NameCase> {};

TEST_P(ModelAliasTest, ParsesToModel) {
  auto parsed = velmora_core::parse_model_id(GetParam().text);
  // The unqualified to_string is looked up in velmora_core through the error's type, so the
  // failure message shows the parser's own error text.
  ASSERT_TRUE(parsed.has_value()) << GetParam().text << ": " << to_string(parsed.error());
  EXPECT_EQ(*parsed, GetParam().expected) << GetParam().text;
}

// Whitespace is trimmed at both ends, including tabs, returns, newlines, no-break and ideographic
// spaces, and capitals are lowered. Separators are not interchangeable: "gefs-ensemble" and
// "aifs_single_v2" parse here, yet the reject table refuses "gefs_ensemble" and "aifs-single-v2".
INSTANTIATE_TEST_SUITE_P(
    Aliases, ModelAliasTest,
    testing::Values(NameCase{" GFS_0.25 ", ModelId::Gfs}, NameCase{"Hrrr-Alaska", ModelId::HrrrAk},
                    NameCase{"ECMWF", ModelId::EcmwfOpenData}, NameCase{"IFS", ModelId::EcmwfOpenData},
                    NameCase{"wrf", ModelId::WrfGdex}, NameCase{"gefs-ensemble", ModelId::Gefs},
                    NameCase{"aifs-single-1.1", ModelId::Aifs}, NameCase{"aifs_single_v2", ModelId::Aifs},
                    NameCase{"\t\nrrfs_prototype\r", ModelId::RrfsPublic},
                    NameCase{"\u00a0fire-weather\u3000", ModelId::RrfsFireWx},  // no-break and ideographic spaces
                    NameCase{"WRF_GDEX", ModelId::WrfGdex}, NameCase{"national_blend", ModelId::Nbm},
                    NameCase{"hybrid_ai_gefs", ModelId::Hgefs}, NameCase{"href_conus", ModelId::Href},
                    NameCase{"rtma2p5", ModelId::Rtma}, NameCase{"urma_2p5", ModelId::Urma},
                    NameCase{"hires-window", ModelId::Hiresw}, NameCase{"rrfs_ensemble", ModelId::Refs},
                    NameCase{"RRFSA", ModelId::RrfsA}, NameCase{"ai_gefs", ModelId::Aigefs},
                    NameCase{"ai-gfs", ModelId::Aigfs}, NameCase{"gdas-0p25", ModelId::Gdas}));

// A text that must be refused, and the exact error text expected for it.
struct RejectCase {
  const char* text;
  const char* message;
};

class ModelRejectTest : public testing::TestWithParam<RejectCase> {};

TEST_P(ModelRejectTest, FailsWithNormalisedText) {
  // Every refusal must carry the UnknownModel kind, and its message must quote the trimmed,
  // lowered text: " HRRRX " is reported as 'hrrrx', and both "" and "   " are reported as ''.
  auto parsed = velmora_core::parse_model_id(GetParam().text);
  ASSERT_FALSE(parsed.has_value()) << GetParam().text;
  EXPECT_EQ(parsed.error().kind(), VelmoraErrorKind::UnknownModel);
  EXPECT_EQ(to_string(parsed.error()), GetParam().message);
}

// "hrrr ak" fails because only the ends are trimmed and its inner space stays.
INSTANTIATE_TEST_SUITE_P(NearMisses, ModelRejectTest,
                         testing::Values(RejectCase{" HRRRX ", "unknown model 'hrrrx'"},
                                         RejectCase{"", "unknown model ''"}, RejectCase{"   ", "unknown model ''"},
                                         RejectCase{"gefs_ensemble", "unknown model 'gefs_ensemble'"},
                                         RejectCase{"aifs-single-v2", "unknown model 'aifs-single-v2'"},
                                         RejectCase{"aifs_single_1.1", "unknown model 'aifs_single_1.1'"},
                                         RejectCase{"hrrr ak", "unknown model 'hrrr ak'"},
                                         // Only ASCII capitals are lowered; other letters stay as they are.
                                         RejectCase{"\u00c9CMWF", "unknown model '\u00c9cmwf'"}));

// The two arrays are indexed by enum value. A new model must go into slugs and names at its
// enumerator's position, or every later index fails.
TEST(ModelIdentifiers, SlugsAndVariantNamesInByteOrder) {
  const char* slugs[] = {
      "hrrr",   "hrrr-ak",     "gfs",  "gdas",        "gefs", "aigfs", "aigefs", "hgefs", "ecmwf-open-data",
      "aifs",   "rap",         "nam",  "hiresw",      "href", "sref",  "rtma",   "urma",  "nbm",
      "rrfs-a", "rrfs-public", "refs", "rrfs-firewx", "wrf"};
  const char* names[] = {"Hrrr",          "HrrrAk", "Gfs",   "Gdas",       "Gefs",   "Aigfs",      "Aigefs", "Hgefs",
                         "EcmwfOpenData", "Aifs",   "Rap",   "Nam",        "Hiresw", "Href",       "Sref",   "Rtma",
                         "Urma",          "Nbm",    "RrfsA", "RrfsPublic", "Refs",   "RrfsFireWx", "WrfGdex"};
  // Requiring each entry's value to equal i pins kAllModels to declaration order, so it neither
  // skips nor repeats an enumerator.
  for (std::size_t i = 0; i < velmora_core::kModelCount; ++i) {
    ModelId model = velmora_core::kAllModels[i];
    EXPECT_EQ(static_cast<std::size_t>(model), i);
    EXPECT_EQ(velmora_core::slug(model), slugs[i]);
    EXPECT_EQ(velmora_core::variant_name(model), names[i]);
    EXPECT_EQ(velmora_core::to_string(model), slugs[i]);
    // Every slug parses back to its model, and every variant name reads back exactly.
    EXPECT_EQ(velmora_core::parse_model_id(slugs[i]).value(), model);
    EXPECT_EQ(velmora_core::model_from_variant_name(names[i]), model);
  }
  // Variant names are matched exactly, with no case folding and no aliases. "hrrr", "HRRR" and
  // "Wrf" are all refused, although "hrrr" parses through parse_model_id.
  EXPECT_FALSE(velmora_core::model_from_variant_name("hrrr").has_value());
  EXPECT_FALSE(velmora_core::model_from_variant_name("HRRR").has_value());
  EXPECT_FALSE(velmora_core::model_from_variant_name("Wrf").has_value());
}

// Sources follow the same scheme as models: index equals enum value, and the slug and variant name
// round-trip.
TEST(SourceIdentifiers, SlugsVariantNamesAndAliases) {
  const char* slugs[] = {"aws",  "nomads", "google",         "azure",         "ecmwf",
                         "ncei", "gdex",   "aifs-inference", "earth2-archive"};
  const char* names[] = {"Aws", "Nomads", "Google", "Azure", "Ecmwf", "Ncei", "Gdex", "AifsInference", "Earth2Archive"};
  for (std::size_t i = 0; i < velmora_core::kSourceCount; ++i) {
    SourceId source = velmora_core::kAllSources[i];
    EXPECT_EQ(static_cast<std::size_t>(source), i);
    EXPECT_EQ(velmora_core::slug(source), slugs[i]);
    EXPECT_EQ(velmora_core::variant_name(source), names[i]);
    EXPECT_EQ(velmora_core::parse_source_id(slugs[i]).value(), source);
    EXPECT_EQ(velmora_core::source_from_variant_name(names[i]), source);
    // Only indices 7 and 8, aifs-inference and earth2-archive, count as local archives. A source
    // added after them is expected to be local as well.
    EXPECT_EQ(velmora_core::is_local_archive(source), i >= 7);
  }
  // Beyond the slugs, the source parser accepts aliases, trimmed and case-folded like model names.
  // For example, " AIFSV2-Inference\t" becomes aifsv2-inference and maps to AifsInference.
  EXPECT_EQ(velmora_core::parse_source_id("Earth2").value(), SourceId::Earth2Archive);
  EXPECT_EQ(velmora_core::parse_source_id("Inferenced_AIFS").value(), SourceId::AifsInference);
  EXPECT_EQ(velmora_core::parse_source_id(" AIFSV2-Inference\t").value(), SourceId::AifsInference);
  EXPECT_EQ(velmora_core::parse_source_id("earth2archive").value(), SourceId::Earth2Archive);
  // "aifs" is refused here: it is a model slug, not a source alias. Every failure carries the
  // UnknownSource kind.
  for (const char* bad : {"s3", "earth-2", "aifs", "", " NOAA "}) {
    auto parsed = velmora_core::parse_source_id(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error().kind(), VelmoraErrorKind::UnknownSource);
  }
  // As with models, the message quotes the normalised text.
  EXPECT_EQ(to_string(velmora_core::parse_source_id(" NOAA ").error()), "unknown source 'noaa'");
}

// One date and hour to try, with the expected error text.
struct CycleCase {
  const char* date;
  unsigned hour;
  const char* error;  // nullptr when the cycle is valid
};

class CycleSpecTest : public testing::TestWithParam<CycleCase> {};

// The date is validated before the hour: the case "20241301" with hour 24 reports only the date.
TEST_P(CycleSpecTest, ChecksDateThenHour) {
  const auto& c = GetParam();
  // The hour goes through uint8_t, so 255 is the largest hour this table can try.
  auto cycle = CycleSpec::make(c.date, static_cast<std::uint8_t>(c.hour));
  if (c.error == nullptr) {
    ASSERT_TRUE(cycle.has_value()) << c.date << " " << to_string(cycle.error());
    EXPECT_EQ(cycle->date_yyyymmdd(), c.date);
    EXPECT_EQ(cycle->hour_utc(), c.hour);
  } else {
    ASSERT_FALSE(cycle.has_value()) << c.date;
    EXPECT_EQ(to_string(cycle.error()), c.error);
  }
}

// The leap-year rules are covered: 2024, 2000 and year 0000 (divisible by 400) accept 29 February,
// while 2023 and 1900 refuse it. The date must be exactly eight digits, with no sign, space or
// separator.
INSTANTIATE_TEST_SUITE_P(Edges, CycleSpecTest,
                         testing::Values(CycleCase{"20240229", 0, nullptr}, CycleCase{"20000229", 0, nullptr},
                                         CycleCase{"00000229", 0, nullptr}, CycleCase{"20240101", 23, nullptr},
                                         CycleCase{"99991231", 12, nullptr},
                                         CycleCase{"20230229", 0, "invalid cycle date '20230229', expected YYYYMMDD"},
                                         CycleCase{"19000229", 0, "invalid cycle date '19000229', expected YYYYMMDD"},
                                         CycleCase{"20241301", 0, "invalid cycle date '20241301', expected YYYYMMDD"},
                                         CycleCase{"20240100", 0, "invalid cycle date '20240100', expected YYYYMMDD"},
                                         CycleCase{"20240001", 0, "invalid cycle date '20240001', expected YYYYMMDD"},
                                         CycleCase{"20240431", 0, "invalid cycle date '20240431', expected YYYYMMDD"},
                                         CycleCase{"2024010", 0, "invalid cycle date '2024010', expected YYYYMMDD"},
                                         CycleCase{"2024-01-01", 0,
                                                   "invalid cycle date '2024-01-01', expected YYYYMMDD"},
                                         CycleCase{" 20240101", 0, "invalid cycle date ' 20240101', expected YYYYMMDD"},
                                         CycleCase{"2024010a", 0, "invalid cycle date '2024010a', expected YYYYMMDD"},
                                         CycleCase{"+2024010", 0, "invalid cycle date '+2024010', expected YYYYMMDD"},
                                         CycleCase{"", 0, "invalid cycle date '', expected YYYYMMDD"},
                                         // A date error wins over an hour error.
                                         CycleCase{"20241301", 24, "invalid cycle date '20241301', expected YYYYMMDD"},
                                         CycleCase{"20240101", 24, "invalid cycle hour 24, expected 0..23"},
                                         CycleCase{"20240101", 255, "invalid cycle hour 255, expected 0..23"}));

// Every month/day combination (00-13 / 00-32) of years around the century rules, checked
// against the standard library's proleptic Gregorian calendar.
TEST(CycleDates, AgreeWithTheCalendar) {
  // The years sit around the divisible-by-4, 100 and 400 rules, plus the extremes 0 and 9999.
  const int years[] = {0, 4, 100, 400, 1600, 1700, 1899, 1900, 1999, 2000, 2023, 2024, 2100, 2400, 9999};
  int checked = 0;
  for (int year : years) {
    for (unsigned month = 0; month <= 13; ++month) {
      for (unsigned day = 0; day <= 32; ++day) {
        char text[16];
        // Month and day run 00-13 and 00-32, which always print as two digits. Every text is
        // therefore eight digits long, and only calendar validity varies.
        std::snprintf(text, sizeof text, "%04d%02u%02u", year, month, day);
        // year_month_day::ok() is false for month 0 or 13, and for a day that is 0 or past the
        // month's end. For example, 1900-02-29 fails while 2000-02-29 passes.
        bool expected =
            std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)).ok();
        EXPECT_EQ(velmora_core::validate_cycle_date(text).has_value(), expected) << text;
        // The free validator and CycleSpec::make must agree on every date.
        EXPECT_EQ(CycleSpec::make(text, 0).has_value(), expected) << text;
        ++checked;
      }
    }
  }
  // 15 years × 14 months × 33 days = 6930 texts. This count proves that no loop was cut short.
  EXPECT_EQ(checked, 15 * 14 * 33);
}

TEST(CycleDates, ErrorCarriesTheTextAsGiven) {
  // The dashed form is refused, but the error keeps the caller's text unchanged.
  auto checked = velmora_core::validate_cycle_date("2024-1-1");
  ASSERT_FALSE(checked.has_value());
  // The payload is fetched by its type, and the assertion requires one of the InvalidCycleDate
  // kind to be present.
  const auto* payload = checked.error().get<velmora_core::velmora_error::InvalidCycleDate>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->text, "2024-1-1");
}

// Cycles compare by date first, so 12z on 1 January sorts before 00z on 2 January.
TEST(CycleSpecs, OrderByDateThenHour) {
  auto a = CycleSpec::make("20240101", 12).value();
  auto b = CycleSpec::make("20240102", 0).value();
  auto c = CycleSpec::make("20240102", 6).value();
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(a, CycleSpec::make("20240101", 12).value());
}

// Equality includes the product string: changing only product makes the requests unequal.
TEST(ModelRunRequests, CompareFieldByField) {
  velmora_core::ModelRunRequest a{ModelId::Hrrr, CycleSpec::make("20240101", 12).value(), 6, "sfc"};
  velmora_core::ModelRunRequest b = a;
  EXPECT_EQ(a, b);
  b.product = "prs";
  EXPECT_NE(a, b);
}

}  // namespace
