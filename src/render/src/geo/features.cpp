// The styled basemap sets: which data set and files each extent reads, in which colours and
// widths, the fallbacks when data is missing, and the process-wide caches.
//
// Line sets (drawing order top to bottom of each table; a layer is emitted only when its file
// yields lines):
//   CONUS   natural_earth_10m, else natural_earth_110m; counties, lakes, states, borders, coast
//   broad   natural_earth_110m, else natural_earth_10m; lakes, states, borders, coast
//   global  natural_earth_110m, else natural_earth_10m; lakes, borders, coast
// Polygon sets: ocean, land and lakes of the first data set that has ocean or land (CONUS,
// broad), the 1:110m countries as land (broad, global).
//
// Caches: each set is a function-local static allocated on first use and never destroyed, so
// nothing runs at interpreter exit; the first caller builds it while concurrent callers wait.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "velmora_render/geo/features.hpp"

namespace velmora_render {
namespace {

namespace fs = std::filesystem;

// The line files of a Natural Earth folder; {} is the folder's scale text.
enum class LineSource : std::uint8_t { Counties, Lakes, States, Borders, Coast };

struct LineLayerRow {
  LineSource source;
  Rgba white;
  Rgba filled;
  std::uint32_t white_width;
  std::uint32_t filled_width;
  LineRole role;
};

constexpr std::array<LineLayerRow, 5> kConusLineLayers = {{
    {LineSource::Counties, {164, 172, 184, 220}, {20, 24, 30, 255}, 1, 1, LineRole::County},
    {LineSource::Lakes, {124, 138, 152, 255}, {118, 136, 154, 220}, 1, 1, LineRole::Lake},
    {LineSource::States, {20, 24, 30, 255}, {20, 24, 30, 255}, 2, 1, LineRole::State},
    {LineSource::Borders, {44, 50, 62, 255}, {74, 82, 96, 255}, 2, 1, LineRole::International},
    {LineSource::Coast, {24, 30, 40, 255}, {32, 40, 50, 255}, 2, 2, LineRole::Coast},
}};

constexpr std::array<LineLayerRow, 4> kBroadLineLayers = {{
    {LineSource::Lakes, {124, 138, 152, 70}, {118, 136, 154, 70}, 1, 1, LineRole::Lake},
    {LineSource::States, {20, 24, 30, 210}, {20, 24, 30, 210}, 2, 2, LineRole::State},
    {LineSource::Borders, {44, 50, 62, 155}, {74, 82, 96, 155}, 2, 2, LineRole::International},
    {LineSource::Coast, {24, 30, 40, 180}, {32, 40, 50, 180}, 2, 2, LineRole::Coast},
}};

constexpr std::array<LineLayerRow, 3> kGlobalLineLayers = {{
    {LineSource::Lakes, {124, 138, 152, 42}, {118, 136, 154, 42}, 1, 1, LineRole::Lake},
    {LineSource::Borders, {44, 50, 62, 90}, {74, 82, 96, 90}, 2, 2, LineRole::International},
    {LineSource::Coast, {24, 30, 40, 115}, {32, 40, 50, 115}, 2, 2, LineRole::Coast},
}};

template <std::size_t N>
constexpr bool ends_with_coast(const std::array<LineLayerRow, N>& rows) {
  return rows[N - 1].source == LineSource::Coast && rows[N - 1].role == LineRole::Coast;
}
static_assert(ends_with_coast(kConusLineLayers) && ends_with_coast(kBroadLineLayers) &&
              ends_with_coast(kGlobalLineLayers));
static_assert(kConusLineLayers[0].source == LineSource::Counties, "only the CONUS set carries counties");

// The default CONUS layer (no Natural Earth folder) is drawn as coast: colour of the CONUS
// coast row, width 2.
constexpr const LineLayerRow& kConusCoast = kConusLineLayers[4];

struct PolygonColors {
  Rgba white;
  Rgba filled;
};
// Indexed by PolygonRole: Ocean, Land, Lake.
constexpr std::array<PolygonColors, 3> kPolygonColors = {{
    {{255, 255, 255, 255}, {224, 234, 242, 255}},  // ocean
    {{255, 255, 255, 255}, {238, 237, 230, 255}},  // land
    {{240, 244, 248, 255}, {224, 234, 242, 255}},  // lakes
}};
static_assert(static_cast<std::size_t>(PolygonRole::Ocean) == 0 && static_cast<std::size_t>(PolygonRole::Land) == 1 &&
              static_cast<std::size_t>(PolygonRole::Lake) == 2);

constexpr std::string_view kFolder10m = "natural_earth_10m";
constexpr std::string_view kFolder110m = "natural_earth_110m";
constexpr std::string_view kFolderCounties = "us_counties_5m";
constexpr std::string_view kCountyFile = "cb_2023_us_county_5m.shp";
constexpr std::string_view kCountriesFile = "ne_110m_admin_0_countries.shp";

bool is_white(BasemapStyle style) { return style == BasemapStyle::White; }

Rgba polygon_color(PolygonRole role, BasemapStyle style) {
  const auto& c = kPolygonColors[static_cast<std::size_t>(role)];
  return is_white(style) ? c.white : c.filled;
}

// "ne_{scale}_{stem}.shp"
std::string ne_file(std::string_view scale, std::string_view stem) {
  return "ne_" + std::string(scale) + "_" + std::string(stem) + ".shp";
}

std::string_view line_stem(LineSource source) {
  switch (source) {
    case LineSource::Lakes: return "lakes";
    case LineSource::States: return "admin_1_states_provinces_lines";
    case LineSource::Borders: return "admin_0_boundary_lines_land";
    case LineSource::Coast: return "coastline";
    case LineSource::Counties: break;
  }
  return "";
}

// A reader error or a missing file is an empty result.
std::vector<LonLatLine> lines_or_empty(const fs::path& path) {
  auto lines = load_lines_from_shapefile(path);
  return lines ? std::move(*lines) : std::vector<LonLatLine>{};
}

std::vector<LonLatLine> coast_or_empty(const fs::path& path) {
  auto lines = load_coast_lines_from_shapefile(path);
  return lines ? std::move(*lines) : std::vector<LonLatLine>{};
}

std::vector<LonLatPolygon> polygons_or_empty(const fs::path& path) {
  auto polygons = load_polygons_from_shapefile(path);
  return polygons ? std::move(*polygons) : std::vector<LonLatPolygon>{};
}

// One layer of the polygons' rings in order, with the ring count of each polygon.
StyledLonLatPolygonLayer polygon_layer(std::vector<LonLatPolygon>&& polygons, Rgba color, PolygonRole role) {
  StyledLonLatPolygonLayer layer{{}, color, role, {}};
  layer.polygon_ring_counts.reserve(polygons.size());
  for (auto& polygon : polygons) {
    layer.polygon_ring_counts.push_back(polygon.size());
    for (auto& ring : polygon) layer.rings.push_back(std::move(ring));
  }
  return layer;
}

struct Folder {
  fs::path path;
  std::string_view scale;
};

// The lines of one layer row: the county cache, the coast reader for the coastline (which may
// be land polygons standing in for it), the plain line reader for the rest.
std::vector<LonLatLine> row_lines(const Folder& folder, LineSource source) {
  if (source == LineSource::Counties) return load_us_county_lines();
  const fs::path path = folder.path / ne_file(folder.scale, line_stem(source));
  return source == LineSource::Coast ? coast_or_empty(path) : lines_or_empty(path);
}

std::optional<Folder> first_folder(std::string_view first, std::string_view first_scale, std::string_view second,
                                   std::string_view second_scale) {
  if (auto path = workspace_basemap_subdir(first)) return Folder{std::move(*path), first_scale};
  if (auto path = workspace_basemap_subdir(second)) return Folder{std::move(*path), second_scale};
  return std::nullopt;
}

template <std::size_t N>
std::vector<StyledLonLatLayer> read_line_layers(const Folder& folder, const std::array<LineLayerRow, N>& rows,
                                                BasemapStyle style) {
  std::vector<StyledLonLatLayer> layers;
  for (const auto& row : rows) {
    std::vector<LonLatLine> lines = row_lines(folder, row.source);
    if (lines.empty()) continue;
    layers.push_back({std::move(lines), is_white(style) ? row.white : row.filled,
                      is_white(style) ? row.white_width : row.filled_width, row.role});
  }
  return layers;
}

std::vector<StyledLonLatLayer> default_conus_layer(BasemapStyle style) {
  return {
      {load_default_conus_features(), is_white(style) ? kConusCoast.white : kConusCoast.filled, 2, LineRole::Coast}};
}

std::vector<StyledLonLatLayer> without_state_and_county(std::vector<StyledLonLatLayer> layers) {
  std::erase_if(layers, [](const StyledLonLatLayer& layer) {
    return layer.role == LineRole::State || layer.role == LineRole::County;
  });
  return layers;
}

// Ocean, land and lakes of one folder, each only when non-empty; nothing when neither ocean
// nor land yields polygons.
std::optional<std::vector<StyledLonLatPolygonLayer>> area_layers(const fs::path& folder, std::string_view scale,
                                                                 BasemapStyle style) {
  auto ocean = polygons_or_empty(folder / ne_file(scale, "ocean"));
  auto land = polygons_or_empty(folder / ne_file(scale, "land"));
  if (ocean.empty() && land.empty()) return std::nullopt;
  auto lakes = polygons_or_empty(folder / ne_file(scale, "lakes"));
  std::vector<StyledLonLatPolygonLayer> layers;
  for (auto [polygons, role] : {std::pair{&ocean, PolygonRole::Ocean}, std::pair{&land, PolygonRole::Land},
                                std::pair{&lakes, PolygonRole::Lake}}) {
    if (polygons->empty()) continue;
    layers.push_back(polygon_layer(std::move(*polygons), polygon_color(role, style), role));
  }
  return layers;
}

// The 1:110m countries as one land layer, when the file yields polygons.
std::optional<std::vector<StyledLonLatPolygonLayer>> country_land_layer(BasemapStyle style) {
  const auto folder = workspace_basemap_subdir(kFolder110m);
  if (!folder) return std::nullopt;
  auto countries = polygons_or_empty(*folder / kCountriesFile);
  if (countries.empty()) return std::nullopt;
  std::vector<StyledLonLatPolygonLayer> layers;
  layers.push_back(polygon_layer(std::move(countries), polygon_color(PolygonRole::Land, style), PolygonRole::Land));
  return layers;
}

std::vector<StyledLonLatLayer> build_global_features(BasemapStyle style) {
  const auto folder = first_folder(kFolder110m, "110m", kFolder10m, "10m");
  if (!folder) return without_state_and_county(load_styled_broad_features_for(style));
  return read_line_layers(*folder, kGlobalLineLayers, style);
}

std::vector<StyledLonLatPolygonLayer> build_global_polygons(BasemapStyle style) {
  if (auto land = country_land_layer(style)) return std::move(*land);
  return load_styled_broad_polygons_for(style);
}

// One cached set per builder and style (the builder is a template argument, so every builder
// has cells of its own): White selects the white cell, any other value the filled cell.
template <auto Build>
const auto& styled_cell(BasemapStyle style) {
  using Set = decltype(Build(style));
  if (is_white(style)) {
    static const Set* const white = new Set(Build(BasemapStyle::White));
    return *white;
  }
  static const Set* const filled = new Set(Build(BasemapStyle::Filled));
  return *filled;
}

}  // namespace

std::vector<PolygonRingRange> polygon_ring_ranges(const StyledLonLatPolygonLayer& layer) {
  std::vector<PolygonRingRange> ranges;
  const std::size_t total = layer.rings.size();
  if (layer.polygon_ring_counts.empty()) {
    ranges.reserve(total);
    for (std::size_t i = 0; i < total; ++i) ranges.push_back({i, 1});
    return ranges;
  }
  ranges.reserve(layer.polygon_ring_counts.size());
  std::size_t first = 0;
  for (const std::size_t count : layer.polygon_ring_counts) {
    // Counts that overrun the rings stop at the last ring.
    const std::size_t kept = first < total ? std::min(count, total - first) : 0;
    ranges.push_back({first, kept});
    first += kept;
  }
  return ranges;
}

std::vector<StyledLonLatLayer> build_conus_features(BasemapStyle style) {
  const auto folder = first_folder(kFolder10m, "10m", kFolder110m, "110m");
  if (!folder) return default_conus_layer(style);
  auto layers = read_line_layers(*folder, kConusLineLayers, style);
  if (layers.empty()) return default_conus_layer(style);
  return layers;
}

std::vector<StyledLonLatLayer> build_broad_features(BasemapStyle style) {
  const auto folder = first_folder(kFolder110m, "110m", kFolder10m, "10m");
  if (!folder) {
    auto layers = without_state_and_county(load_styled_conus_features_for(style));
    for (auto& layer : layers) layer.width = 1;
    return layers;
  }
  return read_line_layers(*folder, kBroadLineLayers, style);
}

std::vector<StyledLonLatPolygonLayer> build_conus_polygons(BasemapStyle style) {
  std::vector<Folder> candidates;
  if (auto path = workspace_basemap_subdir(kFolder10m)) candidates.push_back({std::move(*path), "10m"});
  if (auto path = workspace_basemap_subdir(kFolder110m)) candidates.push_back({std::move(*path), "110m"});
  if (auto root = cartopy_natural_earth_root()) candidates.push_back({*root / "physical", "110m"});
  for (const auto& candidate : candidates) {
    if (auto layers = area_layers(candidate.path, candidate.scale, style)) return std::move(*layers);
  }
  return {};
}

std::vector<StyledLonLatPolygonLayer> build_broad_polygons(BasemapStyle style) {
  if (auto folder = workspace_basemap_subdir(kFolder10m)) {
    if (auto layers = area_layers(*folder, "10m", style)) return std::move(*layers);
  }
  if (auto land = country_land_layer(style)) return std::move(*land);
  std::vector<StyledLonLatPolygonLayer> layers = load_styled_conus_polygons_for(style);
  std::erase_if(layers, [](const StyledLonLatPolygonLayer& layer) { return layer.role == PolygonRole::Lake; });
  if (layers.empty()) layers.push_back({{}, polygon_color(PolygonRole::Ocean, style), PolygonRole::Ocean, {}});
  return layers;
}

const std::vector<StyledLonLatLayer>& load_styled_conus_features_for(BasemapStyle style) {
  return styled_cell<build_conus_features>(style);
}
const std::vector<StyledLonLatLayer>& load_styled_broad_features_for(BasemapStyle style) {
  return styled_cell<build_broad_features>(style);
}
const std::vector<StyledLonLatLayer>& load_styled_global_features_for(BasemapStyle style) {
  return styled_cell<build_global_features>(style);
}
const std::vector<StyledLonLatPolygonLayer>& load_styled_conus_polygons_for(BasemapStyle style) {
  return styled_cell<build_conus_polygons>(style);
}
const std::vector<StyledLonLatPolygonLayer>& load_styled_broad_polygons_for(BasemapStyle style) {
  return styled_cell<build_broad_polygons>(style);
}
const std::vector<StyledLonLatPolygonLayer>& load_styled_global_polygons_for(BasemapStyle style) {
  return styled_cell<build_global_polygons>(style);
}

const std::vector<LonLatLine>& load_us_county_lines() {
  static const auto* const cache = new std::vector<LonLatLine>([] {
    const auto folder = workspace_basemap_subdir(kFolderCounties);
    return folder ? lines_or_empty(*folder / kCountyFile) : std::vector<LonLatLine>{};
  }());
  return *cache;
}

const std::vector<LonLatLine>& load_default_conus_features() {
  static const auto* const cache = new std::vector<LonLatLine>([] {
    std::vector<LonLatLine> lines;
    const auto root = cartopy_natural_earth_root();
    if (!root) return lines;
    for (const auto& file :
         {*root / "physical" / "ne_10m_coastline.shp", *root / "cultural" / "ne_10m_admin_0_boundary_lines_land.shp",
          *root / "cultural" / "ne_50m_admin_1_states_provinces_lines.shp"}) {
      auto more = lines_or_empty(file);
      for (auto& line : more) lines.push_back(std::move(line));
    }
    return lines;
  }());
  return *cache;
}

}  // namespace velmora_render
