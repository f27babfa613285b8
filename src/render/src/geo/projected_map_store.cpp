/*
 * A process-wide list of built projected maps. Each entry keeps its inputs, a shared map and a
 * byte estimate from footprint. find scans the list linearly and stamps a hit with a fresh clock
 * value. insert scans again under the lock, then drops the lowest-stamped entries until both the
 * count limit and the byte limit allow the new entry. The running byte total is kept equal to the
 * sum of the entries' estimates.
 */
#include "geo/projected_map_store.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace velmora_render::projected_map_store {
namespace {

// Holds its own copies of the coordinates, so matching never reads the caller's buffers after the
// insert.
struct Entry {
  std::vector<float> latitudes;
  std::vector<float> longitudes;
  ProjectedMapOptions options;
  BasemapIdentity basemap;
  std::shared_ptr<const ProjectedMap> map;
  std::size_t bytes = 0;
  std::uint64_t last_use = 0;
};

// `clock` rises on every hit and insert, so last_use values are distinct and order the entries by
// recency.
struct Cache {
  std::mutex mutex;
  std::vector<Entry> entries;
  std::size_t bytes = 0;
  std::uint64_t clock = 0;
};

Cache& cache() {
  static auto* const c = new Cache();
  return *c;
}

bool same_bits(std::span<const float> a, const std::vector<float>& b) noexcept {
  // Compares raw bytes, so 0.0 and -0.0 differ and NaNs match only bit for bit. memcmp is skipped
  // for empty spans.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool matches(const Entry& e, std::span<const float> latitudes, std::span<const float> longitudes,
             const ProjectedMapOptions& options, const BasemapIdentity& basemap) noexcept {
  // The coordinate comparison runs last and only when options and identity are already equal.
  return e.options == options && e.basemap == basemap && same_bits(latitudes, e.latitudes) &&
         same_bits(longitudes, e.longitudes);
}

}  // namespace

// One entry for the line-layer list, one per line layer, one for the polygon list and one per
// polygon layer. Example: 2 line layers and 1 polygon layer give 5 pairs.
BasemapIdentity identity_of(const BasemapLayers& layers, bool graticule) {
  BasemapIdentity id;
  id.graticule = graticule;
  id.lists.reserve(layers.lines.size() + layers.polygons.size() + 2);
  id.lists.emplace_back(layers.lines.data(), layers.lines.size());
  for (const auto& l : layers.lines) id.lists.emplace_back(l.lines.data(), l.lines.size());
  id.lists.emplace_back(layers.polygons.data(), layers.polygons.size());
  for (const auto& p : layers.polygons) id.lists.emplace_back(p.rings.data(), p.rings.size());
  return id;
}

BasemapIdentity identity_of_process_sets(bool graticule) {
  BasemapIdentity id;
  id.process_sets = true;
  id.graticule = graticule;
  return id;
}

// Example: 1000 grid points with no overlays give sizeof(ProjectedMap) + 16000 for x and y, plus
// 8000 for the entry's float copies.
std::size_t footprint(const ProjectedMap& map, std::size_t grid_points) noexcept {
  std::size_t bytes =
      sizeof(ProjectedMap) + (map.x.size() + map.y.size()) * sizeof(double) + grid_points * 2 * sizeof(float);
  for (const auto& line : map.line_overlays) bytes += sizeof line + line.points.size() * sizeof(ProjectedPoint);
  for (const auto& fill : map.polygon_fills) {
    bytes += sizeof fill;
    for (const auto& ring : fill.rings) bytes += sizeof ring + ring.size() * sizeof(ProjectedPoint);
  }
  return bytes;
}

std::shared_ptr<const ProjectedMap> find(std::span<const float> latitudes, std::span<const float> longitudes,
                                         const ProjectedMapOptions& options, const BasemapIdentity& basemap) {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  for (Entry& e : c.entries) {
    if (matches(e, latitudes, longitudes, options, basemap)) {
      e.last_use = ++c.clock;
      return e.map;
    }
  }
  return nullptr;
}

std::shared_ptr<const ProjectedMap> insert(std::span<const float> latitudes, std::span<const float> longitudes,
                                           const ProjectedMapOptions& options, const BasemapIdentity& basemap,
                                           ProjectedMap map) {
  const std::size_t bytes = footprint(map, latitudes.size());
  auto kept = std::make_shared<const ProjectedMap>(std::move(map));
  // An over-limit map is returned wrapped but never stored.
  if (bytes > kProjectedMapCacheBytes) return kept;
  Entry entry{std::vector<float>(latitudes.begin(), latitudes.end()),
              std::vector<float>(longitudes.begin(), longitudes.end()),
              options,
              basemap,
              kept,
              bytes,
              0};
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  // Another thread may have stored the same inputs since this caller's miss. That entry wins, and
  // the new one is dropped.
  for (Entry& e : c.entries) {
    if (matches(e, latitudes, longitudes, options, basemap)) {
      e.last_use = ++c.clock;
      return e.map;
    }
  }
  // Evicts the lowest last_use first. The loop stops on an empty list, so a single fitting map can
  // always be stored.
  while (!c.entries.empty() &&
         (c.entries.size() >= kProjectedMapCacheEntries || c.bytes + bytes > kProjectedMapCacheBytes)) {
    auto oldest = std::min_element(c.entries.begin(), c.entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
    c.bytes -= oldest->bytes;
    c.entries.erase(oldest);
  }
  entry.last_use = ++c.clock;
  c.bytes += bytes;
  c.entries.push_back(std::move(entry));
  return kept;
}

void clear() {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  c.entries.clear();
  c.bytes = 0;
}

ProjectedMapCacheUsage usage() {
  Cache& c = cache();
  const std::lock_guard lock(c.mutex);
  return {c.entries.size(), c.bytes};
}

}  // namespace velmora_render::projected_map_store
