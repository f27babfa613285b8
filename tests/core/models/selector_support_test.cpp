// Which selectors the GRIB2 registry and extraction path serve per model.

#include <gtest/gtest.h>

#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::FieldSelector;
using velmora_core::ModelId;
using velmora_core::VerticalSelector;
using F = CanonicalField;
using V = VerticalSelector;
using P = FieldProduct;

struct SupportCase {
  const char* name;
  F field;
  V level;
  P product;
  ModelId model;
  bool supported;
};

TEST(SelectorSupport, Table) {
  const P def = P::default_product();
  const P prob = P::probability({});
  const std::vector<SupportCase> cases = {
      // product gate
      {"t2m default href", F::Temperature, V::height_above_ground_m(2), def, ModelId::Href, false},
      {"t2m mean href", F::Temperature, V::height_above_ground_m(2), P::ensemble_mean(), ModelId::Href, true},
      {"t2m default gfs", F::Temperature, V::height_above_ground_m(2), def, ModelId::Gfs, true},
      {"t2m mean gfs", F::Temperature, V::height_above_ground_m(2), P::ensemble_mean(), ModelId::Gfs, false},
      {"t2m mean gefs", F::Temperature, V::height_above_ground_m(2), P::ensemble_mean(), ModelId::Gefs, true},
      {"t2m stddev gefs", F::Temperature, V::height_above_ground_m(2), P::ensemble_standard_deviation(), ModelId::Gefs,
       true},
      {"t2m max gefs", F::Temperature, V::height_above_ground_m(2), P::ensemble_maximum(), ModelId::Gefs, false},
      {"t2m mean aigefs", F::Temperature, V::height_above_ground_m(2), P::ensemble_mean(), ModelId::Aigefs, false},
      {"t2m spread hgefs", F::Temperature, V::height_above_ground_m(2), P::ensemble_spread(), ModelId::Hgefs, true},
      {"t2m prob refs", F::Temperature, V::height_above_ground_m(2), prob, ModelId::Refs, true},
      {"t2m mean sref", F::Temperature, V::height_above_ground_m(2), P::ensemble_mean(), ModelId::Sref, false},
      {"apcp prob sref", F::TotalPrecipitation, V::surface(), prob, ModelId::Sref, true},
      {"t2m p90 nbm", F::Temperature, V::height_above_ground_m(2), P::percentile(90), ModelId::Nbm, true},
      {"t2m min nbm", F::Temperature, V::height_above_ground_m(2), P::ensemble_minimum(), ModelId::Nbm, true},
      // surface
      {"crain gdas", F::CategoricalRain, V::surface(), def, ModelId::Gdas, true},
      {"csnow rrfs-firewx", F::CategoricalSnow, V::surface(), def, ModelId::RrfsFireWx, true},
      {"cfrzr nam", F::CategoricalFreezingRain, V::surface(), def, ModelId::Nam, false},
      {"apcp wrf", F::TotalPrecipitation, V::surface(), def, ModelId::WrfGdex, true},
      {"vis rtma", F::Visibility, V::surface(), def, ModelId::Rtma, true},
      {"lsm ecmwf", F::LandSeaMask, V::surface(), def, ModelId::EcmwfOpenData, true},
      {"lsm gfs", F::LandSeaMask, V::surface(), def, ModelId::Gfs, false},
      {"t surface", F::Temperature, V::surface(), def, ModelId::Gfs, false},
      // mean sea level
      {"mslp", F::PressureReducedToMeanSeaLevel, V::mean_sea_level(), def, ModelId::Aifs, true},
      {"t msl", F::Temperature, V::mean_sea_level(), def, ModelId::Gfs, false},
      // heights
      {"rh2m", F::RelativeHumidity, V::height_above_ground_m(2), def, ModelId::Rtma, true},
      {"u2m", F::UWind, V::height_above_ground_m(2), def, ModelId::Gfs, false},
      {"smoke 8m hrrr-ak", F::SmokeMassDensity, V::height_above_ground_m(8), def, ModelId::HrrrAk, true},
      {"smoke 8m rrfs-a", F::SmokeMassDensity, V::height_above_ground_m(8), def, ModelId::RrfsA, false},
      {"gust 10m", F::WindGust, V::height_above_ground_m(10), def, ModelId::Nam, true},
      {"t 10m", F::Temperature, V::height_above_ground_m(10), def, ModelId::Nam, false},
      {"refd 1000m wrf", F::RadarReflectivity, V::height_above_ground_m(1000), def, ModelId::WrfGdex, true},
      {"refd 1000m gfs", F::RadarReflectivity, V::height_above_ground_m(1000), def, ModelId::Gfs, false},
      {"t 80m", F::Temperature, V::height_above_ground_m(80), def, ModelId::Hrrr, false},
      // layers
      {"uh gfs", F::UpdraftHelicity, V::height_above_ground_layer_m(2000, 5000), def, ModelId::Gfs, false},
      {"uh href mean", F::UpdraftHelicity, V::height_above_ground_layer_m(2000, 5000), P::ensemble_mean(),
       ModelId::Href, true},
      {"uh hrrr", F::UpdraftHelicity, V::height_above_ground_layer_m(2000, 5000), def, ModelId::Hrrr, true},
      {"uh 0-3000 hrrr", F::UpdraftHelicity, V::height_above_ground_layer_m(0, 3000), def, ModelId::Hrrr, false},
      // hybrid
      {"p hybrid 1 hrrr", F::Pressure, V::hybrid_level(1), def, ModelId::Hrrr, true},
      {"smoke hybrid 50 hrrr", F::SmokeMassDensity, V::hybrid_level(50), def, ModelId::Hrrr, true},
      {"p hybrid 51 hrrr", F::Pressure, V::hybrid_level(51), def, ModelId::Hrrr, false},
      {"p hybrid 0 hrrr", F::Pressure, V::hybrid_level(0), def, ModelId::Hrrr, false},
      {"p hybrid 1 rap", F::Pressure, V::hybrid_level(1), def, ModelId::Rap, false},
      // isobaric
      {"td 500 gfs", F::Dewpoint, V::isobaric_hpa(500), def, ModelId::Gfs, false},
      {"td 700 gfs", F::Dewpoint, V::isobaric_hpa(700), def, ModelId::Gfs, true},
      {"t 500 nbm", F::Temperature, V::isobaric_hpa(500), P::percentile(50), ModelId::Nbm, false},
      {"t 500 rtma", F::Temperature, V::isobaric_hpa(500), def, ModelId::Rtma, false},
      {"absv 250 ecmwf", F::AbsoluteVorticity, V::isobaric_hpa(250), def, ModelId::EcmwfOpenData, true},
      {"gh 925 gfs", F::GeopotentialHeight, V::isobaric_hpa(925), def, ModelId::Gfs, false},
      {"wspd 500 gfs", F::WindSpeed, V::isobaric_hpa(500), def, ModelId::Gfs, false},
      // entire atmosphere
      {"pwat", F::PrecipitableWater, V::entire_atmosphere(), def, ModelId::Aigfs, true},
      {"tcc", F::TotalCloudCover, V::entire_atmosphere(), def, ModelId::WrfGdex, true},
      {"refc refs mean", F::CompositeReflectivity, V::entire_atmosphere(), P::ensemble_mean(), ModelId::Refs, true},
      {"refc gfs", F::CompositeReflectivity, V::entire_atmosphere(), def, ModelId::Gfs, false},
      {"colsmoke hrrr", F::ColumnIntegratedSmoke, V::entire_atmosphere(), def, ModelId::Hrrr, true},
      {"colsmoke rrfs-a", F::ColumnIntegratedSmoke, V::entire_atmosphere(), def, ModelId::RrfsA, false},
      {"ltng entire", F::LightningFlashDensity, V::entire_atmosphere(), def, ModelId::Hrrr, false},
      // nominal top
      {"sim ir hrrr", F::SimulatedInfraredBrightnessTemperature, V::nominal_top(), def, ModelId::Hrrr, true},
      {"sim ir rrfs-a", F::SimulatedInfraredBrightnessTemperature, V::nominal_top(), def, ModelId::RrfsA, false},
  };
  for (const SupportCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selector_supported_for_model(FieldSelector{c.field, c.level, c.product}, c.model), c.supported);
  }
}

}  // namespace
}  // namespace velmora_models
