// Message selection of the hourly loaders on hand-made GRIB2 messages (simple packing, one byte
// per value, so each message's values are its data bytes): which messages become records, their
// windows, first-of-window and last-wins rules, north-up rows, and the per-family texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_products/windowed/hour_loads.hpp"

namespace {

using namespace velmora_products::windowed;

// Time-unit codes from GRIB2 code table 4.4, where 1 is the hour and 0 is the minute; they are
// used both as the statistical unit of a window and as the unit of the forecast time.
constexpr std::uint8_t kHour = 1;
constexpr std::uint8_t kMinute = 0;

// One hand-made message as the tests describe it; the defaults are discipline 0, category 0,
// number 0, level type 1 (the surface), no statistical range, hourly unit, four values, scanning
// mode 0 and data template 0 (simple packing).
struct Msg {
  std::uint8_t discipline = 0, category = 0, number = 0;
  std::uint8_t level_type = 1;
  double level = 0;
  std::optional<std::uint32_t> length;  // statistical range length; absent: no statistical process
  std::uint8_t unit = kHour;
  std::vector<std::uint8_t> values = {1, 2, 3, 4};
  std::uint8_t scanning = 0;
  std::uint16_t packing = 0;
};

// Builds a 2 by 2 grid of four points at 8 bits per value, so each data byte comes back as one
// grid value.
kelvor::Grib2Message make(const Msg& m) {
  kelvor::Grib2Message out;
  out.discipline = m.discipline;
  out.grid.nx = 2;
  out.grid.ny = 2;
  out.grid.num_data_points = 4;
  out.grid.scanning_mode = m.scanning;
  out.product.parameter_category = m.category;
  out.product.parameter_number = m.number;
  out.product.level_type = m.level_type;
  out.product.level_value = m.level;
  // The forecast time is in hours by default; only the branch without a range overwrites it with
  // the message's unit.
  out.product.time_unit = kHour;
  // With a range length the message uses product template 8 and statistical process 1 for every
  // family, wind and helicity included, and `unit` becomes the unit of the range; without one,
  // `unit` becomes the forecast-time unit instead.
  if (m.length) {
    out.product.template_number = 8;
    out.product.statistical_process = 1;
    out.product.statistical_time_unit = m.unit;
    out.product.statistical_time_length = *m.length;
  } else {
    out.product.time_unit = m.unit;
  }
  out.data_rep.template_number = m.packing;
  out.data_rep.bits_per_value = 8;
  out.data_rep.num_packed_values = 4;
  out.data = m.values;
  return out;
}

// Widens the message bytes to doubles, giving the grid values a record is expected to hold.
std::vector<double> d(std::vector<std::uint8_t> v) { return {v.begin(), v.end()}; }

// Category 1, number 8 in discipline 0 is total precipitation, set on the surface (level type 1);
// `length` chooses the accumulation window or, when empty, no window at all.
Msg apcp(std::optional<std::uint32_t> length, std::vector<std::uint8_t> values = {1, 2, 3, 4}) {
  Msg m;
  m.category = 1;
  m.number = 8;
  m.level_type = 1;
  m.length = length;
  m.values = std::move(values);
  return m;
}

// Window lengths arrive as 6, 1, 1, 6, and the records come out sorted by window hours (1, then
// 6). Each window keeps its first message: window 1 holds the ones, not the nines, and window 6
// holds the sixes, not the sevens.
TEST(WindowedDecode, ApcpRecordsPerWindowFirstWins) {
  const std::vector<kelvor::Grib2Message> msgs = {make(apcp(6, {6, 6, 6, 6})), make(apcp(1, {1, 1, 1, 1})),
                                                  make(apcp(1, {9, 9, 9, 9})), make(apcp(6, {7, 7, 7, 7}))};
  const auto out = decode_apcp_messages(msgs, 6);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->window_records.size(), 2u);
  EXPECT_EQ(out->window_records[0], (WindowedFieldRecord{1, d({1, 1, 1, 1})}));
  EXPECT_EQ(out->window_records[1], (WindowedFieldRecord{6, d({6, 6, 6, 6})}));
}

