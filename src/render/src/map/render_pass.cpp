// The render pass: supersampling around the single-resolution pass, and that pass stage by
// stage (layout, projected pixel positions, static base, data layers, chrome), with the two
// per-thread caches (static base, projected pixel positions).
#include "velmora_render/map/render_pass.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "map/static_base_key.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/resample.hpp"
#include "velmora_render/geo/polygon.hpp"
#include "velmora_render/layers/raster_fill.hpp"
#include "velmora_render/map/chrome.hpp"
#include "velmora_render/map/layers.hpp"

namespace velmora_render {
namespace {

using Clock = std::chrono::steady_clock;
using velmora_core::numeric::elapsed_ms;

// These helpers scale pixel sizes by the supersample factor using the saturating arithmetic from
// velmora_core.
constexpr auto mul_sat = velmora_core::numeric::saturating_mul<std::uint32_t>;
constexpr auto add_sat = velmora_core::numeric::saturating_add<std::uint32_t>;
// A width of 0 is scaled as 1, so every scaled width is at least f. For example, width 0 at f = 3
// gives 3, and width 2 gives 6.
std::uint32_t mul_sat_at_least_1(std::uint32_t a, std::uint32_t f) noexcept {
  return mul_sat(std::max<std::uint32_t>(a, 1), f);
}
std::int32_t mul_sat_signed(std::int32_t a, std::uint32_t f) noexcept {
  // The product is formed in 64 bits, where any int32 times any uint32 fits, before it is narrowed
  // back. For example, an offset of -5 at f = 4 gives -20.
  return velmora_core::numeric::saturating_narrow<std::int32_t>(std::int64_t{a} * std::int64_t{f});
}

// PROJECTED_PIXEL_CACHE: the last list computed on this thread with what it was computed from.
struct ProjectedPixelCache {
  // The list is reused only while every field from nx to wrap_x matches the request bit for bit.
  bool present = false;
  std::vector<double> x;
  std::vector<double> y;
  std::size_t nx = 0;
  std::size_t ny = 0;
  FrameExtent extent;
  std::uint32_t map_w = 0;
  std::uint32_t map_h = 0;
  double wrap_x = 0.0;
  // The list shared with callers. cached_projected_cell_windows and cached_projected_valid_rows
  // serve only a caller holding this same pointer.
  ProjectedPixels pixels;
  // The cell windows of `pixels` on one raster size, made when first asked for, and the bytes
  // their pixel list holds of the process-wide budget.
  std::optional<ProjectedCellWindows> windows;
  // This is nonzero only while `windows` holds a weighted list that took over its reservation.
  std::uint64_t windows_budget_bytes = 0;
  // Per grid row of `pixels`, rows of valid_rows_nx points: 1 when every point is valid.
  std::optional<std::vector<std::uint8_t>> valid_rows;
  std::size_t valid_rows_nx = 0;

  ProjectedPixelCache() = default;
  // Copying is deleted because two copies would each release the same reservation in their
  // destructors.
  ProjectedPixelCache(const ProjectedPixelCache&) = delete;
  ProjectedPixelCache& operator=(const ProjectedPixelCache&) = delete;
  // At thread exit, any reservation the windows still hold goes back to the shared budget.
  ~ProjectedPixelCache() { drop_windows(); }

