/*
 * LatLonGrid keeps its coordinates in a shared Coordinates block, so copies of a grid share one
 * lat list and one lon list. make checks the shape without overflow. coordinate_digest hashes the
 * shape and every coordinate once and caches the result in the block. weak hands out non-owning
 * handles and marks the block, and take_coordinates checks that mark before moving the lists out.
 */
#include "velmora_core/grid.hpp"

#include <bit>
#include <limits>

#include "velmora_core/fnv.hpp"

namespace velmora_core {

bool checked_point_count(std::size_t nx, std::size_t ny, std::size_t& count) {
  // Dividing instead of multiplying detects overflow. For example, with nx = 2 it fails once ny
  // exceeds SIZE_MAX / 2; nx = 0 always passes with a count of 0.
  if (nx != 0 && ny > std::numeric_limits<std::size_t>::max() / nx) return false;
  count = nx * ny;
  return true;
}

tl::expected<LatLonGrid, VelmoraError> LatLonGrid::make(std::size_t nx, std::size_t ny, std::vector<float> lat,
                                                        std::vector<float> lon) {
  std::size_t count = 0;
  // Both lists must hold exactly nx * ny entries.
  if (!checked_point_count(nx, ny, count) || lat.size() != count || lon.size() != lat.size()) {
    return tl::unexpected(VelmoraError::invalid_grid_shape(nx, ny));
  }
  return LatLonGrid(std::make_shared<Coordinates>(nx, ny, std::move(lat), std::move(lon)));
}

const std::vector<float>& LatLonGrid::empty_list() {
  // One static empty vector that lives for the whole program, so a reference to it never dangles.
  static const std::vector<float> empty;
  return empty;
}

namespace {

std::uint64_t digest_of(std::size_t nx, std::size_t ny, const std::vector<float>& lat, const std::vector<float>& lon) {
  Fnv1a64 h;
  h.add_u64_le(nx);
  h.add_u64_le(ny);
  // Each float's bit pattern, widened to 64 bits. As a result 0.0 and -0.0 hash differently, and
  // NaNs hash by their bits.
  for (const float v : lat) h.add_u64_le(std::bit_cast<std::uint32_t>(v));
  for (const float v : lon) h.add_u64_le(std::bit_cast<std::uint32_t>(v));
  return h.value();
}

}  // namespace

std::uint64_t LatLonGrid::coordinate_digest() const {
  // A grid with no block hashes like a 0 by 0 grid with empty lists.
  if (!coords_) return digest_of(0, 0, {}, {});
  const Coordinates& c = *coords_;
  // Acquire pairs with the release store below, so a reader that sees ready also sees the digest.
  // Two threads may both compute it at once, but they store the same value.
  if (c.digest_ready.load(std::memory_order_acquire)) return c.digest.load(std::memory_order_relaxed);
  const std::uint64_t d = digest_of(c.nx, c.ny, c.lat, c.lon);
  c.digest.store(d, std::memory_order_relaxed);
  c.digest_ready.store(true, std::memory_order_release);
  return d;
}

LatLonGrid::Weak LatLonGrid::weak() const {
  Weak w;
  // Set before the block is shared and never cleared, so from then on take_coordinates copies this
  // block's lists instead of moving them.
  if (coords_) coords_->weakly_held.store(true, std::memory_order_relaxed);
  w.coords_ = coords_;
  return w;
}

std::optional<LatLonGrid> LatLonGrid::Weak::lock() const {
  auto coords = coords_.lock();
  if (!coords) return std::nullopt;
  return LatLonGrid(std::move(coords));
}

std::pair<std::vector<float>, std::vector<float>> LatLonGrid::take_coordinates() && {
  std::pair<std::vector<float>, std::vector<float>> parts;
  if (coords_) {
    // Sole owner and never weakly held: nobody else can reach the lists, so they may be moved
    // out. (A weak holder could lock them between the count and the move.)
    if (coords_.use_count() == 1 && !coords_->weakly_held.load(std::memory_order_relaxed))
      parts = std::make_pair(std::move(coords_->lat), std::move(coords_->lon));
    else
      parts = std::make_pair(coords_->lat, coords_->lon);
  }
  // The grid is left empty on every path, including when the lists were copied.
  coords_.reset();
  return parts;
}

}  // namespace velmora_core
