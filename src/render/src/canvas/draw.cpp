#include "velmora_render/canvas/draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velmora_core/numeric.hpp"

// The primitives share three steps: the shape's pixel box (bounds floored and ceiled, then
// saturated to signed 32-bit as the drawing code has always done), the box clipped to the
// canvas and the clip rectangle (a pixel off the canvas is never drawn, so clipping first only
// skips work: a width or radius of billions of pixels costs at most one pass over the canvas),
// and the per-pixel coverage, turned into a pixel alpha and blended by blend_pixel. The
// coverage of a pixel depends only on the pixel and the shape, so narrowing the box by a clip
// leaves every pixel inside it as the unclipped primitive draws it.

namespace velmora_render::draw {
namespace {

// saturating_cast<std::int32_t>(std::floor(v)) and (std::ceil(v)) without library calls: NaN
// gives 0, values beyond the 32-bit range its ends (both ends and the truncation are exact in
// a double).
constexpr double kI32Low = -2147483648.0;
constexpr double kI32Above = 2147483648.0;
std::int64_t floor_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= kI32Low) return std::numeric_limits<std::int32_t>::min();
  if (v >= kI32Above) return std::numeric_limits<std::int32_t>::max();
  const auto t = static_cast<std::int64_t>(v);
  return static_cast<double>(t) > v ? t - 1 : t;
}
std::int64_t ceil_i32(double v) noexcept {
  if (std::isnan(v)) return 0;
  if (v <= kI32Low) return std::numeric_limits<std::int32_t>::min();
  if (v >= kI32Above) return std::numeric_limits<std::int32_t>::max();
  const auto t = static_cast<std::int64_t>(v);
  return std::min<std::int64_t>(static_cast<double>(t) < v ? t + 1 : t, std::numeric_limits<std::int32_t>::max());
}

// The box floor(x_min)..ceil(x_max) x floor(y_min)..ceil(y_max), each bound saturated to a
// signed 32-bit integer, then clipped to the canvas and the clip rectangle.
PixelWindow clipped_box(const Canvas& canvas, const ClipRect& clip, double x_min, double x_max, double y_min,
                        double y_max) noexcept {
  PixelWindow box = clip_window(canvas, clip);
  if (box.empty()) return box;
  const std::int64_t x0 = floor_i32(x_min);
  const std::int64_t x1 = ceil_i32(x_max);
  const std::int64_t y0 = floor_i32(y_min);
  const std::int64_t y1 = ceil_i32(y_max);
  box.x0 = std::max(x0, box.x0);
  box.x1 = std::min(x1, box.x1);
  box.y0 = std::max(y0, box.y0);
  box.y1 = std::min(y1, box.y1);
  return box;
}

// std::round of a value in [0, 2^62): the whole part plus one when the fraction is at least a
// half (the fraction v - trunc(v) is exact), without a library call per pixel.
double round_nonnegative(double v) noexcept {
  const double whole = static_cast<double>(static_cast<std::int64_t>(v));
  return whole + static_cast<double>(v - whole >= 0.5);  // no branch: the fraction is anyone's guess
}

// coverage_alpha and the blend of blend_pixel on a pixel known to be on the canvas, inlined
// into the pixel loops.
[[gnu::always_inline]] inline std::uint8_t pixel_alpha(double coverage, std::uint8_t color_alpha) noexcept {
  if (!(coverage > 0.0)) return 0;
  const double c = std::min(coverage, 1.0);
  return static_cast<std::uint8_t>(std::min(round_nonnegative(c * static_cast<double>(color_alpha)), 255.0));
}

[[gnu::always_inline]] inline void blend_into(std::uint8_t* p, Rgba color, std::uint8_t alpha) noexcept {
  if (alpha == 255) {
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
    p[3] = 255;
    return;
  }
  // round(dst (1 - f) + src f) with f = alpha / 255, in integers: the value is n / 255 with
  // n = dst (255 - alpha) + src alpha, never halfway between two integers (255 is odd), and
  // the floating-point sum lies far closer to it than the 1/510 that would matter; so
  // floor((2 n + 255) / 510) is the same rounding.
  const unsigned a = alpha;
  auto mix = [a](std::uint8_t dst, std::uint8_t src) {
    const unsigned n = dst * (255u - a) + src * a;
    return static_cast<std::uint8_t>((2u * n + 255u) / 510u);
  };
  p[0] = mix(p[0], color.r);
  p[1] = mix(p[1], color.g);
  p[2] = mix(p[2], color.b);
  p[3] = 255;
}

