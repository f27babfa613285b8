/*
 * Picks wind-barb and streamline spacing for a frame and holds the caches for it. Barb strides are
 * the grid columns and rows that fall inside the frame divided by target barb counts, chosen by
 * the frame's spans and scaled by a density setting; streamline strides are barb strides divided
 * by their own density. Cache keys compare bit patterns and are hashed with combine;
 * ProjectedMapCache locks each call and, once a copy or insert throws, stays poisoned and throws
 * DirectRenderPanic.
 */
#include "velmora_products/direct/layer_caches.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "velmora_core/geo.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_core/settings.hpp"
#include "velmora_presentation/presentation_projection.hpp"

namespace velmora_products::direct {
namespace {

using velmora_core::numeric::saturating_round;
using velmora_render::GeographicBounds;

// Every stride is rounded and clamped to at least kMinStride and at most a per-axis cap, barbs and
// streamlines having their own caps.
constexpr std::size_t kMinStride = 2;
constexpr std::size_t kMaxBarbStrideX = 128;
constexpr std::size_t kMaxBarbStrideY = 96;
constexpr std::size_t kMaxStreamlineStrideX = 96;
constexpr std::size_t kMaxStreamlineStrideY = 64;
// Bounds of the density settings; at 1 the barb targets below are used as they stand.
constexpr double kMinDensity = 0.25;
constexpr double kMaxDensity = 4.0;

// Targets of barbs across and down the visible window, by the frame's spans (first match wins).
struct BarbTargets {
  double across;
  double down;
};
constexpr BarbTargets kGlobalTargets{34.0, 16.0};         // >= 300 x 100 degrees
constexpr BarbTargets kLargeRegionalTargets{26.0, 13.0};  // not CONUS Lambert, >= 50 lat or 90 lon
constexpr BarbTargets kSmallTargets{28.0, 18.0};          // <= 20 x 12 degrees
constexpr BarbTargets kDefaultTargets{23.0, 14.0};

// Reads a density from the named setting, clamped into [kMinDensity, kMaxDensity]; 1.0 when no
// value comes back.
double density_setting(std::string_view name) {
  return velmora_core::settings::clamped_number(name, 0.0, kMinDensity, kMaxDensity, "1").value_or(1.0);
}

// Rounds through saturating_round, then clamps: e.g. 0.4 rounds to 0 and becomes 2; 200 with cap
// 128 becomes 128.
std::size_t rounded_stride(double value, std::size_t cap) noexcept {
  const auto n = saturating_round<std::size_t>(value);
  return std::min(std::max(n, kMinStride), cap);
}

// Mixes value into seed in the manner of boost::hash_combine, so the order of the combined words
// changes the hash.
std::size_t combine(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

// Bounds are kept as bit patterns, so keys match only on identical doubles: 0.0 and -0.0 give
// different keys.
BarbStrideCacheKey BarbStrideCacheKey::make(const FieldSelector& u, const FieldSelector& v,
                                            const GeographicBounds& frame) noexcept {
  return {u,
          v,
          {std::bit_cast<std::uint64_t>(frame.west), std::bit_cast<std::uint64_t>(frame.east),
           std::bit_cast<std::uint64_t>(frame.south), std::bit_cast<std::uint64_t>(frame.north)}};
}

// Grids match when their sizes and first and last lat/lon points are bit-identical; interior
// points are not compared. With empty or mismatched coordinate arrays only the sizes are set.
GridSignature GridSignature::of(const velmora_core::LatLonGrid& grid) noexcept {
  GridSignature s;
  s.nx = grid.nx();
  s.ny = grid.ny();
  if (!grid.lat().empty() && grid.lon().size() == grid.lat().size()) {
    s.corners = {std::bit_cast<std::uint32_t>(grid.lat().front()), std::bit_cast<std::uint32_t>(grid.lon().front()),
                 std::bit_cast<std::uint32_t>(grid.lat().back()), std::bit_cast<std::uint32_t>(grid.lon().back())};
  }
  return s;
}

// Returns a copy taken under the lock; a copy that throws marks the cache poisoned before
// rethrowing.
std::optional<velmora_render::ProjectedMap> ProjectedMapCache::find(const ProjectedMapKey& key) {
  std::lock_guard lock(mutex_);
  if (poisoned_) throw DirectRenderPanic("projected map cache poisoned");
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  try {
    return it->second;
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

void ProjectedMapCache::store(const ProjectedMapKey& key, const velmora_render::ProjectedMap& map) {
  std::lock_guard lock(mutex_);
  if (poisoned_) throw DirectRenderPanic("projected map cache poisoned");
  try {
    entries_.insert_or_assign(key, map);
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

void ProjectedMapCache::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

double barb_density_setting() { return density_setting("VELMORA_BARB_DENSITY"); }
double streamline_density_setting() { return density_setting("VELMORA_STREAMLINE_DENSITY"); }

double frame_longitude_span(const GeographicBounds& frame) noexcept { return frame.wrapped_width(); }

double frame_latitude_span(const GeographicBounds& frame) noexcept { return std::abs(frame.north - frame.south); }

bool is_global_frame(const GeographicBounds& frame) noexcept {
  return frame_longitude_span(frame) >= 300.0 && frame_latitude_span(frame) >= 100.0;
}

std::pair<std::size_t, std::size_t> barb_strides_for_grid(std::span<const float> lat, std::span<const float> lon,
                                                          std::size_t nx, std::size_t ny, const GeographicBounds& frame,
                                                          double density) noexcept {
  // Visible window: the bounding box of the grid indices inside the frame.
  double columns = static_cast<double>(std::max<std::size_t>(nx, 1));
  // Defaults to the whole grid, kept at least 1 x 1, when the arrays are short or no point lies in
  // the frame.
  double rows = static_cast<double>(std::max<std::size_t>(ny, 1));
  if (nx > 0 && ny > 0 && lat.size() >= nx * ny && lon.size() >= nx * ny) {
    const bool whole_circle = frame.is_global();
    // When west > east after wrapping, the frame crosses the antimeridian: e.g. west 170, east
    // -170 keeps 175 and -175 but drops 0.
    const double w = velmora_core::wrap_longitude(frame.west);
    const double e = velmora_core::wrap_longitude(frame.east);
    std::size_t c_min = nx, c_max = 0, r_min = ny, r_max = 0;
    for (std::size_t r = 0; r < ny; ++r) {
      for (std::size_t c = 0; c < nx; ++c) {
        const double la = lat[r * nx + c];
        const double lo = lon[r * nx + c];
        if (!std::isfinite(la) || la < frame.south || la > frame.north) continue;
        bool in_lon = false;
        if (whole_circle) {
          in_lon = std::isfinite(lo);
        } else {
          const double l = velmora_core::wrap_longitude(lo);
          in_lon = w <= e ? (w <= l && l <= e) : (l >= w || l <= e);
        }
        if (!in_lon) continue;
        c_min = std::min(c_min, c);
        c_max = std::max(c_max, c);
        r_min = std::min(r_min, r);
        r_max = std::max(r_max, r);
      }
    }
    if (c_min <= c_max && r_min <= r_max) {
      columns = static_cast<double>(c_max - c_min + 1);
      rows = static_cast<double>(r_max - r_min + 1);
    }
  }
  const double lon_span = frame_longitude_span(frame);
  const double lat_span = frame_latitude_span(frame);
  // Checked in order, first match wins: a 30 x 10 degree frame matches none of the three and keeps
  // kDefaultTargets.
  BarbTargets targets = kDefaultTargets;
  if (lon_span >= 300.0 && lat_span >= 100.0) {
    targets = kGlobalTargets;
  } else if (!velmora_presentation::is_conus_lambert_candidate(frame) && (lat_span >= 50.0 || lon_span >= 90.0)) {
    targets = kLargeRegionalTargets;
  } else if (lon_span <= 20.0 && lat_span <= 12.0) {
    targets = kSmallTargets;
  }
  // Stride is window size over target count: 300 visible columns with 23 targets at density 1 give
  // 13.04, rounded to 13; at density 4, 3.26 gives 3.
  return {rounded_stride(columns / (targets.across * density), kMaxBarbStrideX),
          rounded_stride(rows / (targets.down * density), kMaxBarbStrideY)};
}

std::pair<std::size_t, std::size_t> streamline_strides_from_barb(std::pair<std::size_t, std::size_t> barb,
                                                                 double density) noexcept {
  // Streamlines space out from the barb strides: barb 13 at streamline density 0.5 gives 26; at
  // density 4, 3.25 gives 3.
  return {rounded_stride(static_cast<double>(barb.first) / density, kMaxStreamlineStrideX),
          rounded_stride(static_cast<double>(barb.second) / density, kMaxStreamlineStrideY)};
}

std::pair<std::size_t, std::size_t> cached_barb_strides(const FieldSelector& u, const FieldSelector& v,
                                                        const velmora_core::LatLonGrid& grid,
                                                        const GeographicBounds& frame, DirectRenderCaches& caches) {
  // The key holds only the selectors and frame bounds: the grid and the barb density setting are
  // read only when an entry is first built, and later hits return that result.
  return caches.barb_strides.get_or_compute(
      BarbStrideCacheKey::make(u, v, frame),
      [&] {
        return barb_strides_for_grid(grid.lat(), grid.lon(), grid.nx(), grid.ny(), frame, barb_density_setting());
      },
      caches.counters->stride_builds);
}

std::pair<std::size_t, std::size_t> cached_streamline_strides(const FieldSelector& u, const FieldSelector& v,
                                                              const velmora_core::LatLonGrid& grid,
                                                              const GeographicBounds& frame,
                                                              DirectRenderCaches& caches) {
  // The streamline density is read on every call, so only the barb part is cached.
  return streamline_strides_from_barb(cached_barb_strides(u, v, grid, frame, caches), streamline_density_setting());
}

}  // namespace velmora_products::direct

// Mixes both selectors and the four bound bit patterns.
std::size_t std::hash<velmora_products::direct::BarbStrideCacheKey>::operator()(
    const velmora_products::direct::BarbStrideCacheKey& key) const noexcept {
  std::size_t h = velmora_core::hash_value(key.u);
  h = velmora_products::direct::combine(h, velmora_core::hash_value(key.v));
  for (const std::uint64_t word : key.bounds) h = velmora_products::direct::combine(h, static_cast<std::size_t>(word));
  return h;
}

std::size_t std::hash<velmora_products::direct::ProjectedMapKey>::operator()(
    const velmora_products::direct::ProjectedMapKey& key) const noexcept {
  std::size_t h = key.width;
  h = velmora_products::direct::combine(h, key.height);
  h = velmora_products::direct::combine(h, static_cast<std::size_t>(key.mode));
  h = velmora_products::direct::combine(h, key.grid.nx);
  h = velmora_products::direct::combine(h, key.grid.ny);
  for (const std::uint32_t word : key.grid.corners) h = velmora_products::direct::combine(h, word);
  return h;
}
