#pragma once
// The countries of the world as named domains, read from the Natural Earth 1:110m admin-0
// shapefile ("ne_110m_admin_0_countries.shp" and its attribute table) in the basemap folder
// "natural_earth_110m" (velmora_render::workspace_basemap_subdir). The list is read once per
// process and kept for its life; a missing or unreadable file gives no countries and nothing
// fails, but the reason is kept (built_in_country_assets_problem) so that a domain name that is
// no built-in domain can be refused naming the missing file.
//
// Each country: slug = the three-letter code lower-cased, label = the long name, kind country,
// group "country", a centred box with margins about its main territory (crossing the antimeridian
// where that does: west > east, as for Fiji and Russia), and the tags "country", "global", "admin0",
// "iso_a3:<code>", "iso_a2:<code>" (when known) and "continent:<key>" (when known).
//
// Attribute fields are matched by name in any ASCII case (the files spell them "ISO_A3" or
// "iso_a3"); text is decoded by the code page of the .cpg file beside the table when there is
// one, else by the table's language byte, else as Windows-1252, and kept as UTF-8.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora_presentation/named_geometry.hpp"
#include "velmora_render/geo/features.hpp"

namespace velmora_presentation {

// The file name of the countries table inside the "natural_earth_110m" basemap folder.
inline constexpr std::string_view kCountriesShapefileName = "ne_110m_admin_0_countries.shp";
inline constexpr std::string_view kCountriesBasemapSet = "natural_earth_110m";

// The lookup key of a text: ASCII letters lower-cased and digits kept; every run of other
// characters (blanks, punctuation, any non-ASCII character) becomes one "_" between kept
// characters; no "_" at either end. "Côte d'Ivoire" -> "c_te_d_ivoire", "--" -> "".
std::string country_lookup_key(std::string_view text);

// One usable record of the countries table, before it becomes a domain.
struct CountryRecord {
  std::string iso_a3;                    // ISO_A3, else ADM0_A3, else SOV_A3 (never "-99")
  std::optional<std::string> iso_a2;     // ISO_A2, else ISO_A2_EH
  std::string long_name;                 // NAME_LONG, else ADMIN, else NAME
  std::optional<std::string> continent;  // CONTINENT
  // The finite points of each polygon part (ring) with one, parts and points in file order.
  std::vector<std::vector<velmora_render::LonLat>> parts;
  bool operator==(const CountryRecord&) const = default;
};

// Two parts of a country lying at most this far apart (the shortest great-circle distance
// between their points) belong to one territory.
inline constexpr double kNearPartKm = 650.0;

// The points of a country's main territory: the part with the most area (on the sphere; the
// first of equal ones) and every part linked to it by a chain of parts each within
// kNearPartKm of the one before: metropolitan France with Corsica but not French Guiana,
// the contiguous United States without Alaska and Hawaii, mainland Canada with its Arctic
// islands. Parts with no finite point are left out; the points keep their order.
std::vector<velmora_render::LonLat> main_territory_points(std::span<const std::vector<velmora_render::LonLat>> parts);

// The records of a countries shapefile (path of the .shp; the .dbf and .shx beside it), in
// file order: records without a three-letter code, a long name or a finite polygon point are
// left out, as are records the reader cannot decode. Empty when the files cannot be opened.
std::vector<CountryRecord> read_country_records(const std::filesystem::path& shapefile);

// The box and centre of a country from its points (only finite points count): the widest
// longitude gap decides where the box is cut, then margins of 6 % of the span (0.6 to 6
// degrees) on each side; at least 3 degrees each way; latitudes within +-89.5. A box that would
// span 359 degrees or more becomes the whole circle (west -180, east 180). None without a
// finite point.
std::optional<CenteredBounds> country_bounds_from_points(std::span<const velmora_render::LonLat> points) noexcept;

// The domain of one record: slug = the code lower-cased, label = the long name, kind country,
// group "country", the box above of its main territory, tags "country", "global", "admin0", "iso_a3:<slug>",
// "iso_a2:<code lower-cased>" and "continent:<lookup key>" (the last two when known). None
// when the record has no finite point.
std::optional<NamedGeometryAsset> country_asset_from_record(const CountryRecord& record);

// The country list read now from `folder`/ne_110m_admin_0_countries.shp: one entry per slug
// (the first record wins), sorted by slug in byte order; empty when the file cannot be read.
std::vector<NamedGeometryAsset> load_country_assets_from(const std::filesystem::path& folder);

// The same from the "natural_earth_110m" folder of the basemap folder search; empty without
// one.
std::vector<NamedGeometryAsset> load_country_assets();

// The country list read now, and why it is empty when the countries file could not be used:
// no basemap folder holds "natural_earth_110m", one of the file's parts (.shp, .shx, .dbf) is
// missing, or the file yields no country. The text names the file and the folders searched.
struct CountryAssetsLoad {
  std::vector<NamedGeometryAsset> countries;
  std::optional<std::string> problem;
};
CountryAssetsLoad load_country_assets_reporting();

// A copy of the process-wide country list: the first call in the process runs
// load_country_assets and keeps its result (even an empty one) until the process ends;
// concurrent first callers wait for the one load.
std::vector<NamedGeometryAsset> built_in_country_assets();

// The problem of that one load (see CountryAssetsLoad), or nothing when the countries were read.
std::optional<std::string> built_in_country_assets_problem();

// The first country of `countries` (in their order) that the query names: the query's lookup
// key equals the key of the slug, of the label, or of the value of an "iso_a3:" or "iso_a2:"
// tag. The other tags ("country", "global", "admin0", "continent:...") are not searched, so
// "europe" or "country" name no country. None for a query whose key is empty.
std::optional<NamedGeometryAsset> find_country_asset_in(std::span<const NamedGeometryAsset> countries,
                                                        std::string_view query);

// find_country_asset_in over the process-wide list (slug order).
std::optional<NamedGeometryAsset> find_built_in_country_asset(std::string_view query);

}  // namespace velmora_presentation
