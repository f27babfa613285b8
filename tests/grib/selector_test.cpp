// Structured selectors: the translation table, level rules and ranking by product and hour.
#include <gtest/gtest.h>

#include <cmath>

#include "velmora_core/io_error.hpp"
#include "velmora_io/structured_selector.hpp"

using namespace velmora_io;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::VerticalSelector;

namespace {

// Builds a message holding only the discipline, parameter code, level and product template that
// matching and ranking read; pdt defaults to template 0, which ProductScores shows scoring 0 for
// the Default 2 m temperature selector.
kelvor::Grib2Message msg(std::uint8_t discipline, std::uint8_t cat, std::uint8_t num, std::uint8_t level_type,
                         double level_value, std::uint16_t pdt = 0) {
  kelvor::Grib2Message m;
  m.discipline = discipline;
  m.product.parameter_category = cat;
  m.product.parameter_number = num;
  m.product.level_type = level_type;
  m.product.level_value = level_value;
  m.product.template_number = pdt;
  // Unit 1 makes forecast_time a count of hours, so forecast_time 6 is hour 6 in ForecastHourRule;
  // the checks of other units overwrite it.
  m.product.time_unit = 1;
  return m;
}

// Leaving the product out gives the value-initialised FieldProduct, the Default product that the
// score cases below refer to.
FieldSelector sel(CanonicalField f, VerticalSelector v, FieldProduct p = {}) { return {f, v, p}; }

}  // namespace

// Every message here carries a parameter code listed in its selector's translation row, so only
// the level decides whether matches() accepts it.
TEST(StructuredSelector, LevelMatching) {
  struct Case {
    FieldSelector selector;
    kelvor::Grib2Message message;
    bool expected;
  };
  const auto t500 = sel(CanonicalField::Temperature, VerticalSelector::isobaric_hpa(500));
  // Mean sea level pressure accepts parameter numbers 0, 1 and 198 on level type 101, but the same
  // parameter on level type 1 is refused.
  const auto mslp = sel(CanonicalField::PressureReducedToMeanSeaLevel, VerticalSelector::mean_sea_level());
  // The gust row's level kind is HeightAboveGroundOrSurfaceMeters, so a level type 1 message
  // matches whatever its value (12345 here), while a level type 103 message must lie within the
  // same tolerance of 10 m as the isobaric cases.
  const auto gust = sel(CanonicalField::WindGust, VerticalSelector::height_above_ground_m(10));
  // Low cloud is matched through fixed surface type 214 from the translation table, and the level
  // value (77) is ignored; level type 10 is refused.
  const auto low = sel(CanonicalField::LowCloudCover, VerticalSelector::entire_atmosphere());
  // The 2000 to 5000 m layer matches parameter 199 at level type 103 and parameter 15 at level
  // type 118, both at 5000, the layer top the table records; 3000 m is refused.
  const auto uh = sel(CanonicalField::UpdraftHelicity, VerticalSelector::height_above_ground_layer_m(2000, 5000));
  // Isobaric levels arrive in pascals: 50000 is 500 hPa and 50024 still matches, so the accepted
  // distance stays below 25 Pa; the gust cases show the same bound in metres, 10.2 inside and
  // 10.25 outside.
  const Case cases[] = {
      {t500, msg(0, 0, 0, 100, 50000), true}, {t500, msg(0, 0, 0, 100, 50025), false},  // a quarter hPa off is outside
      {t500, msg(0, 0, 0, 100, 50024), true}, {mslp, msg(0, 3, 1, 101, 0), true},
      {mslp, msg(0, 3, 198, 101, 0), true},   {mslp, msg(0, 3, 0, 101, 0), true},
      {mslp, msg(0, 3, 1, 1, 0), false},      {gust, msg(0, 2, 22, 1, 12345), true},
      {gust, msg(0, 2, 22, 103, 10.2), true}, {gust, msg(0, 2, 22, 103, 10.25), false},
      {low, msg(0, 6, 3, 214, 77), true},     {low, msg(0, 6, 3, 10, 0), false},
      {uh, msg(0, 7, 199, 103, 5000), true},  {uh, msg(0, 7, 15, 118, 5000), true},
      {uh, msg(0, 7, 15, 103, 3000), false},
  };
  for (const auto& c : cases) {
    // Each selector here is a listed row, so try_from must succeed; ASSERT stops the test instead
    // of dereferencing an empty result.
    auto s = StructuredMessageSelector::try_from(c.selector);
    ASSERT_TRUE(s);
    // The failure text names the selector and the level value so a failing case can be found among
    // rows that share a selector.
    EXPECT_EQ(s->matches(c.message), c.expected)
        << velmora_core::to_string(c.selector) << " level " << c.message.product.level_value;
  }
}

