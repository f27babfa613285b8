#pragma once
// The store behind the projected-map cache (velmora_render/geo/projected_map_cache.hpp): entries
// kept with copies of the latitudes and longitudes they were built from, found only when those
// match bit for bit and the options and basemap identity are equal; least recently used out
// first within the bounds; allocated on first use and never destroyed, guarded by one mutex
// (held only to look up and to insert: two threads missing on the same map both build it, and
// the first insert wins).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/geo/projected_map_cache.hpp"

namespace velmora_render::projected_map_store {

// What the basemap part of a map was built from: the process-wide sets of the options' scope
// and style, or a caller's lists (one address and length per list); and the graticule setting.
struct BasemapIdentity {
  bool process_sets = false;
  std::vector<std::pair<const void*, std::size_t>> lists;
  bool graticule = false;
  bool operator==(const BasemapIdentity&) const = default;
};

BasemapIdentity identity_of(const BasemapLayers& layers, bool graticule);
BasemapIdentity identity_of_process_sets(bool graticule);

// The cached map built from exactly these inputs, if any.
std::shared_ptr<const ProjectedMap> find(std::span<const float> latitudes, std::span<const float> longitudes,
                                         const ProjectedMapOptions& options, const BasemapIdentity& basemap);

// Keeps a copy of `map` for these inputs (within the bounds), and returns the kept map.
std::shared_ptr<const ProjectedMap> insert(std::span<const float> latitudes, std::span<const float> longitudes,
                                           const ProjectedMapOptions& options, const BasemapIdentity& basemap,
                                           ProjectedMap map);

// The bytes a map occupies in the cache (its lists and the copied coordinates).
std::size_t footprint(const ProjectedMap& map, std::size_t grid_points) noexcept;

void clear();
ProjectedMapCacheUsage usage();

}  // namespace velmora_render::projected_map_store