// Only an accumulation with no window at all stands for the run so far (the hour loaded); a
// window shorter than an hour that ends at the hour is no run total and fills no slot.
TEST(WindowedDecode, ApcpWithoutAWindowStandsForTheHourLoaded) {
  // Windows of 15 and 30 minutes, which are not whole hours.
  Msg quarter = apcp(15, {5, 5, 5, 5});
  quarter.unit = kMinute;
  Msg half = apcp(30, {6, 6, 6, 6});
  half.unit = kMinute;
  const struct {
    const char* name;
    std::vector<Msg> messages;
    std::vector<WindowedFieldRecord> records;  // none: the family's missing text
  } cases[] = {
      {"no statistical range", {apcp(std::nullopt)}, {{4, d({1, 2, 3, 4})}}},
      {"range of 15 minutes", {quarter}, {}},
      {"range of 30 minutes", {half}, {}},
      {"15 and 30 minutes before the run total",
       {quarter, half, apcp(std::nullopt, {8, 8, 8, 8})},
       {{4, d({8, 8, 8, 8})}}},
      {"15 minutes beside an hour", {quarter, apcp(1, {9, 9, 9, 9})}, {{1, d({9, 9, 9, 9})}}},
  };
  // Each case decodes at hour 4, so a message without a range shows up as a record of window 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<kelvor::Grib2Message> msgs;
    for (const Msg& m : c.messages) msgs.push_back(make(m));
    const auto out = decode_apcp_messages(msgs, 4);
    // An empty expectation means the loader must fail with the precipitation family's missing
    // text, not return an empty record list.
    if (c.records.empty()) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), "no APCP surface accumulation fields were found in subset");
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->window_records, c.records);
  }
}

// With rows scanning northward the first stored row is the southern one. For the 2 by 2 grid, rows
// [1,2],[3,4] are swapped to [3,4],[1,2], putting the northern row first.
TEST(WindowedDecode, RowsRunningNorthwardAreTurnedNorthUp) {
  Msg m = apcp(1, {1, 2, 3, 4});
  m.scanning = kelvor::kScanJPositive;
  const std::vector<kelvor::Grib2Message> msgs = {make(m)};
  const auto out = decode_apcp_messages(msgs, 1);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->window_records[0].grid_values, d({3, 4, 1, 2}));
}

// Category 2, number 1 is wind speed, placed at a height above ground (level type 103) of 10 m by
// default.
Msg wind(std::optional<std::uint32_t> length, double level = 10.0, std::uint8_t unit = kHour) {
  Msg m;
  m.category = 2;
  m.number = 1;
  m.level_type = 103;
  m.level = level;
  m.length = length;
  m.unit = unit;
  return m;
}

// Category 7 in discipline 0 holds the stability indices; the parameter number, level type and
// level are given by each caller, with 5000 as the default level.
Msg uh(std::uint8_t number, std::uint8_t type, std::optional<std::uint32_t> length, double level = 5000.0) {
  Msg m;
  m.discipline = 0;
  m.category = 7;
  m.number = number;
  m.level_type = type;
  m.level = level;
  m.length = length;
  return m;
}

// An instantaneous field (no range) at a height above ground, 2 m by default. Category 0, number 0
// is temperature, 0/6 is dewpoint and 1/1 is relative humidity.
Msg snap(std::uint8_t category, std::uint8_t number, std::vector<std::uint8_t> values, double level = 2.0) {
  Msg m;
  m.category = category;
  m.number = number;
  m.level_type = 103;
  m.level = level;
  m.values = std::move(values);
  return m;
}