// Each refused selector must fail with the exact error text built from to_string of that selector.
TEST(StructuredSelector, RefusedCombinations) {
  // Hybrid levels 0 and 51 are refused while 1 and 50 are accepted elsewhere, marking the tested
  // ends of the hybrid range; temperature at 400 hPa is refused though 500 and 850 hPa are
  // accepted.
  const FieldSelector refused[] = {
      sel(CanonicalField::Temperature, VerticalSelector::isobaric_hpa(400)),
      sel(CanonicalField::Temperature, VerticalSelector::surface()),
      sel(CanonicalField::Pressure, VerticalSelector::hybrid_level(0)),
      sel(CanonicalField::Pressure, VerticalSelector::hybrid_level(51)),
      sel(CanonicalField::RelativeVorticity, VerticalSelector::isobaric_hpa(500)),
      sel(CanonicalField::LightningFlashDensity, VerticalSelector::surface()),
      sel(CanonicalField::Dewpoint, VerticalSelector::isobaric_hpa(500)),
  };
  for (const auto& s : refused) {
    auto r = StructuredMessageSelector::try_from(s);
    ASSERT_FALSE(r);
    EXPECT_EQ(to_string(r.error()),
              "selector '" + velmora_core::to_string(s) + "' is not supported by structured GRIB extraction");
  }
  EXPECT_TRUE(StructuredMessageSelector::try_from(sel(CanonicalField::Pressure, VerticalSelector::hybrid_level(50))));
  // The result is dereferenced without a check, so this line relies on the land-sea mask row
  // translating; its units come from that row.
  auto units = StructuredMessageSelector::try_from(sel(CanonicalField::LandSeaMask, VerticalSelector::surface()));
  EXPECT_EQ(units->units, "fraction");
}

