#pragma once
// The per-batch caches of a direct batch's render workers: projected maps by canvas size and
// visual mode, contour layers by contoured field, and barb layers, streamline layers and barb
// strides by wind pair and frame. Every cache is a hash map behind its own mutex, used by
// lookup-compute-store: nothing is computed while a lock is held, two workers may compute the
// same entry and the first one stored wins. Values are handed out as copies.
//
// A std::mutex is never left broken by a throwing holder, so the projected-map cache keeps its
// own flag: a copy that throws while the lock is held marks the cache poisoned, and every later
// lock attempt ends the worker with "projected map cache poisoned" (DirectRenderPanic).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora_core/grid.hpp"
#include "velmora_core/selectors.hpp"
#include "velmora_render/canvas/scale.hpp"
#include "velmora_render/geo/geographic_bounds.hpp"
#include "velmora_render/geo/projected_map.hpp"
#include "velmora_render/map/request.hpp"
#include "velmora_render/map/style.hpp"

namespace velmora_products::direct {

using velmora_core::FieldSelector;

// A fault that ends a render worker (an abort, not a recipe error).
class DirectRenderPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key of the wind caches: both selectors and the bit patterns of the frame bounds (west,
// east, south, north), so 0.0 and -0.0 differ.
struct BarbStrideCacheKey {
  FieldSelector u;
  FieldSelector v;
  std::array<std::uint64_t, 4> bounds{};

  static BarbStrideCacheKey make(const FieldSelector& u, const FieldSelector& v,
                                 const velmora_render::GeographicBounds& frame) noexcept;
  friend bool operator==(const BarbStrideCacheKey&, const BarbStrideCacheKey&) = default;
};

// The grid a projected map was built for: its size and corner coordinates (bit patterns). A map
// serves only fields of the same grid.
struct GridSignature {
  std::size_t nx = 0;
  std::size_t ny = 0;
  std::array<std::uint32_t, 4> corners{};  // first lat, first lon, last lat, last lon

  static GridSignature of(const velmora_core::LatLonGrid& grid) noexcept;
  friend bool operator==(const GridSignature&, const GridSignature&) = default;
};

// The key of the projected maps: canvas width, height, visual mode, and the field's grid.
struct ProjectedMapKey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  velmora_render::ProductVisualMode mode = velmora_render::ProductVisualMode::FilledMeteorology;
  GridSignature grid;
  friend bool operator==(const ProjectedMapKey&, const ProjectedMapKey&) = default;
};

}  // namespace velmora_products::direct

template <>
struct std::hash<velmora_products::direct::BarbStrideCacheKey> {
  std::size_t operator()(const velmora_products::direct::BarbStrideCacheKey& key) const noexcept;
};
template <>
struct std::hash<velmora_products::direct::ProjectedMapKey> {
  std::size_t operator()(const velmora_products::direct::ProjectedMapKey& key) const noexcept;
};

namespace velmora_products::direct {

// How often each cached piece was built in one batch (for tests and profiles).
struct DirectRenderCounters {
  std::atomic<std::size_t> projected_map_builds{0};
  std::atomic<std::size_t> contour_layer_builds{0};
  std::atomic<std::size_t> barb_layer_builds{0};
  std::atomic<std::size_t> streamline_layer_builds{0};
  std::atomic<std::size_t> stride_builds{0};
};

// One cache behind its own mutex.
template <class Key, class Value>
class LockedCache {
 public:
  // Lookup-compute-store: a stored entry is copied out; otherwise `compute` runs without the
  // lock and its value is stored unless another worker stored one first (that one wins).
  template <class Compute>
  Value get_or_compute(const Key& key, Compute&& compute, std::atomic<std::size_t>& builds) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    }
    Value computed = compute();
    builds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    auto [it, inserted] = entries_.try_emplace(key, std::move(computed));
    return it->second;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Key, Value> entries_;
};

using PreparedProjectedMaps = std::unordered_map<ProjectedMapKey, velmora_render::ProjectedMap>;

// The projected-map cache (see the file comment for the poisoned flag).
class ProjectedMapCache {
 public:
  // A copy of the stored map, or none. Throws DirectRenderPanic when the cache is poisoned.
  std::optional<velmora_render::ProjectedMap> find(const ProjectedMapKey& key);
  // Stores a copy under the key, replacing any entry. Throws DirectRenderPanic when poisoned.
  void store(const ProjectedMapKey& key, const velmora_render::ProjectedMap& map);
  // Marks the cache as if a holder had aborted (tests).
  void poison();

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  PreparedProjectedMaps entries_;
};

// The five caches of one batch.
struct DirectRenderCaches {
  LockedCache<FieldSelector, std::optional<velmora_render::ContourLayer>> contour_layers;
  LockedCache<BarbStrideCacheKey, std::vector<velmora_render::WindBarbLayer>> barb_layers;
  LockedCache<BarbStrideCacheKey, std::vector<velmora_render::WindStreamlineLayer>> streamline_layers;
  LockedCache<BarbStrideCacheKey, std::pair<std::size_t, std::size_t>> barb_strides;
  ProjectedMapCache projected_maps;
  DirectRenderCounters owned_counters;
  DirectRenderCounters* counters = &owned_counters;  // a test may count into its own record

  DirectRenderCaches() = default;
  DirectRenderCaches(const DirectRenderCaches&) = delete;
  DirectRenderCaches& operator=(const DirectRenderCaches&) = delete;
};

// VELMORA_BARB_DENSITY and VELMORA_STREAMLINE_DENSITY: trimmed reals; unset, unparsable, zero,
// negative or non-finite give 1.0; clamped to 0.25..4.0.
double barb_density_setting();
double streamline_density_setting();

// The longitude span of a frame: its width (velmora_render::box_longitude_width). Latitude span
// |north - south|.
double frame_longitude_span(const velmora_render::GeographicBounds& frame) noexcept;
double frame_latitude_span(const velmora_render::GeographicBounds& frame) noexcept;
// True for a frame of at least 300 degrees of longitude and 100 of latitude.
bool is_global_frame(const velmora_render::GeographicBounds& frame) noexcept;

// Barb strides (stride_x in 2..128, stride_y in 2..96) for the grid's points inside the frame
// at density d: the targets across and down by the frame's spans, columns / (across x d) and
// rows / (down x d) rounded half away from zero.
std::pair<std::size_t, std::size_t> barb_strides_for_grid(std::span<const float> lat, std::span<const float> lon,
                                                          std::size_t nx, std::size_t ny,
                                                          const velmora_render::GeographicBounds& frame,
                                                          double density) noexcept;
// The barb strides divided by the streamline density s, rounded, at least 2, at most 96 x 64.
std::pair<std::size_t, std::size_t> streamline_strides_from_barb(std::pair<std::size_t, std::size_t> barb,
                                                                 double density) noexcept;

// The barb strides of a wind pair on a frame, through the batch's stride cache.
std::pair<std::size_t, std::size_t> cached_barb_strides(const FieldSelector& u, const FieldSelector& v,
                                                        const velmora_core::LatLonGrid& grid,
                                                        const velmora_render::GeographicBounds& frame,
                                                        DirectRenderCaches& caches);
// The streamline seed spacing (not cached itself; the barb strides are).
std::pair<std::size_t, std::size_t> cached_streamline_strides(const FieldSelector& u, const FieldSelector& v,
                                                              const velmora_core::LatLonGrid& grid,
                                                              const velmora_render::GeographicBounds& frame,
                                                              DirectRenderCaches& caches);

}  // namespace velmora_products::direct
