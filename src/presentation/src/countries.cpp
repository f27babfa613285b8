// The country domains: boxes from the countries' points, the domain entries, the process-wide
// list and the lookup by code or name.
#include "velmora_presentation/countries.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "velmora_core/geo.hpp"
#include "velmora_core/text.hpp"
#include "velmora_presentation/geo_box.hpp"
#include "velmora_render/geo/features.hpp"

namespace velmora_presentation {
namespace {

// Margins: 6 % of the extent on each side, at least 0.6 and at most 6 degrees.
constexpr double kMarginFraction = 0.06;
constexpr double kMarginMinDeg = 0.6;
constexpr double kMarginMaxDeg = 6.0;
// A box that would span this many degrees of longitude or more is the whole circle.
constexpr double kWholeCircleSpanDeg = 359.0;
// Boxes stay inside these latitudes; a box's centre inside +-89.
constexpr double kLatitudeLimitDeg = 89.5;
constexpr double kCentreLatitudeLimitDeg = 89.0;
// The smallest width and height of a box, degrees.
constexpr double kMinimumSizeDeg = 3.0;
// Longitudes closer than this to the last kept one are the same longitude.
constexpr double kSameLongitudeDeg = 1e-9;

constexpr std::string_view kIsoA3Tag = "iso_a3:";
constexpr std::string_view kIsoA2Tag = "iso_a2:";
constexpr std::string_view kContinentTag = "continent:";

double margin(double extent_deg) { return std::clamp(extent_deg * kMarginFraction, kMarginMinDeg, kMarginMaxDeg); }

// `east` unrolled past `west` when the box crosses the antimeridian.
double unrolled_east(double west, double east) { return east < west ? east + 360.0 : east; }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_finite_point(const velmora_render::LonLat& p) noexcept { return std::isfinite(p.lon) && std::isfinite(p.lat); }

// The area a ring encloses, in square degrees of the sinusoidal (equal-area) plane centred on
// its first point: x = (longitude - first longitude) x cos(latitude), y = latitude, the
// longitudes unrolled from the first point so that a ring across the antimeridian stays whole.
// Only finite points count.
double ring_area(const std::vector<velmora_render::LonLat>& ring) noexcept {
  constexpr double kRad = std::numbers::pi / 180.0;
  double sum = 0.0;
  bool first = true;
  double lon = 0.0;
  double last_raw = 0.0;
  double x0 = 0.0, y0 = 0.0, px = 0.0, py = 0.0;
  for (const velmora_render::LonLat& p : ring) {
    if (!is_finite_point(p)) continue;
    lon = first ? 0.0 : lon + velmora_core::step_longitude_difference(p.lon - last_raw);
    last_raw = p.lon;
    const double x = lon * std::cos(p.lat * kRad);
    const double y = p.lat;
    if (first) {
      x0 = x;
      y0 = y;
      first = false;
    } else {
      sum += px * y - x * py;
    }
    px = x;
    py = y;
  }
  if (first) return 0.0;
  sum += px * y0 - x0 * py;
  return std::fabs(sum) / 2.0;
}

// The shortest great-circle distance (km) between a point of `a` and a point of `b`.
double parts_distance_km(const std::vector<velmora_render::LonLat>& a,
                         const std::vector<velmora_render::LonLat>& b) noexcept {
  double best = std::numeric_limits<double>::infinity();
  for (const velmora_render::LonLat& p : a) {
    if (!is_finite_point(p)) continue;
    for (const velmora_render::LonLat& q : b) {
      if (!is_finite_point(q)) continue;
      best = std::min(best, velmora_core::great_circle_km(p.lat, p.lon, q.lat, q.lon));
    }
  }
  return best;
}

}  // namespace

std::vector<velmora_render::LonLat> main_territory_points(std::span<const std::vector<velmora_render::LonLat>> parts) {
  // The parts with a finite point; the first with the most area is the main part.
  std::vector<std::size_t> usable;
  std::size_t main = parts.size();
  double main_area = -1.0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (std::none_of(parts[i].begin(), parts[i].end(), is_finite_point)) continue;
    usable.push_back(i);
    const double area = ring_area(parts[i]);
    if (area > main_area) {
      main_area = area;
      main = i;
    }
  }
  std::vector<velmora_render::LonLat> points;
  if (usable.empty()) return points;
  // Parts linked to the main one, each within kNearPartKm of a part kept before it.
  std::vector<bool> kept(parts.size(), false);
  kept[main] = true;
  std::vector<std::size_t> reached{main};
  for (std::size_t k = 0; k < reached.size(); ++k) {
    for (std::size_t i : usable) {
      if (!kept[i] && parts_distance_km(parts[reached[k]], parts[i]) <= kNearPartKm) {
        kept[i] = true;
        reached.push_back(i);
      }
    }
  }
  for (std::size_t i : usable) {
    if (!kept[i]) continue;
    for (const velmora_render::LonLat& p : parts[i]) {
      if (is_finite_point(p)) points.push_back(p);
    }
  }
  return points;
}

