// The canvas's shapes. Every shape paints through one bounds-checked blend, so translucent
// colours blend again wherever a shape paints a pixel twice (the panels' looks rely on it).
//
// Coordinates that arrive as floats become pixels by truncation toward zero, saturated to the
// 64-bit range (NaN gives 0), and every loop is bounded before it starts: lines longer than
// 10000 pixels along either axis draw nothing, and spans are clipped to the canvas.
#include "sondrel/render/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "velmora_core/numeric.hpp"

namespace sondrel::render::canvas {
namespace {

using velmora_core::numeric::saturating_cast;

// Upper bound on how far a loop may walk: draw_line_aa returns when its major axis spans more than
// this many pixels, and draw_thick_dashed_line skips any offset line longer than this, so a huge
// or far-away coordinate cannot make a loop run for a very long time.
constexpr double kMaxSpan = 10000.0;

// Keeps the low three bytes of the colour and puts `alpha` in bits 24..31; put_pixel_blend writes
// the colour's low byte to the first byte of each pixel and reads its alpha from bits 24..31. An
// `alpha` above 255 would spill out of the 32-bit word, so callers pass values from scaled_alpha.
std::uint32_t with_alpha(std::uint32_t color, std::uint32_t alpha) noexcept {
  return (color & 0x00ffffffu) | (alpha << 24);
}

// Alpha for a fraction of the colour's own: clamped to 0..255 and truncated.
std::uint32_t scaled_alpha(double fraction, std::uint32_t color) noexcept {
  // For example, a fraction of 0.25 of an opaque colour (alpha 255) gives 63.75, which truncates
  // to 63. A NaN fraction makes `a` NaN, and std::clamp passes NaN through unchanged.
  const double a = fraction * static_cast<double>(color >> 24);
  return static_cast<std::uint32_t>(std::clamp(a, 0.0, 255.0));
}

struct Point {
  double x;
  double y;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(double k, Point a) { return {k * a.x, k * a.y}; }

// Unit normal (-dy, dx) / |d| of a segment, or (0, 0) for a segment shorter than 1e-12.
Point unit_normal(Point a, Point b) noexcept {
  const Point d = b - a;
  const double len = std::hypot(d.x, d.y);
  // Written as a negated comparison, so a NaN length (from a non-finite end) also gives the zero
  // normal.
  if (!(len > 1e-12)) return {0.0, 0.0};
  return {-d.y / len, d.x / len};
}

}  // namespace

// Each pixel takes four bytes in row-major order. Every pixel starts as the same opaque
// background, so blends with translucent colours always mix against a defined value. `w` is
// widened before the multiply so the byte count is computed in size_t.
Canvas::Canvas(std::uint32_t w, std::uint32_t h) : pixels(static_cast<std::size_t>(w) * h * 4), width(w), height(h) {
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x0a;
    pixels[i + 1] = 0x0a;
    pixels[i + 2] = 0x16;
    pixels[i + 3] = 0xff;
  }
}

// Moves the pixels out and leaves a 0 by 0 canvas behind. Any later draw on it fails
// put_pixel_blend's bounds check and paints nothing.
velmora_render::Canvas Canvas::into_image() && noexcept {
  velmora_render::Canvas image;
  image.width = width;
  image.height = height;
  image.rgba = std::move(pixels);
  pixels.clear();
  width = 0;
  height = 0;
  return image;
}

// Drops pixels that are off the canvas or fully transparent. Alpha 255 overwrites the pixel; any
// other alpha mixes src * a + dst * (1 - a). For example, alpha 128 (a ≈ 0.502), source 200 and
// destination 0 give 100.4, which is stored as 100.
void Canvas::put_pixel_blend(std::int32_t x, std::int32_t y, std::uint32_t color) noexcept {
  const std::uint32_t alpha = color >> 24;
  if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width || static_cast<std::uint32_t>(y) >= height || alpha == 0)
    return;
  const std::size_t o = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  const std::uint8_t src[3] = {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                               static_cast<std::uint8_t>(color >> 16)};
  if (alpha == 255) {
    pixels[o] = src[0];
    pixels[o + 1] = src[1];
    pixels[o + 2] = src[2];
  } else {
    const float a = static_cast<float>(alpha) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(src[c]) * a + static_cast<float>(pixels[o + c]) * (1.0f - a);
      pixels[o + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  // The stored pixel is always opaque, whatever the colour's alpha.
  pixels[o + 3] = 255;
}

namespace {

// put_pixel_blend for 64-bit coordinates (anything beyond the 32-bit range is off the canvas).
void blend64(Canvas& c, std::int64_t x, std::int64_t y, std::uint32_t color) noexcept {
  // The bounds test is done in 64 bits before narrowing, so a coordinate beyond the 32-bit range
  // is rejected and never wraps around onto the canvas.
  if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(c.width) || y >= static_cast<std::int64_t>(c.height)) return;
  c.put_pixel_blend(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), color);
}

// Paints columns x0..x1 of row y, clipped to the canvas.
void span64(Canvas& c, std::int64_t x0, std::int64_t x1, std::int64_t y, std::uint32_t color) noexcept {
  // Both ends are clipped, and x0 > x1 paints nothing. Columns that land inside the canvas are
  // each blended once per call.
  if (y < 0 || y >= static_cast<std::int64_t>(c.height)) return;
  const std::int64_t a = std::max<std::int64_t>(x0, 0);
  const std::int64_t b = std::min<std::int64_t>(x1, static_cast<std::int64_t>(c.width) - 1);
  for (std::int64_t x = a; x <= b; ++x) blend64(c, x, y, color);
}

// The Bresenham walk on 64-bit ends.
void line64(Canvas& c, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint32_t color) noexcept {
  // dy is kept negative, so err = dx + dy. Each step moves along x when 2 err >= dy and along y
  // when 2 err <= dx. For example, (0,0) to (3,1) gives err 2 and plots (0,0), (1,0), (2,1),
  // (3,1). The loop runs at most max(dx, -dy) + 1 times, and the 10000 cap bounds it.
  const std::int64_t dx = std::llabs(x1 - x0);
  const std::int64_t dy = -std::llabs(y1 - y0);
  if (dx > 10000 || -dy > 10000) return;
  const std::int64_t sx = x0 < x1 ? 1 : -1;
  const std::int64_t sy = y0 < y1 ? 1 : -1;
  std::int64_t err = dx + dy;
  std::int64_t x = x0;
  std::int64_t y = y0;
  for (std::int64_t n = 0; n <= std::max(dx, -dy); ++n) {
    blend64(c, x, y, color);
    if (x == x1 && y == y1) break;
    const std::int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace

// Anti-aliased line stepped one pixel at a time along its longer axis, so steep lines swap x and
// y. The ends are ordered so the major coordinate rises. Each step splits the colour's alpha
// between two neighbouring minor pixels. For example, f = 3.25 gives q = 0.25, so pixel 3 gets 75%
// of the alpha and pixel 4 gets 25%.
void Canvas::draw_line_aa(double x0, double y0, double x1, double y1, std::uint32_t color) noexcept {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
  // (major, minor) of each end.
  double a_major = steep ? y0 : x0;
  double a_minor = steep ? x0 : y0;
  double b_major = steep ? y1 : x1;
  double b_minor = steep ? x1 : y1;
  if (a_major > b_major) {
    std::swap(a_major, b_major);
    std::swap(a_minor, b_minor);
  }
  const double d = b_major - a_major;
  // A gap under 0.001 along the major axis means both ends nearly coincide, because the major axis
  // is the longer one. The gradient is then fixed rather than divided by almost zero.
  const double gradient = std::fabs(d) < 0.001 ? 1.0 : (b_minor - a_minor) / d;
  const double ms = std::round(a_major);
  const double me = std::round(b_major);
  // After the swap, me - ms is never negative, and inputs were checked finite above, so this alone
  // bounds the step count.
  if (me - ms > kMaxSpan) return;
  double f = a_minor + (ms - a_major + 1.0) * gradient;
  const auto m0 = saturating_cast<std::int64_t>(ms);
  const auto steps = saturating_cast<std::int64_t>(me - ms);
  for (std::int64_t k = 0; k <= steps; ++k, f += gradient) {
    const std::int64_t m = m0 + k;
    const auto i = saturating_cast<std::int64_t>(f);
    const double q = f - std::floor(f);
    const std::uint32_t near = with_alpha(color, scaled_alpha(1.0 - q, color));
    const std::uint32_t far = with_alpha(color, scaled_alpha(q, color));
    if (steep) {
      blend64(*this, i, m, near);
      blend64(*this, i + 1, m, far);
    } else {
      blend64(*this, m, i, near);
      blend64(*this, m, i + 1, far);
    }
  }
}

// Draws width / 2 * 2 + 1 parallel copies of the line, offset by whole pixels along the unit
// normal. For example, width 3 or 2 gives 3 copies and width 4 gives 5. Each copy alternates dash
// and gap lengths from its start, and each dash is drawn by draw_line_aa.
void Canvas::draw_thick_dashed_line(double x0, double y0, double x1, double y1, std::uint32_t color,
                                    std::int32_t line_width, double dash, double gap) noexcept {
  // A pattern that cannot advance along the line (no positive dash, a negative or non-finite
  // gap) draws nothing rather than walking without end.
  if (!(dash > 0.0) || !std::isfinite(dash) || !(gap >= 0.0) || !std::isfinite(gap)) return;
  // The length is floored at 1 so the normal stays finite when the two ends coincide. That
  // zero-length copy is then skipped below, because seg < 1.
  const double len = std::max(std::hypot(x1 - x0, y1 - y0), 1.0);
  const Point n{-(y1 - y0) / len, (x1 - x0) / len};
  const std::int32_t half = line_width / 2;
  for (std::int32_t k = -half; k <= half; ++k) {
    const Point a = Point{x0, y0} + static_cast<double>(k) * n;
    const Point b = Point{x1, y1} + static_cast<double>(k) * n;
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    const double seg = std::hypot(b.x - a.x, b.y - a.y);
    if (seg < 1.0 || seg > kMaxSpan) continue;
    const Point dir{(b.x - a.x) / seg, (b.y - a.y) / seg};
    double pos = 0.0;
    bool on = true;
    // For example, dash 6, gap 4 and seg 15 give dashes over 0..6 and 10..15, with the last dash
    // clipped to the line. A zero gap still ends, because every dash advances pos by a positive
    // amount.
    while (true) {
      const double end = std::min(pos + (on ? dash : gap), seg);
      if (on) {
        const Point p = a + pos * dir;
        const Point q = a + end * dir;
        draw_line_aa(p.x, p.y, q.x, q.y, color);
      }
      if (end >= seg) break;
      pos = end;
      on = !on;
    }
  }
}

// Ends are widened to 64 bits so the differences and the 2 * err step in line64 cannot overflow.
void Canvas::draw_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::uint32_t color) noexcept {
  line64(*this, x0, y0, x1, y1, color);
}

namespace {

// The midpoint circle walk: x = r, y = 0, decision d = 1 - r; while x >= y, visit (x, y), then
// y += 1 and, when d < 0, d += 2 (old y) + 3, else x -= 1 and d += 2 (old y - old x) + 5.
template <class Visit>
void midpoint_circle(std::int64_t r, Visit visit) {
  // Visits only the octant from (r, 0) up to x = y; callers mirror it. For example, r = 2 visits
  // (2,0) and (2,1), and r = 0 visits only (0,0).
  std::int64_t x = r;
  std::int64_t y = 0;
  std::int64_t d = 1 - r;
  while (x >= y) {
    visit(x, y);
    const std::int64_t old_y = y;
    y += 1;
    if (d < 0) {
      d += 2 * old_y + 3;
    } else {
      d += 2 * (old_y - x) + 5;
      x -= 1;
    }
  }
}

}  // namespace

// Paints the eight mirror images of each visited point. Points on the axes and diagonals coincide
// (at y = 0, X + x, Y + y and X + x, Y - y are the same pixel), so a translucent outline blends
// twice there.
void Canvas::draw_circle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t color) noexcept {
  if (r < 0) return;
  const std::int64_t X = cx;
  const std::int64_t Y = cy;
  midpoint_circle(r, [&](std::int64_t x, std::int64_t y) {
    blend64(*this, X + x, Y + y, color);
    blend64(*this, X - x, Y + y, color);
    blend64(*this, X + x, Y - y, color);
    blend64(*this, X - x, Y - y, color);
    blend64(*this, X + y, Y + x, color);
    blend64(*this, X - y, Y + x, color);
    blend64(*this, X + y, Y - x, color);
    blend64(*this, X - y, Y - x, color);
  });
}

// Fills horizontal spans between mirror points, so some rows are painted more than once. For
// example, with r = 2, row Y is spanned twice from X - 2 to X + 2, and the centre pixel of rows Y
// ± 2 is painted twice.
void Canvas::fill_circle(std::int32_t cx, std::int32_t cy, std::int32_t r, std::uint32_t color) noexcept {
  if (r < 0) return;
  const std::int64_t X = cx;
  const std::int64_t Y = cy;
  midpoint_circle(r, [&](std::int64_t x, std::int64_t y) {
    span64(*this, X - x, X + x, Y + y, color);
    span64(*this, X - x, X + x, Y - y, color);
    span64(*this, X - y, X + y, Y + x, color);
    span64(*this, X - y, X + y, Y - x, color);
  });
}

void Canvas::fill_triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                           std::uint32_t color) noexcept {
  // p is twice the signed area. Degenerate or non-finite triangles, and a zero-size canvas, draw
  // nothing, and the zero-size check keeps size - 1 in clip from going negative.
  const double p = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
  if (!std::isfinite(p) || std::fabs(p) < 1e-6 || width == 0 || height == 0) return;
  const auto clip = [](double v, std::uint32_t size) {
    return std::clamp<std::int64_t>(saturating_cast<std::int64_t>(v), 0, static_cast<std::int64_t>(size) - 1);
  };
  const std::int64_t bx0 = clip(std::floor(std::min({x0, x1, x2})), width);
  const std::int64_t bx1 = clip(std::ceil(std::max({x0, x1, x2})), width);
  const std::int64_t by0 = clip(std::floor(std::min({y0, y1, y2})), height);
  const std::int64_t by1 = clip(std::ceil(std::max({y0, y1, y2})), height);
  for (std::int64_t py = by0; py <= by1; ++py) {
    const double cy = static_cast<double>(py) + 0.5;
    for (std::int64_t px = bx0; px <= bx1; ++px) {
      const double cx = static_cast<double>(px) + 0.5;
      // Barycentric weights of the pixel centre, divided by p so both windings give non-negative
      // weights inside. Centres exactly on an edge are included.
      const double w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / p;
      const double w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / p;
      if (w0 >= 0.0 && w1 >= 0.0 && 1.0 - w0 - w1 >= 0.0) blend64(*this, px, py, color);
    }
  }
}

