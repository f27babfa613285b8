#pragma once
// The built-in regions and cross-section routes (region_route_tables.cpp). Private to the
// library: callers get NamedGeometryAsset entries from named_geometry.hpp.

#include <array>
#include <cstddef>
#include <string_view>

#include "velmora_presentation/named_geometry.hpp"

namespace velmora_presentation::tables {

// One built-in region: a box in degrees. Every region has kind region.
struct RegionRow {
  std::string_view slug;
  std::string_view label;
  std::array<std::string_view, 2> groups;  // unused slots are empty (push_unique_string drops them)
  std::array<std::string_view, 3> tags;
  double west_deg;
  double east_deg;
  double south_deg;
  double north_deg;
};

// One built-in cross-section route: two points (latitude, longitude), degrees.
struct RouteRow {
  std::string_view slug;
  std::string_view label;
  RoutePoint first;
  RoutePoint second;
};

inline constexpr std::size_t kRegionCount = 14;
inline constexpr std::size_t kRouteCount = 6;

extern const std::array<RegionRow, kRegionCount> kRegions;
extern const std::array<RouteRow, kRouteCount> kRoutes;

// What every route carries.
inline constexpr std::string_view kRouteGroup = "cross_section_proof_route";
inline constexpr std::array<std::string_view, 3> kRouteTags = {"route", "cross_section", "fixed"};
// What every metro carries.
inline constexpr std::string_view kMetroGroup = "us_major_metro";
inline constexpr std::array<std::string_view, 3> kMetroTags = {"us", "metro", "major"};

}  // namespace velmora_presentation::tables
