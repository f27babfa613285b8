#pragma once
// The named map domains: the built-in regions, cross-section routes and metro domains (one per
// major city), and the countries of the admin-0 shapefile (countries.hpp), gathered into one
// catalog. A domain is asked for by its slug instead of four bounds.
//
// Everything here is built afresh from the constant tables on every call and handed to the
// caller as a copy; only the country list is read once per process. Nothing here fails.
//
// Angles are degrees (64-bit): longitudes east positive, latitudes north positive. A box whose
// west edge lies east of its east edge crosses the antimeridian; only countries have such
// boxes. Code that tests points or boxes against a domain box uses the wrap-aware helpers of
// geo_box.hpp.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora_render/geo/geographic_bounds.hpp"

namespace velmora_presentation {

// What sort of domain an entry is. "watch_area" and "other" belong to the vocabulary (listings
// filter on them) but no built-in entry carries them.
enum class NamedGeometryKind : std::uint8_t {
  Country = 0,    // "country"
  Metro = 1,      // "metro"
  Region = 2,     // "region"
  WatchArea = 3,  // "watch_area"
  Route = 4,      // "route"
  Other = 5,      // "other"
};
inline constexpr std::size_t kNamedGeometryKindCount = 6;

// The text name a listing prints and filters on.
std::string_view to_string(NamedGeometryKind kind) noexcept;
// The kind of a text name (exact, as printed); none for any other text.
std::optional<NamedGeometryKind> named_geometry_kind_from_name(std::string_view name) noexcept;

// A longitude/latitude box (the regions).
struct Bounds {
  double west = 0.0;
  double east = 0.0;
  double south = 0.0;
  double north = 0.0;
  bool operator==(const Bounds&) const = default;
};

// A centre point and a box (the metros and the countries).
struct CenteredBounds {
  double center_lat = 0.0;
  double center_lon = 0.0;
  double west = 0.0;
  double east = 0.0;
  double south = 0.0;
  double north = 0.0;
  bool operator==(const CenteredBounds&) const = default;
};

// One point of a route.
struct RoutePoint {
  double lat = 0.0;
  double lon = 0.0;
  bool operator==(const RoutePoint&) const = default;
};

// An ordered list of points (the cross-section routes); a route has no box.
struct Route {
  std::vector<RoutePoint> points;
  bool operator==(const Route&) const = default;
};

using NamedGeometryShape = std::variant<Bounds, CenteredBounds, Route>;

// The box of a Bounds or CenteredBounds shape, as the renderer's geographic box; none for a
// route.
std::optional<velmora_render::GeographicBounds> bounds_of(const NamedGeometryShape& shape) noexcept;

// Appends `text` unless it is empty or `list` already holds the same bytes.
void push_unique_string(std::vector<std::string>& list, std::string_view text);

// One named domain. `groups` and `tags` never hold an empty text or the same text twice: they
// are filled only through push_unique_string (directly or through with_tags).
struct NamedGeometryAsset {
  std::string slug;   // unique within its source (regions, metros, routes, countries)
  std::string label;  // display name
  NamedGeometryKind kind = NamedGeometryKind::Other;
  std::vector<std::string> groups;  // such as "us_region"
  NamedGeometryShape shape;         // box, centred box or route
  std::vector<std::string> tags;    // search words; countries also carry "key:value" tags

  // Empties the tags, then adds each text in order through push_unique_string.
  NamedGeometryAsset with_tags(std::initializer_list<std::string_view> new_tags) &&;
  NamedGeometryAsset with_tags(const std::vector<std::string_view>& new_tags) &&;

  // The box of the shape (none for a route).
  std::optional<velmora_render::GeographicBounds> bounds() const noexcept { return bounds_of(shape); }

  bool operator==(const NamedGeometryAsset&) const = default;
};

// Catalog order: countries (by slug), regions, metros, routes.
using NamedGeometryCatalog = std::vector<NamedGeometryAsset>;

// The 14 regions, in table order.
std::vector<NamedGeometryAsset> built_in_region_assets();
// The 6 cross-section routes, in table order.
std::vector<NamedGeometryAsset> built_in_route_assets();
// The 58 metro domains, in the order of the major-city table (cities.hpp).
std::vector<NamedGeometryAsset> built_in_metro_assets();

// The countries of built_in_country_assets (countries.hpp), then the regions, the metros and
// the routes, neither sorted nor de-duplicated: 78 entries plus the number of countries.
NamedGeometryCatalog built_in_named_geometry_catalog();

// A copy of the first catalog entry whose slug equals `slug` byte for byte (no case folding,
// no trimming: callers normalise first); none when no entry has it.
std::optional<NamedGeometryAsset> find_built_in_named_geometry(std::string_view slug);

}  // namespace velmora_presentation
