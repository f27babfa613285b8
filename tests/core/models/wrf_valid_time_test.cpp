// WRF valid times across day, month, year and leap-day ends. The table is shared with
// a pytest that checks every row against Python's datetime.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "velmora_models/urls.hpp"

namespace velmora_models {
namespace {

TEST(WrfValidTime, MatchesTheDatetimeTable) {
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/core/models/wrf_valid_times.tsv");
  ASSERT_TRUE(in) << "missing wrf_valid_times.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string date, valid_date;
    unsigned cycle_hour = 0, forecast_hour = 0, valid_hour = 0;
    ASSERT_TRUE(fields >> date >> cycle_hour >> forecast_hour >> valid_date >> valid_hour) << line;
    SCOPED_TRACE(line);
    auto valid = wrf_valid_time(date, static_cast<std::uint8_t>(cycle_hour), static_cast<std::uint16_t>(forecast_hour));
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->date_yyyymmdd, valid_date);
    EXPECT_EQ(valid->hour_utc, valid_hour);
    ++rows;
  }
  EXPECT_GE(rows, 30);
}

TEST(WrfValidTime, MalformedDateTextOnlyFailsWhenTheDayChanges) {
  EXPECT_FALSE(wrf_valid_time("2024-01-15", 0, 24));
  EXPECT_FALSE(wrf_valid_time("2024011", 23, 1));
  // Below 24 hours the cycle date is used as it stands.
  auto same_day = wrf_valid_time("2024-01-15", 0, 23);
  ASSERT_TRUE(same_day);
  EXPECT_EQ(same_day->date_yyyymmdd, "2024-01-15");
  EXPECT_EQ(same_day->hour_utc, 23);
}

TEST(WrfValidTime, YearPastTheFourDigitRangeStopsTheArithmetic) {
  // 31 December 9999 plus one day is year 10000, which no longer reads as a date
  // text of 8 digits; one more day cannot be computed.
  auto first = wrf_valid_time("99991231", 0, 24);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->date_yyyymmdd, "100000101");
  EXPECT_FALSE(wrf_valid_time("99991231", 0, 48));
}

}  // namespace
}  // namespace velmora_models
