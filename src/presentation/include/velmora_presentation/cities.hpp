#pragma once
// The three US city tables: major cities (each also a metro domain), secondary and tertiary
// cities, from which the metro domains are made and the place labels are chosen. The order of
// each table is part of the data (place ranking uses a city's position in its candidate list),
// and no slug occurs in more than one table: a slug's table is its tier.
//
// slug: the lower-case two-letter state code, "_", then the city name with apostrophes removed,
// lower-cased, every run of other characters that are no ASCII letter or digit replaced by one
// "_" ("Coeur d'Alene, ID" -> "id_coeur_dalene", "St. Louis, MO" -> "mo_st_louis").
// label: the city name, ", " and the state code ("Seattle, WA").

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_presentation {

struct CityRecord {
  std::string_view slug;
  std::string_view label;
  double lon = 0.0;         // degrees east, two decimals
  double lat = 0.0;         // degrees north, two decimals
  double radius_deg = 1.9;  // half-height of the city's footprint box, degrees of latitude
};

inline constexpr std::size_t kMajorCityCount = 58;
inline constexpr std::size_t kSecondaryCityCount = 138;
inline constexpr std::size_t kTertiaryCityCount = 50;

// The tables (cities_major.cpp, cities_secondary.cpp, cities_tertiary.cpp).
extern const std::array<CityRecord, kMajorCityCount> MAJOR_CITIES;
extern const std::array<CityRecord, kSecondaryCityCount> SECONDARY_CITIES;
extern const std::array<CityRecord, kTertiaryCityCount> TERTIARY_CITIES;

// The principal cities among the major ones: the metropolitan areas of the largest population
// (US Census Bureau, 2020 census, metropolitan statistical areas of 4 million or more; the San
// Francisco Bay row stands for San Francisco-Oakland). A regional or metro map labels them
// before the other major cities, so that a smaller metro near the middle of the map (Hartford)
// never displaces New York or Boston.
inline constexpr std::size_t kPrincipalCityCount = 14;
extern const std::array<std::string_view, kPrincipalCityCount> PRINCIPAL_CITY_SLUGS;
bool is_principal_city(std::string_view slug) noexcept;

// The label-box width factor: a city box is 4/3 as wide (in degrees of longitude, before the
// cosine stretch) as it is high.
inline constexpr double kCityBoxWidthFactor = 1.3333333333333333;
// Floor of |cos(latitude)| when a box height in degrees of latitude is turned into a width in
// degrees of longitude.
inline constexpr double kCityBoxCosineFloor = 0.25;

// The footprint box of a point: lon +- radius x 4/3 / max(|cos lat|, 0.25), lat +- radius. No
// clamping, no wrapping.
velmora_render::GeographicBounds city_footprint(double lon, double lat, double radius_deg) noexcept;
// The footprint of a table row (its own radius).
velmora_render::GeographicBounds city_footprint(const CityRecord& city) noexcept;

// The row with this slug (byte for byte) in one table; none when absent.
std::optional<CityRecord> find_city(std::span<const CityRecord> table, std::string_view slug) noexcept;

// The slug rule applied to a label "City, ST" (the state code is the text after the last
// comma, trimmed). Used to check the tables.
std::string city_slug_from_label(std::string_view label);

}  // namespace velmora_presentation