  void drop_windows() noexcept {
    windows.reset();
    cell_pixel_list_budget().release(windows_budget_bytes);
    windows_budget_bytes = 0;
  }
};

// STATIC_BASE_CACHE: the last static base drawn on this thread and its key.
struct StaticBaseCache {
  bool present = false;
  std::uint64_t key = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

ProjectedPixelCache& projected_pixel_cache() {
  // The cache is thread_local, so render threads never share or lock it. It lives until its thread
  // ends.
  thread_local ProjectedPixelCache cache;
  return cache;
}

StaticBaseCache& static_base_cache() {
  thread_local StaticBaseCache cache;
  return cache;
}

bool same_bits(double a, double b) noexcept {
  std::uint64_t ua = 0, ub = 0;
  std::memcpy(&ua, &a, sizeof ua);
  std::memcpy(&ub, &b, sizeof ub);
  // The comparison is on raw bits: a NaN matches the same NaN, and 0.0 does not match -0.0.
  return ua == ub;
}

bool same_bits(std::span<const double> a, std::span<const double> b) noexcept {
  // An empty pair skips memcmp, whose pointers may then be null.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_extent_bits(const FrameExtent& a, const FrameExtent& b) noexcept {
  return same_bits(a.x_min, b.x_min) && same_bits(a.x_max, b.x_max) && same_bits(a.y_min, b.y_min) &&
         same_bits(a.y_max, b.y_max);
}

}  // namespace

std::vector<ProjectedPixel> projected_pixel_positions(std::span<const double> xs, std::span<const double> ys,
                                                      const FrameExtent& e, std::uint32_t map_w, std::uint32_t map_h) {
  // Entries past the shorter of the two coordinate lists are ignored.
  const std::size_t n = std::min(xs.size(), ys.size());
  std::vector<ProjectedPixel> out(n);
  const double dx = e.x_max - e.x_min;
  const double dy = e.y_max - e.y_min;
  // The tolerance keeps the divisions below from producing infinities on a degenerate extent.
  if (std::abs(dx) < 1e-12 || std::abs(dy) < 1e-12) return out;  // every point invalid at (0, 0)
  // x_min maps to pixel centre 0 and x_max to map_w - 1. For example, with map_w = 101, a point
  // halfway across lands at px 50.
  const double sx = static_cast<double>(map_w) - 1.0;
  const double sy = static_cast<double>(map_h) - 1.0;
  // Chunks of 4096 points run in parallel. Each index is written by exactly one chunk.
  velmora_core::numeric::parallel_rows(n, 4096, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const double fx = (xs[i] - e.x_min) / dx;
      // The y axis is flipped, so y_max lands on row 0 at the top of the map.
      const double fy = 1.0 - (ys[i] - e.y_min) / dy;
      const double px = fx * sx;
      const double py = fy * sy;
      // A point just outside the map keeps its position: the cells between it and the
      // points inside reach the map's edge, and the drawing stages cut at the map rectangle.
      const bool in_band = fx >= -0.1 && fx <= 1.1 && fy >= -0.1 && fy <= 1.1;
      out[i] = ProjectedPixel{in_band, px, py};
    }
  });
  return out;
}

void open_cells_across_frame(std::vector<ProjectedPixel>& pixels, std::size_t nx, std::size_t ny, std::uint32_t map_w,
                             std::uint32_t map_h) {
  // Grids smaller than 2 by 2, lists shorter than nx * ny, and empty maps are left unchanged.
  if (nx < 2 || ny < 2 || pixels.size() / nx < ny || map_w == 0 || map_h == 0) return;
  const double sx = static_cast<double>(map_w) - 1.0;
  const double sy = static_cast<double>(map_h) - 1.0;
  const auto inside = [&](const ProjectedPixel& p) { return p.px >= 0.0 && p.px <= sx && p.py >= 0.0 && p.py <= sy; };
  // The near band extends kCellReachMaps map widths and heights beyond the map on every side.
  const auto near = [&](const ProjectedPixel& p) {
    return p.px >= -kCellReachMaps * sx && p.px <= (1.0 + kCellReachMaps) * sx && p.py >= -kCellReachMaps * sy &&
           p.py <= (1.0 + kCellReachMaps) * sy;
  };
  // The corners to open are found first and opened after, so a corner opened here opens no
  // further cell.
  std::vector<std::uint8_t> open(nx * ny, 0);
  for (std::size_t j = 0; j + 1 < ny; ++j) {
    for (std::size_t i = 0; i + 1 < nx; ++i) {
      // These are the cell's four corners, walked around its edge starting at (i, j).
      const std::array<std::size_t, 4> corners{j * nx + i, j * nx + i + 1, (j + 1) * nx + i + 1, (j + 1) * nx + i};
      bool any_inside = false;
      bool all_near = true;
      bool any_closed = false;
      for (const std::size_t k : corners) {
        any_inside = any_inside || (pixels[k].valid && inside(pixels[k]));
        all_near = all_near && near(pixels[k]);  // NaN is never near
        any_closed = any_closed || !pixels[k].valid;
      }
      // A cell is opened only when it has a valid corner inside the map, has all four corners
      // within the near band, and has at least one invalid corner. Opening marks all four corners
      // valid, so the cell is drawn out to the frame edge.
      if (!any_inside || !all_near || !any_closed) continue;
      for (const std::size_t k : corners) open[k] = 1;
    }
  }
  for (std::size_t k = 0; k < nx * ny; ++k) {
    if (open[k] != 0) pixels[k].valid = true;
  }
}

