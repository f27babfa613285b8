// Which field selectors the GRIB2 registry and extraction path can serve per model.

#include "models_text.hpp"
#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::VerticalSelector;
using Field = CanonicalField;
using Level = VerticalSelector::Kind;
using Product = FieldProduct::Kind;
using detail::one_of;

// Every smoke, hybrid-level and nominal-top field below is gated on this pair of models alone.
bool hrrr_family(ModelId model) { return one_of(model, {ModelId::Hrrr, ModelId::HrrrAk}); }

// Models whose 1000 m radar reflectivity and composite reflectivity are accepted; Href is not
// listed here, so it is granted the 2000–5000 m updraft helicity layer but neither reflectivity.
bool convection_allowing(ModelId model) {
  return one_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::RrfsA, ModelId::RrfsPublic, ModelId::Refs,
                        ModelId::RrfsFireWx, ModelId::WrfGdex});
}

// Default passes for every model except Href, so an Href selector must name an ensemble product.
// Nbm accepts any product kind. A model without a case accepts Default only, and Gefs with
// Probability returns false.
bool product_supported(Product product, ModelId model) {
  if (product == Product::Default) return model != ModelId::Href;
  switch (model) {
    case ModelId::Gefs:
      return one_of(product, {Product::EnsembleMean, Product::EnsembleStandardDeviation, Product::EnsembleSpread});
    case ModelId::Aigefs:
    case ModelId::Hgefs: return one_of(product, {Product::EnsembleStandardDeviation, Product::EnsembleSpread});
    case ModelId::Href:
    case ModelId::Refs: return one_of(product, {Product::EnsembleMean, Product::EnsembleSpread, Product::Probability});
    case ModelId::Sref: return product == Product::Probability;
    case ModelId::Nbm: return true;
    default: return false;
  }
}

// Each vertical kind admits a fixed set of fields, some narrowed further by model; a kind, height
// or pressure not listed yields false.
bool level_and_field_supported(const VerticalSelector& level, Field field, ModelId model) {
  switch (level.kind()) {
    case Level::Surface:
      if (one_of(field, {Field::CategoricalRain, Field::CategoricalFreezingRain, Field::CategoricalIcePellets,
                         Field::CategoricalSnow})) {
        return one_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Gfs, ModelId::Gdas, ModelId::RrfsA,
                              ModelId::RrfsPublic, ModelId::RrfsFireWx});
      }
      // These three surface fields pass for every model, unlike the categorical precipitation
      // types above.
      if (one_of(field, {Field::TotalPrecipitation, Field::ProbabilityOfPrecipitation, Field::Visibility})) {
        return true;
      }
      if (field == Field::LandSeaMask) return model == ModelId::EcmwfOpenData;
      return false;
    case Level::MeanSeaLevel: return field == Field::PressureReducedToMeanSeaLevel;
    case Level::HeightAboveGroundMeters:
      // The value is a height in metres and only 2, 8, 10 and 1000 are served, so a 2 m wind or a
      // 10 m temperature is rejected.
      switch (level.value()) {
        case 2: return one_of(field, {Field::Temperature, Field::RelativeHumidity, Field::Dewpoint});
        case 8: return field == Field::SmokeMassDensity && hrrr_family(model);
        case 10: return one_of(field, {Field::UWind, Field::VWind, Field::WindSpeed, Field::WindGust});
        case 1000: return field == Field::RadarReflectivity && convection_allowing(model);
        default: return false;
      }
    case Level::HeightAboveGroundLayerMeters:
      // Only the exact 2000–5000 m layer is served; a 0–3000 m updraft helicity request returns
      // false.
      return level.bottom_m() == 2000 && level.top_m() == 5000 && field == Field::UpdraftHelicity &&
             one_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Href, ModelId::RrfsA, ModelId::RrfsPublic,
                            ModelId::Refs, ModelId::RrfsFireWx, ModelId::WrfGdex});
    case Level::HybridLevel:
      // Hybrid levels are accepted from 1 to 50 inclusive, so 0 and 51 are both rejected.
      return one_of(field, {Field::Pressure, Field::SmokeMassDensity}) && hrrr_family(model) && level.value() >= 1 &&
             level.value() <= 50;
    case Level::IsobaricHpa: {
      // Rtma, Urma and Nbm serve no isobaric field at all, whatever the level.
      if (one_of(model, {ModelId::Rtma, ModelId::Urma, ModelId::Nbm})) return false;
      const std::uint16_t hpa = level.value();
      // Dewpoint is decided before the standard-level list, so a 500 hPa dewpoint is false even
      // though 500 is a standard level.
      if (field == Field::Dewpoint) return hpa == 700 || hpa == 850;
      const bool standard_level = hpa == 200 || hpa == 250 || hpa == 300 || hpa == 500 || hpa == 700 || hpa == 850;
      return standard_level && one_of(field, {Field::GeopotentialHeight, Field::Temperature, Field::RelativeHumidity,
                                              Field::AbsoluteVorticity, Field::UWind, Field::VWind});
    }
    case Level::EntireAtmosphere:
      if (one_of(field, {Field::TotalCloudCover, Field::LowCloudCover, Field::MiddleCloudCover, Field::HighCloudCover,
                         Field::PrecipitableWater})) {
        return true;
      }
      if (field == Field::CompositeReflectivity) return convection_allowing(model);
      if (field == Field::ColumnIntegratedSmoke) return hrrr_family(model);
      return false;
    case Level::NominalTop: return field == Field::SimulatedInfraredBrightnessTemperature && hrrr_family(model);
  }
  // Reached only for a kind value that none of the cases above names.
  return false;
}

}  // namespace

// The product check runs first and short-circuits, so an Href selector with the Default product is
// false whatever its level or field.
bool selector_supported_for_model(const FieldSelector& selector, ModelId model) noexcept {
  return product_supported(selector.product.kind(), model) &&
         level_and_field_supported(selector.vertical, selector.field, model);
}

}  // namespace velmora_models