// A named case, the messages to decode, and the exact error text the loader must return.
struct FailureCase {
  std::string name;
  std::vector<Msg> messages;
  std::string text;
};

// A message in another discipline, or a wind message only, counts as no precipitation just like an
// empty list.
TEST(WindowedDecode, FamilyTextsWhenNothingQualifies) {
  Msg other_discipline = apcp(1);
  other_discipline.discipline = 2;
  Msg no_data_template = apcp(1);
  no_data_template.packing = 999;
  const std::vector<std::pair<std::string, std::vector<Msg>>> apcp_cases = {
      {"no message", {}}, {"other discipline", {other_discipline}}, {"wind only", {wind(1)}}};
  for (const auto& [name, msgs] : apcp_cases) {
    SCOPED_TRACE(name);
    std::vector<kelvor::Grib2Message> made;
    for (const auto& m : msgs) made.push_back(make(m));
    const auto out = decode_apcp_messages(made, 3);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "no APCP surface accumulation fields were found in subset");
  }
  // Data template 999 cannot be unpacked. That message yields an error naming the unsupported
  // template, not the missing-fields text.
  const std::vector<kelvor::Grib2Message> bad = {make(no_data_template)};
  const auto unpack = decode_apcp_messages(bad, 3);
  ASSERT_FALSE(unpack.has_value());
  EXPECT_NE(unpack.error().find("Unsupported"), std::string::npos) << unpack.error();

  // A 15-minute window, an instantaneous wind and an 80 m wind are all passed over, leaving the
  // wind family's missing text.
  const std::vector<FailureCase> wind_cases = {
      {"a window of 15 minutes is skipped",
       {wind(15, 10.0, kMinute)},
       "no native 10 m wind max fields were found in subset"},
      {"an instantaneous wind is skipped", {wind(std::nullopt)}, "no native 10 m wind max fields were found in subset"},
      {"80 m is not 10 m", {wind(1, 80.0)}, "no native 10 m wind max fields were found in subset"},
  };
  for (const auto& c : wind_cases) {
    SCOPED_TRACE(c.name);
    std::vector<kelvor::Grib2Message> made;
    for (const auto& m : c.messages) made.push_back(make(m));
    const auto out = decode_wind10m_messages(made, 3);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.text);
  }

  // A helicity message at the wrong level is skipped, giving the missing text. One without a range
  // length, or with a length of 70000 hours that does not fit the 16-bit window hours, makes the
  // loader fail with the metadata text instead.
  const std::vector<FailureCase> uh_cases = {
      {"no helicity", {apcp(1)}, "no native 2-5 km UH max fields were found in subset"},
      {"3 km is not the 2-5 km layer",
       {uh(199, 103, 1, 3000.0)},
       "no native 2-5 km UH max fields were found in subset"},
      {"no range length", {uh(199, 103, std::nullopt)}, "native UH message missing hourly max-window metadata"},
      {"range above 65535 h", {uh(15, 103, 70000)}, "native UH message missing hourly max-window metadata"},
  };
  for (const auto& c : uh_cases) {
    SCOPED_TRACE(c.name);
    std::vector<kelvor::Grib2Message> made;
    for (const auto& m : c.messages) made.push_back(make(m));
    const auto out = decode_uh25_messages(made, 3);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.text);
  }

  // A temperature at 10 m does not fill the 2 m snapshot, so nothing qualifies.
  const std::vector<kelvor::Grib2Message> no_snapshot = {make(snap(0, 0, {1, 1, 1, 1}, 10.0))};
  const auto s = decode_surface_snapshot_messages(no_snapshot, 3);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), "no native 2 m temperature/RH/dewpoint fields were found in subset");
}

