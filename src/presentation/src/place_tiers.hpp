#pragma once
// The tier of a city (which table holds its slug) and what depends on it inside the library:
// the label-box radius and the edge distance shared by the selection steps.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "velmora_presentation/cities.hpp"

namespace velmora_presentation {

enum class CityTier : std::uint8_t { Major = 0, Secondary = 1, Tertiary = 2 };
inline constexpr std::size_t kCityTierCount = 3;

// The table that holds the slug; a slug of no table counts as major.
inline CityTier city_tier(std::string_view slug) noexcept {
  if (find_city(SECONDARY_CITIES, slug)) return CityTier::Secondary;
  if (find_city(TERTIARY_CITIES, slug)) return CityTier::Tertiary;
  return CityTier::Major;
}

// The selection rank of a place: 0 a principal city (when principal cities come first), then 1
// major, 2 secondary, 3 tertiary. A place is never kept out by one of a higher rank number.
inline std::uint8_t place_rank(std::string_view slug, bool principal_first) noexcept {
  const CityTier tier = city_tier(slug);
  if (tier == CityTier::Major && principal_first && is_principal_city(slug)) return 0;
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(tier) + 1);
}

// Largest label-box radius of each tier, degrees of latitude (the tables' 1.9 gives 1.9, 1.05
// and 0.58).
inline constexpr double kSecondaryLabelRadiusDeg = 1.05;
inline constexpr double kTertiaryLabelRadiusDeg = 0.58;

// The radius of a city's label box: its own radius, capped by its tier.
inline double tier_radius_deg(const CityRecord& city) noexcept {
  switch (city_tier(city.slug)) {
    case CityTier::Secondary: return std::min(city.radius_deg, kSecondaryLabelRadiusDeg);
    case CityTier::Tertiary: return std::min(city.radius_deg, kTertiaryLabelRadiusDeg);
    case CityTier::Major: break;
  }
  return city.radius_deg;
}

// Distance from a point to the nearest border of a box, km: latitude differences x 111.32,
// longitude differences shortened by max(|cos lat|, 0.25).
double place_edge_distance_km(double lon, double lat, double west, double east, double south, double north) noexcept;

}  // namespace velmora_presentation
