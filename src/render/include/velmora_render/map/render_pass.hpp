#pragma once
// The render pass: prepared render options in, an RGBA canvas and a timing record out.
//
// Stages, in order: layout, projected pixel positions, the static base (background and
// basemap polygons), the data layers (layers.hpp), the chrome and colour bar (chrome.hpp).
// The static base and the projected pixel positions are kept per thread across renders (one
// entry each), so a worker rendering many products of one domain and size pays for them once.
// With a supersample factor of 2 or more the pass draws at that multiple and shrinks back with
// a Lanczos3 filter (resample.hpp), then optionally sharpens.
//
// One render runs on one thread; several threads may render at once, each with its own caches,
// and no lock is taken. The pass never fails: its inputs were validated by the renderer, which
// also keeps the supersampled canvas within kMaxRenderPixels.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmora_render/canvas/canvas.hpp"
#include "velmora_render/canvas/map_geometry.hpp"
#include "velmora_render/geo/projected_pixel.hpp"
#include "velmora_render/map/render_opts.hpp"

namespace velmora_render {

using Millis = unsigned __int128;  // whole milliseconds of the monotonic clock

// The largest canvas the renderer draws, in pixels, counting the supersampled canvas
// (width x factor by height x factor): 400 megapixels, 1.6 GB of RGBA.
inline constexpr std::uint64_t kMaxRenderPixels = 400'000'000;

// What one render holds at its peak, per pixel of the (supersampled) canvas: the canvas, the
// pixel lists of the projected cells (32 bytes per covered pixel), the layer buffers, the
// recentred copy and the PNG. Measured at about 55 bytes on direct, derived and windowed maps of
// 12 to 48 megapixels (peak resident size against pixel count); rounded up.
inline constexpr std::uint64_t kRenderBytesPerPixel = 64;

// Where a grid point lands in the map rectangle: ProjectedPixel and the render's list of them,
// ProjectedPixels (projected_pixel.hpp).

struct ProjectedCellWindows;  // raster_fill.hpp

// A share of memory that several holders draw from: a holder reserves bytes before it makes
// what they are for and gives them back when it drops it; a reservation past the limit is
// refused and nothing is counted. Safe to use from many threads at once.
class ByteBudget {
 public:
  explicit constexpr ByteBudget(std::uint64_t limit_bytes) noexcept : limit_(limit_bytes) {}
  bool try_reserve(std::uint64_t bytes) noexcept {
    std::uint64_t held = held_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ || held > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
  }
  void release(std::uint64_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::uint64_t held() const noexcept { return held_.load(std::memory_order_relaxed); }
  std::uint64_t limit() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
  std::atomic<std::uint64_t> held_{0};
};

// The pixel lists kept with the cell windows in the threads' caches (every pixel a data layer's
// triangles paint, 32 bytes each; a list is reserved at 32 bytes per pixel of the map area, over
// 100 MB for a 1400 x 1100 map drawn at twice its size) draw from one process-wide budget of
// this many bytes. A thread whose list would not fit keeps the cell windows alone and draws the
// same pixels by visiting the listed cells; so however many threads render, the lists held at
// once stay within the budget.
inline constexpr std::uint64_t kCellPixelListBudgetBytes = std::uint64_t{192} << 20;

// The process-wide budget of those pixel lists (what they hold now, for benchmarks and tests).
ByteBudget& cell_pixel_list_budget() noexcept;

// The cell windows of a projected pixel list on a map_w x map_h raster, kept with the list in
// this thread's cache of projected pixel positions: made on the first call for the list the
// thread cached last (and again for another grid or size), then returned while that list stays
// cached; none for any other list or when they cannot be made. Valid until the thread's next
// render pass.
const ProjectedCellWindows* cached_projected_cell_windows(const ProjectedPixels& pixels, std::size_t nx, std::size_t ny,
                                                          std::uint32_t map_w, std::uint32_t map_h);

// Per grid row of a projected pixel list of ny rows of nx points, 1 when every point of the row
// is valid, kept with the list in this thread's cache like the cell windows: made on the first
// call for the list the thread cached last (named by its address, which the cache keeps
// alive), none for any other list or a size that does not fit it. Valid until the thread's
// next render pass.
const std::vector<std::uint8_t>* cached_projected_valid_rows(const std::vector<ProjectedPixel>* pixels, std::size_t nx,
                                                             std::size_t ny);

// The frame inset, map-local inclusive pixel bounds.
using InsetRect = PixelRect<std::uint32_t>;

// The map-local pixels of the options' globe window on a map_w x map_h map rectangle: the rows
// and columns whose pixel centres (as the raster samples them: column c at x_min + c / (w - 1)
// of the extent's width, row r at y_max - r / (h - 1) of its height) lie inside the window.
// None without a window or a frame extent, or when no pixel lies inside.
std::optional<InsetRect> globe_window_rect(const RenderOpts& opts, std::uint32_t map_w, std::uint32_t map_h) noexcept;

// The render pass's own timing record (durations in whole milliseconds).
struct RenderImageTiming {
  Millis layout_ms = 0;
  Millis background_ms = 0;
  Millis polygon_fill_ms = 0;
  Millis projected_pixel_ms = 0;
  Millis rasterize_ms = 0;
  Millis raster_blit_ms = 0;
  Millis linework_ms = 0;
  Millis contour_ms = 0;
  Millis barb_ms = 0;
  Millis outside_frame_clear_ms = 0;
  Millis chrome_ms = 0;
  Millis colorbar_ms = 0;
  Millis downsample_ms = 0;
  Millis postprocess_ms = 0;
  Millis total_ms = 0;
  std::uint32_t map_x = 0;  // the map rectangle in output pixels (each divided by the
  std::uint32_t map_y = 0;  // supersample factor)
  std::uint32_t map_w = 0;
  std::uint32_t map_h = 0;
  std::optional<std::array<std::uint32_t, 4>> domain_clip_rect;  // x0, x1, y0, y1, output pixels
  bool has_projected_grid = false;
  bool has_inverse_raster = false;
  bool projection_clip_mask_present = false;
};

struct RenderedCanvas {
  Canvas canvas;
  RenderImageTiming timing;
};

// The pass with supersampling. values: the base field, nx x ny, row-major.
RenderedCanvas render_to_image_profile(std::span<const double> values, std::size_t ny, std::size_t nx,
                                       const RenderOpts& opts);

// The single-resolution pass at opts.width x opts.height (called by render_to_image_profile).
RenderedCanvas render_to_image_profile_inner(std::span<const double> values, std::size_t ny, std::size_t nx,
                                             const RenderOpts& opts);

// The map position of every grid point (the first min(len x, len y)): fx = (x - x_min) / (x_max
// - x_min), fy = 1 - (y - y_min) / (y_max - y_min), px = fx (map_w - 1), py = fy (map_h - 1);
// valid when fx and fy lie in [-0.1, 1.1] (a point a little outside the map rectangle stays
// valid, so that the fill and the lines of the cells across the map's edge reach that edge;
// every stage cuts its drawing at the map rectangle). An extent narrower than 1e-12 in x or y
// makes every point invalid at (0, 0).
std::vector<ProjectedPixel> projected_pixel_positions(std::span<const double> xs, std::span<const double> ys,
                                                      const FrameExtent& extent, std::uint32_t map_w,
                                                      std::uint32_t map_h);

// How far a corner of a cell with a corner on the map may lie from the map and still be opened by
// open_cells_across_frame: this many map widths (heights) beyond its edges.
inline constexpr double kCellReachMaps = 4.0;

// Opens (marks valid) the corners of every cell of the nx x ny grid (row-major positions of
// projected_pixel_positions for a map_w x map_h map) that has a valid corner on the map and all
// four corners within kCellReachMaps of it: a cell larger than a tenth of the map (a coarse grid
// on a small frame) that crosses the map's edge is then drawn to that edge instead of leaving
// the part of the map it covers blank. Corners further off (or not finite) stay as they are: a
// cell across a projection's cut runs far across the plane and is never drawn.
void open_cells_across_frame(std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny, std::uint32_t map_w,
                             std::uint32_t map_h);

// The options of the high-resolution pass for factor F: sizes, chrome scale (resolved now and
// fixed at s x F), frame inset and widths, line widths, marker and label sizes multiplied by F
// (products saturating), supersample factor 1.
RenderOpts supersampled_options(const RenderOpts& opts, std::uint32_t factor);

}  // namespace velmora_render