// product_score returns a number for a product definition that can serve the selector's product
// and nullopt for one that cannot; these cases fix the exact scores, not just their order.
TEST(StructuredSelector, ProductScores) {
  // Builds a definition from a template number, an optional derived forecast code and an optional
  // percentile, leaving every other field at its default.
  auto with = [](std::uint16_t pdt, std::optional<std::uint8_t> d = std::nullopt,
                 std::optional<std::uint8_t> pct = std::nullopt) {
    kelvor::ProductDefinition p;
    p.template_number = pdt;
    p.derived_forecast = d;
    p.percentile = pct;
    return p;
  };
  const auto t2 = sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2));
  const auto apcp = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface());
  const auto crain = sel(CanonicalField::CategoricalRain, VerticalSelector::surface());
  const auto p90 =
      sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct::percentile(90));
  const auto p80 =
      sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct::percentile(80));
  const auto mean =
      sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct::ensemble_mean());
  const auto sd = sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2),
                      FieldProduct::ensemble_standard_deviation());
  const auto pop = sel(CanonicalField::ProbabilityOfPrecipitation, VerticalSelector::surface());
  const auto gust = sel(CanonicalField::WindGust, VerticalSelector::height_above_ground_m(10));
  const auto t2m = [&](FieldProduct p) {
    return sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), p);
  };
  const auto spread = t2m(FieldProduct::ensemble_spread());
  const auto minimum = t2m(FieldProduct::ensemble_minimum());
  const auto maximum = t2m(FieldProduct::ensemble_maximum());
  const auto p5 = t2m(FieldProduct::percentile(5));
  const auto p95 = t2m(FieldProduct::percentile(95));
  struct Case {
    FieldSelector s;
    kelvor::ProductDefinition p;
    std::optional<std::uint8_t> expected;
  };
  // For Default 2 m temperature, template 0 scores 0, template 1 scores 1, templates 8 and 11
  // score 10, derived templates 2 and 12 score 20; for precipitation template 8 scores 0 and
  // templates 0 and 1 score 10; percentile selectors score 0 on a percentile template with the
  // same value and 5 on a matching derived code, where 195 serves the 90th but not the 80th.
  const Case cases[] = {
      {t2, with(0), 0},
      {t2, with(1), 1},
      {t2, with(2, 0), 20},
      {t2, with(2, 2), std::nullopt},
      {t2, with(8), 10},
      {t2, with(15), std::nullopt},
      {apcp, with(8), 0},
      {apcp, with(0), 10},
      {apcp, with(12, 1), 20},
      {crain, with(15), 0},
      {crain, with(5), std::nullopt},
      {p90, with(6, std::nullopt, 90), 0},
      {p90, with(2, 195), 5},
      {p80, with(6, std::nullopt, 80), 0},
      {p80, with(2, 195), std::nullopt},
      {mean, with(2, 1), 0},
      {mean, with(12, 0), 0},
      {sd, with(2, 3), 0},
      {sd, with(2, 4), std::nullopt},
      // The rest of the table: every product kind and each refusal it lists.
      {pop, with(5), 0},
      {pop, with(9), 0},
      {pop, with(0), std::nullopt},
      {apcp, with(1), 10},
      {apcp, with(11, 2), std::nullopt},
      {apcp, with(5), std::nullopt},
      {gust, with(8), 0},
      {gust, with(12), 0},
      {gust, with(9), std::nullopt},
      {gust, with(1, 0), 20},
      {t2, with(5, 0), std::nullopt},  // statistical templates never serve Default
      {t2, with(10), std::nullopt},
      {t2, with(11), 10},
      {t2, with(12, 1), 20},
      {spread, with(2, 4), 0},
      {spread, with(2, 2), std::nullopt},
      {minimum, with(12, 8), 0},
      {maximum, with(2, 9), 0},
      {maximum, with(2, 8), std::nullopt},
      {p90, with(10, std::nullopt, 90), 0},
      {p90, with(6, std::nullopt, 50), std::nullopt},
      {p5, with(2, 201), 5},
      {p95, with(12, 204), 5},
  };
  // The template number is printed because many cases share a selector.
  for (const auto& c : cases)
    EXPECT_EQ(product_score(c.s, c.p), c.expected) << velmora_core::to_string(c.s) << " pdt " << c.p.template_number;
}