// Outlines columns x..x+w-1 and rows y..y+h-1. An edge pair is skipped whenever line64 would
// reject it for exceeding its 10000-pixel cap.
void Canvas::draw_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t color) noexcept {
  const std::int64_t x0 = x;
  const std::int64_t y0 = y;
  const std::int64_t x1 = x0 + w - 1;
  const std::int64_t y1 = y0 + h - 1;
  if (std::llabs(static_cast<std::int64_t>(w) - 1) <= 10000) {
    line64(*this, x0, y0, x1, y0, color);
    line64(*this, x0, y1, x1, y1, color);
  }
  if (std::llabs(static_cast<std::int64_t>(h) - 1) <= 10000) {
    line64(*this, x0, y0, x0, y1, color);
    line64(*this, x1, y0, x1, y1, color);
  }
}

namespace {

// A line `width` pixels thick: one anti-aliased line below 2, else one line for each offset
// -(width / 2) .. width / 2 along the unit normal.
void thick_line(Canvas& c, Point a, Point b, std::uint32_t color, std::int32_t width) noexcept {
  if (width < 2) {
    c.draw_line_aa(a.x, a.y, b.x, b.y, color);
    return;
  }
  const Point n = unit_normal(a, b);
  for (std::int32_t k = -(width / 2); k <= width / 2; ++k) {
    const Point o = static_cast<double>(k) * n;
    c.draw_line_aa(a.x + o.x, a.y + o.y, b.x + o.x, b.y + o.y, color);
  }
}

}  // namespace

