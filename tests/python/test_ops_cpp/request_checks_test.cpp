// The checks every request applies before anything is made or fetched: folder members that no
// path can be, the run date, the cycle hour, the canvas size, and forecast hours that the named
// run never publishes (archives unchecked).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "messages.hpp"
#include "request_checks.hpp"

namespace {

using velmora_core::ModelId;
using velmora_core::SourceId;
using velmora_python::check_canvas_size;
using velmora_python::check_cycle_hour;
using velmora_python::check_folder_member;
using velmora_python::check_request_date;
using velmora_python::ExceptionClass;
using velmora_python::OpsMessage;
using velmora_python::unpublished_request_hour;

TEST(FolderMembers, EmptyOrNulTextsAreValueErrorsNamingTheMember) {
  EXPECT_TRUE(check_folder_member("out_dir", std::nullopt));
  EXPECT_TRUE(check_folder_member("out_dir", std::string("maps")));
  EXPECT_TRUE(check_folder_member("cache_dir", std::string(" ")));  // a blank is a folder name
  const auto empty = check_folder_member("out_dir", std::string());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().exception, ExceptionClass::ValueError);
  EXPECT_EQ(empty.error().message, "out_dir must not be empty");
  EXPECT_EQ(empty.error().id, OpsMessage::MemberEmpty);
  // No fixed wording for a NUL: the message is known by its id, and names the member first.
  const auto nul = check_folder_member("cache_dir", std::string("/tmp/c\0x", 8));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().exception, ExceptionClass::ValueError);
  EXPECT_EQ(nul.error().id, OpsMessage::MemberHasNul);
  EXPECT_EQ(nul.error().message.rfind("cache_dir ", 0), 0u);
}

TEST(RequestDates, MissingOrNoDayOfTheCalendarIsAValueError) {
  EXPECT_TRUE(check_request_date(std::string("20260615"), "render-maps"));
  EXPECT_TRUE(check_request_date(std::string("20240229"), "render-maps"));  // a leap day
  const auto missing = check_request_date(std::nullopt, "prepare-model-data");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().exception, ExceptionClass::ValueError);
  EXPECT_EQ(missing.error().message, "prepare-model-data request requires date_yyyymmdd");
  // Date and hour run together, separators, blanks, short, a day that does not exist.
  for (const char* bad : {"2026061518", "2026-06-15", " 20260615", "2026061", "20260230", "20230229", "", "2026O615"}) {
    const auto refused = check_request_date(std::string(bad), "render-maps");
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().exception, ExceptionClass::ValueError) << bad;
    EXPECT_EQ(refused.error().id, OpsMessage::InvalidDate) << bad;
    EXPECT_EQ(refused.error().message, "invalid date '" + std::string(bad) + "': expected YYYYMMDD");
  }
}

TEST(CycleHours, AboveTwentyThreeIsAValueErrorInTheCycleConstructorsWords) {
  EXPECT_TRUE(check_cycle_hour(std::nullopt));
  EXPECT_TRUE(check_cycle_hour(0));
  EXPECT_TRUE(check_cycle_hour(23));
  for (const int hour : {24, 30, 255}) {
    const auto refused = check_cycle_hour(static_cast<std::uint8_t>(hour));
    ASSERT_FALSE(refused) << hour;
    EXPECT_EQ(refused.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(refused.error().message, "invalid cycle hour " + std::to_string(hour) + ", expected 0..23");
  }
}

TEST(CanvasSizes, ASideOfZeroOrOverThePixelLimitIsAValueError) {
  const std::string limit = ": each side must be at least 1 pixel and the rendered canvas at most 400000000 pixels";
  EXPECT_TRUE(check_canvas_size(1400, 1100, 1));
  EXPECT_TRUE(check_canvas_size(20000, 20000, 1));  // exactly the limit
  const struct {
    std::uint32_t width, height, factor;
    std::string message;
  } refused[] = {
      {0, 1100, 1, "invalid canvas size 0x1100 at supersample factor 1" + limit},
      {1400, 0, 2, "invalid canvas size 1400x0 at supersample factor 2" + limit},
      {20001, 20000, 1, "invalid canvas size 20001x20000 at supersample factor 1" + limit},
      {10001, 10000, 2, "invalid canvas size 10001x10000 at supersample factor 2" + limit},
      {4294967295u, 4294967295u, 1, "invalid canvas size 4294967295x4294967295 at supersample factor 1" + limit},
  };
  for (const auto& c : refused) {
    const auto checked = check_canvas_size(c.width, c.height, c.factor);
    ASSERT_FALSE(checked) << c.message;
    EXPECT_EQ(checked.error().exception, ExceptionClass::ValueError);
    EXPECT_EQ(checked.error().message, c.message);
  }
}

TEST(PublishedHours, CheckedForCatalogueRunsOnly) {
  EXPECT_EQ(unpublished_request_hour(ModelId::Hrrr, SourceId::Nomads, 12, 60),
            "forecast hour 60 is not published for hrrr 12z runs (0-48)");
  EXPECT_EQ(unpublished_request_hour(ModelId::Hrrr, std::nullopt, 1, 19),
            "forecast hour 19 is not published for hrrr 01z runs (0-18)");
  EXPECT_FALSE(unpublished_request_hour(ModelId::Hrrr, SourceId::Aws, 12, 48));
  // A cycle that is no hour of the day is the cycle check's to refuse.
  EXPECT_FALSE(unpublished_request_hour(ModelId::Hrrr, SourceId::Nomads, 30, 60));
  // Archives hold what they hold: the local forecast archives and the WRF archive (named by
  // valid time) are not held to the catalogue's hours.
  EXPECT_FALSE(unpublished_request_hour(ModelId::Aifs, SourceId::Earth2Archive, 0, 3));
  EXPECT_FALSE(unpublished_request_hour(ModelId::Aifs, SourceId::AifsInference, 0, 3));
  EXPECT_EQ(unpublished_request_hour(ModelId::Aifs, SourceId::Ecmwf, 0, 3),
            "forecast hour 3 is not published for aifs 00z runs (0-43848 every 6)");
  EXPECT_FALSE(unpublished_request_hour(ModelId::WrfGdex, SourceId::Gdex, 0, 30));
}

}  // namespace
