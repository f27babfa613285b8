// The point variable catalogue: name resolution (defaults, normal forms, refusals naming the
// raw name), the fields each variable needs and the hours to fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_timeseries/variables.hpp"

namespace {

using namespace velmora_timeseries;
using velmora_core::CanonicalField;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;

// Turns resolved variables into slugs so that whole lists can be compared as text.
std::vector<std::string> slugs(const std::vector<PointVariable>& vs) {
  std::vector<std::string> out;
  for (auto v : vs) out.emplace_back(slug(v));
  return out;
}

// Turns selectors into their key text, in order, for list comparison.
std::vector<std::string> keys(const std::vector<FieldSelector>& ss) {
  std::vector<std::string> out;
  for (const auto& s : ss) out.push_back(s.key());
  return out;
}

// With no names, the sixteen defaults come back in this fixed order. The u and v wind components
// can be resolved by name but are not among the defaults.
TEST(PointVariables, NoNamesGiveTheSixteenDefaults) {
  auto r = resolve_variables({});
  ASSERT_TRUE(r);
  EXPECT_EQ(slugs(*r),
            (std::vector<std::string>{"temperature_2m_c", "dewpoint_2m_c", "wetbulb_2m_c", "relative_humidity_2m_pct",
                                      "wind_speed_10m_ms", "wind_direction_10m_deg", "wind_gust_10m_ms",
                                      "precip_hourly_mm", "precip_accum_mm", "cloud_low_pct", "cloud_middle_pct",
                                      "cloud_high_pct", "mslp_hpa", "vpd_2m_hpa", "hdw", "fire_weather_composite"}));
}

TEST(PointVariables, TableRowsInDeclarationOrder) {
  EXPECT_EQ(slug(PointVariable::Temperature2mC), "temperature_2m_c");
  EXPECT_EQ(label(PointVariable::Vpd2mHpa), "2 m Vapor Pressure Deficit");
  EXPECT_EQ(units(PointVariable::WindDirection10mDeg), "degrees");
  EXPECT_EQ(slug(PointVariable::FireWeatherComposite), "fire_weather_composite");
  EXPECT_EQ(units(PointVariable::Hdw), "unitless");
}

// An empty error means the names must resolve to exactly these slugs. Otherwise the list must be
// refused with that message.
struct ResolveCase {
  std::vector<std::string> names;
  std::vector<std::string> slugs;  // empty: refused
  std::string error;
};

class ResolveTable : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTable, ResolvesOrRefuses) {
  const auto& c = GetParam();
  auto r = resolve_variables(c.names);
  if (c.error.empty()) {
    ASSERT_TRUE(r) << to_string(r.error());
    EXPECT_EQ(slugs(*r), c.slugs);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()), c.error);
  }
}

// Names are matched in their normal form, so case, hyphens and spaces do not matter. Aliases of
// one variable collapse to a single entry, kept in first-seen order. A single bad name refuses the
// whole list, and the message quotes the raw text, spaces and non-ASCII bytes included. Bare words
// such as "temperature", "rh" and "apcp" are not aliases.
INSTANTIATE_TEST_SUITE_P(
    Names, ResolveTable,
    ::testing::Values(
        ResolveCase{{"T2M", "temperature_2m", " Temp-2m "}, {"temperature_2m_c"}, ""},
        ResolveCase{{"hdw", "t2m"}, {"hdw", "temperature_2m_c"}, ""},
        ResolveCase{{"t2m", "bogus"}, {}, "unsupported point-timeseries variable 'bogus'"},
        ResolveCase{{"  "}, {}, "unsupported point-timeseries variable '  '"},
        ResolveCase{{""}, {}, "unsupported point-timeseries variable ''"},
        ResolveCase{{"__lcc__"}, {"cloud_low_pct"}, ""},
        ResolveCase{{"lcc2"}, {}, "unsupported point-timeseries variable 'lcc2'"},
        ResolveCase{{"Wind-Speed 10m"}, {"wind_speed_10m_ms"}, ""},
        ResolveCase{{"10 m wind gust"}, {}, "unsupported point-timeseries variable '10 m wind gust'"},
        ResolveCase{{"temperature"}, {}, "unsupported point-timeseries variable 'temperature'"},
        ResolveCase{{"rh"}, {}, "unsupported point-timeseries variable 'rh'"},
        ResolveCase{{"apcp"}, {}, "unsupported point-timeseries variable 'apcp'"},
        ResolveCase{{"Mean Sea Level Pressure", "MSLP"}, {"mslp_hpa"}, ""},
        ResolveCase{{"qpf (1h)", "Hot.Dry.Windy", "FWC"}, {"precip_hourly_mm", "hdw", "fire_weather_composite"}, ""},
        ResolveCase{{"temp\xc3\xa9rature_2m"}, {}, "unsupported point-timeseries variable 'temp\xc3\xa9rature_2m'"},
        ResolveCase{{"cloud_mid_pct", "U10", "v10m"}, {"cloud_middle_pct", "wind_u_10m_ms", "wind_v_10m_ms"}, ""}));

