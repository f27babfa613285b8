#include "velmora_render/layers/contour_extrema.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "layers/linear_placement.hpp"
#include "velmora_core/numeric.hpp"
#include "velmora_render/canvas/local_mask.hpp"
#include "velmora_render/canvas/text.hpp"

namespace velmora_render {
namespace {

using velmora_core::numeric::saturating_cast;

constexpr std::size_t kSmoothHalf = 5;  // the 11 x 11 mean: 5 points on each side
constexpr int kSmoothPasses = 3;
constexpr Rgba kMarkerHalo{255, 255, 255, 230};
constexpr std::int32_t kMarkerHaloRadius = 2;
constexpr double kInf = std::numeric_limits<double>::infinity();

// `body(begin, end)` over [0, n) in parallel chunks (numeric.hpp's isolated loop); every index
// is written by exactly one chunk, so the result does not depend on the thread count.
using velmora_core::numeric::parallel_rows;

// One 11 x 11 mean pass from `prev` into `next` (next starts as a copy of prev); row_sum and
// row_count are scratch of nx x ny entries (the sums and counts of the finite values over the
// 11 columns around each interior column). The vertical sums add the 11 row sums top to
// bottom: a fixed order, so the result does not depend on the thread count.
void smooth_pass(const std::vector<double>& prev, std::vector<double>& next, std::size_t nx, std::size_t ny,
                 std::vector<double>& row_sum, std::vector<std::uint8_t>& row_count) {
  const std::size_t w = 2 * kSmoothHalf + 1;
  if (nx < w || ny < w) return;
  const std::size_t c_first = kSmoothHalf;
  const std::size_t c_end = nx - kSmoothHalf;  // exclusive
  parallel_rows(ny, 16, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      const double* p = prev.data() + r * nx;
      for (std::size_t c = c_first; c < c_end; ++c) {
        double s = 0.0;
        std::uint8_t n = 0;
        for (std::size_t k = c - kSmoothHalf; k <= c + kSmoothHalf; ++k) {
          if (std::isfinite(p[k])) {
            s += p[k];
            ++n;
          }
        }
        row_sum[r * nx + c] = s;
        row_count[r * nx + c] = n;
      }
    }
  });
  parallel_rows(ny - 2 * kSmoothHalf, 16, [&](std::size_t i0, std::size_t i1) {
    for (std::size_t r = i0 + kSmoothHalf; r < i1 + kSmoothHalf; ++r) {
      for (std::size_t c = c_first; c < c_end; ++c) {
        double s = 0.0;
        std::uint32_t n = 0;
        for (std::size_t k = r - kSmoothHalf; k <= r + kSmoothHalf; ++k) {
          s += row_sum[k * nx + c];
          n += row_count[k * nx + c];
        }
        if (n > 0) next[r * nx + c] = s / static_cast<double>(n);
      }
    }
  });
}

// The sliding extreme of a sequence of n values over the windows [max(0, i - R), min(n - 1,
// i + R)]: a monotonic queue of candidate indices (each value enters and leaves once). `get(i)`
// gives value i (already neutral where missing), `put(i, v)` receives the result; `better(a,
// b)` is a strict order (greater for maxima, less for minima). `queue` and `values` are
// scratch of at least n entries.
template <class Get, class Put, class Better>
void running_extreme(std::size_t n, std::size_t radius, Get get, Put put, Better better,
                     std::vector<std::size_t>& queue, std::vector<double>& values) {
  std::size_t head = 0;
  std::size_t tail = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t last = std::min(n - 1, i + radius);
    for (; next <= last; ++next) {
      const double v = get(next);
      while (tail > head && !better(values[tail - 1], v)) --tail;
      queue[tail] = next;
      values[tail] = v;
      ++tail;
    }
    const std::size_t first = i >= radius ? i - radius : 0;
    while (queue[head] < first) ++head;
    put(i, values[head]);
  }
}

// The column pass of the running extreme over the columns [c0, c1) of a row-major grid, by
// the van Herk / Gil-Werman scheme: the rows are cut into blocks of w = 2R + 1; within each
// block `prefix` holds the running extreme from the block's first row and `suffix` the one to
// its last row. A window [a, b] (b - a + 1 <= w) then lies in at most two blocks: its extreme
// is pick(suffix[a], prefix[b]) across a block boundary, prefix[b] when a starts its block and
// suffix[a] otherwise (then b is its block's last row or the grid's: windows shorter than w
// are clipped at the grid's edges, which are block edges). Exact, like any max or min.
constexpr std::size_t kColumnBand = 64;

