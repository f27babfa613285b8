// Display units of filled fields: one case per row of the conversion table, against known values.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "velmora_products/direct/units.hpp"

namespace {

namespace vd = velmora_products::direct;
using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::SelectedField2D;
using velmora_core::VerticalSelector;
using velmora_io::Earth2EnsembleSelector;
using velmora_models::RecipeStyle;

// Builds a 2 x 1 field whose first cell holds the value under test and whose second is NaN, so
// every case also checks missing data; the default units "own" let the last table row show units
// passing through unchanged, and the result of make is dereferenced on the assumption that these
// sizes always succeed.
SelectedField2D field_of(FieldSelector selector, float value, const char* units = "own") {
  auto grid = velmora_core::LatLonGrid::make(2, 1, {40.0f, 40.0f}, {-100.0f, -99.0f});
  return *SelectedField2D::make(selector, units, *grid, {value, std::nanf("")});
}

FieldSelector sel(CanonicalField f, VerticalSelector v, FieldProduct p = FieldProduct::default_product()) {
  return {f, v, p};
}

// One row of the conversion table: the style and selector pick the row, ensemble is an optional
// statistic, input is the raw value and expected the converted first cell, compared in double.
struct UnitCase {
  const char* name;
  RecipeStyle style;
  FieldSelector selector;
  std::optional<Earth2EnsembleSelector> ensemble;
  float input;
  double expected;
  const char* units;
};

const auto kSurface = VerticalSelector::surface();
const auto k2m = VerticalSelector::height_above_ground_m(2);
const auto k500 = VerticalSelector::isobaric_hpa(500);

// Parameterised over UnitCase so each table row becomes its own named test.
class DisplayUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(DisplayUnits, ConvertsByTheFirstMatchingRow) {
  const UnitCase& c = GetParam();
  // Style, field and ensemble statistic together choose the conversion; the checks below then
  // require that name, grid size and the NaN cell come through unchanged.
  const auto out = vd::convert_filled_field_with_ensemble(c.style, field_of(c.selector, c.input), c.ensemble);
  EXPECT_EQ(out.units(), c.units);
  // The output keeps the selector's key as its name, whatever the units become.
  EXPECT_EQ(out.name(), c.selector.key());
  ASSERT_EQ(out.values().size(), 2u);
  // The tolerance is relative 2e-7 plus 1e-6 absolute, since input is a float; for 1013.25 hPa it
  // allows about 2.04e-4.
  EXPECT_NEAR(out.values()[0], c.expected, std::abs(c.expected) * 2e-7 + 1e-6);
  EXPECT_TRUE(std::isnan(out.values()[1])) << "missing values stay missing";
  EXPECT_EQ(out.grid().nx(), 2u);
}

// Worked rows: 300 K gives (300 - 273.15) * 9/5 + 32 = 80.33 degF, 101325 / 100 = 1013.25 hPa, 10
// * 1.9438445 = 19.438445 kt and 50.8 / 25.4 = 2 in; the same total precipitation gives inches
// under the Qpf style but stays 7 mm under the RelativeHumidity style, and a Std statistic or a
// spread or standard-deviation product keeps kelvin without the offset; the name lambda turns each
// case's name into its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayUnits,
    testing::Values(UnitCase{"smoke", RecipeStyle::Temperature,
                             sel(CanonicalField::SmokeMassDensity, VerticalSelector::height_above_ground_m(8)),
                             std::nullopt, 2.5e-8f, 25.0, "ug/m^3"},
                    UnitCase{"column_smoke", RecipeStyle::Temperature,
                             sel(CanonicalField::ColumnIntegratedSmoke, VerticalSelector::entire_atmosphere()),
                             std::nullopt, 3e-6f, 3.0, "mg/m^2"},
                    UnitCase{"std_statistic", RecipeStyle::Temperature, sel(CanonicalField::Temperature, k2m),
                             Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::Std), 2.5f, 2.5, "K"},
                    UnitCase{"stddev_product", RecipeStyle::Temperature,
                             sel(CanonicalField::Temperature, k2m, FieldProduct::ensemble_standard_deviation()),
                             std::nullopt, 1.5f, 1.5, "K"},
                    UnitCase{"spread_product", RecipeStyle::Dewpoint,
                             sel(CanonicalField::Dewpoint, k2m, FieldProduct::ensemble_spread()), std::nullopt, 0.75f,
                             0.75, "K"},
                    UnitCase{"fahrenheit_2m", RecipeStyle::Temperature, sel(CanonicalField::Temperature, k2m),
                             std::nullopt, 300.0f, 80.33, "degF"},
                    UnitCase{"fahrenheit_mean_statistic", RecipeStyle::Dewpoint, sel(CanonicalField::Dewpoint, k2m),
                             Earth2EnsembleSelector::statistic(velmora_io::Earth2EnsembleStat::Mean), 273.15f, 32.0,
                             "degF"},
                    UnitCase{"celsius_aloft", RecipeStyle::Temperature, sel(CanonicalField::Temperature, k500),
                             std::nullopt, 253.15f, -20.0, "degC"},
                    UnitCase{"mslp_hpa", RecipeStyle::Pressure,
                             sel(CanonicalField::PressureReducedToMeanSeaLevel, VerticalSelector::mean_sea_level()),
                             std::nullopt, 101325.0f, 1013.25, "hPa"},
                    UnitCase{"vorticity", RecipeStyle::Vorticity, sel(CanonicalField::AbsoluteVorticity, k500),
                             std::nullopt, 1.2e-4f, 12.0, "10^-5 s^-1"},
                    UnitCase{"wind_speed_knots", RecipeStyle::Winds,
                             sel(CanonicalField::WindSpeed, VerticalSelector::height_above_ground_m(10)), std::nullopt,
                             10.0f, 19.438445, "kt"},
                    UnitCase{"gust_knots", RecipeStyle::WindGust, sel(CanonicalField::WindGust, kSurface), std::nullopt,
                             10.0f, 19.438445, "kt"},
                    UnitCase{"pwat_inches", RecipeStyle::PrecipitableWater,
                             sel(CanonicalField::PrecipitableWater, VerticalSelector::entire_atmosphere()),
                             std::nullopt, 25.4f, 1.0, "in"},
                    UnitCase{"qpf_inches", RecipeStyle::Qpf, sel(CanonicalField::TotalPrecipitation, kSurface),
                             std::nullopt, 50.8f, 2.0, "in"},
                    UnitCase{"precip_mm", RecipeStyle::RelativeHumidity,
                             sel(CanonicalField::TotalPrecipitation, kSurface), std::nullopt, 7.0f, 7.0, "mm"},
                    UnitCase{"visibility_miles", RecipeStyle::Visibility, sel(CanonicalField::Visibility, kSurface),
                             std::nullopt, 1609.344f, 1.0, "mi"},
                    UnitCase{"other_own_units", RecipeStyle::RelativeHumidity,
                             sel(CanonicalField::RelativeHumidity, k2m), std::nullopt, 55.0f, 55.0, "own"}),
    [](const testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

// A wind speed drawn in a temperature style is a temperature-style conversion (the style row
// comes before the field rows).
TEST(DisplayUnits, TemperatureStyleRowsComeBeforeFieldRows) {
  // At 500 hPa the temperature style applies its aloft Celsius conversion even though the field is
  // a wind speed.
  const auto out = vd::convert_filled_field_with_ensemble(
      RecipeStyle::Temperature, field_of(sel(CanonicalField::WindSpeed, k500), 273.15f), std::nullopt);
  EXPECT_EQ(out.units(), "degC");
  // 273.15 - 273.15 = 0, checked to within 1e-4 because the input is a float.
  EXPECT_NEAR(out.values()[0], 0.0, 1e-4);
}

}  // namespace