// The name is lowercased, each run of other characters becomes one underscore, and leading and
// trailing underscores are dropped. "..." becomes empty, and the two non-ASCII bytes become a
// single underscore.
TEST(PointVariables, NormalForm) {
  EXPECT_EQ(normalize_variable_name("Wind-Speed 10m"), "wind_speed_10m");
  EXPECT_EQ(normalize_variable_name("10 m wind gust"), "10_m_wind_gust");
  EXPECT_EQ(normalize_variable_name("__lcc__"), "lcc");
  EXPECT_EQ(normalize_variable_name("..."), "");
  EXPECT_EQ(normalize_variable_name("a\xc3\xa9"
                                    "b"),
            "a_b");
}

struct SelectorCase {
  std::vector<std::string> names;
  std::vector<std::string> keys;
};

class SelectorTable : public ::testing::TestWithParam<SelectorCase> {};

// Each selector appears once even when several variables need it: both precipitation variables
// share one. The order is not the request order, because the wind components come before the
// sea-level pressure even when mslp is named first.
TEST_P(SelectorTable, GroupsFirstThenPerVariable) {
  auto vars = resolve_variables(GetParam().names);
  ASSERT_TRUE(vars);
  EXPECT_EQ(keys(selectors_for_variables(*vars)), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorTable,
    ::testing::Values(SelectorCase{{"hdw"},
                                   {"temperature_2m_agl", "dewpoint_2m_agl", "relative_humidity_2m_agl",
                                    "u_wind_10m_agl", "v_wind_10m_agl", "pressure_surface"}},
                      SelectorCase{{"wind_gust_10m_ms", "precip_hourly_mm", "precip_accum_mm"},
                                   {"wind_gust_10m_agl", "total_precipitation_surface"}},
                      SelectorCase{
                          {"mslp_hpa", "wind_speed_10m_ms"},
                          {"u_wind_10m_agl", "v_wind_10m_agl", "pressure_reduced_to_mean_sea_level_mean_sea_level"}},
                      SelectorCase{{"wetbulb_2m_c"},
                                   {"temperature_2m_agl", "dewpoint_2m_agl", "relative_humidity_2m_agl",
                                    "u_wind_10m_agl", "v_wind_10m_agl", "pressure_surface"}},
                      SelectorCase{{"cloud_high_pct", "cloud_low_pct", "temperature_2m_c"},
                                   {"temperature_2m_agl", "high_cloud_cover_entire_atmosphere",
                                    "low_cloud_cover_entire_atmosphere"}}));

// Every default selector uses the default product. The sixteen defaults need only twelve distinct
// fields.
TEST(PointVariables, SelectorsUseTheDefaultProduct) {
  for (const auto& s : selectors_for_variables(*resolve_variables({}))) EXPECT_TRUE(s.product.is_default());
  EXPECT_EQ(selectors_for_variables(*resolve_variables({})).size(), 12u);
}

struct HoursCase {
  std::vector<std::uint16_t> hours;
  bool hourly_precip;
  std::vector<std::uint16_t> fetched;
};

class FetchHoursTable : public ::testing::TestWithParam<HoursCase> {};

// Fetch hours come back sorted and without duplicates. With hourly precipitation, each hour h
// above 0 also brings h - 1: 3 and 6 add 2 and 5. Hour 0 adds nothing, and 65535 adds 65534.
TEST_P(FetchHoursTable, AscendingWithPreviousHoursForHourlyPrecipitation) {
  const auto& c = GetParam();
  std::vector<PointVariable> vars = {PointVariable::Temperature2mC};
  if (c.hourly_precip) vars.push_back(PointVariable::PrecipHourlyMm);
  EXPECT_EQ(fetch_hours_for_variables(c.hours, vars), c.fetched);
}

INSTANTIATE_TEST_SUITE_P(Hours, FetchHoursTable,
                         ::testing::Values(HoursCase{{6, 3, 3}, false, {3, 6}},
                                           HoursCase{{6, 3, 3}, true, {2, 3, 5, 6}}, HoursCase{{0, 1}, true, {0, 1}},
                                           HoursCase{{3, 4}, true, {2, 3, 4}}, HoursCase{{0}, true, {0}},
                                           HoursCase{{65535}, true, {65534, 65535}}));

// Descriptors keep the resolved order, hdw first, and take their label and units from the
// catalogue.
TEST(PointVariables, DescriptorsFollowTheResolvedOrder) {
  auto d = variable_descriptors(*resolve_variables({"hdw", "t2m"}));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].slug, "hdw");
  EXPECT_EQ(d[0].label, "Hot-Dry-Windy Index");
  EXPECT_EQ(d[1].slug, "temperature_2m_c");
  EXPECT_EQ(d[1].units, "degC");
}

}  // namespace