std::string country_lookup_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  bool last_was_separator = false;
  for (char c : text) {
    if (is_ascii_alnum(c)) {
      key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      last_was_separator = false;
    } else if (!key.empty() && !last_was_separator) {
      key.push_back('_');
      last_was_separator = true;
    }
  }
  // Only a trailing "_" can remain: none is ever written first.
  if (!key.empty() && key.back() == '_') key.pop_back();
  return key;
}

std::optional<CenteredBounds> country_bounds_from_points(std::span<const velmora_render::LonLat> points) noexcept {
  double lat_min = std::numeric_limits<double>::infinity();
  double lat_max = -std::numeric_limits<double>::infinity();
  std::vector<double> lons;
  try {
    lons.reserve(points.size());
    for (const velmora_render::LonLat& p : points) {
      if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
      lat_min = std::min(lat_min, p.lat);
      lat_max = std::max(lat_max, p.lat);
      lons.push_back(velmora_core::wrap_longitude(p.lon));
    }
  } catch (...) {
    return std::nullopt;  // no memory for the longitudes
  }
  if (lons.empty()) return std::nullopt;

  // Longitudes sorted, near-repeats dropped.
  std::sort(lons.begin(), lons.end());
  std::size_t kept = 1;
  for (std::size_t i = 1; i < lons.size(); ++i) {
    if (lons[i] - lons[kept - 1] >= kSameLongitudeDeg) lons[kept++] = lons[i];
  }
  lons.resize(kept);

  // The box runs eastward from the longitude after the widest gap to the one before it.
  double west = lons.front();
  double east = lons.front();
  if (lons.size() > 1) {
    std::size_t widest = 0;
    double widest_gap = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lons.size(); ++i) {
      const double gap = i + 1 < lons.size() ? lons[i + 1] - lons[i] : lons.front() + 360.0 - lons[i];
      if (gap > widest_gap) {
        widest_gap = gap;
        widest = i;
      }
    }
    east = velmora_core::wrap_longitude(lons[widest]);
    west = velmora_core::wrap_longitude(lons[widest + 1 < lons.size() ? widest + 1 : 0]);
  }

  // Longitude margins, or the whole circle.
  const double span = std::clamp(unrolled_east(west, east) - west, 0.0, 360.0);
  const double pad = margin(span);
  const bool whole_circle = span + 2.0 * pad >= kWholeCircleSpanDeg;
  if (whole_circle) {
    west = -180.0;
    east = 180.0;
  } else {
    west = velmora_core::wrap_longitude(west - pad);
    east = velmora_core::wrap_longitude(east + pad);
  }

  // Latitude margins.
  const double lat_pad = margin(std::max(lat_max - lat_min, 0.0));
  double south = std::max(lat_min - lat_pad, -kLatitudeLimitDeg);
  double north = std::min(lat_max + lat_pad, kLatitudeLimitDeg);

  // At least 3 degrees wide, about the middle.
  if (!whole_circle) {
    const double w = velmora_core::wrap_longitude(west);
    const double e = velmora_core::wrap_longitude(east);
    const double width = std::clamp(unrolled_east(w, e) - w, 0.0, 360.0);
    if (width < kMinimumSizeDeg) {
      const double middle = velmora_core::wrap_longitude((w + unrolled_east(w, e)) * 0.5);
      west = velmora_core::wrap_longitude(middle - kMinimumSizeDeg * 0.5);
      east = velmora_core::wrap_longitude(middle + kMinimumSizeDeg * 0.5);
    }
  }
  // At least 3 degrees high, about the middle.
  if (north - south < kMinimumSizeDeg) {
    const double middle = std::clamp((north + south) * 0.5, -kCentreLatitudeLimitDeg, kCentreLatitudeLimitDeg);
    south = std::max(middle - kMinimumSizeDeg * 0.5, -kLatitudeLimitDeg);
    north = std::min(middle + kMinimumSizeDeg * 0.5, kLatitudeLimitDeg);
  }

  CenteredBounds box;
  box.west = west;
  box.east = east;
  box.south = south;
  box.north = north;
  box.center_lon = velmora_core::wrap_longitude((west + unrolled_east(west, east)) * 0.5);
  box.center_lat = (north + south) * 0.5;
  return box;
}

