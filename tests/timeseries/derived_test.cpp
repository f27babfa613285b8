// Derived point values of one hour: dewpoint from its sample or from temperature and relative
// humidity, the humidity clamp and cap, wind directions, hourly precipitation, mean-sea-level
// pressure, the pressure fallback of the surface thermodynamics, and the report hour's order.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "velmora_timeseries/derived.hpp"

namespace {

using namespace velmora_timeseries;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;
using VS = VerticalSelector;
using PV = PointVariable;

// Every selector in these tests uses the default product, so only the field and level distinguish
// them.
FieldSelector sel(CanonicalField f, VS v) { return FieldSelector{f, v, FieldProduct::default_product()}; }
// Temperatures and dewpoints are given in kelvin and reported in Celsius. For example, 290 K
// becomes 16.85 C.
const FieldSelector kT2 = sel(CanonicalField::Temperature, VS::height_above_ground_m(2));
const FieldSelector kTd2 = sel(CanonicalField::Dewpoint, VS::height_above_ground_m(2));
const FieldSelector kRh2 = sel(CanonicalField::RelativeHumidity, VS::height_above_ground_m(2));
const FieldSelector kU10 = sel(CanonicalField::UWind, VS::height_above_ground_m(10));
const FieldSelector kV10 = sel(CanonicalField::VWind, VS::height_above_ground_m(10));
const FieldSelector kPsfc = sel(CanonicalField::Pressure, VS::surface());
const FieldSelector kMslp = sel(CanonicalField::PressureReducedToMeanSeaLevel, VS::mean_sea_level());
const FieldSelector kApcp = sel(CanonicalField::TotalPrecipitation, VS::surface());

// The forecast hour defaults to 1 and the valid time is fixed. insert_or_assign lets a repeated
// selector keep its last value.
HourSamples samples(std::initializer_list<std::pair<const FieldSelector, double>> values, std::uint16_t hour = 1) {
  HourSamples s;
  s.forecast_hour = hour;
  s.valid_time_utc = "2024-05-01T13:00:00Z";
  for (const auto& [k, v] : values) s.samples.insert_or_assign(k, v);
  return s;
}

// values is keyed by slug, so at() requires the variable to have been requested. An empty optional
// means it was requested but not produced.
std::optional<double> value_of(const PointTimeseriesHour& h, PV v) { return h.values.at(std::string(slug(v))); }

// Builds a report hour that requests one variable. previous supplies the prior hour for values
// that need it.
std::optional<double> one(const HourSamples& s, PV v, const HourSamples* previous = nullptr) {
  return value_of(build_report_hour(s, previous, {v}), v);
}

TEST(DerivedPointValues, DewpointFromItsSampleOrFromHumidity) {
  // A sampled dewpoint wins: 290 K gives 16.85 C, whatever the temperature. Without one, 300 K at
  // 50% humidity gives about 15.57 C.
  EXPECT_NEAR(*one(samples({{kTd2, 290.0}, {kT2, 250.0}}), PV::Dewpoint2mC), 16.85, 1e-12);
  EXPECT_NEAR(*one(samples({{kT2, 300.0}, {kRh2, 50.0}}), PV::Dewpoint2mC), 15.57, 0.01);
  // Zero humidity, or temperature alone, produces no dewpoint.
  EXPECT_FALSE(one(samples({{kT2, 300.0}, {kRh2, 0.0}}), PV::Dewpoint2mC));
  EXPECT_FALSE(one(samples({{kT2, 300.0}}), PV::Dewpoint2mC));
}

TEST(DerivedPointValues, HumidityClampedWhenNativeAndCappedWhenDerived) {
  // A sampled humidity is clamped into 0 to 100, so 103 becomes 100 and -2 becomes 0.
  EXPECT_EQ(*one(samples({{kRh2, 103.0}}), PV::RelativeHumidity2mPct), 100.0);
  EXPECT_EQ(*one(samples({{kRh2, -2.0}}), PV::RelativeHumidity2mPct), 0.0);
  // Derived: a dewpoint above the temperature is capped at 100.
  EXPECT_EQ(*one(samples({{kT2, 290.0}, {kTd2, 295.0}}), PV::RelativeHumidity2mPct), 100.0);
  // Expected value from the Magnus form with 20 C and 10 C, the kelvin inputs below less 273.15.
  const double es_t = 6.112 * std::exp(17.67 * 20.0 / (20.0 + 243.5));
  const double es_td = 6.112 * std::exp(17.67 * 10.0 / (10.0 + 243.5));
  EXPECT_NEAR(*one(samples({{kT2, 293.15}, {kTd2, 283.15}}), PV::RelativeHumidity2mPct), 100.0 * es_td / es_t, 1e-9);
}

// Direction is where the wind comes from. A westerly u of 5 gives 270, a northerly v of -5 gives
// 0, and calm gives 180 rather than no value.
TEST(DerivedPointValues, WindDirectionIsWhereTheWindBlowsFrom) {
  EXPECT_DOUBLE_EQ(*one(samples({{kU10, 5.0}, {kV10, 0.0}}), PV::WindDirection10mDeg), 270.0);
  EXPECT_DOUBLE_EQ(*one(samples({{kU10, -5.0}, {kV10, 0.0}}), PV::WindDirection10mDeg), 90.0);
  EXPECT_DOUBLE_EQ(*one(samples({{kU10, 0.0}, {kV10, 0.0}}), PV::WindDirection10mDeg), 180.0);
  EXPECT_DOUBLE_EQ(*one(samples({{kU10, 0.0}, {kV10, -5.0}}), PV::WindDirection10mDeg), 0.0);
  // Speed is the vector length, so 3 and 4 give 5. Without v there is no speed.
  EXPECT_DOUBLE_EQ(*one(samples({{kU10, 3.0}, {kV10, 4.0}}), PV::WindSpeed10mMs), 5.0);
  EXPECT_FALSE(one(samples({{kU10, 3.0}}), PV::WindSpeed10mMs));
}

// The hourly amount is the accumulation minus the previous hour's, so 12.5 - 10 = 2.5. A larger
// previous total (13) gives 0, not a negative. There is no value without a previous hour or its
// sample, except at hour 0, where the accumulation itself is used (0.4) and a negative one becomes
// 0.
TEST(DerivedPointValues, HourlyPrecipitationFromConsecutiveAccumulations) {
  const HourSamples h6 = samples({{kApcp, 10.0}}, 6);
  const HourSamples h7 = samples({{kApcp, 12.5}}, 7);
  EXPECT_DOUBLE_EQ(*one(h7, PV::PrecipHourlyMm, &h6), 2.5);
  const HourSamples h6_more = samples({{kApcp, 13.0}}, 6);
  EXPECT_DOUBLE_EQ(*one(h7, PV::PrecipHourlyMm, &h6_more), 0.0);
  EXPECT_FALSE(one(h7, PV::PrecipHourlyMm, nullptr));
  const HourSamples h6_none = samples({}, 6);
  EXPECT_FALSE(one(h7, PV::PrecipHourlyMm, &h6_none));
  EXPECT_DOUBLE_EQ(*one(samples({{kApcp, 0.4}}, 0), PV::PrecipHourlyMm), 0.4);
  EXPECT_DOUBLE_EQ(*one(samples({{kApcp, -0.1}}, 0), PV::PrecipHourlyMm), 0.0);
  // The running accumulation is reported as sampled, with no previous hour needed.
  EXPECT_DOUBLE_EQ(*one(h7, PV::PrecipAccumMm), 12.5);
}

TEST(DerivedPointValues, MeanSeaLevelPressureInHectopascals) {
  // Pascals divided by 100: 101325 Pa becomes 1013.25 hPa.
  EXPECT_DOUBLE_EQ(*one(samples({{kMslp, 101325.0}}), PV::MslpHpa), 1013.25);
}

TEST(DerivedPointValues, WetBulbFallsBackToMeanSeaLevelPressure) {
  auto base = samples({{kT2, 300.0}, {kTd2, 290.0}, {kU10, 3.0}, {kV10, 4.0}});
  // With neither surface nor sea-level pressure, the wet bulb is absent and named in missing.
  auto hour = build_report_hour(base, nullptr, {PV::Wetbulb2mC});
  EXPECT_FALSE(hour.values.at("wetbulb_2m_c"));
  EXPECT_EQ(hour.missing, std::vector<std::string>{"wetbulb_2m_c"});
  base.samples.insert_or_assign(kMslp, 101325.0);
  const auto with_msl = one(base, PV::Wetbulb2mC);
  ASSERT_TRUE(with_msl);
  // The result lies between the dewpoint and the temperature (16.85 and 26.85 C). Adding an equal
  // surface pressure changes nothing.
  EXPECT_GT(*with_msl, 16.85);
  EXPECT_LT(*with_msl, 26.85);
  base.samples.insert_or_assign(kPsfc, 101325.0);
  EXPECT_DOUBLE_EQ(*one(base, PV::Wetbulb2mC), *with_msl);
}

TEST(DerivedPointValues, HotDryWindyIsDeficitTimesSpeed) {
  auto s = samples({{kT2, 305.0}, {kTd2, 280.0}, {kU10, 3.0}, {kV10, 4.0}, {kPsfc, 90000.0}});
  auto hour = build_report_hour(s, nullptr, {PV::Vpd2mHpa, PV::Hdw, PV::FireWeatherComposite});
  ASSERT_TRUE(hour.values.at("vpd_2m_hpa"));
  EXPECT_GT(*hour.values.at("vpd_2m_hpa"), 0.0);
  // Hot-dry-windy is the vapour pressure deficit times the 3-4-5 wind speed of 5. The composite
  // stays within 0 to 100.
  EXPECT_DOUBLE_EQ(*hour.values.at("hdw"), *hour.values.at("vpd_2m_hpa") * 5.0);
  ASSERT_TRUE(hour.values.at("fire_weather_composite"));
  EXPECT_GE(*hour.values.at("fire_weather_composite"), 0.0);
  EXPECT_LE(*hour.values.at("fire_weather_composite"), 100.0);
}

// Values come out sorted by slug and include requested but absent keys. missing keeps request
// order: hdw, then cloud_low_pct.
TEST(DerivedPointValues, ValuesSortedBySlugMissingInRequestOrder) {
  auto hour =
      build_report_hour(samples({{kU10, 1.0}, {kV10, 1.0}}), nullptr, {PV::WindSpeed10mMs, PV::Hdw, PV::CloudLowPct});
  std::vector<std::string> order;
  for (const auto& [k, v] : hour.values) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"cloud_low_pct", "hdw", "wind_speed_10m_ms"}));
  EXPECT_EQ(hour.missing, (std::vector<std::string>{"hdw", "cloud_low_pct"}));
  EXPECT_EQ(hour.forecast_hour, 1);
  EXPECT_EQ(hour.valid_time_utc, "2024-05-01T13:00:00Z");
}

}  // namespace