TEST(StructuredSelector, ProbabilityLimits) {
  kelvor::ProductDefinition above;
  above.template_number = 5;
  above.probability_type = 1;
  above.upper_limit = 0.254;
  // below copies above, then sets type 0 and moves 0.254 to the lower limit, so only the limit
  // side differs between the two.
  kelvor::ProductDefinition below = above;
  below.probability_type = 0;
  below.upper_limit.reset();
  below.lower_limit = 0.254;
  // Selector limits are thousandths given as (type, lower, upper); with probability type 1 the
  // message's upper limit 0.254 is read as a lower bound, 0.254 × 1000 = 254, so lower254 scores 0
  // and upper254 is refused.
  const auto lower254 = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                            FieldProduct::probability({std::nullopt, 254, std::nullopt}));
  const auto upper254 = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                            FieldProduct::probability({std::nullopt, std::nullopt, 254}));
  const auto typed = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                         FieldProduct::probability({std::uint8_t{3}, std::nullopt, std::nullopt}));
  EXPECT_EQ(product_score(lower254, above), 0);
  EXPECT_EQ(product_score(upper254, above), std::nullopt);
  // Type 0 reads the message's lower limit as an upper bound, the mirror of the two checks above.
  EXPECT_EQ(product_score(upper254, below), 0);
  EXPECT_EQ(product_score(lower254, below), std::nullopt);
  // A selector that names probability type 3 refuses a message of type 1 even though it asks for
  // no limit.
  EXPECT_EQ(product_score(typed, above), std::nullopt);
  // Types 2, 3 and 4 map the limits to (lower, upper), (lower, -) and (-, upper); an absent
  // or unknown type keeps both. Thousandths round half away from zero; NaN is 0.
  const auto both = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                        FieldProduct::probability({std::nullopt, -63, 1000}));
  kelvor::ProductDefinition between;
  between.template_number = 9;
  between.lower_limit = -0.0625;  // -62.5 thousandths round to -63
  between.upper_limit = 1.0;
  // Type 7 stands in the loop as an unknown type and the empty optional as an absent one; both
  // keep the limits as given, like type 2.
  for (std::optional<std::uint8_t> type :
       {std::optional<std::uint8_t>(2), std::optional<std::uint8_t>(7), std::optional<std::uint8_t>()}) {
    between.probability_type = type;
    // -1 in the failure text marks the absent type.
    EXPECT_EQ(product_score(both, between), 0) << (type ? int(*type) : -1);
  }
  // Type 3 keeps only the lower limit, so a selector also asking for upper 1000 fails while one
  // asking only for lower -63 scores 0.
  between.probability_type = 3;
  EXPECT_EQ(product_score(both, between), std::nullopt);  // no effective upper limit
  EXPECT_EQ(product_score(sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                              FieldProduct::probability({std::nullopt, -63, std::nullopt})),
                          between),
            0);
  // Type 4 keeps only the upper limit, 1.0 as 1000 thousandths.
  between.probability_type = 4;
  EXPECT_EQ(product_score(sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                              FieldProduct::probability({std::nullopt, std::nullopt, 1000})),
                          between),
            0);
  // A selector limit left empty accepts any message limit: the effective upper 1000 is not asked
  // for, and the NaN lower becomes 0 to meet the requested 0.
  between.lower_limit = std::nan("");
  between.probability_type = 2;
  EXPECT_EQ(product_score(sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                              FieldProduct::probability({std::nullopt, 0, std::nullopt})),
                          between),
            0);
}