namespace {

// Step 3: the shared list from the thread's cache or newly computed (and then cached).
ProjectedPixels projected_pixels_for(const overlay::ProjectedGrid& grid, const FrameExtent& extent, std::size_t ny,
                                     std::size_t nx, std::uint32_t map_w, std::uint32_t map_h) {
  ProjectedPixelCache& cache = projected_pixel_cache();
  // The lists compare bit for bit: the same bits give the same positions (0 and -0 differ
  // and only cost a new list).
  if (cache.present && cache.nx == nx && cache.ny == ny && cache.map_w == map_w && cache.map_h == map_h &&
      cache.wrap_x == grid.wrap_x && same_extent_bits(cache.extent, extent) && same_bits(cache.x, grid.x) &&
      same_bits(cache.y, grid.y))
    return cache.pixels;
  std::vector<ProjectedPixel> positions = projected_pixel_positions(grid.x, grid.y, extent, map_w, map_h);
  open_cells_across_frame(positions, nx, ny, map_w, map_h);
  // The new list is shared: the cache and the caller hold the same vector.
  auto pixels = std::make_shared<const std::vector<ProjectedPixel>>(std::move(positions));
  cache.present = true;
  cache.x.assign(grid.x.begin(), grid.x.end());
  cache.y.assign(grid.y.begin(), grid.y.end());
  cache.nx = nx;
  cache.ny = ny;
  cache.extent = extent;
  cache.map_w = map_w;
  cache.map_h = map_h;
  cache.wrap_x = grid.wrap_x;
  cache.pixels = pixels;
  // Windows and valid rows from the previous list must go. The cached_projected_* functions match
  // on the new pointer and would otherwise return data built for old positions.
  cache.drop_windows();
  cache.valid_rows.reset();
  return pixels;
}

void fill_rect(Canvas& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba colour) noexcept {
  // Inclusive bounds clipped to the canvas.
  if (canvas.width == 0 || canvas.height == 0) return;
  // Only the far bounds are clamped. When x0 or y0 lies past them, the loop condition below paints
  // nothing.
  x1 = std::min(x1, canvas.width - 1);
  y1 = std::min(y1, canvas.height - 1);
  for (std::uint32_t y = y0; y <= y1 && y0 <= y1 && x0 <= x1; ++y)
    for (std::uint32_t x = x0; x <= x1; ++x) canvas.set_pixel(x, y, colour);
}

}  // namespace

