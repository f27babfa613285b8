// Selector keys, display and debug forms, equality and hashing.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "velmora_core/selectors.hpp"

namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::ProbabilitySelection;
using velmora_core::VerticalSelector;

struct SelectorCase {
  FieldSelector selector;
  const char* key;
  const char* display;
};

class SelectorFormsTest : public testing::TestWithParam<SelectorCase> {};

TEST_P(SelectorFormsTest, KeyAndDisplay) {
  EXPECT_EQ(GetParam().selector.key(), GetParam().key);
  EXPECT_EQ(velmora_core::to_string(GetParam().selector), GetParam().display);
}

ProbabilitySelection prob(std::optional<std::uint8_t> type, std::optional<std::int64_t> lower,
                          std::optional<std::int64_t> upper) {
  return ProbabilitySelection{type, lower, upper};
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SelectorFormsTest,
    testing::Values(
        SelectorCase{{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct()},
                     "temperature_2m_agl",
                     "temperature@2m_agl"},
        SelectorCase{{CanonicalField::UWind, VerticalSelector::height_above_ground_m(10), {}},
                     "u_wind_10m_agl",
                     "u_wind@10m_agl"},
        SelectorCase{{CanonicalField::GeopotentialHeight, VerticalSelector::isobaric_hpa(500), {}},
                     "geopotential_height_500hpa",
                     "geopotential_height@500hpa"},
        SelectorCase{{CanonicalField::UpdraftHelicity, VerticalSelector::height_above_ground_layer_m(2000, 5000), {}},
                     "updraft_helicity_2000m_to_5000m_agl",
                     "updraft_helicity@2000-5000m_agl"},
        SelectorCase{{CanonicalField::UpdraftHelicity, VerticalSelector::height_above_ground_layer_m(2000, 5000),
                      FieldProduct::ensemble_maximum()},
                     "updraft_helicity_2000m_to_5000m_agl_ensemble_max",
                     "updraft_helicity@2000-5000m_agl:ensemble_max"},
        SelectorCase{
            {CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), FieldProduct::ensemble_mean()},
            "temperature_2m_agl_ensemble_mean",
            "temperature@2m_agl:ensemble_mean"},
        SelectorCase{
            {CanonicalField::Dewpoint, VerticalSelector::height_above_ground_m(2), FieldProduct::percentile(90)},
            "dewpoint_2m_agl_p90",
            "dewpoint@2m_agl:p90"},
        SelectorCase{{CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                      FieldProduct::probability(prob(std::nullopt, 25400, std::nullopt))},
                     "total_precipitation_surface_prob_gt_25400m",
                     "total_precipitation@surface:prob_gt_25400m"},
        SelectorCase{{CanonicalField::PressureReducedToMeanSeaLevel, VerticalSelector::mean_sea_level(), {}},
                     "pressure_reduced_to_mean_sea_level_mean_sea_level",
                     "pressure_reduced_to_mean_sea_level@mean_sea_level"},
        SelectorCase{{CanonicalField::Temperature, VerticalSelector::hybrid_level(1), {}},
                     "temperature_hybrid_level_1",
                     "temperature@hybrid_level_1"},
        SelectorCase{{CanonicalField::PrecipitableWater, VerticalSelector::entire_atmosphere(), {}},
                     "precipitable_water_entire_atmosphere",
                     "precipitable_water@entire_atmosphere"},
        SelectorCase{{CanonicalField::SimulatedInfraredBrightnessTemperature, VerticalSelector::nominal_top(), {}},
                     "simulated_infrared_brightness_temperature_nominal_top",
                     "simulated_infrared_brightness_temperature@nominal_top"},
        SelectorCase{{CanonicalField::RelativeHumidity, VerticalSelector::height_above_ground_layer_m(0, 3000),
                      FieldProduct::ensemble_standard_deviation()},
                     "relative_humidity_0m_to_3000m_agl_ensemble_stddev",
                     "relative_humidity@0-3000m_agl:ensemble_stddev"}));

struct ProductSlugCase {
  FieldProduct product;
  const char* slug;
};