// rank_message returns nullopt when the message's hour, converted from its time unit, differs from
// the requested hour; an empty requested hour skips that comparison.
TEST(StructuredSelector, ForecastHourRule) {
  const auto apcp = sel(CanonicalField::TotalPrecipitation, VerticalSelector::surface());
  const auto t2 = sel(CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2));
  auto m = msg(0, 0, 0, 103, 2);
  m.product.forecast_time = 6;
  EXPECT_EQ(rank_message(t2, m, 6), 0);
  EXPECT_EQ(rank_message(t2, m, 7), std::nullopt);
  // Unit 0 counts minutes: 360 minutes is hour 6, and 361 lies between hours and is refused rather
  // than rounded.
  m.product.time_unit = 0;
  m.product.forecast_time = 360;
  EXPECT_EQ(rank_message(t2, m, 6), 0);
  m.product.forecast_time = 361;
  EXPECT_EQ(rank_message(t2, m, 6), std::nullopt);
  // Unit 10 counts three-hour steps, 2 × 3 = 6; under unit 13, seconds, the same 2 is no whole
  // hour and is refused.
  m.product.time_unit = 10;
  m.product.forecast_time = 2;
  EXPECT_EQ(rank_message(t2, m, 6), 0);
  m.product.time_unit = 13;
  EXPECT_EQ(rank_message(t2, m, 6), std::nullopt);
  // An accumulation on template 8 starting at hour 0 and lasting 6 hours, so its end, 0 + 6 = hour
  // 6, is what the request is compared with.
  auto acc = msg(0, 1, 8, 1, 0, 8);
  acc.product.forecast_time = 0;
  acc.product.statistical_time_unit = 1;
  acc.product.statistical_time_length = 6;
  // With a requested hour the matching window end ranks 1; with no requested hour the same message
  // ranks 0.
  EXPECT_EQ(rank_message(apcp, acc, 6), 1);
  EXPECT_EQ(rank_message(apcp, acc, 7), std::nullopt);
  EXPECT_EQ(rank_message(apcp, acc, std::nullopt), 0);
  // Without a statistical unit the interval is in the product's time unit, which must be hours.
  acc.product.statistical_time_unit.reset();
  EXPECT_EQ(rank_message(apcp, acc, 6), 1);
  acc.product.time_unit = 0;
  EXPECT_EQ(rank_message(apcp, acc, 6), std::nullopt);
  acc.product.time_unit = 1;
  // Unit 2 counts days, as the one-day check below shows, so this window would end at 0 + 6 × 24 =
  // hour 144, not 6.
  acc.product.statistical_time_unit = 2;
  EXPECT_EQ(rank_message(apcp, acc, 6), std::nullopt);
  acc.product.statistical_time_unit = 1;
  acc.product.statistical_time_length = 65536;
  acc.product.forecast_time = 0;
  EXPECT_EQ(rank_message(apcp, acc, std::nullopt), 0);
  EXPECT_EQ(rank_message(apcp, acc, 0), 0);
  EXPECT_EQ(rank_message(apcp, acc, 1), std::nullopt);  // a length above 65535 is refused
  // Days and 12-hour units; a count of hours past 32 bits refuses the message.
  m.product.time_unit = 2;
  // One day is hour 24.
  m.product.forecast_time = 1;
  EXPECT_EQ(rank_message(t2, m, 24), 0);
  m.product.time_unit = 12;
  // 0x20000000 twelve-hour steps is 536870912 × 12 = 6442450944 hours, above 4294967295, so the
  // message is refused even at requested hour 0.
  m.product.forecast_time = 0x20000000u;
  EXPECT_EQ(rank_message(t2, m, 0), std::nullopt);
  // Seconds, quarter and half hours; a unit without a fixed length is at no hour.
  const struct {
    std::uint8_t unit;
    std::uint32_t time;
    std::optional<std::uint8_t> rank;
  } units[] = {{13, 21600, 0},         {13, 21601, std::nullopt}, {14, 24, 0},         {15, 12, 0},
               {15, 13, std::nullopt}, {3, 0, std::nullopt},      {5, 0, std::nullopt}};
  for (const auto& u : units) {
    m.product.time_unit = u.unit;
    m.product.forecast_time = u.time;
    EXPECT_EQ(rank_message(t2, m, 6), u.rank) << unsigned{u.unit} << " " << u.time;
  }
  // A window in a unit other than the forecast time's ("300-360 min" as 20 quarter hours and 60
  // minutes; 5 hours and 3600 seconds).
  acc.product.statistical_time_length = 60;
  acc.product.statistical_time_unit = 0;
  acc.product.time_unit = 14;
  acc.product.forecast_time = 20;
  EXPECT_EQ(rank_message(apcp, acc, 6), 1);
  acc.product.time_unit = 1;
  acc.product.forecast_time = 5;
  acc.product.statistical_time_length = 3600;
  acc.product.statistical_time_unit = 13;
  EXPECT_EQ(rank_message(apcp, acc, 6), 1);
  acc.product.statistical_time_unit = 4;  // years
  EXPECT_EQ(rank_message(apcp, acc, 6), std::nullopt);
}

