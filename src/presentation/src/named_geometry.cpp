/*
 * Builds the built-in catalog of named geometries and maps each NamedGeometryKind to and from its
 * text name. The catalog puts the country assets first, then one region per region-table row, one
 * metro per major city and one route per route-table row. Tags and groups go through
 * push_unique_string, so every list holds distinct, non-empty strings.
 * find_built_in_named_geometry rebuilds the whole catalog on each call.
 */
#include "velmora_presentation/named_geometry.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "region_route_tables.hpp"
#include "velmora_core/enum_rows.hpp"
#include "velmora_presentation/cities.hpp"
#include "velmora_presentation/countries.hpp"

namespace velmora_presentation {
namespace {

using K = NamedGeometryKind;

struct KindName {
  NamedGeometryKind kind;
  std::string_view name;
};

// Rows sit at the index of their kind, which is what lets to_string index the array directly.
constexpr std::array<KindName, kNamedGeometryKindCount> kKindNames = {{
    {K::Country, "country"},
    {K::Metro, "metro"},
    {K::Region, "region"},
    {K::WatchArea, "watch_area"},
    {K::Route, "route"},
    {K::Other, "other"},
}};

static_assert(velmora_core::rows_follow_enum(kKindNames, &KindName::kind),
              "kind names must follow NamedGeometryKind order");
// Other must stay the last enumerator, so that the table size matches every kind.
static_assert(static_cast<std::size_t>(K::Other) + 1 == kNamedGeometryKindCount);

template <std::size_t N>
void push_all(std::vector<std::string>& list, const std::array<std::string_view, N>& texts) {
  for (std::string_view text : texts) push_unique_string(list, text);
}

}  // namespace

std::string_view to_string(NamedGeometryKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // A value cast from outside the enum's range reads as "other" rather than indexing past the
  // table.
  return index < kKindNames.size() ? kKindNames[index].name : std::string_view("other");
}

// The match is exact and case-sensitive, so "Country" gives nullopt.
std::optional<NamedGeometryKind> named_geometry_kind_from_name(std::string_view name) noexcept {
  for (const KindName& row : kKindNames) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

// Only the two box shapes have bounds; a Route gives nullopt.
std::optional<velmora_render::GeographicBounds> bounds_of(const NamedGeometryShape& shape) noexcept {
  if (const auto* box = std::get_if<Bounds>(&shape))
    return velmora_render::GeographicBounds{box->west, box->east, box->south, box->north};
  if (const auto* box = std::get_if<CenteredBounds>(&shape))
    return velmora_render::GeographicBounds{box->west, box->east, box->south, box->north};
  return std::nullopt;
}

void push_unique_string(std::vector<std::string>& list, std::string_view text) {
  // The linear search keeps the first occurrence; for example, pushing "a", "b", "a" leaves ["a",
  // "b"].
  if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
  list.emplace_back(text);
}

// Usable only on an rvalue; the asset's old tags are dropped, not merged with the new ones.
NamedGeometryAsset NamedGeometryAsset::with_tags(std::initializer_list<std::string_view> new_tags) && {
  tags.clear();
  for (std::string_view tag : new_tags) push_unique_string(tags, tag);
  return std::move(*this);
}

NamedGeometryAsset NamedGeometryAsset::with_tags(const std::vector<std::string_view>& new_tags) && {
  tags.clear();
  for (std::string_view tag : new_tags) push_unique_string(tags, tag);
  return std::move(*this);
}

std::vector<NamedGeometryAsset> built_in_region_assets() {
  std::vector<NamedGeometryAsset> regions;
  regions.reserve(tables::kRegions.size());
  for (const tables::RegionRow& row : tables::kRegions) {
    NamedGeometryAsset asset;
    asset.slug = row.slug;
    asset.label = row.label;
    asset.kind = K::Region;
    asset.shape = Bounds{row.west_deg, row.east_deg, row.south_deg, row.north_deg};
    push_all(asset.tags, row.tags);
    push_all(asset.groups, row.groups);
    regions.push_back(std::move(asset));
  }
  return regions;
}

std::vector<NamedGeometryAsset> built_in_route_assets() {
  std::vector<NamedGeometryAsset> routes;
  routes.reserve(tables::kRoutes.size());
  for (const tables::RouteRow& row : tables::kRoutes) {
    NamedGeometryAsset asset;
    asset.slug = row.slug;
    asset.label = row.label;
    asset.kind = K::Route;
    // A route is its two table endpoints, and every route gets the same tags and group.
    asset.shape = Route{{row.first, row.second}};
    push_all(asset.tags, tables::kRouteTags);
    push_unique_string(asset.groups, tables::kRouteGroup);
    routes.push_back(std::move(asset));
  }
  return routes;
}

std::vector<NamedGeometryAsset> built_in_metro_assets() {
  std::vector<NamedGeometryAsset> metros;
  metros.reserve(MAJOR_CITIES.size());
  for (const CityRecord& city : MAJOR_CITIES) {
    NamedGeometryAsset asset;
    asset.slug = city.slug;
    asset.label = city.label;
    asset.kind = K::Metro;
    push_unique_string(asset.groups, tables::kMetroGroup);
    push_all(asset.tags, tables::kMetroTags);
    // The metro box is the city's footprint with the radius every major city has.
    const velmora_render::GeographicBounds box = city_footprint(city.lon, city.lat, 1.9);
    asset.shape = CenteredBounds{city.lat, city.lon, box.west, box.east, box.south, box.north};
    metros.push_back(std::move(asset));
  }
  return metros;
}

NamedGeometryCatalog built_in_named_geometry_catalog() {
  NamedGeometryCatalog catalog = built_in_country_assets();
  // Each part is a function pointer, called once, and its entries are moved onto the end of the
  // catalog.
  for (auto* part : {built_in_region_assets, built_in_metro_assets, built_in_route_assets}) {
    std::vector<NamedGeometryAsset> entries = part();
    catalog.insert(catalog.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  return catalog;
}

std::optional<NamedGeometryAsset> find_built_in_named_geometry(std::string_view slug) {
  NamedGeometryCatalog catalog = built_in_named_geometry_catalog();
  for (NamedGeometryAsset& asset : catalog) {
    // With duplicate slugs the first in catalog order wins, so a country shadows a region of the
    // same slug.
    if (asset.slug == slug) return std::move(asset);
  }
  return std::nullopt;
}

}  // namespace velmora_presentation
