#pragma once
// The per-thread scratch store of the render options' large arrays: what the renderer borrows
// them from and hands them back to after a render.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/map/render_opts.hpp"

namespace velmora_render {

// The per-thread store of reusable buffers: two free lists (64-bit float arrays and point
// arrays). Buffers in the lists are empty and keep their capacity; taking a point array pops the
// last one, taking a float array for n values takes the smallest one that holds n (else the
// largest; the last of equals), or starts an empty one when the list is empty; giving back pushes
// a buffer with capacity at the end. The lists are never trimmed.
class RenderScratch {
 public:
  std::vector<double> fill_f64_constant(std::size_t count, double value);
  std::vector<double> fill_f64_from_f32(std::span<const float> values);
  std::vector<double> fill_f64_from_f64(std::span<const double> values);
  std::vector<PointXY> fill_point_buffer(std::span<const PointXY> points);

  void give_f64(std::vector<double>&& buffer);
  void give_points(std::vector<PointXY>&& buffer);

  // Gives back the data buffer and every scratch buffer of the options, in this order: data,
  // inverse-grid latitudes and longitudes, line points, the rings of the basemap and then the
  // overlay polygons, each contour's values and levels, each barb layer's u and v (when it has
  // its own), each streamline layer's u and v. Everything else of the options is dropped.
  void reclaim_render_opts(RenderOpts&& opts, std::vector<double>&& data);

  // The free lists, for inspection (capacities in list order).
  std::vector<std::size_t> f64_capacities() const;
  std::vector<std::size_t> point_capacities() const;

 private:
  std::vector<double> take_f64(std::size_t count);
  std::vector<PointXY> take_points();

  std::vector<std::vector<double>> f64_;
  std::vector<std::vector<PointXY>> points_;
};

// RENDER_SCRATCH: the calling thread's store, borrowed for the length of one render. Created
// empty on the thread's first render and dropped when the thread ends. A borrow while the
// store is already borrowed on this thread (a render started from inside a render) gets a
// fresh private store instead, so buffers are never shared.
class ScratchBorrow {
 public:
  ScratchBorrow();
  ~ScratchBorrow();
  ScratchBorrow(const ScratchBorrow&) = delete;
  ScratchBorrow& operator=(const ScratchBorrow&) = delete;
  RenderScratch& operator*() const noexcept { return *scratch_; }
  RenderScratch* operator->() const noexcept { return scratch_; }

 private:
  RenderScratch* scratch_ = nullptr;
  bool owns_thread_store_ = false;
  std::optional<RenderScratch> private_;
};

// The calling thread's store itself (for inspection in tests).
const RenderScratch& thread_render_scratch();

}  // namespace velmora_render
