// The per-thread scratch store of the render options' large arrays.
#include <algorithm>

#include "velmora_render/map/render_scratch.hpp"

namespace velmora_render {
namespace {

// Keeps per-thread pools of double and point vectors so that render preparation can reuse their
// capacity instead of allocating afresh for each render. The first ScratchBorrow on a thread gets
// that thread's store and marks it borrowed, and any nested borrow on the same thread gets a
// private, empty RenderScratch, so two users never share one pool. A render fills buffers through
// the fill_* methods, which draw on take_*, and hands them back through give_* or
// reclaim_render_opts. Buffers are cleared both when given back and when taken, so only their
// capacity carries over to the next render on that thread.
struct ThreadStore {
  RenderScratch scratch;
  bool borrowed = false;
};

ThreadStore& thread_store() {
  // thread_local gives each thread its own store, built on the first call from that thread.
  thread_local ThreadStore store;
  return store;
}

}  // namespace

std::vector<double> RenderScratch::take_f64(std::size_t count) {
  // An empty pool yields an empty vector, and the caller's assign then allocates.
  if (f64_.empty()) return {};
  // The smallest buffer that holds `count` values, else the largest: the large arrays keep
  // finding large buffers whatever order they were given back in.
  std::size_t pick = f64_.size() - 1;
  // Traced with capacities {100, 40, 10} and count 30: pick starts at 10, which is too small; 40
  // fits and replaces it; 100 fits but is not smaller than 40, so 40 is taken. With count 200
  // nothing fits and 100, the largest, is taken.
  for (std::size_t i = f64_.size(); i-- > 0;) {
    const std::size_t cap = f64_[i].capacity(), best = f64_[pick].capacity();
    const bool fits = cap >= count, best_fits = best >= count;
    if ((fits && (!best_fits || cap < best)) || (!fits && !best_fits && cap > best)) pick = i;
  }
  std::vector<double> b = std::move(f64_[pick]);
  // erase keeps the remaining buffers in order, which f64_capacities reports.
  f64_.erase(f64_.begin() + static_cast<std::ptrdiff_t>(pick));
  b.clear();
  return b;
}

std::vector<PointXY> RenderScratch::take_points() {
  if (points_.empty()) return {};
  // Point buffers are taken last-in-first-out, with no size matching.
  std::vector<PointXY> b = std::move(points_.back());
  points_.pop_back();
  b.clear();
  return b;
}

void RenderScratch::give_f64(std::vector<double>&& buffer) {
  if (buffer.capacity() == 0) return;  // nothing worth keeping
  buffer.clear();
  f64_.push_back(std::move(buffer));
}

void RenderScratch::give_points(std::vector<PointXY>&& buffer) {
  // Unlike give_f64, zero-capacity point buffers are kept in the pool.
  buffer.clear();
  points_.push_back(std::move(buffer));
}

std::vector<double> RenderScratch::fill_f64_constant(std::size_t count, double value) {
  std::vector<double> b = take_f64(count);
  // assign reuses the buffer's capacity when count fits in it and reallocates otherwise.
  b.assign(count, value);
  return b;
}

std::vector<double> RenderScratch::fill_f64_from_f32(std::span<const float> values) {
  std::vector<double> b = take_f64(values.size());
  b.assign(values.begin(), values.end());  // one converting copy (the loop vectorises)
  return b;
}

std::vector<double> RenderScratch::fill_f64_from_f64(std::span<const double> values) {
  std::vector<double> b = take_f64(values.size());
  b.assign(values.begin(), values.end());
  return b;
}

std::vector<PointXY> RenderScratch::fill_point_buffer(std::span<const PointXY> points) {
  std::vector<PointXY> b = take_points();
  b.assign(points.begin(), points.end());
  return b;
}

void RenderScratch::reclaim_render_opts(RenderOpts&& opts, std::vector<double>&& data) {
  give_f64(std::move(data));
  if (opts.inverse_grid) {
    give_f64(std::move(opts.inverse_grid->lats));
    give_f64(std::move(opts.inverse_grid->lons));
  }
  for (auto& line : opts.polylines) give_points(std::move(line.points));
  for (auto& polygon : opts.basemap_polygons)
    for (auto& ring : polygon.rings) give_points(std::move(ring));
  for (auto& polygon : opts.overlay_polygons)
    for (auto& ring : polygon.rings) give_points(std::move(ring));
  for (auto& c : opts.contours) {
    give_f64(std::move(c.values));
    give_f64(std::move(c.levels));
  }
  for (auto& b : opts.barbs) {
    give_f64(std::move(b.u));
    give_f64(std::move(b.v));
  }
  for (auto& s : opts.streamlines) {
    give_f64(std::move(s.u));
    give_f64(std::move(s.v));
  }
  // Moving the rest of opts into a local releases whatever was not pooled when this call returns.
  RenderOpts dropped = std::move(opts);
}

std::vector<std::size_t> RenderScratch::f64_capacities() const {
  std::vector<std::size_t> out;
  // Capacities are reported in pool order, the order take_f64 scans.
  for (const auto& b : f64_) out.push_back(b.capacity());
  return out;
}

std::vector<std::size_t> RenderScratch::point_capacities() const {
  std::vector<std::size_t> out;
  for (const auto& b : points_) out.push_back(b.capacity());
  return out;
}

ScratchBorrow::ScratchBorrow() {
  ThreadStore& store = thread_store();
  if (!store.borrowed) {
    store.borrowed = true;
    owns_thread_store_ = true;
    scratch_ = &store.scratch;
  } else {
    // A nested borrow on the same thread starts with empty pools, so its buffers are freed with it
    // rather than pooled.
    private_.emplace();
    scratch_ = &*private_;
  }
}

ScratchBorrow::~ScratchBorrow() {
  // Only the borrow that set the flag clears it, so a nested borrow ending first leaves the outer
  // borrow in place.
  if (owns_thread_store_) thread_store().borrowed = false;
}

// A read-only view of this thread's own store, for example to inspect its capacities after a
// render.
const RenderScratch& thread_render_scratch() { return thread_store().scratch; }

}  // namespace velmora_render
