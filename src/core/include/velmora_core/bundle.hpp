#pragma once
// Identity of one fetched and decoded bundle: one model file family (surface, pressure-level or
// native-level file) of one model hour. Totally ordered; the key of plans and decode caches.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_core/ids.hpp"

namespace velmora_core {

enum class CanonicalBundleDescriptor : std::uint8_t {
  SurfaceAnalysis = 0,
  PressureAnalysis = 1,
  NativeAnalysis = 2,
};

// "surface_analysis", "pressure_analysis", "native_analysis".
std::string_view slug(CanonicalBundleDescriptor bundle);
std::string_view variant_name(CanonicalBundleDescriptor bundle);
inline std::string to_string(CanonicalBundleDescriptor bundle) { return std::string(slug(bundle)); }

struct CanonicalBundleId {
  ModelId model = ModelId::Hrrr;
  std::string date_yyyymmdd;
  std::uint8_t hour_utc = 0;
  std::uint16_t forecast_hour = 0;
  SourceId source = SourceId::Aws;
  CanonicalBundleDescriptor bundle = CanonicalBundleDescriptor::SurfaceAnalysis;
  std::string native_product;

  // Field by field in declaration order: model, date (bytewise), hour, forecast hour, source,
  // bundle, native product (bytewise).
  friend bool operator==(const CanonicalBundleId&, const CanonicalBundleId&) = default;
  friend std::strong_ordering operator<=>(const CanonicalBundleId&, const CanonicalBundleId&) = default;
};

// "surface_analysis@hrrr:2024010112z+f006:sfc" (the source is not part of the text).
std::string to_string(const CanonicalBundleId& id);

}  // namespace velmora_core
