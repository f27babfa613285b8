// Which field selectors the GRIB2 registry and extraction path can serve per model.

#include "velmora_models/catalogue.hpp"

namespace velmora_models {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_core::VerticalSelector;
using Field = CanonicalField;
using Level = VerticalSelector::Kind;
using Product = FieldProduct::Kind;

bool any_of(ModelId model, std::initializer_list<ModelId> models) {
  for (ModelId m : models) {
    if (m == model) return true;
  }
  return false;
}

bool any_of(Field field, std::initializer_list<Field> fields) {
  for (Field f : fields) {
    if (f == field) return true;
  }
  return false;
}

bool any_of(Product product, std::initializer_list<Product> products) {
  for (Product p : products) {
    if (p == product) return true;
  }
  return false;
}

bool hrrr_family(ModelId model) { return any_of(model, {ModelId::Hrrr, ModelId::HrrrAk}); }

bool convection_allowing(ModelId model) {
  return any_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::RrfsA, ModelId::RrfsPublic,
                        ModelId::Refs, ModelId::RrfsFireWx, ModelId::WrfGdex});
}

bool product_supported(Product product, ModelId model) {
  if (product == Product::Default) return model != ModelId::Href;
  switch (model) {
    case ModelId::Gefs:
      return any_of(product, {Product::EnsembleMean, Product::EnsembleStandardDeviation,
                              Product::EnsembleSpread});
    case ModelId::Aigefs:
    case ModelId::Hgefs:
      return any_of(product, {Product::EnsembleStandardDeviation, Product::EnsembleSpread});
    case ModelId::Href:
    case ModelId::Refs:
      return any_of(product, {Product::EnsembleMean, Product::EnsembleSpread, Product::Probability});
    case ModelId::Sref: return product == Product::Probability;
    case ModelId::Nbm: return true;
    default: return false;
  }
}

bool level_and_field_supported(const VerticalSelector& level, Field field, ModelId model) {
  switch (level.kind()) {
    case Level::Surface:
      if (any_of(field, {Field::CategoricalRain, Field::CategoricalFreezingRain,
                         Field::CategoricalIcePellets, Field::CategoricalSnow})) {
        return any_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Gfs, ModelId::Gdas,
                              ModelId::RrfsA, ModelId::RrfsPublic, ModelId::RrfsFireWx});
      }
      if (any_of(field, {Field::TotalPrecipitation, Field::ProbabilityOfPrecipitation,
                         Field::Visibility})) {
        return true;
      }
      if (field == Field::LandSeaMask) return model == ModelId::EcmwfOpenData;
      return false;
    case Level::MeanSeaLevel: return field == Field::PressureReducedToMeanSeaLevel;
    case Level::HeightAboveGroundMeters:
      switch (level.value()) {
        case 2: return any_of(field, {Field::Temperature, Field::RelativeHumidity, Field::Dewpoint});
        case 8: return field == Field::SmokeMassDensity && hrrr_family(model);
        case 10:
          return any_of(field, {Field::UWind, Field::VWind, Field::WindSpeed, Field::WindGust});
        case 1000: return field == Field::RadarReflectivity && convection_allowing(model);
        default: return false;
      }
    case Level::HeightAboveGroundLayerMeters:
      return level.bottom_m() == 2000 && level.top_m() == 5000 &&
             field == Field::UpdraftHelicity &&
             any_of(model, {ModelId::Hrrr, ModelId::HrrrAk, ModelId::Href, ModelId::RrfsA,
                            ModelId::RrfsPublic, ModelId::Refs, ModelId::RrfsFireWx,
                            ModelId::WrfGdex});
    case Level::HybridLevel:
      return any_of(field, {Field::Pressure, Field::SmokeMassDensity}) && hrrr_family(model) &&
             level.value() >= 1 && level.value() <= 50;
    case Level::IsobaricHpa: {
      if (any_of(model, {ModelId::Rtma, ModelId::Urma, ModelId::Nbm})) return false;
      const std::uint16_t hpa = level.value();
      if (field == Field::Dewpoint) return hpa == 700 || hpa == 850;
      const bool standard_level =
          hpa == 200 || hpa == 250 || hpa == 300 || hpa == 500 || hpa == 700 || hpa == 850;
      return standard_level &&
             any_of(field, {Field::GeopotentialHeight, Field::Temperature, Field::RelativeHumidity,
                            Field::AbsoluteVorticity, Field::UWind, Field::VWind});
    }
    case Level::EntireAtmosphere:
      if (any_of(field, {Field::TotalCloudCover, Field::LowCloudCover, Field::MiddleCloudCover,
                         Field::HighCloudCover, Field::PrecipitableWater})) {
        return true;
      }
      if (field == Field::CompositeReflectivity) return convection_allowing(model);
      if (field == Field::ColumnIntegratedSmoke) return hrrr_family(model);
      return false;
    case Level::NominalTop:
      return field == Field::SimulatedInfraredBrightnessTemperature && hrrr_family(model);
  }
  return false;
}

}  // namespace

bool selector_supported_for_model(const FieldSelector& selector, ModelId model) noexcept {
  return product_supported(selector.product.kind(), model) &&
         level_and_field_supported(selector.vertical, selector.field, model);
}

}  // namespace velmora_models
