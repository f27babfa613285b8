#pragma once
// The process-wide cache of projected maps. A projected map depends only on the grid's
// latitudes and longitudes, the options, the basemap sets and VELMORA_BASEMAP_GRATICULE, never
// on a field, so build_projected_map_with_options (the process-wide basemap sets) and
// build_projected_map_with_kept_basemap below build each map once per process: a later call
// with the same coordinates (bit for bit), options, basemap sets and graticule setting gets a
// copy of the kept map. build_projected_map_with_basemap, whose lists may change or go away,
// is never cached.
//
// Bounded: at most kProjectedMapCacheEntries maps and kProjectedMapCacheBytes bytes (their
// grid and basemap lists and the copied coordinates they are looked up by); the least recently
// used leave first, and a map larger than the byte bound alone is built every time.

#include <cstddef>
#include <span>

#include <tl/expected.hpp>

#include "velmora_render/geo/projected_map.hpp"

namespace velmora_render {

inline constexpr std::size_t kProjectedMapCacheEntries = 8;
inline constexpr std::size_t kProjectedMapCacheBytes = std::size_t{512} << 20;

// build_projected_map_with_basemap for basemap lists that live, unchanged, for the whole
// process (told apart by their addresses and lengths), cached like the process-wide sets.
tl::expected<ProjectedMap, ProjectedMapError> build_projected_map_with_kept_basemap(std::span<const float> latitudes,
                                                                                    std::span<const float> longitudes,
                                                                                    const ProjectedMapOptions& options,
                                                                                    const BasemapLayers& basemap);

struct ProjectedMapCacheUsage {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
ProjectedMapCacheUsage projected_map_cache_usage();

// Empties the cache.
void clear_projected_map_cache();

}  // namespace velmora_render