TEST(FieldProducts, Slugs) {
  const ProductSlugCase cases[] = {
      {FieldProduct::default_product(), "default"},
      {FieldProduct::ensemble_mean(), "ensemble_mean"},
      {FieldProduct::ensemble_standard_deviation(), "ensemble_stddev"},
      {FieldProduct::ensemble_spread(), "ensemble_spread"},
      {FieldProduct::ensemble_minimum(), "ensemble_min"},
      {FieldProduct::ensemble_maximum(), "ensemble_max"},
      {FieldProduct::percentile(0), "p0"},
      {FieldProduct::percentile(255), "p255"},
      {FieldProduct::probability(prob(std::nullopt, std::nullopt, std::nullopt)), "prob_any"},
      {FieldProduct::probability(prob(0, std::nullopt, std::nullopt)), "prob_type0_any"},
      {FieldProduct::probability(prob(std::nullopt, -5000, std::nullopt)), "prob_gt_-5000m"},
      {FieldProduct::probability(prob(std::nullopt, std::nullopt, 1000)), "prob_lt_1000m"},
      {FieldProduct::probability(prob(3, 0, 1000)), "prob_type3_0m_to_1000m"},
      {FieldProduct::probability(prob(1, std::nullopt, -250)), "prob_type1_lt_-250m"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.product.as_slug(), c.slug);
}

TEST(VerticalSelectors, SlugAndDisplayDifferOnlyForLayers) {
  EXPECT_EQ(VerticalSelector::height_above_ground_layer_m(0, 3000).as_slug(), "0m_to_3000m_agl");
  EXPECT_EQ(velmora_core::to_string(VerticalSelector::height_above_ground_layer_m(0, 3000)), "0-3000m_agl");
  for (auto v :
       {VerticalSelector::surface(), VerticalSelector::mean_sea_level(), VerticalSelector::height_above_ground_m(65535),
        VerticalSelector::hybrid_level(0), VerticalSelector::isobaric_hpa(1000), VerticalSelector::entire_atmosphere(),
        VerticalSelector::nominal_top()}) {
    EXPECT_EQ(v.as_slug(), velmora_core::to_string(v));
  }
  EXPECT_EQ(VerticalSelector::height_above_ground_m(65535).as_slug(), "65535m_agl");
  EXPECT_EQ(VerticalSelector(), VerticalSelector::surface());
}

TEST(FieldSelectors, DebugForm) {
  FieldSelector t2{CanonicalField::Temperature, VerticalSelector::height_above_ground_m(2), {}};
  EXPECT_EQ(velmora_core::debug_string(t2),
            "FieldSelector { field: Temperature, vertical: HeightAboveGroundMeters(2), product: Default }");
  FieldSelector layer{CanonicalField::UpdraftHelicity, VerticalSelector::height_above_ground_layer_m(0, 3000),
                      FieldProduct::percentile(50)};
  EXPECT_EQ(velmora_core::debug_string(layer),
            "FieldSelector { field: UpdraftHelicity, vertical: HeightAboveGroundLayerMeters { bottom_m: 0, top_m: "
            "3000 }, product: Percentile(50) }");
  FieldSelector probability{CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                            FieldProduct::probability(prob(3, std::nullopt, 1000))};
  EXPECT_EQ(velmora_core::debug_string(probability),
            "FieldSelector { field: TotalPrecipitation, vertical: Surface, product: Probability(ProbabilitySelection "
            "{ probability_type: Some(3), lower_limit_milli: None, upper_limit_milli: Some(1000) }) }");
}

TEST(FieldSelectors, PayloadsTakePartInEqualityAndHashing) {
  const FieldSelector distinct[] = {
      {CanonicalField::Temperature, VerticalSelector::hybrid_level(1), {}},
      {CanonicalField::Temperature, VerticalSelector::hybrid_level(2), {}},
      {CanonicalField::Temperature, VerticalSelector::isobaric_hpa(500), {}},
      {CanonicalField::Temperature, VerticalSelector::height_above_ground_m(500), {}},
      {CanonicalField::Temperature, VerticalSelector::height_above_ground_layer_m(0, 500), {}},
      {CanonicalField::Temperature, VerticalSelector::height_above_ground_layer_m(500, 0), {}},
      {CanonicalField::Dewpoint, VerticalSelector::isobaric_hpa(500), {}},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
       FieldProduct::probability(prob(std::nullopt, 1000, std::nullopt))},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
       FieldProduct::probability(prob(std::nullopt, std::nullopt, 1000))},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
       FieldProduct::probability(prob(0, std::nullopt, 1000))},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(), FieldProduct::percentile(0)},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(), FieldProduct::percentile(1)},
      {CanonicalField::TotalPrecipitation, VerticalSelector::surface(), FieldProduct()},
  };
  std::unordered_set<FieldSelector> set;
  std::unordered_set<std::string> keys;
  for (const auto& s : distinct) {
    set.insert(s);
    keys.insert(s.key());
  }
  EXPECT_EQ(set.size(), std::size(distinct));
  EXPECT_EQ(keys.size(), std::size(distinct));
  for (std::size_t i = 0; i < std::size(distinct); ++i) {
    for (std::size_t j = 0; j < std::size(distinct); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j);
  }
  // Equal selectors built separately hash equally and find each other.
  FieldSelector again{CanonicalField::TotalPrecipitation, VerticalSelector::surface(),
                      FieldProduct::probability(prob(0, std::nullopt, 1000))};
  EXPECT_EQ(std::hash<FieldSelector>{}(again), std::hash<FieldSelector>{}(distinct[9]));
  EXPECT_TRUE(set.contains(again));
}

TEST(CanonicalFields, SlugsVariantNamesAndIndices) {
  EXPECT_EQ(velmora_core::slug(CanonicalField::Pressure), "pressure");
  EXPECT_EQ(velmora_core::slug(CanonicalField::ColumnIntegratedSmoke), "column_integrated_smoke");
  EXPECT_EQ(velmora_core::variant_name(CanonicalField::SimulatedInfraredBrightnessTemperature),
            "SimulatedInfraredBrightnessTemperature");
  for (std::size_t i = 0; i < velmora_core::kCanonicalFieldCount; ++i) {
    auto field = velmora_core::canonical_field_from_index(i).value();
    EXPECT_EQ(static_cast<std::size_t>(field), i);
    EXPECT_EQ(velmora_core::canonical_field_from_slug(velmora_core::slug(field)), field);
    EXPECT_EQ(velmora_core::canonical_field_from_variant_name(velmora_core::variant_name(field)), field);
  }
  EXPECT_FALSE(velmora_core::canonical_field_from_index(32).has_value());
  EXPECT_FALSE(velmora_core::canonical_field_from_slug("Temperature").has_value());
}

}  // namespace
