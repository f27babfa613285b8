#pragma once
// A two-dimensional geographic grid with per-point coordinates (curvilinear and projected grids
// are represented directly). Row-major: index = row * nx + column, north row first by convention.
//
// The coordinates are immutable and shared: copying a grid copies a reference, so every field
// decoded on one grid holds the same lat/lon lists instead of its own copy (about 15 MB per
// field on a 3 km continental grid). The coordinate digest is computed once per shared list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "velmora_core/error.hpp"

namespace velmora_core {

class LatLonGrid {
 private:
  // The shared, immutable part of a grid (its digest memo aside).
  struct Coordinates {
    Coordinates(std::size_t nx_, std::size_t ny_, std::vector<float> lat_, std::vector<float> lon_)
        : nx(nx_), ny(ny_), lat(std::move(lat_)), lon(std::move(lon_)) {}
    std::size_t nx;
    std::size_t ny;
    std::vector<float> lat;
    std::vector<float> lon;
    // The digest once computed (two threads asking first both compute the same value).
    mutable std::atomic<bool> digest_ready{false};
    mutable std::atomic<std::uint64_t> digest{0};
    // Set once a weak reference was handed out: a weak holder may lock the lists at any time,
    // so they are never moved out from under it.
    mutable std::atomic<bool> weakly_held{false};
  };

 public:
  // The empty 0 x 0 grid.
  LatLonGrid() = default;

  // Takes both lists; valid when lat holds nx * ny values and lon as many as lat, otherwise
  // InvalidGridShape with the given nx and ny.
  static tl::expected<LatLonGrid, VelmoraError> make(std::size_t nx, std::size_t ny, std::vector<float> lat,
                                                     std::vector<float> lon);

  std::size_t nx() const { return coords_ ? coords_->nx : 0; }
  std::size_t ny() const { return coords_ ? coords_->ny : 0; }
  // nx * ny, the length of both coordinate lists.
  std::size_t size() const { return lat().size(); }
  // Latitudes / longitudes in degrees, one per point.
  const std::vector<float>& lat() const { return coords_ ? coords_->lat : empty_list(); }
  const std::vector<float>& lon() const { return coords_ ? coords_->lon : empty_list(); }

  // True when both grids hold the very same coordinate lists (copies of one grid).
  bool shares_coordinates_with(const LatLonGrid& other) const { return coords_ && coords_ == other.coords_; }

  // A reference that does not keep the coordinates alive: `lock` gives the grid back while
  // some copy of it still exists, and nothing once the last copy is gone. Lets a memo hand
  // out a grid that is in use without holding on to it.
  class Weak {
   public:
    Weak() = default;
    std::optional<LatLonGrid> lock() const;

   private:
    friend class LatLonGrid;
    std::weak_ptr<Coordinates> coords_;
  };
  Weak weak() const;

  // 64-bit FNV-1a over nx and ny, then every latitude and every longitude, each value as 8
  // little-endian bytes (coordinates by their 32-bit patterns, widened). Computed on the first
  // call and kept with the shared coordinates: every copy of the grid gets it for free.
  std::uint64_t coordinate_digest() const;

  // Moves the coordinate lists out, leaving the empty grid (copied when other grids share them).
  std::pair<std::vector<float>, std::vector<float>> take_coordinates() &&;

  // Same shape and the same coordinates value by value (float ==: NaN never matches).
  friend bool operator==(const LatLonGrid& a, const LatLonGrid& b) {
    return a.nx() == b.nx() && a.ny() == b.ny() && a.lat() == b.lat() && a.lon() == b.lon();
  }

 private:
  explicit LatLonGrid(std::shared_ptr<Coordinates> coords) : coords_(std::move(coords)) {}
  static const std::vector<float>& empty_list();
  std::shared_ptr<Coordinates> coords_;  // null: the empty grid
};

// Sets count to nx * ny and gives true, or gives false when the product overflows a machine word.
bool checked_point_count(std::size_t nx, std::size_t ny, std::size_t& count);

}  // namespace velmora_core
