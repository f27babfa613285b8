#pragma once
// Field selectors: which quantity (CanonicalField), on which level (VerticalSelector) and which
// statistical product of an ensemble (FieldProduct). Small values, compared for equality and
// used as hash keys; `FieldSelector::key()` is the stable file-name stem of cached fields.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora_core {

// The quantities; the byte value is the position.
enum class CanonicalField : std::uint8_t {
  Pressure = 0,
  GeopotentialHeight = 1,
  Temperature = 2,
  RelativeHumidity = 3,
  Dewpoint = 4,
  PressureReducedToMeanSeaLevel = 5,
  AbsoluteVorticity = 6,
  RelativeVorticity = 7,
  UWind = 8,
  VWind = 9,
  WindSpeed = 10,
  WindGust = 11,
  TotalCloudCover = 12,
  LowCloudCover = 13,
  MiddleCloudCover = 14,
  HighCloudCover = 15,
  PrecipitableWater = 16,
  TotalPrecipitation = 17,
  ProbabilityOfPrecipitation = 18,
  Visibility = 19,
  SimulatedInfraredBrightnessTemperature = 20,
  RadarReflectivity = 21,
  LightningFlashDensity = 22,
  CategoricalRain = 23,
  CategoricalFreezingRain = 24,
  CategoricalIcePellets = 25,
  CategoricalSnow = 26,
  LandSeaMask = 27,
  CompositeReflectivity = 28,
  UpdraftHelicity = 29,
  SmokeMassDensity = 30,
  ColumnIntegratedSmoke = 31,
};
inline constexpr std::size_t kCanonicalFieldCount = 32;

// Text form: "temperature", "u_wind", ...
std::string_view slug(CanonicalField field);
// Debug form: "Temperature", "UWind", ...
std::string_view variant_name(CanonicalField field);
inline std::string to_string(CanonicalField field) { return std::string(slug(field)); }
std::optional<CanonicalField> canonical_field_from_slug(std::string_view slug);
std::optional<CanonicalField> canonical_field_from_variant_name(std::string_view name);
// Index 0-31 to field, nullopt beyond (for binary records that store the position).
std::optional<CanonicalField> canonical_field_from_index(std::size_t index);

// A level kind with up to two unsigned 16-bit payload values.
class VerticalSelector {
 public:
  enum class Kind : std::uint16_t {
    Surface = 0,
    MeanSeaLevel = 1,
    HeightAboveGroundMeters = 2,       // height in m
    HeightAboveGroundLayerMeters = 3,  // bottom_m, top_m
    HybridLevel = 4,                   // level number
    IsobaricHpa = 5,                   // pressure in hPa
    EntireAtmosphere = 6,
    NominalTop = 7,
  };
  static constexpr std::size_t kKindCount = 8;

  constexpr VerticalSelector() = default;  // Surface
  static constexpr VerticalSelector surface() { return {Kind::Surface, 0, 0}; }
  static constexpr VerticalSelector mean_sea_level() { return {Kind::MeanSeaLevel, 0, 0}; }
  static constexpr VerticalSelector height_above_ground_m(std::uint16_t meters) {
    return {Kind::HeightAboveGroundMeters, meters, 0};
  }
  static constexpr VerticalSelector height_above_ground_layer_m(std::uint16_t bottom_m, std::uint16_t top_m) {
    return {Kind::HeightAboveGroundLayerMeters, bottom_m, top_m};
  }
  static constexpr VerticalSelector hybrid_level(std::uint16_t level) { return {Kind::HybridLevel, level, 0}; }
  static constexpr VerticalSelector isobaric_hpa(std::uint16_t hpa) { return {Kind::IsobaricHpa, hpa, 0}; }
  static constexpr VerticalSelector entire_atmosphere() { return {Kind::EntireAtmosphere, 0, 0}; }
  static constexpr VerticalSelector nominal_top() { return {Kind::NominalTop, 0, 0}; }

  constexpr Kind kind() const { return kind_; }
  // The single payload of HeightAboveGroundMeters, HybridLevel and IsobaricHpa; the bottom of a
  // layer; 0 for kinds without payload.
  constexpr std::uint16_t value() const { return first_; }
  constexpr std::uint16_t bottom_m() const { return first_; }
  constexpr std::uint16_t top_m() const { return second_; }

  // Key part: "surface", "2m_agl", "0m_to_3000m_agl", "hybrid_level_1", "500hpa", ...
  std::string as_slug() const;

  friend constexpr bool operator==(const VerticalSelector&, const VerticalSelector&) = default;

 private:
  constexpr VerticalSelector(Kind kind, std::uint16_t first, std::uint16_t second)
      : kind_(kind), first_(first), second_(second) {}
  Kind kind_ = Kind::Surface;
  std::uint16_t first_ = 0;  // unused payloads stay 0, so equality is by kind and payload
  std::uint16_t second_ = 0;
};