const ProjectedCellWindows* cached_projected_cell_windows(const ProjectedPixels& pixels, std::size_t nx, std::size_t ny,
                                                          std::uint32_t map_w, std::uint32_t map_h) {
  ProjectedPixelCache& cache = projected_pixel_cache();
  // Nothing is returned unless `pixels` is the list this thread's cache holds. A list from an
  // older render or another thread gets no windows.
  if (!pixels || !cache.present || cache.pixels != pixels) return nullptr;
  const auto fits = [&](const ProjectedCellWindows& w) {
    return w.nx == nx && w.ny == ny && w.width == map_w && w.height == map_h;
  };
  // Windows are rebuilt when missing, or when they were made for another grid shape or raster
  // size.
  if (!cache.windows || !fits(*cache.windows)) {
    cache.drop_windows();
    // The list may take one entry per pixel of the layer (about what a grid covering the layer
    // paints): that much is reserved of the budget before it is made and held while it is kept.
    ByteBudget& budget = cell_pixel_list_budget();
    // The reservation size is one TrianglePixel per layer pixel. For example, an 800 by 600 layer
    // reserves 480000 entries.
    const std::uint64_t entries = std::uint64_t{map_w} * map_h;
    const std::uint64_t bytes = entries * sizeof(TrianglePixel);
    // The reservation goes back to the budget unless the kept list takes it over, also when
    // making the windows throws (out of memory): a lost reservation would shrink the budget for
    // the rest of the process.
    struct Reservation {
      ByteBudget& budget;
      std::uint64_t bytes;
      ~Reservation() {
        if (bytes != 0) budget.release(bytes);
      }
    } reservation{budget, budget.try_reserve(bytes) ? bytes : 0};
    // Positions run from 0 at the frame's west edge to cache.map_w - 1 at its east edge.
    const double frame_dx = std::abs(cache.extent.x_max - cache.extent.x_min);
    // This converts the wrap period from projected units into pixels. For example, wrap_x 360
    // across a 720-unit frame with map_w 1001 gives 500 pixels.
    double wrap_px = cache.wrap_x > 0.0 && cache.map_w >= 2
                         ? cache.wrap_x * (static_cast<double>(cache.map_w) - 1.0) / frame_dx
                         : 0.0;
    // A zero-width frame gives inf or NaN here, and such a value becomes 0, meaning no wrap.
    if (!(std::isfinite(wrap_px) && wrap_px > 0.0)) wrap_px = 0.0;
    cache.windows =
        projected_cell_windows(*pixels, nx, ny, map_w, map_h, reservation.bytes != 0 ? entries : 0, wrap_px);
    // Only a weighted result keeps the reservation. Otherwise the Reservation destructor returns
    // the bytes when this block ends.
    if (reservation.bytes != 0 && cache.windows && cache.windows->weighted) {
      cache.windows_budget_bytes = reservation.bytes;
      reservation.bytes = 0;
    }
    if (!cache.windows) return nullptr;
  }
  return &*cache.windows;
}

ByteBudget& cell_pixel_list_budget() noexcept {
  // A function-local static is one budget for the whole process, shared by every thread's cache
  // and created on first use.
  static ByteBudget budget(kCellPixelListBudgetBytes);
  return budget;
}

const std::vector<std::uint8_t>* cached_projected_valid_rows(const std::vector<ProjectedPixel>* pixels, std::size_t nx,
                                                             std::size_t ny) {
  ProjectedPixelCache& cache = projected_pixel_cache();
  if (!pixels || !cache.present || cache.pixels.get() != pixels) return nullptr;
  // The list must hold exactly nx * ny points.
  if (nx == 0 || pixels->size() / nx != ny || pixels->size() % nx != 0) return nullptr;
  // The flags are reused while nx is unchanged. projected_pixels_for clears them whenever the list
  // is replaced.
  if (!cache.valid_rows || cache.valid_rows_nx != nx) {
    std::vector<std::uint8_t> rows(ny, 0);
    for (std::size_t j = 0; j < ny; ++j) {
      const ProjectedPixel* row = pixels->data() + j * nx;
      rows[j] = static_cast<std::uint8_t>(std::all_of(row, row + nx, [](const ProjectedPixel& p) { return p.valid; }));
    }
    cache.valid_rows = std::move(rows);
    cache.valid_rows_nx = nx;
  }
  return &*cache.valid_rows;
}

std::optional<InsetRect> globe_window_rect(const RenderOpts& opts, std::uint32_t map_w, std::uint32_t map_h) noexcept {
  if (!opts.globe_window || !opts.frame_extent || map_w == 0 || map_h == 0) return std::nullopt;
  const FrameExtent& e = *opts.frame_extent;
  const FrameExtent& w = *opts.globe_window;
  const double dx = e.x_max - e.x_min;
  const double dy = e.y_max - e.y_min;
  // The negated tests also reject NaN extents.
  if (!(std::abs(dx) >= 1e-12) || !(std::abs(dy) >= 1e-12)) return std::nullopt;
  // First and last pixel index whose centre lies in [lo, hi] of the fraction of the side (a
  // hair of tolerance keeps a centre exactly on the edge inside).
  constexpr double kEdge = 1e-9;
  const auto span = [](double lo, double hi, std::uint32_t n) -> std::optional<std::array<std::uint32_t, 2>> {
    // last is n - 1, held to at least 1 so a one-pixel side still scales. For example, with n =
    // 101, lo = 0.25 gives first = 25.
    const double last = static_cast<double>(std::max<std::uint32_t>(n, 2) - 1);
    const double first = std::max(std::ceil(lo * last - kEdge), 0.0);
    // The end is clamped to the last real pixel, so hi > 1 stays on the map.
    const double end = std::min(std::floor(hi * last + kEdge), static_cast<double>(n - 1));
    // A window lying between two pixel centres, or off the map, yields no span.
    if (!(first <= end)) return std::nullopt;
    return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)};
  };
  const auto cols = span((w.x_min - e.x_min) / dx, (w.x_max - e.x_min) / dx, map_w);
  // Rows count down from the top, so w.y_max sets the first row and w.y_min the last.
  const auto rows = span((e.y_max - w.y_max) / dy, (e.y_max - w.y_min) / dy, map_h);
  if (!cols || !rows) return std::nullopt;
  return InsetRect{(*cols)[0], (*cols)[1], (*rows)[0], (*rows)[1]};
}

