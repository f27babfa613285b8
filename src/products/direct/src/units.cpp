#include "velmora_products/direct/units.hpp"

#include <span>
#include <string>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "velmora_core/physics.hpp"

namespace velmora_products::direct {
namespace {

using velmora_core::CanonicalField;
using velmora_core::FieldProduct;
using velmora_models::RecipeStyle;

// Display factors, each exact by definition or to the published digits the maps use.
constexpr float kZeroCelsiusK = static_cast<float>(velmora_core::physics::kZeroCelsiusK);
constexpr float kKnotsPerMs = 1.9438445f;        // 3600 / 1852 (international nautical mile), 7 digits
constexpr float kMilesPerMetre = 0.0006213712f;  // 1 / 1609.344 (international mile), 7 digits
constexpr float kMmPerInch = 25.4f;              // international inch
constexpr float kHpaPerPa = 0.01f;
constexpr float kVorticityDisplayScale = 1e5f;  // s-1 -> 10^-5 s-1
constexpr float kSmokeUgPerKg = 1e9f;           // kg m-3 -> ug m-3
constexpr float kSmokeMgPerKg = 1e6f;           // kg m-2 -> mg m-2

enum class Conversion { None, Scale, Divide, Fahrenheit, Celsius };

struct Display {
  Conversion conversion = Conversion::None;
  float factor = 1.0f;
  std::string units;
};

bool temperature_style(RecipeStyle style) {
  return style == RecipeStyle::Temperature || style == RecipeStyle::Dewpoint;
}

bool spread_like(const velmora_core::FieldSelector& selector,
                 const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  const bool std_stat = ensemble && ensemble->kind() == velmora_io::Earth2EnsembleSelector::Kind::Statistic &&
                        ensemble->stat() == velmora_io::Earth2EnsembleStat::Std;
  const auto kind = selector.product.kind();
  return std_stat || kind == FieldProduct::Kind::EnsembleStandardDeviation ||
         kind == FieldProduct::Kind::EnsembleSpread;
}

// The conversion table, first matching row wins:
//   smoke_mass_density            any style                       x 1e9       "ug/m^3"
//   column_integrated_smoke       any style                       x 1e6       "mg/m^2"
//   any, temperature/dewpoint     std statistic, stddev, spread   unchanged   "K"
//   any, temperature/dewpoint     2 m above ground                degF        "degF"
//   any, temperature/dewpoint     other levels                    degC        "degC"
//   pressure_reduced_to_msl       other styles                    x 0.01      "hPa"
//   absolute_vorticity            other styles                    x 1e5       "10^-5 s^-1"
//   wind_speed, wind_gust         other styles                    x 1.9438445 "kt"
//   precipitable_water            other styles                    / 25.4      "in"
//   total_precipitation           weather_qpf                     / 25.4      "in"
//   total_precipitation           other styles                    unchanged   "mm"
//   visibility                    other styles                    x 0.0006213712 "mi"
//   any other                     other styles                    unchanged   own units
Display display_for(RecipeStyle style, const velmora_core::SelectedField2D& field,
                    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  const velmora_core::FieldSelector& selector = field.selector();
  switch (selector.field) {
    case CanonicalField::SmokeMassDensity: return {Conversion::Scale, kSmokeUgPerKg, "ug/m^3"};
    case CanonicalField::ColumnIntegratedSmoke: return {Conversion::Scale, kSmokeMgPerKg, "mg/m^2"};
    default: break;
  }
  if (temperature_style(style)) {
    if (spread_like(selector, ensemble)) return {Conversion::None, 1.0f, "K"};
    if (selector.vertical == velmora_core::VerticalSelector::height_above_ground_m(2)) {
      return {Conversion::Fahrenheit, 1.0f, "degF"};
    }
    return {Conversion::Celsius, 1.0f, "degC"};
  }
  switch (selector.field) {
    case CanonicalField::PressureReducedToMeanSeaLevel: return {Conversion::Scale, kHpaPerPa, "hPa"};
    case CanonicalField::AbsoluteVorticity: return {Conversion::Scale, kVorticityDisplayScale, "10^-5 s^-1"};
    case CanonicalField::WindSpeed:
    case CanonicalField::WindGust: return {Conversion::Scale, kKnotsPerMs, "kt"};
    case CanonicalField::PrecipitableWater: return {Conversion::Divide, kMmPerInch, "in"};
    case CanonicalField::TotalPrecipitation:
      if (style == RecipeStyle::Qpf) return {Conversion::Divide, kMmPerInch, "in"};
      return {Conversion::None, 1.0f, "mm"};
    case CanonicalField::Visibility: return {Conversion::Scale, kMilesPerMetre, "mi"};
    default: return {Conversion::None, 1.0f, field.units()};
  }
}

float convert(Conversion conversion, float factor, float v) noexcept {
  switch (conversion) {
    case Conversion::Scale: return v * factor;
    case Conversion::Divide: return v / factor;
    case Conversion::Fahrenheit: return (v - kZeroCelsiusK) * 9.0f / 5.0f + 32.0f;
    case Conversion::Celsius: return v - kZeroCelsiusK;
    case Conversion::None: break;
  }
  return v;
}

}  // namespace

velmora_core::Field2D convert_filled_field_with_ensemble(
    RecipeStyle style, const velmora_core::SelectedField2D& field,
    const std::optional<velmora_io::Earth2EnsembleSelector>& ensemble) {
  const Display display = display_for(style, field, ensemble);
  std::vector<float> values = field.values();
  if (display.conversion != Conversion::None) {
    const std::span<float> out(values);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, out.size(), 1 << 16),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) {
                          out[i] = convert(display.conversion, display.factor, out[i]);
                        }
                      });
  }
  // The values keep the field's own count, so the grid always fits.
  auto made = velmora_core::Field2D::make(field.selector().key(), display.units, field.grid(), std::move(values));
  return made ? std::move(*made) : velmora_core::Field2D();
}

}  // namespace velmora_products::direct