// Visits the box (on the canvas) row by row, top to bottom, left to right; `coverage(cx, cy)`
// gets the pixel centre.
template <class Coverage>
void fill_box(Canvas& canvas, const PixelWindow& box, Rgba color, Coverage coverage) noexcept {
  if (box.empty()) return;
  if (canvas.rgba.size() < std::size_t{canvas.width} * canvas.height * 4) {
    // A canvas shorter than its size says: blend_pixel checks every pixel.
    for (std::int64_t y = box.y0; y <= box.y1; ++y) {
      for (std::int64_t x = box.x0; x <= box.x1; ++x) {
        const double cx = static_cast<double>(x) + 0.5;
        const double cy = static_cast<double>(y) + 0.5;
        blend_pixel(canvas, x, y, color, pixel_alpha(coverage(cx, cy), color.a));
      }
    }
    return;
  }
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    std::uint8_t* row = canvas.rgba.data() + canvas.offset(0, static_cast<std::uint32_t>(y));
    for (std::int64_t x = box.x0; x <= box.x1; ++x) {
      const double cx = static_cast<double>(x) + 0.5;
      const std::uint8_t alpha = pixel_alpha(coverage(cx, cy), color.a);
      if (alpha != 0) blend_into(row + 4 * x, color, alpha);
    }
  }
}

bool finite(double v) noexcept { return std::isfinite(v); }

// Edge terms below this have an exact square in a double (they are halves of whole numbers).
constexpr double kExactSquareEdge = 1 << 24;
// End points within this of the origin keep every product of the segment loop finite.
constexpr double kModerateCoordinate = 1e100;

// The blend of blend_into with pixel alpha `alpha` (0 to 255) on the pixel's four bytes read
// and written as one word, without branches: alpha 0 leaves r, g, b as they are (n / 255 is
// the destination itself) and only a pixel with a non-zero alpha is made opaque, exactly as
// blend_into and the skipped pixel.
[[gnu::always_inline]] inline void blend_word(std::uint8_t* p, Rgba color, unsigned alpha) noexcept {
  std::uint8_t b[4];
  std::memcpy(b, p, 4);
  const unsigned keep = 255u - alpha;
  b[0] = static_cast<std::uint8_t>((2u * (b[0] * keep + color.r * alpha) + 255u) / 510u);
  b[1] = static_cast<std::uint8_t>((2u * (b[1] * keep + color.g * alpha) + 255u) / 510u);
  b[2] = static_cast<std::uint8_t>((2u * (b[2] * keep + color.b * alpha) + 255u) / 510u);
  b[3] = alpha != 0 ? std::uint8_t{255} : b[3];
  std::memcpy(p, b, 4);
}

#if defined(__SSE2__)
// blend_word on two neighbouring pixels at once, in 16-bit lanes: with n = dst (255 - alpha)
// + src alpha (at most 65025) the blend floor((2 n + 255) / 510) equals floor(m / 255) with
// m = n + 127, which is (m + 1 + (m >> 8)) >> 8 for every m up to 65534; the alpha bytes
// become 255 where the pixel alpha is not 0 and stay otherwise.
class BlendPair {
 public:
  explicit BlendPair(Rgba color) noexcept
      : source_(_mm_setr_epi16(color.r, color.g, color.b, 255, color.r, color.g, color.b, 255)),
        alpha_lanes_(_mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1)) {}

  void pair(std::uint8_t* p, std::int32_t alpha0, std::int32_t alpha1) const noexcept {
    const __m128i zero = _mm_setzero_si128();
    const auto a0 = static_cast<short>(alpha0);
    const auto a1 = static_cast<short>(alpha1);
    const __m128i alpha = _mm_setr_epi16(a0, a0, a0, a0, a1, a1, a1, a1);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), alpha);
    const __m128i dst = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i m =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dst, keep), _mm_mullo_epi16(source_, alpha)), _mm_set1_epi16(127));
    const __m128i blended = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_set1_epi16(1)), _mm_srli_epi16(m, 8)), 8);
    const __m128i drawn = _mm_andnot_si128(_mm_cmpeq_epi16(alpha, zero), _mm_set1_epi16(255));  // 255 or 0
    const __m128i opaque = _mm_or_si128(drawn, _mm_and_si128(_mm_cmpeq_epi16(drawn, zero), dst));
    const __m128i out = _mm_or_si128(_mm_andnot_si128(alpha_lanes_, blended), _mm_and_si128(alpha_lanes_, opaque));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(out, zero));
  }

 private:
  __m128i source_;
  __m128i alpha_lanes_;
};
#endif