RenderOpts supersampled_options(const RenderOpts& opts, std::uint32_t f) {
  RenderOpts hi = opts;
  hi.width = mul_sat(opts.width, f);
  hi.height = mul_sat(opts.height, f);
  // The chrome scale is fixed at the factor the output size would give, times f. This keeps the
  // chrome in proportion after downsampling instead of deriving a new scale from the larger
  // canvas.
  hi.chrome_scale = ChromeScale::fixed(opts.chrome_scale.factor(opts.width, opts.height) * static_cast<float>(f));
  if (hi.domain_frame) {
    hi.domain_frame->inset_px = mul_sat_signed(opts.domain_frame->inset_px, f);
    hi.domain_frame->line_width_px = mul_sat_at_least_1(opts.domain_frame->line_width_px, f);
  }
  for (auto& line : hi.polylines) line.width = mul_sat_at_least_1(line.width, f);
  for (auto& m : hi.markers) {
    m.radius_px = mul_sat_at_least_1(m.radius_px, f);
    m.width_px = mul_sat_at_least_1(m.width_px, f);
  }
  for (auto& c : hi.contours) {
    c.width = mul_sat_at_least_1(c.width, f);
    if (c.major_width) c.major_width = mul_sat_at_least_1(*c.major_width, f);
  }
  for (auto& b : hi.barbs) {
    b.width = mul_sat_at_least_1(b.width, f);
    // Barb length is a double, so it is scaled exactly, without saturation.
    b.length_px *= static_cast<double>(f);
  }
  for (auto& s : hi.streamlines) s.width = mul_sat_at_least_1(s.width, f);
  for (auto& l : hi.place_labels) {
    // These use plain mul_sat, so a size of 0 stays 0. Only the text step is forced to at least f.
    l.marker_radius_px = mul_sat(l.marker_radius_px, f);
    l.marker_outline_width_px = mul_sat(l.marker_outline_width_px, f);
    l.halo_width_px = mul_sat(l.halo_width_px, f);
    l.text_size_step = mul_sat_at_least_1(l.text_size_step, f);
    l.offset_x_px = mul_sat_signed(l.offset_x_px, f);
    l.offset_y_px = mul_sat_signed(l.offset_y_px, f);
  }
  // Setting the factor to 1 stops the inner pass from supersampling a second time.
  hi.supersample_factor = 1;
  hi.pixel_scale = mul_sat_at_least_1(opts.pixel_scale, f);
  return hi;
}

RenderedCanvas render_to_image_profile(std::span<const double> values, std::size_t ny, std::size_t nx,
                                       const RenderOpts& opts) {
  const std::uint32_t f = opts.supersample_factor;
  // Factors 0 and 1 render directly at the output size.
  if (f < 2) return render_to_image_profile_inner(values, ny, nx, opts);

  const auto start = Clock::now();
  RenderedCanvas hi;
  {
    const RenderOpts hi_opts = supersampled_options(opts, f);
    hi = render_to_image_profile_inner(values, ny, nx, hi_opts);
  }
  const auto inner_end = Clock::now();
  Canvas out = resize_lanczos3(hi.canvas, opts.width, opts.height);
  // The high-resolution canvas is released before sharpening, so the two large canvases are not
  // both held any longer.
  hi.canvas = Canvas();
  if (opts.sharpen) out = sharpen_canvas(out);
  const auto end = Clock::now();

  RenderImageTiming t = hi.timing;
  t.downsample_ms = elapsed_ms(inner_end, end);
  // Post-processing is timed as the same span as downsampling: resize plus sharpen.
  t.postprocess_ms = t.downsample_ms;
  t.total_ms = elapsed_ms(start, end);
  // Timing geometry is scaled back to output pixels by truncating division. For example, map_x 101
  // at f = 2 gives 50.
  t.map_x /= f;
  t.map_y /= f;
  t.map_w /= f;
  t.map_h /= f;
  if (t.domain_clip_rect)
    for (auto& v : *t.domain_clip_rect) v /= f;
  return RenderedCanvas{std::move(out), t};
}