template <class Pick>
void column_extreme(const std::vector<double>& in, std::vector<double>& out, std::size_t nx, std::size_t ny,
                    std::size_t radius, std::size_t c0, std::size_t c1, Pick pick, std::vector<double>& prefix,
                    std::vector<double>& suffix) {
  const std::size_t width = c1 - c0;
  const std::size_t w = 2 * radius + 1;
  prefix.resize(ny * width);
  suffix.resize(ny * width);
  for (std::size_t s = 0; s < ny; s += w) {
    const std::size_t e = std::min(s + w, ny);  // block rows s .. e - 1
    for (std::size_t r = s; r < e; ++r) {
      const double* row = in.data() + r * nx + c0;
      double* p = prefix.data() + r * width;
      if (r == s) {
        std::copy_n(row, width, p);
      } else {
        const double* q = p - width;
        for (std::size_t k = 0; k < width; ++k) p[k] = pick(q[k], row[k]);
      }
    }
    for (std::size_t r = e; r-- > s;) {
      const double* row = in.data() + r * nx + c0;
      double* p = suffix.data() + r * width;
      if (r == e - 1) {
        std::copy_n(row, width, p);
      } else {
        const double* q = p + width;
        for (std::size_t k = 0; k < width; ++k) p[k] = pick(q[k], row[k]);
      }
    }
  }
  for (std::size_t r = 0; r < ny; ++r) {
    const std::size_t a = r >= radius ? r - radius : 0;
    const std::size_t b = std::min(ny - 1, r + radius);
    double* o = out.data() + r * nx + c0;
    const double* sa = suffix.data() + a * width;
    const double* pb = prefix.data() + b * width;
    if (a / w != b / w) {
      for (std::size_t k = 0; k < width; ++k) o[k] = pick(sa[k], pb[k]);
    } else if (a % w == 0) {
      std::copy_n(pb, width, o);
    } else {
      std::copy_n(sa, width, o);
    }
  }
}

double neutral_max(double v) noexcept { return std::isfinite(v) ? v : -kInf; }
double neutral_min(double v) noexcept { return std::isfinite(v) ? v : kInf; }

std::int32_t add32(std::int64_t a, std::int64_t b) noexcept {
  return velmora_core::numeric::saturating_narrow<std::int32_t>(a + b);
}

// The IEEE total order as a signed integer key (-NaN < -inf < ... < -0 < +0 < ... < +inf < NaN).
std::int64_t total_order_key(double v) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

void draw_with_halo(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, Rgba color,
                    std::uint32_t step, bool bold, const ClipRect& clip) {
  for (std::int32_t dy = -kMarkerHaloRadius; dy <= kMarkerHaloRadius; ++dy) {
    for (std::int32_t dx = -kMarkerHaloRadius; dx <= kMarkerHaloRadius; ++dx) {
      if (dx == 0 && dy == 0) continue;
      text::draw_text_inner(canvas, text, add32(x, dx), add32(y, dy), kMarkerHalo, step, bold, 1.0f, clip);
    }
  }
  text::draw_text_inner(canvas, text, x, y, color, step, bold, 1.0f, clip);
}

}  // namespace

ExtremaWindow extrema_window(std::size_t ny) noexcept {
  return {std::clamp<std::size_t>(ny / 10, 10, 30), std::max<std::size_t>(ny / 15, 8)};
}

std::vector<double> smooth_for_extrema(std::span<const double> values, std::size_t nx, std::size_t ny) {
  const std::size_t n = nx * ny;
  std::vector<double> current(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(n, values.size())));
  current.resize(n, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> next;
  std::vector<double> row_sum(n, 0.0);
  std::vector<std::uint8_t> row_count(n, 0);
  for (int pass = 0; pass < kSmoothPasses; ++pass) {
    next = current;
    smooth_pass(current, next, nx, ny, row_sum, row_count);
    current.swap(next);
  }
  return current;
}