// The 15-minute wind is skipped, and of the two hourly winds the first, the sevens, is kept.
TEST(WindowedDecode, WindAndHelicityKeepTheFirstOfEachWindow) {
  Msg minutes = wind(15, 10.0, kMinute);
  minutes.values = {5, 5, 5, 5};
  Msg first = wind(1);
  first.values = {7, 7, 7, 7};
  Msg second = wind(1);
  second.values = {8, 8, 8, 8};
  const std::vector<kelvor::Grib2Message> winds = {make(minutes), make(first), make(second)};
  const auto w = decode_wind10m_messages(winds, 2);
  ASSERT_TRUE(w.has_value());
  ASSERT_EQ(w->window_records.size(), 1u);
  EXPECT_EQ(w->window_records[0], (WindowedFieldRecord{1, d({7, 7, 7, 7})}));

  // The helicity messages arrive with windows 3, 1, 2 under different parameter numbers and level
  // types; the records come out ordered 1, 2, 3.
  Msg layer = uh(15, 118, 3);
  layer.values = {3, 3, 3, 3};
  Msg hourly = uh(199, 103, 1);
  hourly.values = {1, 1, 1, 1};
  Msg other_discipline = uh(199, 103, 2);  // the discipline is not looked at
  other_discipline.discipline = 209;
  other_discipline.values = {2, 2, 2, 2};
  const std::vector<kelvor::Grib2Message> uhs = {make(layer), make(hourly), make(other_discipline)};
  const auto u = decode_uh25_messages(uhs, 3);
  ASSERT_TRUE(u.has_value());
  ASSERT_EQ(u->window_records.size(), 3u);
  EXPECT_EQ(u->window_records[0], (WindowedFieldRecord{1, d({1, 1, 1, 1})}));
  EXPECT_EQ(u->window_records[1], (WindowedFieldRecord{2, d({2, 2, 2, 2})}));
  EXPECT_EQ(u->window_records[2], (WindowedFieldRecord{3, d({3, 3, 3, 3})}));
}

// Only relative humidity is present, so the other two grids stay empty rather than failing the
// decode.
TEST(WindowedDecode, SnapshotNamesItsGridsAndTheLastOfAKindWins) {
  const std::vector<kelvor::Grib2Message> rh_only = {make(snap(1, 1, {50, 60, 70, 80}))};
  const auto a = decode_surface_snapshot_messages(rh_only, 1);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->temperature_2m.has_value());
  EXPECT_FALSE(a->dewpoint_2m.has_value());
  EXPECT_EQ(a->relative_humidity_2m, d({50, 60, 70, 80}));

  // Temperature at 2 m appears twice, and the later one, the twos, wins. The nines of another
  // discipline and the threes at 10 m come after it yet replace nothing; relative humidity stays
  // absent.
  Msg other_discipline = snap(0, 0, {9, 9, 9, 9});
  other_discipline.discipline = 10;
  const std::vector<kelvor::Grib2Message> two_t = {make(snap(0, 0, {1, 1, 1, 1})), make(snap(0, 6, {4, 4, 4, 4})),
                                                   make(snap(0, 0, {2, 2, 2, 2})), make(other_discipline),
                                                   make(snap(0, 0, {3, 3, 3, 3}, 10.0))};
  const auto b = decode_surface_snapshot_messages(two_t, 1);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->temperature_2m, d({2, 2, 2, 2}));
  EXPECT_EQ(b->dewpoint_2m, d({4, 4, 4, 4}));
  EXPECT_FALSE(b->relative_humidity_2m.has_value());
}