// Checks each listed selector against its full translation: the parameter codes in order, the
// units string and the level that messages are matched on.
TEST(StructuredSelector, TranslationTable) {
  using LK = StructuredLevel::Kind;
  using V = VerticalSelector;
  using C = CanonicalField;
  struct Row {
    FieldSelector selector;
    // Each code is (discipline, category, number), the order msg() takes; the whole vector is
    // compared, so where a row lists several codes their order is fixed too.
    std::vector<ParameterCode> codes;
    const char* units;
    // The level can differ from the selector's vertical kind: cloud layers map to fixed surface
    // types 214, 224 and 234, the gust to HeightAboveGroundOrSurfaceMeters and the 2000 to 5000 m
    // layer to its top at 5000.
    StructuredLevel level;
  };
  const Row rows[] = {
      {sel(C::Pressure, V::surface()), {{0, 3, 0}}, "Pa", {LK::Surface, 0}},
      {sel(C::Pressure, V::hybrid_level(1)), {{0, 3, 0}}, "Pa", {LK::HybridLevel, 1}},
      {sel(C::GeopotentialHeight, V::surface()), {{0, 3, 5}}, "gpm", {LK::Surface, 0}},
      {sel(C::GeopotentialHeight, V::isobaric_hpa(250)), {{0, 3, 5}}, "gpm", {LK::IsobaricHpa, 250}},
      {sel(C::Temperature, V::height_above_ground_m(2)), {{0, 0, 0}}, "K", {LK::HeightAboveGroundMeters, 2}},
      {sel(C::Temperature, V::isobaric_hpa(850)), {{0, 0, 0}}, "K", {LK::IsobaricHpa, 850}},
      {sel(C::RelativeHumidity, V::height_above_ground_m(2)), {{0, 1, 1}}, "%", {LK::HeightAboveGroundMeters, 2}},
      {sel(C::RelativeHumidity, V::isobaric_hpa(700)), {{0, 1, 1}}, "%", {LK::IsobaricHpa, 700}},
      {sel(C::Dewpoint, V::height_above_ground_m(2)), {{0, 0, 6}}, "K", {LK::HeightAboveGroundMeters, 2}},
      {sel(C::Dewpoint, V::isobaric_hpa(700)), {{0, 0, 6}}, "K", {LK::IsobaricHpa, 700}},
      {sel(C::PressureReducedToMeanSeaLevel, V::mean_sea_level()),
       {{0, 3, 0}, {0, 3, 1}, {0, 3, 192}, {0, 3, 198}},
       "Pa",
       {LK::MeanSeaLevel, 0}},
      {sel(C::AbsoluteVorticity, V::isobaric_hpa(500)), {{0, 2, 10}}, "s^-1", {LK::IsobaricHpa, 500}},
      {sel(C::UWind, V::height_above_ground_m(10)), {{0, 2, 2}}, "m/s", {LK::HeightAboveGroundMeters, 10}},
      {sel(C::UWind, V::isobaric_hpa(200)), {{0, 2, 2}}, "m/s", {LK::IsobaricHpa, 200}},
      {sel(C::VWind, V::height_above_ground_m(10)), {{0, 2, 3}}, "m/s", {LK::HeightAboveGroundMeters, 10}},
      {sel(C::VWind, V::isobaric_hpa(300)), {{0, 2, 3}}, "m/s", {LK::IsobaricHpa, 300}},
      {sel(C::WindSpeed, V::height_above_ground_m(10)), {{0, 2, 1}}, "m/s", {LK::HeightAboveGroundMeters, 10}},
      {sel(C::WindGust, V::height_above_ground_m(10)), {{0, 2, 22}}, "m/s", {LK::HeightAboveGroundOrSurfaceMeters, 10}},
      {sel(C::TotalCloudCover, V::entire_atmosphere()), {{0, 6, 1}}, "%", {LK::EntireAtmosphere, 0}},
      {sel(C::LowCloudCover, V::entire_atmosphere()), {{0, 6, 3}}, "%", {LK::FixedSurfaceType, 214}},
      {sel(C::MiddleCloudCover, V::entire_atmosphere()), {{0, 6, 4}}, "%", {LK::FixedSurfaceType, 224}},
      {sel(C::HighCloudCover, V::entire_atmosphere()), {{0, 6, 5}}, "%", {LK::FixedSurfaceType, 234}},
      {sel(C::PrecipitableWater, V::entire_atmosphere()), {{0, 1, 3}}, "kg/m^2", {LK::EntireAtmosphere, 0}},
      {sel(C::TotalPrecipitation, V::surface()), {{0, 1, 8}}, "kg/m^2", {LK::Surface, 0}},
      {sel(C::ProbabilityOfPrecipitation, V::surface()), {{0, 1, 8}}, "%", {LK::Surface, 0}},
      {sel(C::Visibility, V::surface()), {{0, 19, 0}}, "m", {LK::Surface, 0}},
      {sel(C::SimulatedInfraredBrightnessTemperature, V::nominal_top()), {{3, 192, 7}}, "K", {LK::NominalTop, 0}},
      {sel(C::RadarReflectivity, V::height_above_ground_m(1000)),
       {{0, 16, 4}, {0, 16, 195}},
       "dBZ",
       {LK::HeightAboveGroundMeters, 1000}},
      {sel(C::CategoricalRain, V::surface()), {{0, 1, 192}, {0, 1, 33}}, "0/1", {LK::Surface, 0}},
      {sel(C::CategoricalFreezingRain, V::surface()), {{0, 1, 193}, {0, 1, 34}}, "0/1", {LK::Surface, 0}},
      {sel(C::CategoricalIcePellets, V::surface()), {{0, 1, 194}, {0, 1, 35}}, "0/1", {LK::Surface, 0}},
      {sel(C::CategoricalSnow, V::surface()), {{0, 1, 195}, {0, 1, 36}}, "0/1", {LK::Surface, 0}},
      {sel(C::LandSeaMask, V::surface()), {{2, 0, 0}}, "fraction", {LK::Surface, 0}},
      {sel(C::CompositeReflectivity, V::entire_atmosphere()),
       {{0, 16, 196}, {0, 16, 5}, {0, 1, 209}},
       "dBZ",
       {LK::EntireAtmosphere, 0}},
      {sel(C::UpdraftHelicity, V::height_above_ground_layer_m(2000, 5000)),
       {{0, 7, 199}, {0, 7, 15}},
       "m^2/s^2",
       {LK::HeightAboveGroundMeters, 5000}},
      {sel(C::SmokeMassDensity, V::height_above_ground_m(8)), {{0, 20, 0}}, "kg/m^3", {LK::HeightAboveGroundMeters, 8}},
      {sel(C::SmokeMassDensity, V::hybrid_level(50)), {{0, 20, 0}}, "kg/m^3", {LK::HybridLevel, 50}},
      {sel(C::ColumnIntegratedSmoke, V::entire_atmosphere()), {{0, 20, 1}}, "kg/m^2", {LK::EntireAtmosphere, 0}},
  };
  for (const auto& r : rows) {
    auto s = StructuredMessageSelector::try_from(r.selector);
    ASSERT_TRUE(s) << velmora_core::to_string(r.selector);
    EXPECT_EQ(s->parameters, r.codes) << velmora_core::to_string(r.selector);
    EXPECT_EQ(s->units, r.units) << velmora_core::to_string(r.selector);
    EXPECT_EQ(s->level, r.level) << velmora_core::to_string(r.selector);
    // The translation does not look at the product.
    auto p = r.selector;
    p.product = FieldProduct::ensemble_mean();
    EXPECT_TRUE(StructuredMessageSelector::try_from(p)) << velmora_core::to_string(p);
  }
  // Neighbours of listed rows that the table does not list.
  const FieldSelector refused[] = {
      sel(C::Temperature, V::height_above_ground_m(10)),
      sel(C::UWind, V::height_above_ground_m(80)),
      sel(C::Dewpoint, V::isobaric_hpa(250)),
      sel(C::GeopotentialHeight, V::isobaric_hpa(1000)),
      sel(C::SmokeMassDensity, V::hybrid_level(0)),
      sel(C::UpdraftHelicity, V::height_above_ground_layer_m(0, 3000)),
      sel(C::UpdraftHelicity, V::height_above_ground_m(5000)),
      sel(C::LowCloudCover, V::surface()),
      sel(C::PressureReducedToMeanSeaLevel, V::surface()),
      sel(C::SimulatedInfraredBrightnessTemperature, V::entire_atmosphere()),
      sel(C::WindSpeed, V::isobaric_hpa(500)),
      sel(C::Pressure, V::isobaric_hpa(500)),
  };
  // Each refused selector differs from a listed row only in its level or its field, so the table
  // is matched on the whole combination, not on the field or the level alone.
  for (const auto& s : refused) EXPECT_FALSE(StructuredMessageSelector::try_from(s)) << velmora_core::to_string(s);
}
