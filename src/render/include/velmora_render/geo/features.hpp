#pragma once
// Basemap features from shapefiles: coastlines, lakes, national, state and county lines, and
// land, ocean and lake areas, in longitude/latitude, styled for three extents of map (CONUS,
// broad, global) and two basemap styles.
//
// The data sets are Natural Earth (folders "natural_earth_10m" and "natural_earth_110m") and
// the US Census county boundaries ("us_counties_5m"), found by workspace_basemap_subdir. Each
// styled set is read once per process and style, on first use, and kept for the life of the
// process; no set is clipped, thinned or simplified here (the projected map does that). No
// failure leaves this module: missing folders and unreadable files give absent layers and, at
// worst, the fallbacks each builder describes. The one thing it says is the folder search's
// single line on standard error (basemap_search_warning) when the user would otherwise lose the
// basemap unawares.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_render/canvas/color.hpp"
#include "velmora_render/geo/roles.hpp"

namespace velmora_render {

// The basemap style byte: White paints land and ocean white and draws darker lines; Filled
// paints them in colour.
enum class BasemapStyle : std::uint8_t { Filled = 0, White = 1 };

// What a basemap line or polygon layer is; the roles of the plot style.
using BasemapLineKind = LineRole;
using BasemapPolygonKind = PolygonRole;

// A point in the shapefile's coordinates: longitude and latitude in degrees.
struct LonLat {
  double lon = 0.0;
  double lat = 0.0;
  bool operator==(const LonLat&) const = default;
};

// A polyline (at least two points) or a polygon ring (at least three points).
using LonLatLine = std::vector<LonLat>;
// The rings of one polygon shape in file order; outer rings and holes are not told apart.
using LonLatPolygon = std::vector<LonLatLine>;

// One basemap line layer.
struct StyledLonLatLayer {
  std::vector<LonLatLine> lines;
  Rgba color;
  std::uint32_t width = 1;  // nominal width, 1 or 2 pixels
  LineRole role = LineRole::Coast;
  bool operator==(const StyledLonLatLayer&) const = default;
};

// One basemap polygon layer: the rings of all its polygons, in file order. The map renderer
// fills the rings of a layer together; `polygon_ring_counts` keeps which rings made one shape
// of the file, for callers that keep or drop whole polygons.
struct StyledLonLatPolygonLayer {
  std::vector<LonLatLine> rings;
  Rgba color;
  PolygonRole role = PolygonRole::Ocean;
  // The ring count of each polygon, in order: polygon k holds the next polygon_ring_counts[k]
  // rings. Their sum is rings.size(); an empty list makes every ring a polygon of its own.
  std::vector<std::size_t> polygon_ring_counts;
  bool operator==(const StyledLonLatPolygonLayer&) const = default;
};

// The rings of each polygon of a layer, as [first, first + count) ranges of layer.rings.
struct PolygonRingRange {
  std::size_t first = 0;
  std::size_t count = 0;
};
std::vector<PolygonRingRange> polygon_ring_ranges(const StyledLonLatPolygonLayer& layer);

// The folder beside the installed module that holds its basemap data sets (the package build
// installs assets/basemap there).
inline constexpr std::string_view kInstalledBasemapFolder = "velmora_assets/basemap";

// One folder of the basemap folder search: it holds the data-set folders.
struct BasemapSearchFolder {
  std::filesystem::path path;
  // The variable that names it ("VELMORA_BASEMAP_DIR", "VELMORA_ASSETS_DIR"), or "" for the
  // folders the library knows itself.
  std::string_view variable;
};

// The folders of the search, in order: $VELMORA_BASEMAP_DIR, $VELMORA_ASSETS_DIR/basemap,
// M/velmora_assets/basemap (M the folder of the binary holding this library: the installed
// module's folder), then R/assets/basemap and R/tarnbeck-fresh/assets/basemap (R the source tree
// this library was built from; package builds record none). An unset variable skips its step;
// an empty one is the working folder (an empty path). Read on every call.
std::vector<BasemapSearchFolder> basemap_search_folders();

// The first existing entry F/N over the folders F of basemap_search_folders. The first call in
// the process also writes basemap_search_warning's line to standard error when there is one.
std::optional<std::filesystem::path> workspace_basemap_subdir(std::string_view name);

// One line (without its newline) when the basemap cannot be what the user expects: a set
// variable names a folder that does not exist, or no Natural Earth data set (natural_earth_10m,
// natural_earth_110m) is found and there is no Cartopy folder either, so maps lose their
// coastlines, borders and state lines. It names the folders searched. Nothing otherwise.
std::optional<std::string> basemap_search_warning();

// The searched folders as a list for messages: 'a', 'b' (an empty path is '.').
std::string quoted_folder_list(const std::vector<std::filesystem::path>& folders);

// HOME (USERPROFILE first when set)/.local/share/cartopy/shapefiles/natural_earth when it
// exists.
std::optional<std::filesystem::path> cartopy_natural_earth_root();

// Every part of every polyline shape and every ring of every polygon shape, as polylines in
// file order; parts of fewer than two points are dropped and every other shape type (points,
// multipoints, the measured and 3-D variants) is skipped. A file that cannot be opened or a
// shape that cannot be read gives the error and no lines.
tl::expected<std::vector<LonLatLine>, std::string> load_lines_from_shapefile(const std::filesystem::path& path);

// Coastlines: the parts of polyline shapes as load_lines_from_shapefile reads them; of polygon
// shapes (land areas standing in for a coastline file) only the outer rings, which the
// shapefile format winds clockwise, and of those only the ones that do not start inside a hole
// of the file: the holes of land areas are lakes, and the islands in them are lake shore, both
// drawn by the lake layer, not as coast. Ring segments that run along the data's edge (both ends within 1e-6
// degrees of longitude 180 or -180, or of latitude 90 or -90) are where the land was cut, not
// shore: they are dropped and the ring is split there. A polygon shape without a clockwise
// ring (a file wound the other way) gives all its rings. Pieces of fewer than two points are
// dropped. Errors as for lines.
tl::expected<std::vector<LonLatLine>, std::string> load_coast_lines_from_shapefile(const std::filesystem::path& path);

// Every polygon shape as one polygon of its rings of at least three points; a shape left
// with no ring is dropped and every other shape type is skipped. Errors as for lines.
tl::expected<std::vector<LonLatPolygon>, std::string> load_polygons_from_shapefile(const std::filesystem::path& path);

// The sets, built afresh from disk (the load_styled_* functions cache them).
std::vector<StyledLonLatLayer> build_conus_features(BasemapStyle style);
std::vector<StyledLonLatLayer> build_broad_features(BasemapStyle style);
std::vector<StyledLonLatPolygonLayer> build_conus_polygons(BasemapStyle style);
std::vector<StyledLonLatPolygonLayer> build_broad_polygons(BasemapStyle style);

// The process-wide sets: built once per process and style on first use (concurrent first
// callers wait for the one build), then the same list for every caller on every thread,
// never released. The order of each list is the drawing order.
const std::vector<StyledLonLatLayer>& load_styled_conus_features_for(BasemapStyle style);
const std::vector<StyledLonLatLayer>& load_styled_broad_features_for(BasemapStyle style);
const std::vector<StyledLonLatLayer>& load_styled_global_features_for(BasemapStyle style);
const std::vector<StyledLonLatPolygonLayer>& load_styled_conus_polygons_for(BasemapStyle style);
const std::vector<StyledLonLatPolygonLayer>& load_styled_broad_polygons_for(BasemapStyle style);
const std::vector<StyledLonLatPolygonLayer>& load_styled_global_polygons_for(BasemapStyle style);

// The county lines of "us_counties_5m" (none without the folder or on a read error) and the
// default CONUS lines from the Cartopy folder (10m coastline, 10m borders, 50m state lines),
// each read once per process.
const std::vector<LonLatLine>& load_us_county_lines();
const std::vector<LonLatLine>& load_default_conus_features();

}  // namespace velmora_render
