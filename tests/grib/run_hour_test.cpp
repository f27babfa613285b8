// The run and hour of a message against the requested ones: reference time, forecast time in
// each fixed unit, and the end of a statistical window (template 4.8's own end date, else the
// start plus the length).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
    {"second_unit", kRun, 13, 10800, std::nullopt, std::nullopt, true, ""},
    {"seconds_between_minutes", kRun, 13, 10830, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 3:00:30"},
    {"quarter_hour_unit", kRun, 14, 12, std::nullopt, std::nullopt, true, ""},
    {"half_hour_unit", kRun, 15, 6, std::nullopt, std::nullopt, true, ""},
    {"quarter_hours_off_the_hour", kRun, 14, 13, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 3:15"},
    {"six_hour_unit", kRun, 11, 1, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 6"},
    {"twelve_hour_unit", kRun, 12, 0, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 0"},
    {"day_unit_analysis", kRun, 2, 0, std::nullopt, std::nullopt, false, "run 2026-06-15 18Z hour 0"},
    {"window_ending_at_hour", kRun, 1, 2, DateTime{2026, 6, 15, 21, 0, 0}, 1, true, ""},
    {"window_from_zero", kRun, 1, 0, DateTime{2026, 6, 15, 21, 0, 0}, 3, true, ""},
    // The hour-2 file's windows start at 1 and 0 and end at 2, also for a requested hour 3 that
    // one of them starts at: an accumulation belongs to the end of its window.
    {"window_of_hour_two", kRun, 1, 1, DateTime{2026, 6, 15, 20, 0, 0}, 1, false, "run 2026-06-15 18Z hour 2"},
    {"window_starting_at_hour", kRun, 1, 3, DateTime{2026, 6, 15, 22, 0, 0}, 1, false, "run 2026-06-15 18Z hour 4"},
    {"window_without_end_date", kRun, 1, 2, std::nullopt, 1, true, ""},
    {"yesterdays_run", kYesterday, 1, 3, std::nullopt, std::nullopt, false, "run 2026-06-14 18Z hour 3"},
    {"yesterdays_window", kYesterday, 1, 2, DateTime{2026, 6, 14, 21, 0, 0}, 1, false, "run 2026-06-14 18Z hour 3"},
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

// Every unit of code table 4.4: the fixed ones read into seconds, the others named.
TEST(TimeUnits, EveryUnitOfCodeTable44) {
  const std::optional<std::int64_t> seconds[] = {
      60,           3600,         86400,        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, 10800,        21600,        43200,        1,
      900,          1800};
  for (unsigned unit = 0; unit < 256; ++unit) {
    const auto expected = unit < std::size(seconds) ? seconds[unit] : std::nullopt;
    EXPECT_EQ(velmora_io::seconds_per_time_unit(static_cast<std::uint8_t>(unit)), expected) << unit;
  }
  EXPECT_EQ(velmora_io::unread_time_unit_text(5), "time unit 5 of code table 4.4 is not read");
}

// Forecast times and window lengths each in their own unit; a window without a unit of its own
// is in the forecast time's.
TEST(TimeUnits, ForecastTimesAndWindowsInAnyFixedUnit) {
  struct Row {
    std::uint8_t time_unit;
    std::uint32_t forecast_time;
    std::optional<std::uint8_t> window_unit;
    std::optional<std::uint32_t> window_length;
    std::optional<std::int64_t> forecast_seconds, window_seconds;  // nothing: `unread` is named
    std::uint8_t unread;
  };
  const Row rows[] = {
      {1, 5, 1, 1, 18000, 3600, 0},
      {0, 300, 0, 60, 18000, 3600, 0},        // "300-360 min acc fcst"
      {13, 18000, 13, 3600, 18000, 3600, 0},  // seconds
      {14, 20, 14, 4, 18000, 3600, 0},        // quarter hours
      {15, 10, 15, 2, 18000, 3600, 0},        // half hours
      {14, 20, 0, 60, 18000, 3600, 0},        // forecast time and window in units of their own
      {2, 0, 11, 1, 0, 21600, 0},             // days, 6 hours
      {12, 0, 10, 2, 0, 21600, 0},            // 12 hours, 3 hours
      {0, 300, std::nullopt, 60, 18000, 3600, 0},
      {1, 6, std::nullopt, std::nullopt, 21600, std::nullopt, 0},
      {5, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5},  // decade
      {1, 5, 3, 1, std::nullopt, std::nullopt, 3},                        // a window in months
      {255, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 255},
  };
  for (const Row& r : rows) {
    kelvor::ProductDefinition p;
    p.time_unit = r.time_unit;
    p.forecast_time = r.forecast_time;
    p.statistical_time_unit = r.window_unit;
    p.statistical_time_length = r.window_length;
    const auto times = velmora_io::read_product_times(p);
    SCOPED_TRACE(testing::Message() << unsigned{r.time_unit} << " " << r.forecast_time);
    if (!r.forecast_seconds) {
      ASSERT_FALSE(times);
      EXPECT_EQ(times.error(), r.unread);
      kelvor::Grib2Message m;
      m.reference_time = kRun;
      m.product = p;
      EXPECT_FALSE(velmora_io::at_run_hour(m, {kRun, 6}));
      EXPECT_EQ(velmora_io::other_run_hour_text(velmora_io::message_time(m), {kRun, 6}),
                "time unit " + std::to_string(unsigned{r.unread}) + " of code table 4.4 is not read");
      continue;
    }
    ASSERT_TRUE(times);
    EXPECT_EQ(times->forecast_seconds, *r.forecast_seconds);
    EXPECT_EQ(times->window_seconds, r.window_seconds);
  }
  EXPECT_EQ(velmora_io::whole_hours(21600), 6u);
  EXPECT_EQ(velmora_io::whole_hours(21660), std::nullopt);
  EXPECT_EQ(velmora_io::whole_hours(-3600), std::nullopt);
  EXPECT_EQ(velmora_io::whole_hours(std::int64_t{0x100000000} * 3600), std::nullopt);
}

// A statistically processed message with a unit of no fixed length: the end of its interval
// dates it, and the time in a fixed unit gives the other; where both units have no fixed length,
// or no end is given, the first unit is named.
TEST(TimeUnits, UnitsOfNoFixedLengthDatedByTheEndOfTheInterval) {
  struct Row {
    const char* name;
    std::uint8_t time_unit;
    std::uint32_t forecast_time;
    std::uint8_t window_unit;
    std::uint32_t window_length;
    std::optional<DateTime> end;
    std::optional<std::int64_t> forecast_seconds, window_seconds;  // nothing: `unread` is named
    std::uint8_t unread;
  };
  const DateTime at_21z{2026, 6, 15, 21, 0, 0};
  const Row rows[] = {
      {"window in months", 1, 2, 3, 1, at_21z, 7200, 3600, 0},
      {"window in years", 1, 0, 4, 3, at_21z, 0, 10800, 0},
      {"forecast time in months", 3, 5, 1, 1, at_21z, 7200, 3600, 0},
      {"forecast time in centuries, window in minutes", 7, 0, 0, 15, at_21z, 9900, 900, 0},
      {"both in decades", 5, 2, 5, 1, at_21z, std::nullopt, std::nullopt, 5},
      {"window in months without its end", 1, 2, 3, 1, std::nullopt, std::nullopt, std::nullopt, 3},
      {"an end before the start of the window", 1, 4, 3, 1, at_21z, std::nullopt, std::nullopt, 3},
      {"fixed units keep their own times", 1, 2, 1, 1, DateTime{2026, 6, 15, 22, 0, 0}, 7200, 3600, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kelvor::Grib2Message m;
    m.reference_time = kRun;
    m.product.template_number = 8;
    m.product.time_unit = r.time_unit;
    m.product.forecast_time = r.forecast_time;
    m.product.statistical_time_unit = r.window_unit;
    m.product.statistical_time_length = r.window_length;
    m.product.end_of_interval = r.end;
    const auto times = velmora_io::read_message_times(m);
    if (!r.forecast_seconds) {
      ASSERT_FALSE(times);
      EXPECT_EQ(times.error(), r.unread);
    } else {
      ASSERT_TRUE(times);
      EXPECT_EQ(times->forecast_seconds, *r.forecast_seconds);
      EXPECT_EQ(times->window_seconds, r.window_seconds);
    }
    // The end of the interval gives the hour whatever the units; without it nothing does.
    const velmora_io::RunHour requested{kRun, 3};
    EXPECT_EQ(velmora_io::at_run_hour(m, requested), r.end == at_21z);
    if (!r.end) {
      EXPECT_EQ(velmora_io::other_run_hour_text(velmora_io::message_time(m), requested),
                "time unit 3 of code table 4.4 is not read");
    }
  }
}

// What a family's messages hold instead, judged on their times.
TEST(RunHour, WindowsHeldInstead) {
  struct Msg {
    std::uint32_t forecast_minutes;
    std::optional<std::uint32_t> window_minutes;
    std::uint8_t window_unit = 0;
    DateTime reference = kRun;
  };
  struct Row {
    const char* name;
    std::vector<Msg> messages;
    std::optional<std::string> text;  // requested: run 2026-06-15 18Z hour 3
  };
  const Row rows[] = {
      {"sub-hourly windows", {{120, 15}, {135, 15}, {150, 15}, {165, 15}}, "the file holds 15-minute windows"},
      {"a window ending at another hour", {{0, 180}, {60, 60}}, "the file holds a 1-hour window ending at hour 2"},
      {"one quarter-hour window", {{165, 15}}, "the file holds a 15-minute window ending at hour 3"},
      {"two kinds",
       {{60, 60}, {165, 15}, {150, 15}},
       "the file holds a 1-hour window ending at hour 2 and 15-minute windows"},
      {"whole-hour windows at the hour", {{0, 180}, {120, 60}}, std::nullopt},
      {"messages without a window", {{120, std::nullopt}, {180, std::nullopt}}, std::nullopt},
      {"another run", {{60, 60, 0, kYesterday}}, std::nullopt},
      {"a window in decades", {{0, 180}, {0, 1, 5}}, "time unit 5 of code table 4.4 is not read"},
      {"nothing", {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<kelvor::Grib2Message> messages;
    for (const Msg& g : r.messages) {
      kelvor::Grib2Message m;
      m.reference_time = g.reference;
      m.product.time_unit = 0;
      m.product.forecast_time = g.forecast_minutes;
      if (g.window_minutes) {
        m.product.template_number = 8;
        m.product.statistical_time_unit = g.window_unit;
        m.product.statistical_time_length = *g.window_minutes;
      }
      messages.push_back(m);
    }
    std::vector<const kelvor::Grib2Message*> family;
    for (const auto& m : messages) family.push_back(&m);
    EXPECT_EQ(velmora_io::windows_held_text(family, {kRun, 3}), r.text);
  }
}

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

// A family held only at another time is named by its own message's time, not by the first other
// message of the file; a family the requested hour has (whatever failed in its selection) is not.
TEST(RunHour, HeldElsewhereNamesTheFamilysTime) {
  std::vector<kelvor::Grib2Message> messages(3);
  const std::uint32_t times[] = {5, 0, 2};
  const std::uint8_t numbers[] = {7, 1, 9};
  for (std::size_t i = 0; i < messages.size(); ++i) {
    messages[i].reference_time = kRun;
    messages[i].product.time_unit = 1;
    messages[i].product.forecast_time = times[i];
    messages[i].product.parameter_number = numbers[i];
  }
  const auto family = [](std::uint8_t number) {
    return [number](const kelvor::Grib2Message& m) { return m.product.parameter_number == number; };
  };
  const velmora_io::RunHour requested{kRun, 2};
  const auto split = velmora_io::split_by_run_hour(messages, requested);
  EXPECT_EQ(velmora_io::held_elsewhere_text(split, requested, family(1)),
            std::optional<std::string>("the file holds run 2026-06-15 18Z hour 0, not the requested run "
                                       "2026-06-15 18Z hour 2"));
  EXPECT_EQ(velmora_io::held_elsewhere_text(split, requested, family(9)), std::nullopt);  // at the hour
  EXPECT_EQ(velmora_io::held_elsewhere_text(split, requested, family(4)), std::nullopt);  // nowhere
}

}  // namespace