// The pixels of a segment of positive length on a canvas whose buffer holds its size, each
// with the value the coverage of draw_line_aa_width gives it. The pixel alphas are computed
// first, two pixels at a time and without branches on the pixel's position (which cannot be
// predicted), then blended: a segment's pixels are distinct, so the order of their blends
// does not matter. Per pixel:
// - t = q / L clamped to [0, 1] with min and max: q is finite for moderate end points, so the
//   clamp is that of the coverage model (a clamped -0 gives the same point as 0);
// - coverage = e - sqrt(d2) clamped to [0, 1]: a coverage at or below 0 becomes 0, whose
//   pixel alpha is 0 as the model's skipped pixel; min(coverage, 1) is the model's own clamp;
// - round(coverage x alpha), half up, as the whole part plus one when the fraction is at
//   least a half (the product lies in [0, 255]);
// - the vector operations are the IEEE operations of the scalar model, lane by lane.
void segment_pixels(Canvas& canvas, const PixelWindow& box, Rgba color, double edge, double x0, double y0, double dx,
                    double dy, double length_sq) noexcept {
#if defined(__SSE2__)
  // Pairs of neighbouring pixels of a row: their alphas, the first pixel, and whether the
  // second is in the box too.
  constexpr int kBatch = 32;
  alignas(16) std::int32_t alphas[2 * kBatch];
  std::uint8_t* firsts[kBatch];
  bool both[kBatch] = {};
  int count = 0;
  const BlendPair blend(color);
  const auto flush = [&] {
    for (int k = 0; k < count; ++k) {
      if (both[k]) {
        blend.pair(firsts[k], alphas[2 * k], alphas[2 * k + 1]);
      } else {
        blend_word(firsts[k], color, static_cast<unsigned>(alphas[2 * k]));
      }
    }
    count = 0;
  };
  const __m128d zero = _mm_setzero_pd();
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d v_x0 = _mm_set1_pd(x0);
  const __m128d v_y0 = _mm_set1_pd(y0);
  const __m128d v_dx = _mm_set1_pd(dx);
  const __m128d v_dy = _mm_set1_pd(dy);
  const __m128d v_l = _mm_set1_pd(length_sq);
  const __m128d v_edge = _mm_set1_pd(edge);
  const __m128d v_a = _mm_set1_pd(static_cast<double>(color.a));
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    const __m128d v_cy = _mm_set1_pd(cy);
    const __m128d along_y = _mm_set1_pd((cy - y0) * dy);
    std::uint8_t* row = canvas.rgba.data() + canvas.offset(0, static_cast<std::uint32_t>(y));
    for (std::int64_t x = box.x0; x <= box.x1; x += 2) {
      const double first = static_cast<double>(x) + 0.5;
      const __m128d cx = _mm_set_pd(first + 1.0, first);
      const __m128d q = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(cx, v_x0), v_dx), along_y);
      const __m128d t = _mm_min_pd(_mm_max_pd(_mm_div_pd(q, v_l), zero), one);
      const __m128d px = _mm_sub_pd(cx, _mm_add_pd(v_x0, _mm_mul_pd(t, v_dx)));
      const __m128d py = _mm_sub_pd(v_cy, _mm_add_pd(v_y0, _mm_mul_pd(t, v_dy)));
      const __m128d d2 = _mm_add_pd(_mm_mul_pd(px, px), _mm_mul_pd(py, py));
      const __m128d coverage = _mm_min_pd(_mm_max_pd(_mm_sub_pd(v_edge, _mm_sqrt_pd(d2)), zero), one);
      const __m128d scaled = _mm_mul_pd(coverage, v_a);
      const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
      const __m128d up = _mm_and_pd(_mm_cmpge_pd(_mm_sub_pd(scaled, whole), half), one);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(alphas + 2 * count), _mm_cvttpd_epi32(_mm_add_pd(whole, up)));
      firsts[count] = row + 4 * x;
      both[count] = x + 1 <= box.x1;
      if (++count == kBatch) flush();
    }
  }
  flush();