// Speeds below 2.5 draw a filled dot of radius 2. Otherwise the shaft runs `length` from the
// station along -(u, v) normalised. Marks sit at distance t from the station along that direction,
// and feathers extend along p, which is d turned a quarter turn.
void Canvas::draw_wind_barb(double x, double y, double u, double v, double length, std::uint32_t color,
                            std::int32_t line_width) noexcept {
  if (!std::isfinite(u) || !std::isfinite(v)) return;
  const double s = std::hypot(u, v);
  if (s < 2.5) {
    fill_circle(saturating_cast<std::int32_t>(std::round(x)), saturating_cast<std::int32_t>(std::round(y)), 2, color);
    return;
  }
  const Point station{x, y};
  const Point d{-u / s, -v / s};
  const Point tip = station + length * d;
  thick_line(*this, tip, station, color, line_width);

  const double l = length;
  const Point p{-d.y, d.x};
  for (const BarbMarkAt& mark : wind_barb_marks(s, length)) {
    const Point q = station + mark.t * d;
    switch (mark.kind) {
      case BarbMark::Pennant: {
        // Filled, then outlined along each edge at offsets -((width + 1) / 2) .. (width + 1) / 2.
        const Point c1 = q + (0.4 * l) * p - (0.125 * l) * d;
        const Point c2 = q - (0.25 * l) * d;
        fill_triangle(q.x, q.y, c1.x, c1.y, c2.x, c2.y, color);
        const std::int32_t half = (line_width + 1) / 2;
        const Point corners[3] = {q, c1, c2};
        for (int e = 0; e < 3; ++e) {
          const Point a = corners[e];
          const Point b = corners[(e + 1) % 3];
          const Point nn = unit_normal(a, b);
          for (std::int32_t k = -half; k <= half; ++k) {
            const Point o = static_cast<double>(k) * nn;
            draw_line_aa(a.x + o.x, a.y + o.y, b.x + o.x, b.y + o.y, color);
          }
        }
        break;
      }
      // A full barb reaches 0.4 length out and leans 0.125 length away from the station; a half
      // barb uses half of both.
      case BarbMark::Barb: thick_line(*this, q, q + (0.4 * l) * p + (0.125 * l) * d, color, line_width); break;
      case BarbMark::HalfBarb: thick_line(*this, q, q + (0.2 * l) * p + (l / 16.0) * d, color, line_width); break;
    }
  }
}