std::optional<NamedGeometryAsset> country_asset_from_record(const CountryRecord& record) {
  const auto box = country_bounds_from_points(main_territory_points(record.parts));
  if (!box) return std::nullopt;
  namespace text = velmora_core::text;
  NamedGeometryAsset asset;
  asset.slug = text::ascii_lower(record.iso_a3);
  asset.label = record.long_name;
  asset.kind = NamedGeometryKind::Country;
  push_unique_string(asset.groups, "country");
  asset.shape = *box;
  for (std::string_view tag : {"country", "global", "admin0"}) push_unique_string(asset.tags, tag);
  push_unique_string(asset.tags, std::string(kIsoA3Tag) + asset.slug);
  if (record.iso_a2) push_unique_string(asset.tags, std::string(kIsoA2Tag) + text::ascii_lower(*record.iso_a2));
  if (record.continent) {
    const std::string key = country_lookup_key(*record.continent);
    if (!key.empty()) push_unique_string(asset.tags, std::string(kContinentTag) + key);
  }
  return asset;
}

std::vector<NamedGeometryAsset> load_country_assets_from(const std::filesystem::path& folder) {
  std::vector<NamedGeometryAsset> countries;
  for (const CountryRecord& record : read_country_records(folder / std::string(kCountriesShapefileName))) {
    auto asset = country_asset_from_record(record);
    if (!asset) continue;
    const bool taken = std::any_of(countries.begin(), countries.end(),
                                   [&](const NamedGeometryAsset& other) { return other.slug == asset->slug; });
    if (!taken) countries.push_back(std::move(*asset));
  }
  std::stable_sort(countries.begin(), countries.end(),
                   [](const NamedGeometryAsset& a, const NamedGeometryAsset& b) { return a.slug < b.slug; });
  return countries;
}

CountryAssetsLoad load_country_assets_reporting() {
  namespace fs = std::filesystem;
  const std::string file_name(kCountriesShapefileName);
  const auto folder = velmora_render::workspace_basemap_subdir(kCountriesBasemapSet);
  if (!folder) {
    std::vector<fs::path> searched;
    for (const auto& candidate : velmora_render::basemap_search_folders()) searched.push_back(candidate.path);
    return {{},
            "the countries file " + std::string(kCountriesBasemapSet) + "/" + file_name +
                " is in none of the basemap folders searched: " + velmora_render::quoted_folder_list(searched)};
  }
  const fs::path shapefile = *folder / file_name;
  const std::string source = "the countries file '" + shapefile.string() + "'";
  for (std::string_view extension : {".shp", ".shx", ".dbf"}) {
    fs::path part = shapefile;
    part.replace_extension(extension);
    std::error_code error;
    if (!fs::is_regular_file(part, error)) return {{}, source + " cannot be read: '" + part.string() + "' is missing"};
  }
  CountryAssetsLoad load{load_country_assets_from(*folder), std::nullopt};
  if (load.countries.empty()) load.problem = source + " holds no readable country";
  return load;
}

std::vector<NamedGeometryAsset> load_country_assets() { return load_country_assets_reporting().countries; }

namespace {

const CountryAssetsLoad& built_in_country_load() {
  // Allocated once and never destroyed: nothing runs at process exit.
  static const CountryAssetsLoad* const load = new CountryAssetsLoad(load_country_assets_reporting());
  return *load;
}

}  // namespace

std::vector<NamedGeometryAsset> built_in_country_assets() { return built_in_country_load().countries; }

std::optional<std::string> built_in_country_assets_problem() { return built_in_country_load().problem; }

std::optional<NamedGeometryAsset> find_country_asset_in(std::span<const NamedGeometryAsset> countries,
                                                        std::string_view query) {
  const std::string key = country_lookup_key(query);
  if (key.empty()) return std::nullopt;
  for (const NamedGeometryAsset& country : countries) {
    if (country_lookup_key(country.slug) == key || country_lookup_key(country.label) == key) return country;
    for (const std::string& tag : country.tags) {
      for (std::string_view prefix : {kIsoA3Tag, kIsoA2Tag}) {
        if (std::string_view(tag).starts_with(prefix) &&
            country_lookup_key(std::string_view(tag).substr(prefix.size())) == key) {
          return country;
        }
      }
    }
  }
  return std::nullopt;
}

std::optional<NamedGeometryAsset> find_built_in_country_asset(std::string_view query) {
  const std::vector<NamedGeometryAsset> countries = built_in_country_assets();
  return find_country_asset_in(countries, query);
}

}  // namespace velmora_presentation