#else
  const double a = static_cast<double>(color.a);
  for (std::int64_t y = box.y0; y <= box.y1; ++y) {
    const double cy = static_cast<double>(y) + 0.5;
    const double along_y = (cy - y0) * dy;
    std::uint8_t* row = canvas.rgba.data() + canvas.offset(0, static_cast<std::uint32_t>(y));
    for (std::int64_t x = box.x0; x <= box.x1; ++x) {
      const double cx = static_cast<double>(x) + 0.5;
      const double q = (cx - x0) * dx + along_y;
      const double t = std::min(std::max(q / length_sq, 0.0), 1.0);
      const double px = cx - (x0 + t * dx);
      const double py = cy - (y0 + t * dy);
      const double coverage = std::min(std::max(edge - std::sqrt(px * px + py * py), 0.0), 1.0);
      const double scaled = coverage * a;
      const double whole = static_cast<double>(static_cast<std::int64_t>(scaled));
      blend_word(row + 4 * x, color, static_cast<unsigned>(whole + static_cast<double>(scaled - whole >= 0.5)));
    }
  }
#endif
}

}  // namespace

PixelWindow clip_window(const Canvas& canvas, const ClipRect& clip) noexcept {
  PixelWindow w{0, -1, 0, -1};  // empty
  if (canvas.width == 0 || canvas.height == 0) return w;
  w.x0 = 0;
  w.x1 = static_cast<std::int64_t>(canvas.width) - 1;
  w.y0 = 0;
  w.y1 = static_cast<std::int64_t>(canvas.height) - 1;
  if (clip) {
    w.x0 = std::max<std::int64_t>(w.x0, clip->x0);
    w.x1 = std::min<std::int64_t>(w.x1, clip->x1);
    w.y0 = std::max<std::int64_t>(w.y0, clip->y0);
    w.y1 = std::min<std::int64_t>(w.y1, clip->y1);
  }
  return w;
}

std::uint8_t coverage_alpha(double coverage, std::uint8_t color_alpha) noexcept {
  return pixel_alpha(coverage, color_alpha);
}