// Speed is rounded to the nearest 5 by 5 * floor((speed + 2.5) / 5), then spent as 50s, 10s and a
// final 5. For example, speed 67 with length 40 gives n = 65 and g = 6.4. That places a pennant at
// t = 40, a barb at 23.6 and a half barb at 17.2. A NaN speed returns no marks.
std::vector<BarbMarkAt> wind_barb_marks(double speed, double length) {
  std::vector<BarbMarkAt> marks;
  if (!(speed >= 2.5)) return marks;
  // Speeds beyond any wind are held to 5000 (a hundred pennants) so the list stays bounded.
  int n = static_cast<int>(5.0 * std::floor((std::min(speed, 5000.0) + 2.5) / 5.0));
  const double l = length;
  const double g = std::max(0.16 * l, 2.0);
  double t = l;
  for (; n >= 50; n -= 50, t -= 0.25 * l + g) marks.push_back({BarbMark::Pennant, t});
  for (; n >= 10; n -= 10, t -= g) marks.push_back({BarbMark::Barb, t});
  if (n >= 5) {
    // A half barb that would be the first mark is moved 1.5 g in from the shaft's end.
    if (std::fabs(t - l) < 1e-6) t = l - 1.5 * g;
    marks.push_back({BarbMark::HalfBarb, t});
  }
  return marks;
}

// Blends each set bit of a 10-row by 7-column bitmap, with bit 0x40 as the leftmost column. The
// offsets are added in 64 bits, so a glyph near the 32-bit limit is clipped, not wrapped.
void Canvas::draw_char(char32_t ch, std::int32_t x, std::int32_t y, std::uint32_t color) noexcept {
  const auto rows = char_bitmap(ch);
  for (std::int64_t r = 0; r < 10; ++r)
    for (std::int64_t c = 0; c < 7; ++c)
      if (rows[static_cast<std::size_t>(r)] & (0x40u >> c)) blend64(*this, x + c, y + r, color);
}

}  // namespace sondrel::render::canvas
