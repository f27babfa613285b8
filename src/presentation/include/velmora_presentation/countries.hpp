#pragma once
// The countries of the world as named domains, read from the Natural Earth 1:110m admin-0
// shapefile ("ne_110m_admin_0_countries.shp" and its attribute table) in the basemap folder
// "natural_earth_110m" (velmora_render::workspace_basemap_subdir). The list is read once per
// process and kept for its life; a missing or unreadable file gives no countries and nothing
// fails.
//
// Each country: slug = the three-letter code lower-cased, label = the long name, kind country,
// group "country", a centred box with margins (crossing the antimeridian where the country
// does: west > east, as for Fiji and Russia), and the tags "country", "global", "admin0",
// "iso_a3:<code>", "iso_a2:<code>" (when known) and "continent:<key>" (when known).
//
// Attribute fields are matched by name in any ASCII case (the files spell them "ISO_A3" or
// "iso_a3"); text is decoded by the code page of the .cpg file beside the table when there is
// one, else by the table's language byte, else as Windows-1252, and kept as UTF-8.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_presentation/named_geometry.hpp"
#include "velmora_render/features.hpp"

namespace velmora_presentation {

// The file name of the countries table inside the "natural_earth_110m" folder.
inline constexpr std::string_view kCountriesShapefileName = "ne_110m_admin_0_countries.shp";
inline constexpr std::string_view kCountriesBasemapSet = "natural_earth_110m";

// The lookup key of a text: ASCII letters lower-cased and digits kept; every run of other
// characters (blanks, punctuation, any non-ASCII character) becomes one "_" between kept
// characters; no "_" at either end. "Côte d'Ivoire" -> "c_te_d_ivoire", "--" -> "".
std::string country_lookup_key(std::string_view text);

// The box and centre of a country from its points (x = longitude, y = latitude, degrees; only
// finite points count): the widest longitude gap decides where the box is cut, then margins of
// 6 % of the span (0.6 to 6 degrees) on each side, at least 3 degrees each way, latitudes
// within +-89.5. None without a finite point.
std::optional<CenteredBounds> country_bounds_from_points(std::span<const velmora_render::LonLat> points) noexcept;

// The country list read from the file now, sorted by slug; empty when the folder or the file is
// missing or unreadable. `folder` overrides the basemap folder search.
std::vector<NamedGeometryAsset> load_country_assets();
std::vector<NamedGeometryAsset> load_country_assets_from(const std::string& folder);

// A copy of the process-wide country list (the first call reads the file).
std::vector<NamedGeometryAsset> built_in_country_assets();

// The first country (in slug order) whose slug, label, or the value of its "iso_a3:" or
// "iso_a2:" tag has the query's lookup key; none for a query whose key is empty. The other
// tags ("country", "global", "admin0", "continent:...") are not searched: "europe" or
// "country" find nothing.
std::optional<NamedGeometryAsset> find_built_in_country_asset(std::string_view query);

}  // namespace velmora_presentation
