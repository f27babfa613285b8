// The column's checks (first fault wins, exact texts) and its profile: the wind marker stays
// missing, and the real Omaha sounding read as a column gives the winds and wind parameters of
// its own SPC text.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "bridge_columns.hpp"
#include "sondrel/render/compositor.hpp"
#include "sondrel/spc_text.hpp"
#include "velmora_sounding/column.hpp"

namespace {

using bridge_test::kMissing;
using bridge_test::SoundingColumn;
using velmora_sounding::error::to_string;

// A valid four-level base column that every case edits: pressure falls, height rises, each
// dewpoint sits at or below its temperature, and each field holds 4 values, which is where the
// "expected 4" in the length texts comes from.
SoundingColumn four_levels() {
  SoundingColumn c;
  c.pressure_hpa = {1000, 950, 900, 850};
  c.height_m_msl = {100, 540, 990, 1460};
  c.temperature_c = {25, 21, 17, 14};
  c.dewpoint_c = {20, 17, 12, 8};
  c.u_ms = {2, 4, 6, 8};
  c.v_ms = {5, 7, 9, 11};
  return c;
}

// One validation case: `name` becomes the test name, `change` edits a fresh copy of the base
// column, and `text` is the exact error string expected.
struct Case {
  const char* name;
  std::function<void(SoundingColumn&)> change;
  const char* text;  // empty: the column passes
};

// The order of the cases pins the order of the checks: too few levels, then lengths, then
// finiteness (pressure first), then the 1100 hPa ceiling, then monotonic order, then dewpoint
// against temperature. A pressure rise of 1e-6 hPa is tolerated but one of 0.01 is not.
const Case kCases[] = {
    {"one level",
     [](SoundingColumn& c) {
       // The whole column is replaced, so every field holds one value and no length can disagree;
       // only the two-level minimum can fire.
       c = SoundingColumn{};
       c.pressure_hpa = {1000};
       c.height_m_msl = {100};
       c.temperature_c = {20};
       c.dewpoint_c = {10};
       c.u_ms = {1};
       c.v_ms = {1};
     },
     "field `pressure_hpa` needs at least 2 values, got 1"},
    {"temperature one short", [](SoundingColumn& c) { c.temperature_c.pop_back(); },
     "field `temperature_c` length mismatch: expected 4, got 3"},
    {"height named before temperature",
     [](SoundingColumn& c) {
       // Both fields are one short, yet height is named, so height's length is checked before
       // temperature's.
       c.temperature_c.pop_back();
       c.height_m_msl.pop_back();
     },
     "field `height_m_msl` length mismatch: expected 4, got 3"},
    {"v short", [](SoundingColumn& c) { c.v_ms.push_back(1); }, "field `v_ms` length mismatch: expected 4, got 5"},
    {"omega empty passes", [](SoundingColumn& c) { c.omega_pa_s.clear(); }, ""},
    {"omega of n passes",
     [](SoundingColumn& c) {
       // Omega is optional: an empty vector passes, but once filled it must match the pressure
       // length.
       c.omega_pa_s = {0.1, 0.2, 0.3, 0.4};
     },
     ""},
    {"omega of n-1",
     [](SoundingColumn& c) {
       c.omega_pa_s = {0.1, 0.2, 0.3};
     },
     "field `omega_pa_s` length mismatch: expected 4, got 3"},
    {"NaN height", [](SoundingColumn& c) { c.height_m_msl[2] = NAN; },
     "field `height_m_msl` contains invalid data: index 2 must be finite, got NaN"},
    {"infinite wind", [](SoundingColumn& c) { c.u_ms[1] = -INFINITY; },
     "field `u_ms` contains invalid data: index 1 must be finite, got -inf"},
    {"infinite omega",
     [](SoundingColumn& c) {
       c.omega_pa_s = {0, 0, INFINITY, 0};
     },
     "field `omega_pa_s` contains invalid data: index 2 must be finite, got inf"},
    {"pressure first among the finiteness checks",
     [](SoundingColumn& c) {
       // Dewpoint's fault sits at a lower index, but pressure's is reported, so fields are scanned
       // one by one with pressure first rather than level by level.
       c.dewpoint_c[0] = NAN;
       c.pressure_hpa[3] = NAN;
     },
     "field `pressure_hpa` contains invalid data: index 3 must be finite, got NaN"},
    {"pressure rising by 1e-6 passes", [](SoundingColumn& c) { c.pressure_hpa[2] = 950.000001; }, ""},
    {"equal pressures pass", [](SoundingColumn& c) { c.pressure_hpa[2] = 950; }, ""},
    {"pressure rising by 0.01", [](SoundingColumn& c) { c.pressure_hpa[2] = 950.01; },
     "field `pressure_hpa` contains invalid data: values must be monotonic non-increasing, but index 2 rose from "
     "950 to 950.01"},
    {"height falling", [](SoundingColumn& c) { c.height_m_msl[3] = 989.5; },
     "field `height_m_msl` contains invalid data: values must be monotonic non-decreasing, but index 3 fell from "
     "990 to 989.5"},
    {"dewpoint 0.5 above the temperature at index 3", [](SoundingColumn& c) { c.dewpoint_c[3] = 14.5; },
     "field `dewpoint_c` contains invalid data: index 3 has dewpoint 14.5 C above temperature 14 C"},
    {"marker as the lowest pressure", [](SoundingColumn& c) { c.pressure_hpa[0] = kMissing; },
     "field `pressure_hpa` contains invalid data: values must be monotonic non-increasing, but index 1 rose from "
     "-9999 to 950"},
    {"marker temperature beside a real dewpoint passes", [](SoundingColumn& c) { c.temperature_c[1] = kMissing; }, ""},
    {"marker lowest row passes",
     [](SoundingColumn& c) { c.temperature_c[0] = c.dewpoint_c[0] = c.u_ms[0] = c.v_ms[0] = kMissing; }, ""},
    {"1e12 hPa at the ground", [](SoundingColumn& c) { c.pressure_hpa[0] = 1e12; },
     "field `pressure_hpa` contains invalid data: index 0 is 1000000000000 hPa, above the highest accepted pressure "
     "of 1100 hPa"},
    {"1100 hPa passes", [](SoundingColumn& c) { c.pressure_hpa[0] = 1100; }, ""},
    {"1100.5 hPa", [](SoundingColumn& c) { c.pressure_hpa[0] = 1100.5; },
     "field `pressure_hpa` contains invalid data: index 0 is 1100.5 hPa, above the highest accepted pressure of "
     "1100 hPa"},
    {"finiteness before the deepest pressure",
     [](SoundingColumn& c) {
       // 5000 hPa breaks the 1100 hPa ceiling, yet the NaN temperature is reported, so all
       // finiteness checks run before the ceiling.
       c.pressure_hpa[0] = 5000;
       c.temperature_c[2] = NAN;
     },
     "field `temperature_c` contains invalid data: index 2 must be finite, got NaN"},
    {"deepest pressure before the order", [](SoundingColumn& c) { c.pressure_hpa[3] = 2000; },
     "field `pressure_hpa` contains invalid data: index 3 is 2000 hPa, above the highest accepted pressure of "
     "1100 hPa"},
};

// Each instance runs one entry of kCases.
class ColumnChecks : public testing::TestWithParam<Case> {};

TEST_P(ColumnChecks, FirstFaultWinsWithItsText) {
  SoundingColumn c = four_levels();
  GetParam().change(c);
  const auto checked = c.validate();
  const std::string want = GetParam().text;
  // Empty text means validation must succeed; on failure the stream prints the error text that was
  // returned.
  if (want.empty()) {
    EXPECT_TRUE(checked.has_value()) << to_string(checked.error());
  } else {
    // ASSERT stops the test here, so error() is never read from a column that passed.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(to_string(checked.error()), want);
  }
}

// gtest accepts only alphanumerics and underscores in test names, so every other character becomes
// '_', e.g. "1100.5 hPa" becomes "1100_5_hPa".
INSTANTIATE_TEST_SUITE_P(Cases, ColumnChecks, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(ColumnChecks, AbsurdPressureIsRefusedAtOnce) {
  // From 1e12 hPa the analysis would lift a parcel in 1 hPa steps for ~10^10 steps; the check
  // refuses it before any profile exists.
  SoundingColumn c = bridge_test::synthetic_column();
  // The synthetic column starts at 1000 hPa, so only this first level is absurd; order and
  // finiteness still hold.
  c.pressure_hpa[0] = 1e12;
  const auto start = std::chrono::steady_clock::now();
  const auto profile = c.to_sondrel_profile();
  // Wall-clock time of the whole conversion; the 1 s bound shows the refusal comes before any
  // parcel work.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error().kind(), velmora_sounding::error::SoundingBridgeErrorKind::InvalidData);
  EXPECT_LT(seconds, 1.0);
}

TEST(ColumnProfile, ProfileErrorsPassThroughUnchanged) {
  SoundingColumn c = four_levels();
  // These pressures pass validation (non-increasing, finite, under 1100), so the error below comes
  // from building the profile and its text must arrive unchanged.
  c.pressure_hpa = {90, 80, 70, 60};
  auto profile = c.to_sondrel_profile();
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(to_string(profile.error()), "all pressure values are below 100 hPa");
  c = four_levels();
  // Every temperature and dewpoint is the marker, which validation accepts; the profile builder is
  // what refuses it.
  c.temperature_c.assign(4, kMissing);
  c.dewpoint_c.assign(4, kMissing);
  profile = c.to_sondrel_profile();
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(to_string(profile.error()), "no valid temperature data found");
}

TEST(ColumnProfile, WindMarkerStaysMissing) {
  // The marker must pass through as -9999 rather than be scaled; a real 10 m/s becomes 10 * 3600 /
  // 1852, about 19.44 kt.
  EXPECT_EQ(velmora_sounding::bridge::wind_ms_to_profile_kt(kMissing), kMissing);
  EXPECT_DOUBLE_EQ(velmora_sounding::bridge::wind_ms_to_profile_kt(10.0), 10.0 * 3600.0 / 1852.0);
  SoundingColumn c = four_levels();
  c.u_ms[1] = c.v_ms[1] = kMissing;
  // Level 1 loses both components and level 2 only u; either way the profile level must have no
  // wind.
  c.u_ms[2] = kMissing;  // one component missing: the wind is missing
  const auto profile = c.to_sondrel_profile();
  ASSERT_TRUE(profile.has_value());
  EXPECT_TRUE(std::isnan(profile->u[1]) && std::isnan(profile->v[1]));
  EXPECT_TRUE(std::isnan(profile->wspd[1]));
  EXPECT_TRUE(std::isnan(profile->wspd[2]));
  // The untouched top level converts normally: 8 m/s is about 15.55 kt and 11 m/s about 21.38 kt.
  EXPECT_NEAR(profile->u[3], 8.0 * 3600.0 / 1852.0, 1e-9);
  EXPECT_NEAR(profile->v[3], 11.0 * 3600.0 / 1852.0, 1e-9);
}

TEST(ColumnProfile, StationInformationFromTheMetadata) {
  SoundingColumn c = four_levels();
  // Padded on purpose: the station id must reach the profile untrimmed.
  c.metadata.station_id = " OAX ";
  c.metadata.valid_time = "19Z";
  c.metadata.latitude_deg = 41.3;
  c.metadata.elevation_m = 350;
  const auto profile = c.to_sondrel_profile();
  ASSERT_TRUE(profile.has_value());
  EXPECT_EQ(profile->station.station_id, " OAX ");
  EXPECT_EQ(profile->station.valid_time, "19Z");
  EXPECT_EQ(profile->station.latitude, 41.3);
  // Longitude is never set in the metadata, so the profile carries NaN for it.
  EXPECT_TRUE(std::isnan(profile->station.longitude));
  EXPECT_EQ(profile->station.elevation, 350);
}

// OAX has 82 rows without a wind (one of them 27 m above the ground). Read as a column (m/s,
// markers kept) it must give the profile and the wind parameters of its own SPC text: before
// the marker was kept, -9999 m/s became a -19436 kt wind.
TEST(ColumnProfile, OmahaAsAColumnHasTheWindsOfItsText) {
  // Throws if the shared data file cannot be opened.
  const std::string text = bridge_test::read_file(bridge_test::oax_path());
  const SoundingColumn column = bridge_test::column_from_spc_text(text);
  std::size_t windless = 0;
  // column_from_spc_text writes the marker into u and v together, so counting u alone counts the
  // windless rows.
  for (double u : column.u_ms) windless += u == kMissing;
  EXPECT_EQ(windless, 82u);
  const auto from_column = column.to_sondrel_profile();
  ASSERT_TRUE(from_column.has_value()) << to_string(from_column.error());
  const auto from_text = sondrel::profile::read_spc_text(text);
  ASSERT_TRUE(from_text.has_value());
  // The column keeps every row, markers included, so both profiles must have the same number of
  // levels for the index-by-index comparison.
  ASSERT_EQ(from_column->size(), from_text->size());
  for (std::size_t i = 0; i < from_text->size(); ++i) {
    SCOPED_TRACE(i);
    // Missing winds must fall on the same levels in both profiles before any values are compared.
    EXPECT_EQ(std::isnan(from_column->wspd[i]), std::isnan(from_text->wspd[i]));
    if (!std::isnan(from_text->wspd[i])) {
      EXPECT_NEAR(from_column->u[i], from_text->u[i], 1e-9);
      EXPECT_NEAR(from_column->v[i], from_text->v[i], 1e-9);
    }
  }
  namespace compositor = sondrel::render::compositor;
  const auto a = compositor::compute_all_params(*from_column);
  const auto b = compositor::compute_all_params(*from_text);
  // Two NaNs count as agreeing, so a parameter both sides fail to compute does not fail the test.
  const auto near = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || std::fabs(x - y) < 1e-6; };
  EXPECT_TRUE(near(a.bunkers_right.first, b.bunkers_right.first) &&
              near(a.bunkers_right.second, b.bunkers_right.second));
  EXPECT_TRUE(near(a.bunkers_left.first, b.bunkers_left.first));
  EXPECT_TRUE(near(std::get<0>(a.srh_0_1km), std::get<0>(b.srh_0_1km)));
  EXPECT_TRUE(near(std::get<0>(a.srh_0_3km), std::get<0>(b.srh_0_3km)));
  EXPECT_TRUE(near(a.shear_0_6km.first, b.shear_0_6km.first) && near(a.shear_0_6km.second, b.shear_0_6km.second));
  EXPECT_TRUE(near(a.wind_1km.second, b.wind_1km.second));
  // SPC: 0-1 km SRH 348, 0-3 km 586, 0-6 km shear 56 kt.
  EXPECT_NEAR(a.srh_0_1km[0], 348.0, 30.0);
  // Absolute checks against the text's own values, with wide tolerances; hypot turns the shear's
  // two components into one magnitude in kt.
  EXPECT_NEAR(a.srh_0_3km[0], 586.0, 40.0);
  EXPECT_NEAR(std::hypot(a.shear_0_6km.first, a.shear_0_6km.second), 56.0, 4.0);
}

}  // namespace