void blend_pixel(Canvas& canvas, std::int64_t x, std::int64_t y, Rgba color, std::uint8_t alpha) noexcept {
  if (alpha == 0 || x < 0 || y < 0 || x >= static_cast<std::int64_t>(canvas.width) ||
      y >= static_cast<std::int64_t>(canvas.height))
    return;
  const std::size_t o = canvas.offset(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  if (o + 3 >= canvas.rgba.size()) return;
  blend_into(canvas.rgba.data() + o, color, alpha);
}

void draw_line_aa_width(Canvas& canvas, Rgba color, std::uint32_t width, double x0, double y0, double x1, double y1,
                        const ClipRect& clip) noexcept {
  if (!finite(x0) || !finite(y0) || !finite(x1) || !finite(y1) || color.a == 0) return;
  const double h = static_cast<double>(std::max<std::uint32_t>(width, 1)) / 2.0;
  PixelWindow box = clip_window(canvas, clip);
  if (box.empty()) return;
  const double edge = h + 0.5;
  // The pixel box is floor(min - p) .. ceil(max + p) with p = h + 1, but only pixels whose
  // centre lies strictly within `edge` of the segment's extent, along each axis, can be
  // covered; the others are at least `edge` from the segment, so their coverage rounds to
  // alpha 0. Skipping them leaves every pixel as it would be. These narrower bounds lie
  // inside the box (each side by at least one pixel), so they alone cut the clip window.
  box.x0 = std::max(box.x0, floor_i32(std::min(x0, x1) - edge - 0.5) + 1);
  box.x1 = std::min(box.x1, ceil_i32(std::max(x0, x1) + edge - 0.5) - 1);
  box.y0 = std::max(box.y0, floor_i32(std::min(y0, y1) - edge - 0.5) + 1);
  box.y1 = std::min(box.y1, ceil_i32(std::max(y0, y1) + edge - 0.5) - 1);
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double length_sq = dx * dx + dy * dy;
  if (length_sq <= 1e-12) {
    // A point: a disc of radius h around the first end.
    fill_box(canvas, box, color, [&](double cx, double cy) {
      const double px = cx - x0;
      const double py = cy - y0;
      return edge - std::sqrt(px * px + py * py);
    });
    return;
  }
  const bool moderate = std::fabs(x0) < kModerateCoordinate && std::fabs(y0) < kModerateCoordinate &&
                        std::fabs(x1) < kModerateCoordinate && std::fabs(y1) < kModerateCoordinate;
  if (moderate && edge < kExactSquareEdge && !box.empty() &&
      canvas.rgba.size() >= std::size_t{canvas.width} * canvas.height * 4) {
    segment_pixels(canvas, box, color, edge, x0, y0, dx, dy, length_sq);
    return;
  }
  fill_box(canvas, box, color, [&](double cx, double cy) {
    double t = ((cx - x0) * dx + (cy - y0) * dy) / length_sq;
    // Clamping t to the segment gives the round caps; NaN (overflowed input) stays NaN and
    // draws nothing.
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double px = cx - (x0 + t * dx);
    const double py = cy - (y0 + t * dy);
    return edge - std::sqrt(px * px + py * py);
  });
}

void draw_polyline_aa(Canvas& canvas, std::span<const std::pair<double, double>> points, Rgba color,
                      std::uint32_t width, const ClipRect& clip) noexcept {
  for (std::size_t i = 1; i < points.size(); ++i)
    draw_line_aa_width(canvas, color, width, points[i - 1].first, points[i - 1].second, points[i].first,
                       points[i].second, clip);
}

void draw_circle_fill_aa(Canvas& canvas, Rgba color, double cx, double cy, double radius,
                         const ClipRect& clip) noexcept {
  if (!finite(cx) || !finite(cy) || !finite(radius) || !(radius > 0.0) || color.a == 0) return;
  const double reach = radius + 1.0;
  const PixelWindow box = clipped_box(canvas, clip, cx - reach, cx + reach, cy - reach, cy + reach);
  const double edge = radius + 0.5;
  fill_box(canvas, box, color, [&](double px, double py) {
    const double ddx = px - cx;
    const double ddy = py - cy;
    return edge - std::sqrt(ddx * ddx + ddy * ddy);
  });
}

void draw_triangle_fill_aa(Canvas& canvas, Rgba color, double x0, double y0, double x1, double y1, double x2, double y2,
                           const ClipRect& clip) noexcept {
  if (!finite(x0) || !finite(y0) || !finite(x1) || !finite(y1) || !finite(x2) || !finite(y2) || color.a == 0) return;
  const double area2 = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (!(std::fabs(area2) > 1e-12) || !std::isfinite(area2)) return;
  // Edge a -> b with the triangle on its positive side: the signed distance of p is
  // sign * cross(b - a, p - a) / |b - a|, which is positive at the third corner.
  struct Edge {
    double ax, ay, nx, ny;  // a point of the line and its unit normal pointing inside
  };
  const double sign = area2 > 0.0 ? 1.0 : -1.0;
  const auto edge = [sign](double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length = std::hypot(dx, dy);
    return Edge{ax, ay, -sign * dy / length, sign * dx / length};
  };
  const Edge edges[3] = {edge(x0, y0, x1, y1), edge(x1, y1, x2, y2), edge(x2, y2, x0, y0)};
  const PixelWindow box = clipped_box(canvas, clip, std::min({x0, x1, x2}) - 1.0, std::max({x0, x1, x2}) + 1.0,
                                      std::min({y0, y1, y2}) - 1.0, std::max({y0, y1, y2}) + 1.0);
  fill_box(canvas, box, color, [&](double px, double py) {
    double d = std::numeric_limits<double>::infinity();
    for (const Edge& e : edges) d = std::min(d, (px - e.ax) * e.nx + (py - e.ay) * e.ny);
    return 0.5 + d;
  });
}

void draw_circle_stroke_aa(Canvas& canvas, Rgba color, std::uint32_t width, double cx, double cy, double radius,
                           const ClipRect& clip) noexcept {
  if (!finite(cx) || !finite(cy) || !finite(radius) || !(radius > 0.0) || color.a == 0) return;
  const double half = static_cast<double>(width) / 2.0;
  const double reach = radius + half + 1.0;
  const PixelWindow box = clipped_box(canvas, clip, cx - reach, cx + reach, cy - reach, cy + reach);
  const double edge = half + 0.5;
  fill_box(canvas, box, color, [&](double px, double py) {
    const double ddx = px - cx;
    const double ddy = py - cy;
    return edge - std::abs(std::sqrt(ddx * ddx + ddy * ddy) - radius);
  });
}

}  // namespace velmora_render::draw