WindowMaxMin window_max_min(std::span<const double> field, std::size_t nx, std::size_t ny, std::size_t radius) {
  const std::size_t n = nx * ny;
  WindowMaxMin out;
  if (n == 0 || field.size() < n) return out;
  std::vector<double> row_max(n);
  std::vector<double> row_min(n);
  const auto greater = [](double a, double b) { return a > b; };
  const auto less = [](double a, double b) { return a < b; };
  parallel_rows(ny, 8, [&](std::size_t r0, std::size_t r1) {
    std::vector<std::size_t> queue(nx);
    std::vector<double> values(nx);
    for (std::size_t r = r0; r < r1; ++r) {
      const double* row = field.data() + r * nx;
      running_extreme(
          nx, radius, [&](std::size_t c) { return neutral_max(row[c]); },
          [&](std::size_t c, double v) { row_max[r * nx + c] = v; }, greater, queue, values);
      running_extreme(
          nx, radius, [&](std::size_t c) { return neutral_min(row[c]); },
          [&](std::size_t c, double v) { row_min[r * nx + c] = v; }, less, queue, values);
    }
  });
  out.max.resize(n);
  out.min.resize(n);
  // The column pass works on bands of columns with rows outermost, so it reads and writes
  // whole row pieces (the grid is row-major).
  parallel_rows(nx, kColumnBand, [&](std::size_t c0, std::size_t c1) {
    std::vector<double> prefix;
    std::vector<double> suffix;
    column_extreme(
        row_max, out.max, nx, ny, radius, c0, c1, [](double a, double b) { return std::max(a, b); }, prefix, suffix);
    column_extreme(
        row_min, out.min, nx, ny, radius, c0, c1, [](double a, double b) { return std::min(a, b); }, prefix, suffix);
  });
  return out;
}

GridExtrema find_window_extrema(std::span<const double> smoothed, std::size_t nx, std::size_t ny) {
  GridExtrema out;
  const ExtremaWindow window = extrema_window(ny);
  const std::size_t b = window.border;
  if (nx <= 2 * b || ny <= 2 * b || smoothed.size() < nx * ny) return out;
  const WindowMaxMin w = window_max_min(smoothed, nx, ny, window.radius);
  for (std::size_t r = b; r < ny - b; ++r) {
    for (std::size_t c = b; c < nx - b; ++c) {
      const std::size_t i = r * nx + c;
      const double v = smoothed[i];
      if (!std::isfinite(v)) continue;
      if (!(w.max[i] > v)) out.maxima.push_back({r, c});
      if (!(w.min[i] < v)) out.minima.push_back({r, c});
    }
  }
  return out;
}

std::optional<ExtremaPercentiles> extrema_percentiles(std::span<const double> values) {
  std::vector<double> finite;
  finite.reserve(values.size());
  for (const double v : values)
    if (std::isfinite(v)) finite.push_back(v);
  const std::size_t n = finite.size();
  if (n == 0) return std::nullopt;
  const std::size_t low_index = n / 5;
  const std::size_t high_index = (90 * static_cast<std::uint64_t>(n) / 4) / 25;
  ExtremaPercentiles p;
  std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(low_index), finite.end());
  p.low = finite[low_index];
  std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(high_index), finite.end());
  p.high = finite[high_index];
  return p;
}

std::vector<ExtremumCandidate> select_extrema_labels(std::vector<ExtremumCandidate> candidates, bool highs,
                                                     std::uint32_t map_width, std::uint32_t map_height) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [highs](const ExtremumCandidate& a, const ExtremumCandidate& b) {
                     const std::int64_t ka = total_order_key(a.score);
                     const std::int64_t kb = total_order_key(b.score);
                     return highs ? ka > kb : ka < kb;
                   });
  const double area = static_cast<double>(map_width) * static_cast<double>(map_height);
  const std::size_t max_count = std::round(area / 450000.0) >= 3.0 ? 3 : 2;
  const double d = std::clamp(static_cast<double>(std::min(map_width, map_height)) * 0.24, 170.0, 280.0);
  const double d2 = d * d;
  std::vector<ExtremumCandidate> chosen;
  for (const ExtremumCandidate& c : candidates) {
    if (chosen.size() >= max_count) break;
    const bool far = std::all_of(chosen.begin(), chosen.end(), [&](const ExtremumCandidate& a) {
      const double dx = static_cast<double>(std::int64_t{c.x} - a.x);
      const double dy = static_cast<double>(std::int64_t{c.y} - a.y);
      return dx * dx + dy * dy >= d2;
    });
    if (far) chosen.push_back(c);
  }
  return chosen;
}

