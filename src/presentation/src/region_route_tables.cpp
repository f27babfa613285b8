// The built-in regions and cross-section routes, in catalog order.
#include "region_route_tables.hpp"

namespace velmora_presentation::tables {

// slug, label, groups, tags, west, east, south, north (degrees). "global" ends at 179.999 east,
// not 180.
const std::array<RegionRow, kRegionCount> kRegions = {{
    {"global", "Global", {"global_region"}, {"global", "region"}, -180.0, 179.999, -90.0, 90.0},
    {"midwest", "Midwest", {"us_region"}, {"us", "region"}, -104.0, -74.0, 28.0, 49.0},
    {"conus", "CONUS", {"us_region"}, {"us", "region"}, -127.0, -66.0, 23.0, 51.5},
    {"california", "California", {"us_region"}, {"us", "region"}, -124.9, -113.8, 31.9, 42.5},
    {"california_square", "California Square", {"us_region"}, {"us", "region"}, -124.9, -113.7, 31.8, 42.7},
    {"reno_square", "Reno Square", {"us_region"}, {"us", "region"}, -123.1, -116.1, 36.1, 43.1},
    {"southeast", "Southeast", {"us_region", "us_split_region"}, {"us", "region", "split"}, -96.0, -72.0, 24.0, 38.5},
    {"southern_plains",
     "Southern Plains",
     {"us_region", "us_split_region"},
     {"us", "region", "split"},
     -109.0,
     -90.0,
     25.0,
     40.5},
    {"oklahoma", "Oklahoma", {"us_region", "us_split_region"}, {"us", "region", "split"}, -103.75, -93.5, 32.75, 38.25},
    {"northeast", "Northeast", {"us_region", "us_split_region"}, {"us", "region", "split"}, -84.5, -65.0, 36.0, 48.5},
    {"great_lakes",
     "Great Lakes",
     {"us_region", "us_split_region"},
     {"us", "region", "split"},
     -97.5,
     -72.0,
     39.0,
     50.5},
    {"pacific_northwest",
     "Pacific Northwest",
     {"us_split_region"},
     {"us", "region", "split"},
     -125.0,
     -110.0,
     41.0,
     49.5},
    {"california_southwest",
     "California / Southwest",
     {"us_split_region"},
     {"us", "region", "split"},
     -125.0,
     -108.0,
     31.0,
     41.5},
    {"rockies_high_plains",
     "Rockies / High Plains",
     {"us_split_region"},
     {"us", "region", "split"},
     -112.0,
     -96.0,
     37.0,
     49.5},
}};

// slug, label, first and second point as (latitude, longitude), degrees.
const std::array<RouteRow, kRouteCount> kRoutes = {{
    {"amarillo_chicago", "Amarillo to Chicago", {35.222, -101.8313}, {41.8781, -87.6298}},
    {"kansas_city_chicago", "Kansas City to Chicago", {39.0997, -94.5786}, {41.8781, -87.6298}},
    {"san_francisco_tahoe", "San Francisco to Tahoe", {37.8044, -122.2712}, {38.9399, -119.9772}},
    {"sacramento_reno", "Sacramento to Reno", {38.5816, -121.4944}, {39.5296, -119.8138}},
    {"los_angeles_mojave", "Los Angeles to Mojave", {34.0522, -118.2437}, {35.0525, -118.1739}},
    {"san_diego_imperial", "San Diego to Imperial", {32.7157, -117.1611}, {32.792, -115.5631}},
}};

}  // namespace velmora_presentation::tables