const char* variant_name(VerticalSelector::Kind kind);
// Display text: as the slug, except a layer reads "0-3000m_agl".
std::string to_string(const VerticalSelector& vertical);
// "HeightAboveGroundMeters(2)", "HeightAboveGroundLayerMeters { bottom_m: 0, top_m: 3000 }", "Surface".
std::string debug_string(const VerticalSelector& vertical);

// Probability product members; limits in thousandths of the field's unit.
struct ProbabilitySelection {
  std::optional<std::uint8_t> probability_type;
  std::optional<std::int64_t> lower_limit_milli;
  std::optional<std::int64_t> upper_limit_milli;

  friend bool operator==(const ProbabilitySelection&, const ProbabilitySelection&) = default;
};

// The statistical product of a field.
class FieldProduct {
 public:
  enum class Kind : std::uint8_t {
    Default = 0,
    EnsembleMean = 1,
    EnsembleStandardDeviation = 2,
    EnsembleSpread = 3,
    EnsembleMinimum = 4,
    EnsembleMaximum = 5,
    Percentile = 6,   // percentile (u8)
    Probability = 7,  // ProbabilitySelection
  };
  static constexpr std::size_t kKindCount = 8;

  FieldProduct() = default;  // Default
  static FieldProduct default_product() { return FieldProduct(Kind::Default); }
  static FieldProduct ensemble_mean() { return FieldProduct(Kind::EnsembleMean); }
  static FieldProduct ensemble_standard_deviation() { return FieldProduct(Kind::EnsembleStandardDeviation); }
  static FieldProduct ensemble_spread() { return FieldProduct(Kind::EnsembleSpread); }
  static FieldProduct ensemble_minimum() { return FieldProduct(Kind::EnsembleMinimum); }
  static FieldProduct ensemble_maximum() { return FieldProduct(Kind::EnsembleMaximum); }
  static FieldProduct percentile(std::uint8_t value) {
    FieldProduct product(Kind::Percentile);
    product.percentile_ = value;
    return product;
  }
  static FieldProduct probability(ProbabilitySelection selection) {
    FieldProduct product(Kind::Probability);
    product.probability_ = selection;
    return product;
  }
  // Payload-free kinds (Default to EnsembleMaximum); nullopt for Percentile and Probability.
  static std::optional<FieldProduct> from_plain_kind(Kind kind);

  Kind kind() const { return kind_; }
  bool is_default() const { return kind_ == Kind::Default; }
  // Meaningful for Percentile only (0 otherwise).
  std::uint8_t percentile_value() const { return percentile_; }
  // Meaningful for Probability only (all members absent otherwise).
  const ProbabilitySelection& probability_selection() const { return probability_; }

  // "default", "ensemble_mean", "ensemble_stddev", "ensemble_spread", "ensemble_min",
  // "ensemble_max", "p{}", "prob_..." (see selectors.cpp).
  std::string as_slug() const;

  friend bool operator==(const FieldProduct&, const FieldProduct&) = default;

 private:
  explicit FieldProduct(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::Default;
  std::uint8_t percentile_ = 0;       // stays 0 unless Percentile
  ProbabilitySelection probability_;  // stays empty unless Probability
};

const char* variant_name(FieldProduct::Kind kind);
inline std::string to_string(const FieldProduct& product) { return product.as_slug(); }
// "Default", "Percentile(90)", "Probability(ProbabilitySelection { probability_type: Some(3), ... })".
std::string debug_string(const FieldProduct& product);

// One two-dimensional field wanted from a model file.
struct FieldSelector {
  CanonicalField field = CanonicalField::Pressure;
  VerticalSelector vertical;
  FieldProduct product;

  // Stable key: "{field}_{vertical slug}" plus "_{product slug}" unless the product is Default,
  // e.g. temperature_2m_agl, total_precipitation_surface_prob_gt_25400m.
  std::string key() const;

  friend bool operator==(const FieldSelector&, const FieldSelector&) = default;
};

// Display: "temperature@2m_agl", "dewpoint@2m_agl:p90", "updraft_helicity@2000-5000m_agl:ensemble_max".
std::string to_string(const FieldSelector& selector);
// "FieldSelector { field: Temperature, vertical: HeightAboveGroundMeters(2), product: Default }".
std::string debug_string(const FieldSelector& selector);

// Hash over field, level (kind and payloads) and product (kind and payloads), in that order.
std::size_t hash_value(const FieldSelector& selector);

}  // namespace velmora_core

template <>
struct std::hash<velmora_core::FieldSelector> {
  std::size_t operator()(const velmora_core::FieldSelector& selector) const {
    return velmora_core::hash_value(selector);
  }
};