LabelBox draw_extrema_marker(Canvas& canvas, std::uint32_t scale, std::string_view letter, std::int32_t x,
                             std::int32_t y, Rgba color, double value, const ClipRect& clip) {
  const std::uint32_t s = scale == 0 ? 1 : scale;
  const std::uint32_t letter_step = std::min<std::uint32_t>(s + 1, 4);
  const std::uint32_t value_step = std::min<std::uint32_t>(s, 3);
  const std::string value_text = text::format_tick(value);
  const std::uint32_t letter_w = text::measure_text(letter, letter_step, true, 1.0f);
  const std::uint32_t value_w = text::measure_text(value_text, value_step, false, 1.0f);
  const std::uint32_t letter_h = text::line_height(letter_step, true, 1.0f);
  const std::uint32_t value_h = text::line_height(value_step, false, 1.0f);
  const std::int64_t block = std::int64_t{letter_h} + s + value_h;
  const std::int32_t top = add32(y, -(block / 2));
  const std::int32_t letter_left = add32(x, -static_cast<std::int64_t>(letter_w / 2));
  const std::int32_t value_left = add32(x, -static_cast<std::int64_t>(value_w / 2));
  const std::int32_t value_top = add32(top, std::int64_t{letter_h} + s);
  draw_with_halo(canvas, letter, letter_left, top, color, letter_step, true, clip);
  draw_with_halo(canvas, value_text, value_left, value_top, color, value_step, false, clip);
  // The letter's and the value's boxes together, halos included.
  const std::int64_t widest = std::max(letter_w, value_w);
  return LabelBox{add32(std::min(letter_left, value_left), -kMarkerHaloRadius),
                  add32(std::int64_t{std::min(letter_left, value_left)} + widest - 1, kMarkerHaloRadius),
                  add32(top, -kMarkerHaloRadius), add32(std::int64_t{value_top} + value_h - 1, kMarkerHaloRadius)};
}

std::vector<LabelBox> draw_contour_extrema(Canvas& canvas, const MapLayout& layout,
                                           const overlay::ContourOverlay& overlay,
                                           const std::vector<ProjectedPixel>* pixels, const LocalMask* mask,
                                           const ClipRect& clip) {
  std::vector<LabelBox> boxes;
  const std::size_t nx = overlay.nx;
  const std::size_t ny = overlay.ny;
  if (!overlay.show_extrema || nx < kExtremaMinGridPoints || ny < kExtremaMinGridPoints) return boxes;
  if (nx > overlay.values.size() / ny) return boxes;  // fewer values than grid points
  const std::span<const double> raw(overlay.values.data(), nx * ny);
  const auto percentiles = extrema_percentiles(raw);
  if (!percentiles) return boxes;
  const std::vector<double> smoothed = smooth_for_extrema(raw, nx, ny);
  const GridExtrema found = find_window_extrema(smoothed, nx, ny);

  const MapRect map = layout.map_rect();
  const auto place = [&](const GridExtremum& e) -> std::optional<std::pair<std::int32_t, std::int32_t>> {
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (pixels) {
      const std::size_t i = e.row * nx + e.col;
      if (i >= pixels->size() || !(*pixels)[i].valid) return std::nullopt;
      // Positions a little outside the map are valid for the fill; a mark needs its point on
      // the map.
      const ProjectedPixel& at = (*pixels)[i];
      if (!(at.px >= 0.0 && at.px < map.width() && at.py >= 0.0 && at.py < map.height())) return std::nullopt;
      x = add32(saturating_cast<std::int32_t>((*pixels)[i].px), map.x0);
      y = add32(saturating_cast<std::int32_t>((*pixels)[i].py), map.y0);
    } else {
      const PixelPoint p = linear_grid_pixel(nx, ny, map, static_cast<double>(e.col), static_cast<double>(e.row));
      x = saturating_cast<std::int32_t>(p.first + static_cast<double>(map.x0));
      y = saturating_cast<std::int32_t>(p.second + static_cast<double>(map.y0));
    }
    if (mask && !mask_contains_local_pixel(*mask, static_cast<double>(std::int64_t{x} - map.x0),
                                           static_cast<double>(std::int64_t{y} - map.y0)))
      return std::nullopt;
    return std::pair{x, y};
  };
  const auto candidates = [&](const std::vector<GridExtremum>& points, bool highs) {
    std::vector<ExtremumCandidate> out;
    for (const GridExtremum& e : points) {
      const std::size_t i = e.row * nx + e.col;
      const double v = raw[i];
      if (highs ? !(v > percentiles->high) : !(v < percentiles->low)) continue;
      if (const auto at = place(e)) out.push_back({v, smoothed[i], at->first, at->second});
    }
    return out;
  };
  const auto highs = select_extrema_labels(candidates(found.maxima, true), true, map.width(), map.height());
  const auto lows = select_extrema_labels(candidates(found.minima, false), false, map.width(), map.height());
  for (const ExtremumCandidate& h : highs)
    boxes.push_back(draw_extrema_marker(canvas, layout.text_scale, "H", h.x, h.y, kHighMarkerColor, h.value, clip));
  for (const ExtremumCandidate& l : lows)
    boxes.push_back(draw_extrema_marker(canvas, layout.text_scale, "L", l.x, l.y, kLowMarkerColor, l.value, clip));
  return boxes;
}

}  // namespace velmora_render
