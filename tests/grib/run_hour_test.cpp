// The run and hour of a message against the requested ones: reference time, forecast time in
// each fixed unit, and the end of a statistical window (template 4.8's own end date, else the
// start plus the length).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "velmora_io/run_hour.hpp"

namespace {

using kelvor::DateTime;

struct Case {
  const char* name;
  DateTime reference;
  std::uint8_t time_unit;
  std::uint32_t forecast_time;
  std::optional<DateTime> end_of_interval;
  std::optional<std::uint32_t> length_hours;
  bool at_requested;  // run 2026-06-15 18Z hour 3
  const char* held;   // the blocker's text when not at the requested run and hour
};

constexpr DateTime kRun{2026, 6, 15, 18, 0, 0};
constexpr DateTime kYesterday{2026, 6, 14, 18, 0, 0};
constexpr const char* kRequested = ", not the requested run 2026-06-15 18Z hour 3";

const Case kCases[] = {
    {"instant_hours", kRun, 1, 3, std::nullopt, std::nullopt, true, ""},
    {"instant_minutes", kRun, 0, 180, std::nullopt, std::nullopt, true, ""},
    {"instant_other_hour", kRun, 1, 2, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 2"},
    {"sub_hourly_step", kRun, 0, 135, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 2:15"},
    {"three_hour_unit", kRun, 10, 1, std::nullopt, std::nullopt, true, ""},
    {"window_ending_at_hour", kRun, 1, 2, DateTime{2026, 6, 15, 21, 0, 0}, 1, true, ""},
    {"window_from_zero", kRun, 1, 0, DateTime{2026, 6, 15, 21, 0, 0}, 3, true, ""},
    // The hour-2 file's windows start at 1 and 0 and end at 2, also for a requested hour 3 that
    // one of them starts at: an accumulation belongs to the end of its window.
    {"window_of_hour_two", kRun, 1, 1, DateTime{2026, 6, 15, 20, 0, 0}, 1, false, "run 2026-06-15 18Z hour 2"},
    {"window_starting_at_hour", kRun, 1, 3, DateTime{2026, 6, 15, 22, 0, 0}, 1, false, "run 2026-06-15 18Z hour 4"},
    {"window_without_end_date", kRun, 1, 2, std::nullopt, 1, true, ""},
    {"yesterdays_run", kYesterday, 1, 3, std::nullopt, std::nullopt, false, "run 2026-06-14 18Z hour 3"},
    {"yesterdays_window", kYesterday, 1, 2, DateTime{2026, 6, 14, 21, 0, 0}, 1, false, "run 2026-06-14 18Z hour 3"},
    {"unknown_unit", kRun, 4, 3, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour unknown"},
};

class RunHourTest : public ::testing::TestWithParam<Case> {};

TEST_P(RunHourTest, ComparesTheMessageWithTheRequestedRunAndHour) {
  const Case& c = GetParam();
  kelvor::Grib2Message m;
  m.reference_time = c.reference;
  m.product.time_unit = c.time_unit;
  m.product.forecast_time = c.forecast_time;
  m.product.end_of_interval = c.end_of_interval;
  if (c.length_hours) {
    m.product.template_number = 8;
    m.product.statistical_time_unit = 1;
    m.product.statistical_time_length = *c.length_hours;
  }
  const velmora_io::RunHour requested{kRun, 3};
  EXPECT_EQ(velmora_io::at_run_hour(m, requested), c.at_requested);
  if (!c.at_requested) {
    EXPECT_EQ(velmora_io::other_run_hour_text(velmora_io::message_time(m), requested),
              std::string("the file holds ") + c.held + kRequested);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunHourTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunHour, OfARequestIsItsCycleAndForecastHour) {
  auto cycle = velmora_core::CycleSpec::make("20260615", 18);
  ASSERT_TRUE(cycle);
  const velmora_core::ModelRunRequest request{velmora_core::ModelId::Hrrr, *cycle, 3, "sfc"};
  EXPECT_EQ(velmora_io::RunHour::of(request), (velmora_io::RunHour{kRun, 3}));
}

TEST(RunHour, SplitKeepsFileOrderOnEachSide) {
  std::vector<kelvor::Grib2Message> messages(4);
  const std::uint32_t times[] = {2, 3, 2, 3};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    messages[i].reference_time = kRun;
    messages[i].product.time_unit = 1;
    messages[i].product.forecast_time = times[i];
    messages[i].product.parameter_number = static_cast<std::uint8_t>(i);
  }
  const auto split = velmora_io::split_by_run_hour(messages, {kRun, 3});
  ASSERT_EQ(split.at_request.size(), 2u);
  ASSERT_EQ(split.others.size(), 2u);
  EXPECT_EQ(split.at_request[0].product.parameter_number, 1);
  EXPECT_EQ(split.at_request[1].product.parameter_number, 3);
  EXPECT_EQ(split.others[0].product.parameter_number, 0);
  EXPECT_EQ(split.others[1].product.parameter_number, 2);
}

}  // namespace