// Window lengths in any fixed unit of code table 4.4 are read as hours when they are whole hours.
TEST(WindowedDecode, WindowsInEveryFixedUnit) {
  // Each row pairs a unit with a length whose product is a whole number of hours. For example,
  // 3600 in unit 13 (seconds) is 1 hour, and 2 in unit 10 gives 6 hours.
  const struct {
    std::uint8_t unit;
    std::uint32_t length;
    std::uint16_t hours;
  } rows[] = {{kMinute, 60, 1}, {13, 3600, 1}, {14, 4, 1}, {15, 2, 1}, {10, 2, 6}, {11, 1, 6}, {12, 1, 12}, {2, 1, 24}};
  for (const auto& r : rows) {
    SCOPED_TRACE(unsigned{r.unit});
    Msg m = apcp(r.length);
    m.unit = r.unit;
    const std::vector<kelvor::Grib2Message> msgs = {make(m)};
    // Hour 30 lies beyond every window length in the rows.
    const auto out = decode_apcp_messages(msgs, 30);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->window_records.size(), 1u);
    EXPECT_EQ(out->window_records[0].window_hours, r.hours);
    // The same unit and length go through the wind and helicity loaders, which must reach the same
    // hours as precipitation.
    const std::vector<kelvor::Grib2Message> winds = {make(wind(r.length, 10.0, r.unit))};
    const auto w = decode_wind10m_messages(winds, 30);
    ASSERT_TRUE(w.has_value()) << w.error();
    EXPECT_EQ(w->window_records[0].window_hours, r.hours);
    Msg helicity = uh(15, 103, r.length);
    helicity.unit = r.unit;
    const std::vector<kelvor::Grib2Message> helicities = {make(helicity)};
    const auto u = decode_uh25_messages(helicities, 30);
    ASSERT_TRUE(u.has_value()) << u.error();
    EXPECT_EQ(u->window_records[0].window_hours, r.hours);
  }
}

// A window in a unit of no fixed length (months, years) is read where the end of its interval
// dates it: the window ends there and starts at the forecast time; without that end, or with the
// forecast time in such a unit too, nothing dates it and the message fills no slot.
TEST(WindowedDecode, WindowsInUnitsOfNoFixedLengthDatedByTheirEnd) {
  // The run starts at 18:00, and the interval end at 21:00 is three hours into it.
  const kelvor::DateTime run{2026, 6, 15, 18, 0, 0};
  const kelvor::DateTime at_hour_3{2026, 6, 15, 21, 0, 0};
  const struct {
    const char* name;
    std::uint8_t forecast_unit, window_unit;
    std::uint32_t forecast_time, length;
    std::optional<kelvor::DateTime> end;
    std::optional<std::uint16_t> hours;  // none: no record
  } rows[] = {
      {"window in months", kHour, 3, 2, 1, at_hour_3, 1},
      {"window in years from the start", kHour, 4, 0, 3, at_hour_3, 3},
      {"forecast time in months", 3, kHour, 9, 1, at_hour_3, 1},
      {"window in months without its end", kHour, 3, 2, 1, std::nullopt, std::nullopt},
      {"both in decades", 5, 5, 0, 1, at_hour_3, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The message of the run with the row's times.
    const auto dated = [&](Msg m) {
      m.unit = r.window_unit;
      kelvor::Grib2Message out = make(m);
      out.reference_time = run;
      // Replaces the hourly forecast unit that `make` set, so the row's forecast unit and time are
      // the ones read.
      out.product.time_unit = r.forecast_unit;
      out.product.forecast_time = r.forecast_time;
      out.product.end_of_interval = r.end;
      return out;
    };
    const std::vector<kelvor::Grib2Message> msgs = {dated(apcp(r.length))};
    const std::vector<kelvor::Grib2Message> helicities = {dated(uh(15, 103, r.length))};
    const auto out = decode_apcp_messages(msgs, 3);
    const auto helicity = decode_uh25_messages(helicities, 3);
    // Where no record is expected, both families fail.
    if (!r.hours) {
      EXPECT_FALSE(out.has_value());
      EXPECT_FALSE(helicity.has_value());
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error();
    ASSERT_EQ(out->window_records.size(), 1u);
    EXPECT_EQ(out->window_records[0].window_hours, *r.hours);
    ASSERT_TRUE(helicity.has_value()) << helicity.error();
    EXPECT_EQ(helicity->window_records[0].window_hours, *r.hours);
  }
}

}  // namespace
