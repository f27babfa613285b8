/*
 * Maps weather-field selectors to text and back. Each CanonicalField, vertical level kind and
 * product kind has a row or name in a table indexed by its enum value, and the formatters read
 * those tables directly. A FieldSelector combines a field, a VerticalSelector and a FieldProduct:
 * key() and to_string() join their slugs in two different layouts, debug_string() nests the
 * per-part debug forms, and hash_value() folds every part into one seed. Lookups by text scan
 * kFieldRows linearly, while lookups by enum value index it, so the table order must follow the
 * enum.
 */
#include "velmora_core/selectors.hpp"

#include <array>
#include <string>

#include "velmora_core/enum_rows.hpp"

namespace velmora_core {
namespace {

// One row per canonical field: its enum value, the variant name used in debug output, and the
// snake_case slug used in keys and parsed back by canonical_field_from_slug.
struct FieldRow {
  CanonicalField field;
  std::string_view variant;
  std::string_view slug;
};

// Row i must hold the field whose enum value is i, because slug(), variant_name() and
// canonical_field_from_index() index this array directly by that value.
constexpr std::array<FieldRow, kCanonicalFieldCount> kFieldRows = {{
    {CanonicalField::Pressure, "Pressure", "pressure"},
    {CanonicalField::GeopotentialHeight, "GeopotentialHeight", "geopotential_height"},
    {CanonicalField::Temperature, "Temperature", "temperature"},
    {CanonicalField::RelativeHumidity, "RelativeHumidity", "relative_humidity"},
    {CanonicalField::Dewpoint, "Dewpoint", "dewpoint"},
    {CanonicalField::PressureReducedToMeanSeaLevel, "PressureReducedToMeanSeaLevel",
     "pressure_reduced_to_mean_sea_level"},
    {CanonicalField::AbsoluteVorticity, "AbsoluteVorticity", "absolute_vorticity"},
    {CanonicalField::RelativeVorticity, "RelativeVorticity", "relative_vorticity"},
    {CanonicalField::UWind, "UWind", "u_wind"},
    {CanonicalField::VWind, "VWind", "v_wind"},
    {CanonicalField::WindSpeed, "WindSpeed", "wind_speed"},
    {CanonicalField::WindGust, "WindGust", "wind_gust"},
    {CanonicalField::TotalCloudCover, "TotalCloudCover", "total_cloud_cover"},
    {CanonicalField::LowCloudCover, "LowCloudCover", "low_cloud_cover"},
    {CanonicalField::MiddleCloudCover, "MiddleCloudCover", "middle_cloud_cover"},
    {CanonicalField::HighCloudCover, "HighCloudCover", "high_cloud_cover"},
    {CanonicalField::PrecipitableWater, "PrecipitableWater", "precipitable_water"},
    {CanonicalField::TotalPrecipitation, "TotalPrecipitation", "total_precipitation"},
    {CanonicalField::ProbabilityOfPrecipitation, "ProbabilityOfPrecipitation", "probability_of_precipitation"},
    {CanonicalField::Visibility, "Visibility", "visibility"},
    {CanonicalField::SimulatedInfraredBrightnessTemperature, "SimulatedInfraredBrightnessTemperature",
     "simulated_infrared_brightness_temperature"},
    {CanonicalField::RadarReflectivity, "RadarReflectivity", "radar_reflectivity"},
    {CanonicalField::LightningFlashDensity, "LightningFlashDensity", "lightning_flash_density"},
    {CanonicalField::CategoricalRain, "CategoricalRain", "categorical_rain"},
    {CanonicalField::CategoricalFreezingRain, "CategoricalFreezingRain", "categorical_freezing_rain"},
    {CanonicalField::CategoricalIcePellets, "CategoricalIcePellets", "categorical_ice_pellets"},
    {CanonicalField::CategoricalSnow, "CategoricalSnow", "categorical_snow"},
    {CanonicalField::LandSeaMask, "LandSeaMask", "land_sea_mask"},
    {CanonicalField::CompositeReflectivity, "CompositeReflectivity", "composite_reflectivity"},
    {CanonicalField::UpdraftHelicity, "UpdraftHelicity", "updraft_helicity"},
    {CanonicalField::SmokeMassDensity, "SmokeMassDensity", "smoke_mass_density"},
    {CanonicalField::ColumnIntegratedSmoke, "ColumnIntegratedSmoke", "column_integrated_smoke"},
}};

// Stops the build when rows drift from the enum order, which would otherwise make every indexed
// lookup return another field's names.
static_assert(velmora_core::rows_follow_enum(kFieldRows, &FieldRow::field),
              "field table must list variants in byte order");

// Indexed by VerticalSelector::Kind, so its order must match that enum for variant_name(Kind) to
// name the right kind.
constexpr std::array<const char*, VerticalSelector::kKindCount> kVerticalNames = {
    "Surface",     "MeanSeaLevel", "HeightAboveGroundMeters", "HeightAboveGroundLayerMeters",
    "HybridLevel", "IsobaricHpa",  "EntireAtmosphere",        "NominalTop",
};

constexpr std::array<const char*, FieldProduct::kKindCount> kProductNames = {
    "Default",    "EnsembleMean", "EnsembleStandardDeviation", "EnsembleSpread", "EnsembleMinimum", "EnsembleMaximum",
    "Percentile", "Probability",
};

// Slugs for only the first six product kinds, which carry no value of their own; as_slug builds
// Percentile and Probability slugs from their values, and its default branch reads this array by
// kind index. Some slugs are shorter than the variant names, e.g. EnsembleStandardDeviation
// becomes "ensemble_stddev".
constexpr std::array<const char*, 6> kPlainProductSlugs = {
    "default", "ensemble_mean", "ensemble_stddev", "ensemble_spread", "ensemble_min", "ensemble_max",
};

std::string u16(std::uint16_t value) { return std::to_string(value); }

template <class T>
std::string optional_debug(const std::optional<T>& value) {
  // Prints None or Some(n), e.g. Some(3); the value goes through long long so any integer type
  // prints as a number.
  if (!value) return "None";
  return "Some(" + std::to_string(static_cast<long long>(*value)) + ")";
}

// 64-bit mixing step (boost-style combine widened to 64 bits).
void mix(std::size_t& seed, std::uint64_t value) {
  // Each call depends on the seed so far, so the order of calls in hash_value is part of the
  // result.
  seed ^= static_cast<std::size_t>(value + 0x9e3779b97f4a7c15ULL + (static_cast<std::uint64_t>(seed) << 6) +
                                   (static_cast<std::uint64_t>(seed) >> 2));
}

}  // namespace

std::string_view slug(CanonicalField field) {
  auto index = static_cast<std::size_t>(field);
  return index < kCanonicalFieldCount ? kFieldRows[index].slug : std::string_view("?");
}

std::string_view variant_name(CanonicalField field) {
  auto index = static_cast<std::size_t>(field);
  return index < kCanonicalFieldCount ? kFieldRows[index].variant : std::string_view("?");
}

// Exact byte comparison: case and surrounding spaces are not forgiven, and an unknown slug gives
// nullopt.
std::optional<CanonicalField> canonical_field_from_slug(std::string_view text) {
  for (const auto& row : kFieldRows) {
    if (row.slug == text) return row.field;
  }
  return std::nullopt;
}

std::optional<CanonicalField> canonical_field_from_variant_name(std::string_view name) {
  for (const auto& row : kFieldRows) {
    if (row.variant == name) return row.field;
  }
  return std::nullopt;
}

// Index i gives the field whose enum value is i, which the order check above guarantees; indices
// at or past kCanonicalFieldCount give nullopt.
std::optional<CanonicalField> canonical_field_from_index(std::size_t index) {
  if (index >= kCanonicalFieldCount) return std::nullopt;
  return kFieldRows[index].field;
}

// Slug used inside FieldSelector::key, built from first_ and second_: height 2 gives "2m_agl",
// layer 0 to 3000 gives "0m_to_3000m_agl", hybrid 10 gives "hybrid_level_10", isobaric 500 gives
// "500hpa"; kinds without a value give a fixed word.
std::string VerticalSelector::as_slug() const {
  switch (kind_) {
    case Kind::Surface: return "surface";
    case Kind::MeanSeaLevel: return "mean_sea_level";
    case Kind::HeightAboveGroundMeters: return u16(first_) + "m_agl";
    case Kind::HeightAboveGroundLayerMeters: return u16(first_) + "m_to_" + u16(second_) + "m_agl";
    case Kind::HybridLevel: return "hybrid_level_" + u16(first_);
    case Kind::IsobaricHpa: return u16(first_) + "hpa";
    case Kind::EntireAtmosphere: return "entire_atmosphere";
    case Kind::NominalTop: return "nominal_top";
  }
  return "?";
}

const char* variant_name(VerticalSelector::Kind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kVerticalNames.size() ? kVerticalNames[index] : "?";
}

// Differs from as_slug only for layers, which print as "0-3000m_agl" instead of "0m_to_3000m_agl".
std::string to_string(const VerticalSelector& vertical) {
  if (vertical.kind() == VerticalSelector::Kind::HeightAboveGroundLayerMeters) {
    return u16(vertical.bottom_m()) + "-" + u16(vertical.top_m()) + "m_agl";
  }
  return vertical.as_slug();
}

// E.g. "IsobaricHpa(500)" or "HeightAboveGroundLayerMeters { bottom_m: 0, top_m: 3000 }"; kinds
// without a value print just their name.
std::string debug_string(const VerticalSelector& vertical) {
  std::string name = variant_name(vertical.kind());
  switch (vertical.kind()) {
    case VerticalSelector::Kind::HeightAboveGroundMeters:
    case VerticalSelector::Kind::HybridLevel:
    case VerticalSelector::Kind::IsobaricHpa: return name + "(" + u16(vertical.value()) + ")";
    case VerticalSelector::Kind::HeightAboveGroundLayerMeters:
      return name + " { bottom_m: " + u16(vertical.bottom_m()) + ", top_m: " + u16(vertical.top_m()) + " }";
    default: return name;
  }
}

// Only kinds whose text comes from kPlainProductSlugs are built here; Percentile and Probability,
// whose slugs depend on their values, and any kind at or past kKindCount give nullopt.
std::optional<FieldProduct> FieldProduct::from_plain_kind(Kind kind) {
  if (kind == Kind::Percentile || kind == Kind::Probability) return std::nullopt;
  if (static_cast<std::size_t>(kind) >= kKindCount) return std::nullopt;
  return FieldProduct(kind);
}

// Percentile 90 gives "p90". Probability adds "typeN_" when a probability type is set, then
// describes the limits in milli units ending in "m": both limits give e.g. "prob_0m_to_1000m",
// only a lower limit "prob_gt_254m", only an upper "prob_lt_500m", neither "prob_any" or
// "prob_type2_any".
std::string FieldProduct::as_slug() const {
  switch (kind_) {
    case Kind::Percentile: return "p" + std::to_string(percentile_);
    case Kind::Probability: {
      const auto& p = probability_;
      std::string type = p.probability_type ? "type" + std::to_string(*p.probability_type) + "_" : "";
      if (p.lower_limit_milli && p.upper_limit_milli) {
        return "prob_" + type + std::to_string(*p.lower_limit_milli) + "m_to_" + std::to_string(*p.upper_limit_milli) +
               "m";
      }
      if (p.lower_limit_milli) return "prob_" + type + "gt_" + std::to_string(*p.lower_limit_milli) + "m";
      if (p.upper_limit_milli) return "prob_" + type + "lt_" + std::to_string(*p.upper_limit_milli) + "m";
      return "prob_" + type + "any";
    }
    default: {
      auto index = static_cast<std::size_t>(kind_);
      return index < kPlainProductSlugs.size() ? kPlainProductSlugs[index] : "?";
    }
  }
}

const char* variant_name(FieldProduct::Kind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kProductNames.size() ? kProductNames[index] : "?";
}

// E.g. "Percentile(90)" or "Probability(ProbabilitySelection { probability_type: Some(1),
// lower_limit_milli: None, upper_limit_milli: Some(500) })".
std::string debug_string(const FieldProduct& product) {
  std::string name = variant_name(product.kind());
  if (product.kind() == FieldProduct::Kind::Percentile) {
    return name + "(" + std::to_string(product.percentile_value()) + ")";
  }
  if (product.kind() == FieldProduct::Kind::Probability) {
    const auto& p = product.probability_selection();
    return name + "(ProbabilitySelection { probability_type: " + optional_debug(p.probability_type) +
           ", lower_limit_milli: " + optional_debug(p.lower_limit_milli) +
           ", upper_limit_milli: " + optional_debug(p.upper_limit_milli) + " })";
  }
  return name;
}

// Underscore-joined, e.g. "temperature_2m_agl"; a non-default product appends its slug, as in
// "temperature_500hpa_ensemble_mean".
std::string FieldSelector::key() const {
  std::string base = std::string(slug(field)) + "_" + vertical.as_slug();
  if (product.is_default()) return base;
  return base + "_" + product.as_slug();
}

// Layout "field@vertical:product", e.g. "u_wind@0-1000m_agl" or "temperature@500hpa:p90"; a
// default product adds nothing.
std::string to_string(const FieldSelector& selector) {
  std::string text = std::string(slug(selector.field)) + "@" + to_string(selector.vertical);
  if (selector.product.is_default()) return text;
  return text + ":" + selector.product.as_slug();
}

std::string debug_string(const FieldSelector& selector) {
  return "FieldSelector { field: " + std::string(variant_name(selector.field)) +
         ", vertical: " + debug_string(selector.vertical) + ", product: " + debug_string(selector.product) + " }";
}

// Mixes every part in a fixed order, including the percentile and probability values whatever the
// kind. Each optional contributes a presence flag before its value, so an unset limit and a limit
// of 0 hash differently.
std::size_t hash_value(const FieldSelector& selector) {
  std::size_t seed = 0;
  mix(seed, static_cast<std::uint64_t>(selector.field));
  mix(seed, static_cast<std::uint64_t>(selector.vertical.kind()));
  mix(seed, selector.vertical.bottom_m());
  mix(seed, selector.vertical.top_m());
  const FieldProduct& product = selector.product;
  mix(seed, static_cast<std::uint64_t>(product.kind()));
  mix(seed, product.percentile_value());
  const auto& p = product.probability_selection();
  mix(seed, p.probability_type.has_value());
  mix(seed, p.probability_type.value_or(0));
  mix(seed, p.lower_limit_milli.has_value());
  mix(seed, static_cast<std::uint64_t>(p.lower_limit_milli.value_or(0)));
  mix(seed, p.upper_limit_milli.has_value());
  mix(seed, static_cast<std::uint64_t>(p.upper_limit_milli.value_or(0)));
  return seed;
}

}  // namespace velmora_core
