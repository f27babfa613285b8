/*
 * Geometry and naming for city domains: a footprint box sized from a city's radius, a slug lookup
 * in a city table, and the rule that turns a "Name, ST" label into the table's slug form.
 */
#include "velmora_presentation/cities.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velmora_core/text.hpp"

namespace velmora_presentation {

velmora_render::GeographicBounds city_footprint(double lon, double lat, double radius_deg) noexcept {
  // The longitude half-width grows as 1/cos(latitude) so the box spans about the same ground
  // east-west as north-south; the floor keeps it finite near the poles, and abs keeps it positive
  // for any latitude given. At 60 degrees the cosine is 0.5, doubling the half-width unless the
  // floor is larger.
  const double cos_lat = std::max(std::abs(std::cos(lat * std::numbers::pi / 180.0)), kCityBoxCosineFloor);
  const double half_width = radius_deg * kCityBoxWidthFactor / cos_lat;
  // Longitudes are not wrapped, so a city near ±180 gets an edge beyond that range.
  return {lon - half_width, lon + half_width, lat - radius_deg, lat + radius_deg};
}

velmora_render::GeographicBounds city_footprint(const CityRecord& city) noexcept {
  return city_footprint(city.lon, city.lat, city.radius_deg);
}

std::optional<CityRecord> find_city(std::span<const CityRecord> table, std::string_view slug) noexcept {
  // Linear scan comparing slugs exactly; with duplicate slugs the first row wins, and an empty
  // table gives none.
  const auto it = std::find_if(table.begin(), table.end(), [&](const CityRecord& city) { return city.slug == slug; });
  if (it == table.end()) return std::nullopt;
  return *it;
}

std::string city_slug_from_label(std::string_view label) {
  // The last comma splits name from state, so commas inside the name stay with it; without a comma
  // the state is empty and the slug starts with "_".
  const std::size_t comma = label.rfind(',');
  const std::string_view name = comma == std::string_view::npos ? label : label.substr(0, comma);
  const std::string_view state =
      comma == std::string_view::npos ? std::string_view() : velmora_core::text::trim(label.substr(comma + 1));
  // The state is only trimmed and lower-cased, not filtered like the name.
  std::string slug = velmora_core::text::ascii_lower(state);
  slug += '_';
  // Runs of other characters, non-ASCII bytes included, become a single "_" written only before
  // the next kept character, so leading and trailing ones leave nothing: "St. Louis, MO" gives
  // "mo_st_louis", "Dallas-Fort Worth, TX" gives "tx_dallas_fort_worth".
  bool pending_separator = false;
  for (char c : name) {
    // Apostrophes vanish without separating words, so "O'Hare" gives "ohare".
    if (c == '\'') continue;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      pending_separator = true;
      continue;
    }
    // The check on the last character stops a doubled "_" right after the state's separator.
    if (pending_separator && slug.back() != '_') slug += '_';
    pending_separator = false;
    slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return slug;
}

}  // namespace velmora_presentation