RenderedCanvas render_to_image_profile_inner(std::span<const double> values, std::size_t ny, std::size_t nx,
                                             const RenderOpts& opts) {
  const auto total_start = Clock::now();
  RenderImageTiming t;

  // Layout.
  auto stage = Clock::now();
  const bool has_title_text = opts.title || opts.subtitle_left || opts.subtitle_center || opts.subtitle_right;
  const MapLayout layout = compute_framed_layout(opts.width, opts.height, opts.show_colorbar, has_title_text,
                                                 opts.domain_frame.has_value(), opts.presentation, opts.chrome_scale);
  t.layout_ms = elapsed_ms(stage);
  const std::uint32_t map_x = layout.map_x;
  const std::uint32_t map_y = layout.map_y;
  const std::uint32_t map_w = layout.map_width;
  const std::uint32_t map_h = layout.map_height;

  // Projected pixel positions.
  ProjectedPixels pixels;
  // Positions are computed only when a grid with the data's exact shape and a frame extent are
  // both present. Otherwise `pixels` stays null.
  if (opts.projected_grid && opts.frame_extent && opts.projected_grid->nx == nx && opts.projected_grid->ny == ny) {
    stage = Clock::now();
    pixels = projected_pixels_for(*opts.projected_grid, *opts.frame_extent, ny, nx, map_w, map_h);
    t.projected_pixel_ms = elapsed_ms(stage);
  }

  // Frame inset and data rectangle.
  std::optional<InsetRect> inset;
  if (opts.domain_frame && map_w > 0 && map_h > 0) {
    const std::int64_t fi = opts.domain_frame->inset_px;
    // The inset must leave at least two columns and two rows. For example, with map_w = 100, the
    // largest inset is 49, giving columns 49 to 50.
    if (fi >= 0 && 2 * fi < std::int64_t{map_w} - 1 && 2 * fi < std::int64_t{map_h} - 1) {
      const auto f = static_cast<std::uint32_t>(fi);
      // Bounds are inclusive and relative to the map origin.
      inset = InsetRect{f, map_w - f - 1, f, map_h - f - 1};
    }
  }
  // A frame that reaches past the globe stops at its edge: the inset shrinks to the globe's
  // rows, and without a clipping inset the globe's rows alone are the data area.
  const std::optional<InsetRect> window = globe_window_rect(opts, map_w, map_h);
  if (inset && window) {
    const InsetRect cut = inset->intersect(*window);
    // When the intersection is empty, the full inset is kept.
    if (!cut.empty()) inset = cut;
  }
  const bool clip_to_inset = inset && opts.domain_frame->clip_to_inset;
  // The data area is the inset when the frame clips to it, and otherwise the globe window, which
  // may be absent.
  const std::optional<InsetRect> data_area = clip_to_inset ? inset : window;
  PixelRect<std::int32_t> data_rect;
  {
    const std::uint32_t x0 = data_area ? add_sat(map_x, data_area->x0) : map_x;
    const std::uint32_t y0 = data_area ? add_sat(map_y, data_area->y0) : map_y;
    const std::uint32_t x1 = data_area ? add_sat(map_x, data_area->x1) : add_sat(map_x, map_w - 1);
    const std::uint32_t y1 = data_area ? add_sat(map_y, data_area->y1) : add_sat(map_y, map_h - 1);
    const auto to_i32 = [](std::uint32_t v) {
      // Coordinates beyond the int32 range are clamped to its maximum.
      return static_cast<std::int32_t>(std::min<std::uint32_t>(v, std::numeric_limits<std::int32_t>::max()));
    };
    data_rect = {to_i32(x0), to_i32(x1), to_i32(y0), to_i32(y1)};
  }

  // Colours.
  const bool white = opts.background == Rgba{255, 255, 255, 255};
  const Rgba canvas_colour = white ? opts.presentation.canvas_color : opts.background;
  const Rgba map_colour = white ? opts.presentation.map_background : opts.background;

  // Static base.
  StaticBaseKeyInput key_input;
  key_input.width = opts.width;
  key_input.height = opts.height;
  key_input.visual_mode = static_cast<std::uint8_t>(opts.presentation.visual_mode);
  key_input.plot_style = opts.presentation.plot_style.id();
  const MapRect map = MapRect::from_origin_size(map_x, map_y, map_w, map_h);
  key_input.map = map;
  key_input.canvas_colour = canvas_colour;
  key_input.map_colour = map_colour;
  if (opts.domain_frame) key_input.frame_clip_to_inset = opts.domain_frame->clip_to_inset;
  // The inset takes priority over the globe window, mirroring the data area choice above.
  if (inset) {
    key_input.inset = std::array{inset->x0, inset->x1, inset->y0, inset->y1};
  } else if (window) {
    key_input.inset = std::array{window->x0, window->x1, window->y0, window->y1};
  }
  key_input.extent = opts.frame_extent;
  key_input.polygons = opts.basemap_polygons;
  const std::uint64_t key = static_base_key(key_input);
  StaticBaseCache& base = static_base_cache();
  Canvas canvas;
  if (base.present && base.key == key) {
    canvas.width = base.width;
    canvas.height = base.height;
    // The cached pixels are copied, so the data layers draw on the copy and the cached base stays
    // unchanged.
    canvas.rgba = base.rgba;
  } else {
    stage = Clock::now();
    canvas = Canvas(opts.width, opts.height, canvas_colour);
    // Only the data area receives the map colour. Pixels outside it keep the canvas colour.
    if (data_area) {
      fill_rect(canvas, add_sat(map_x, data_area->x0), add_sat(map_y, data_area->y0), add_sat(map_x, data_area->x1),
                add_sat(map_y, data_area->y1), map_colour);
    } else {
      fill_rect(canvas, map_x, map_y, add_sat(map_x, map_w - 1), add_sat(map_y, map_h - 1), map_colour);
    }
    t.background_ms = elapsed_ms(stage);
    stage = Clock::now();
    // Basemap polygons need a frame extent to be placed. Without one, the base is just the two
    // fills.
    if (opts.frame_extent) {
      overlay::draw_projected_polygons(canvas, map, *opts.frame_extent, opts.basemap_polygons, opts.presentation,
                                       data_rect);
    }
    t.polygon_fill_ms = elapsed_ms(stage);
    base.present = true;
    base.key = key;
    base.width = canvas.width;
    base.height = canvas.height;
    // The base is stored before any data layer is drawn, so it holds only the static parts.
    base.rgba = canvas.rgba;
  }

  // Data layers.
  const LayerTiming layers =
      draw_variable_layers(canvas, values, ny, nx, opts, layout, pixels, inset, data_rect, canvas_colour);
  t.rasterize_ms = layers.rasterize_ms;
  t.raster_blit_ms = layers.raster_blit_ms;
  t.linework_ms = layers.linework_ms;
  t.contour_ms = layers.contour_ms;
  t.barb_ms = layers.barb_ms;
  t.outside_frame_clear_ms = layers.outside_frame_clear_ms;
  t.domain_clip_rect = layers.domain_clip_rect;
  t.projection_clip_mask_present = layers.projection_clip_mask_present;

  // Chrome and colour bar.
  const ChromeTiming chrome = draw_chrome_and_colorbar(canvas, layout, opts, pixels, inset, layers.domain_clip_rect,
                                                       layers.projection_clip_mask_present);
  t.chrome_ms = chrome.chrome_ms;
  t.colorbar_ms = chrome.colorbar_ms;

  t.total_ms = elapsed_ms(total_start);
  t.map_x = map_x;
  t.map_y = map_y;
  t.map_w = map_w;
  t.map_h = map_h;
  t.has_projected_grid = opts.projected_grid.has_value();
  t.has_inverse_raster = opts.inverse_grid.has_value();
  return RenderedCanvas{std::move(canvas), t};
}

}  // namespace velmora_render
